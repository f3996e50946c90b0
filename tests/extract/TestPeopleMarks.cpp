/*
 * Builds small mail files in memory, runs the command-line program on them and compares the
 * contacts, kinds and marks it prints with expected lists. The helpers at the top produce mail
 * text, mboxes and Outlook messages; folderWith() writes them below one temporary directory, and
 * markedContacts() turns JSON output into short strings that compare easily. Three tests skip the
 * program and call the extract classes directly: nameTables, exclusionRules and archiveOwner. The
 * rest look at what a user would see: standard output, error text and exit status. Expected lists
 * depend on the order the comparison uses, which is sorted for contacts and the program's own for
 * plain --thorough listings.
 */
#include "CfbBuilder.h"
#include "extract/AddressKinds.h"
#include "extract/ExclusionRules.h"
#include "extract/PeopleMarks.h"
#include "tests/support/ProgramRun.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

using namespace cfbtest;

namespace {

/// A mail file's lines, joined with line feeds.
QByteArray mail(std::initializer_list<const char*> lines)
{
    // Each string becomes one line and the last one is ended too. An empty string therefore gives
    // the blank line that separates header from body, which is why callers put "" after the last
    // field.
    QByteArray text;
    for (const char* line : lines)
        text += QByteArray(line) + '\n';
    return text;
}

/// A delivery report from the mail system of example.net about a message Ann sent; each of `recipients` is
/// "address action status".
QByteArray report(const char* date, std::initializer_list<const char*> recipients)
{
    // Two texts grow side by side: `text` holds the header and the part meant for people, `status`
    // the machine-readable part, which is appended once the loop is done. The boundary is the
    // single letter b, so no line of the content may start with "--b".
    QByteArray text = "From: Mail Delivery System <MAILER-DAEMON@mx.example.net>\n"
                      "To: ann@example.org\n"
                      "Subject: Undelivered Mail Returned to Sender\n"
                      "Date: " +
                      QByteArray(date) +
                      "\n"
                      "MIME-Version: 1.0\n"
                      "Content-Type: multipart/report; report-type=delivery-status; boundary=\"b\"\n\n"
                      "--b\nContent-Type: text/plain\n\nThe message to these recipients could not be delivered:\n";
    QByteArray status = "Reporting-MTA: dns; mx.example.net\n";
    for (const char* recipient : recipients) {
        const QList<QByteArray> words = QByteArray(recipient).split(' ');
        text += "  " + words[0] + "\n";
        // The leading line feed makes the blank line that separates this recipient's group of
        // fields from the one before; without it the groups would run together. The diagnostic
        // says 550 for a delayed recipient as well, so the Action field is what tells delayed from
        // failed.
        status += "\nFinal-Recipient: rfc822; " + words[0] + "\nAction: " + words[1] + "\nStatus: " + words[2] +
                  "\nDiagnostic-Code: smtp; 550 " + words[2] + " no such user\n";
    }
    text += "\n--b\nContent-Type: message/delivery-status\n\n" + status +
            "\n--b\nContent-Type: text/rfc822-headers\n\nFrom: ann@example.org\nSubject: Hi\n\n--b--\n";
    return text;
}

/// An mbox of these messages.
QByteArray mbox(std::initializer_list<QByteArray> messages)
{
    QByteArray text;
    // The separator line starts with "From " without a colon, and the added line feed leaves a
    // blank line before the next one. Its date is the same for each message, so rows that depend
    // on which message came first must say so in their Date fields.
    for (const QByteArray& message : messages)
        text += "From sender@example.org Mon Jan  1 00:00:00 2024\n" + message + "\n";
    return text;
}

// Makes one recipient of an Outlook message, with the address in property 0x39FE and the
// diagnostic in 0x0C1B, both as UTF-16 text.
MsgBuilder recipientRow(std::string_view smtp, std::string_view diagnostic)
{
    MsgBuilder r;
    r.property(0x39FE, kTypeUnicode, utf16Bytes(smtp));
    r.fixedProperty(0x0C15, kTypeLong, 1);
    // An empty diagnostic leaves the property out altogether instead of storing an empty string,
    // so a test can have a recipient without any diagnostic.
    if (!diagnostic.empty())
        r.property(0x0C1B, kTypeUnicode, utf16Bytes(diagnostic));
    return r;
}

/// An Outlook non-delivery report about Ann's message to these recipients, "address" or "address|diagnostic".
MsgBuilder outlookReport(std::initializer_list<std::pair<std::string_view, std::string_view>> recipients)
{
    // Each pair holds the address first and the diagnostic second; "" as the second means none.
    // The header fields look like ordinary mail, and the class string set below is what names the
    // message a report.
    MsgBuilder m;
    m.headers("From: postmaster@corp.example\r\nTo: ann@example.org\r\nSubject: Undeliverable: Hi\r\n"
              "Date: Tue, 2 Jan 2024 10:00:00 +0000\r\n");
    m.property(0x001A, kTypeUnicode, utf16Bytes("REPORT.IPM.Note.NDR"));
    for (const auto& [address, diagnostic] : recipients)
        m.recipient(recipientRow(address, diagnostic));
    return m;
}

// The QByteArray constructor copies the bytes, so the result stays valid after the local vector is
// gone.
QByteArray msgBytes(const MsgBuilder& message)
{
    const std::vector<std::uint8_t> bytes = message.build();
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
}

using Files = QList<QPair<QString, QByteArray>>;

/// Each contact of a --contacts --format json run as "address kind", then " bounced STATUS" and " me" when so;
/// in the run's order.
QStringList markedContacts(const QByteArray& json)
{
    QStringList out;
    for (const QByteArray& line : json.split('\n')) {
        // Output that ends in a line feed splits into a last empty piece, which is no JSON object
        // and would otherwise add a contact of blanks.
        if (line.isEmpty())
            continue;
        const QJsonObject o = QJsonDocument::fromJson(line).object();
        QString text = o.value("address").toString() + u' ' + o.value("kind").toString();
        if (o.value("bounced").isObject())
            text += " bounced " + o.value("bounced").toObject().value("status").toString();
        if (o.value("me").toBool())
            text += " me";
        out << text;
    }
    // Sorting frees the comparison from the order the program prints in, so expected lists must be
    // written in this order. Case is ignored, which puts MAILER-DAEMON between gone and slow, and
    // '-' sorts before '@', which puts dev-leave@ ahead of dev@.
    out.sort(Qt::CaseInsensitive);
    return out;
}

} // namespace

// Kinds and marks of the thorough reading, the listings that leave some out, and their options.
class TestPeopleMarks : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test runs initTestCase before the tests, and before a test it calls the slot of the same
    // name ending in _data to fill its rows. The names must match exactly, or a test runs without
    // its data.
    void initTestCase();
    void nameTables_data();
    void nameTables();
    void exclusionRules_data();
    void exclusionRules();
    void marks_data();
    void marks();
    void leftOut_data();
    void leftOut();
    void optionErrors_data();
    void optionErrors();
    void mergedShards();
    void archiveOwner_data();
    void archiveOwner();

private:
    /// Writes the files into a fresh folder and returns it.
    QString folderWith(const Files& files);

    // Removed with its contents when the test object is destroyed, so folders kept in static
    // variables stay usable for the whole run.
    QTemporaryDir m_dir;
    // Number of the folder made last; it only grows, so no two calls of folderWith() share a
    // folder.
    int m_folders = 0;
};

void TestPeopleMarks::initTestCase()
{
    // A failure here makes Qt Test skip the tests that follow, which could not write their files
    // anyway.
    QVERIFY(m_dir.isValid());
}

// Returns an empty string on any failure, and callers check for that with QVERIFY. The macro can't
// be used in here, since it leaves the function with a plain return and this one has to return a
// QString.
QString TestPeopleMarks::folderWith(const Files& files)
{
    const QString folder = m_dir.filePath(QString::number(++m_folders));
    if (!QDir().mkpath(folder))
        return {};
    for (const auto& [name, bytes] : files) {
        QFile file(folder + u'/' + name);
        // A short write counts as a failure, so a test doesn't run on a truncated file. Names must
        // be plain file names, because just the numbered folder is created and no folders below
        // it.
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            return {};
    }
    return folder;
}

void TestPeopleMarks::nameTables_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("kind");
    QTest::newRow("person") << "ann.lee@example.org"
                            << "person";
    QTest::newRow("no-reply") << "No-Reply@shop.example"
                              << "robot";
    QTest::newRow("noreply with tag") << "noreply+orders@shop.example"
                                      << "robot";
    QTest::newRow("mailer-daemon") << "MAILER-DAEMON@mx.example.net"
                                   << "robot";
    QTest::newRow("list bounces") << "dev-bounces@lists.example.org"
                                  << "robot";
    QTest::newRow("VERP") << "list-bounces+someone=example.org@lists.example.net"
                          << "robot";
    QTest::newRow("bounce prefix") << "bounce-1234-abc@mail.example.com"
                                   << "robot";
    QTest::newRow("SRS0") << "SRS0=HHH=TT=example.org=alice@forwarder.example"
                          << "robot";
    QTest::newRow("SRS1") << "SRS1=X=forwarder.example==HHH=TT=example.org=alice@next.example"
                          << "robot";
    QTest::newRow("request") << "dev-request@lists.example.org"
                             << "robot";
    QTest::newRow("owner-") << "owner-dev@lists.example.org"
                            << "robot";
    QTest::newRow("postmaster") << "postmaster@example.org"
                                << "role";
    QTest::newRow("support") << "Support@example.org"
                             << "role";
    QTest::newRow("newsletter") << "newsletter@example.org"
                                << "role";
    // The name starts with "info", yet it must stay a person: a role name may not match as a mere
    // beginning.
    QTest::newRow("a person named like a role") << "infogirl@example.org"
                                                << "person";
    // Counterpart to the VERP and SRS rows. An equals sign alone doesn't make a return path, as
    // "b" has no dot and so isn't a domain.
    QTest::newRow("equals sign without domain") << "a=b@example.org"
                                                << "person";
}

void TestPeopleMarks::nameTables()
{
    QFETCH(QString, address);
    QFETCH(QString, kind);
    extract::NameTables tables;
    // load() reports by returning an error text, so an empty string means success. Checking it
    // first keeps an unreadable table from showing up as a wrong kind.
    QCOMPARE(tables.load(QStringLiteral(ADDROVEX_ROLES)), QString());
    QCOMPARE(extract::kindName(tables.kindOf(address)), kind);
}

void TestPeopleMarks::exclusionRules_data()
{
    QTest::addColumn<QString>("rules");
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("excluded");
    QTest::newRow("address") << "bob@example.org"
                             << "bob@example.org" << true;
    QTest::newRow("address, other case") << "Bob@Example.ORG"
                                         << "bOB@example.org" << true;
    QTest::newRow("other address") << "bob@example.org"
                                   << "bobby@example.org" << false;
    // The neighbouring rows show that ASCII letters match in either case; é and É, being outside
    // ASCII, must stay different.
    QTest::newRow("non-ASCII local part keeps its case") << "élan@example.org"
                                                         << "Élan@example.org" << false;
    QTest::newRow("domain") << "@Example.org"
                            << "ann@example.ORG" << true;
    QTest::newRow("domain, not its subdomain") << "@example.org"
                                               << "ann@mail.example.org" << false;
    QTest::newRow("domain and subdomains: the domain") << ".example.org"
                                                       << "ann@example.org" << true;
    QTest::newRow("domain and subdomains: a subdomain") << ".example.org"
                                                        << "ann@a.b.example.org" << true;
    // "badexample.org" ends in "example.org" but has no dot before it. The match has to respect
    // that dot, or rules would catch unrelated domains.
    QTest::newRow("domain and subdomains: a look-alike") << ".example.org"
                                                         << "ann@badexample.org" << false;
    QTest::newRow("glob") << "*-noreply@*.example.com"
                          << "shop-noreply@mail.example.com" << true;
    // The dot in "*.example.com" must be matched by a dot in the address, so the bare domain is
    // not covered, unlike with the ".example.org" form above.
    QTest::newRow("glob, other") << "*-noreply@*.example.com"
                                 << "shop-noreply@example.com" << false;
    QTest::newRow("glob of one character") << "user?@example.org"
                                           << "USER1@example.org" << true;
    QTest::newRow("comments and empty lines") << "# keep out\n\n  bob@example.org   # him\n"
                                              << "bob@example.org" << true;
}

void TestPeopleMarks::exclusionRules()
{
    QFETCH(QString, rules);
    QFETCH(QString, address);
    QFETCH(bool, excluded);
    extract::ExclusionRules exclusions;
    // Like load(), addText() returns an error text that is empty on success. A rejected rule fails
    // here, not later as a puzzling wrong match.
    QCOMPARE(exclusions.addText(rules, QStringLiteral("rules")), QString());
    QCOMPARE(exclusions.excludes(address), excluded);
}

void TestPeopleMarks::marks_data()
{
    QTest::addColumn<Files>("files");
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("report: failed, delayed and failed again")
        << Files{{"report.eml", report("Mon, 1 Jan 2024 10:00:00 +0000",
                                       {"gone@example.org failed 5.1.1", "slow@example.org delayed 4.4.7",
                                        "full@example.org failed 5.2.2"})}}
        << QStringList{}
        << QStringList{"ann@example.org person", "full@example.org person bounced 5.2.2",
                       "gone@example.org person bounced 5.1.1", "MAILER-DAEMON@mx.example.net robot",
                       "slow@example.org person"};
    // Both recipients fail on 1 January, but Bob writes on 5 January, which shows that his address
    // works and clears his mark. Cy stays silent and keeps it.
    QTest::newRow("report in an mbox, then the address writes again")
        << Files{{"box.mbox", mbox({mail({"From: ann@example.org", "To: bob@example.org, cy@example.org",
                                          "Date: Sun, 31 Dec 2023 10:00:00 +0000", "", "Hi"}),
                                    report("Mon, 1 Jan 2024 10:00:00 +0000",
                                           {"bob@example.org failed 5.1.1", "cy@example.org failed 5.1.1"}),
                                    mail({"From: Bob <bob@example.org>", "To: ann@example.org",
                                          "Date: Fri, 5 Jan 2024 10:00:00 +0000", "", "I am back"})})}}
        << QStringList{}
        << QStringList{"ann@example.org person", "bob@example.org person", "cy@example.org person bounced 5.1.1",
                       "MAILER-DAEMON@mx.example.net robot"};
    // Bob's message is dated a day before the report, so it proves nothing about the address
    // afterwards. Together with the row above this pins the comparison to dates.
    QTest::newRow("a message written before the report does not clear it")
        << Files{{"box.mbox", mbox({mail({"From: bob@example.org", "To: ann@example.org",
                                          "Date: Sun, 31 Dec 2023 10:00:00 +0000", "", "Hi"}),
                                    report("Mon, 1 Jan 2024 10:00:00 +0000", {"bob@example.org failed 5.1.1"})})}}
        << QStringList{}
        << QStringList{"ann@example.org person", "bob@example.org person bounced 5.1.1",
                       "MAILER-DAEMON@mx.example.net robot"};
    // The address in List-Post is the list, while those in List-Help and List-Unsubscribe are
    // robots. The help link must lose its "?subject=help", and the mail address in
    // List-Unsubscribe must be found behind a web link. Two of the addresses are also in the body,
    // which must not turn them into persons.
    QTest::newRow("list posting")
        << Files{{"post.eml",
                  mail({"From: Ann <ann@example.org>", "To: dev@lists.example.org",
                        "Sender: dev-bounces@lists.example.org", "List-Id: Developers <dev.lists.example.org>",
                        "List-Post: <mailto:dev@lists.example.org>",
                        "List-Help: <mailto:lists@example.org?subject=help>",
                        "List-Unsubscribe: <https://lists.example.org/u>, <mailto:dev-leave@lists.example.org>",
                        "Precedence: list", "", "Write to lists@example.org or dev-leave@lists.example.org."})}}
        << QStringList{}
        << QStringList{"ann@example.org person", "dev-bounces@lists.example.org robot",
                       "dev-leave@lists.example.org robot", "dev@lists.example.org list", "lists@example.org robot"};
    QTest::newRow("list known by its List-Id alone")
        << Files{{"post.eml", mail({"From: ann@example.org", "To: users@example.com, bob@example.org",
                                    "List-Id: <users.example.com>", "Precedence: bulk", "", "Hi"})}}
        << QStringList{} << QStringList{"ann@example.org person", "bob@example.org person", "users@example.com list"};
    // Auto-Submitted may carry a comment after its value, and the value "no" means an ordinary
    // message, so Dan stays a person.
    QTest::newRow("auto-reply")
        << Files{{"away.eml", mail({"From: Carol <carol@example.org>", "To: ann@example.org",
                                    "Auto-Submitted: auto-replied (vacation)", "", "I am away"})},
                 {"bulk.eml",
                  mail({"From: deals@shop.example", "To: ann@example.org", "Precedence: bulk", "", "Offers"})},
                 {"not.eml", mail({"From: dan@example.org", "To: ann@example.org", "Auto-Submitted: no", "", "Hi"})}}
        << QStringList{}
        << QStringList{"ann@example.org person", "carol@example.org robot", "dan@example.org person",
                       "deals@shop.example robot"};
    // One ordinary message outweighs the automatic one; otherwise a single holiday notice would
    // drop a real person from --only people.
    QTest::newRow("an auto-reply from someone who also writes in person")
        << Files{{"away.eml", mail({"From: carol@example.org", "To: ann@example.org", "Auto-Submitted: auto-replied",
                                    "", "I am away"})},
                 {"back.eml", mail({"From: carol@example.org", "To: ann@example.org", "", "Back"})}}
        << QStringList{} << QStringList{"ann@example.org person", "carol@example.org person"};
    // The Cc value is one header line made of adjacent string literals, so the commas inside the
    // quotes separate the addresses. The addresses wrapped in them, such as alice's, must not
    // appear as contacts of their own.
    QTest::newRow("return paths")
        << Files{{"paths.eml", mail({"From: ann@example.org",
                                     "Cc: list-bounces+someone=example.org@lists.example.net, "
                                     "SRS0=HHH=TT=example.org=alice@forwarder.example, bounce-77-x@mail.example.com",
                                     "", "Hi"})}}
        << QStringList{}
        << QStringList{"ann@example.org person", "bounce-77-x@mail.example.com robot",
                       "list-bounces+someone=example.org@lists.example.net robot",
                       "SRS0=HHH=TT=example.org=alice@forwarder.example robot"};
    QTest::newRow("me") << Files{{"a.eml", mail({"From: Ann <ann@example.org>", "To: bob@example.org", "", "Hi"})}}
                        << QStringList{"--me", "ANN@example.org"}
                        << QStringList{"ann@example.org person me", "bob@example.org person"};
    // roles.txt lies in the folder that is scanned as well; it holds no address, so it adds no
    // contact to the expected list.
    QTest::newRow("more names from --roles")
        << Files{{"a.eml", mail({"From: ann@example.org", "To: frontdesk@example.org, robo-7@example.org", "", "Hi"})},
                 {"roles.txt", "role frontdesk\nrobot robo-*\n"}}
        << QStringList{"--roles", "@DIR/roles.txt"}
        << QStringList{"ann@example.org person", "frontdesk@example.org role", "robo-7@example.org robot"};

    MsgBuilder embedding;
    embedding.headers("From: it@corp.example\r\nTo: ann@example.org\r\nSubject: Fw: Undeliverable\r\n");
    embedding.embedded(outlookReport({{"eve@example.org", ""}}));
    MsgBuilder automated;
    automated.headers("From: robot-free@corp.example\r\nTo: ann@example.org\r\nAuto-Submitted: auto-generated\r\n");
    // Here the status has to be picked out of free text: "#554 5.2.2 mailbox full" must give 5.2.2
    // and not the 554 before it.
    QTest::newRow("Outlook non-delivery reports")
        << Files{{"ndr.msg", msgBytes(outlookReport({{"gone@example.org", "Remote server returned '#550 5.1.1 "
                                                                          "RESOLVER.ADR.RecipNotFound; not found'"},
                                                     {"busy@example.org", "#554 5.2.2 mailbox full"}}))},
                 {"fw.msg", msgBytes(embedding)},
                 {"auto.msg", msgBytes(automated)}}
        << QStringList{} << QStringList{"ann@example.org person",          "busy@example.org person bounced 5.2.2",
                                        "eve@example.org person bounced ", "gone@example.org person bounced 5.1.1",
                                        "it@corp.example person",          "postmaster@corp.example role",
                                        "robot-free@corp.example robot"};
}

void TestPeopleMarks::marks()
{
    // The alias Files is needed here: written out, the comma in QPair<QString, QByteArray> would
    // split the macro's arguments.
    QFETCH(Files, files);
    QFETCH(QStringList, options);
    QFETCH(QStringList, expected);
    const QString folder = folderWith(files);
    QVERIFY(!folder.isEmpty());
    // The rows are made before the folder exists, so they write @DIR for its path, which is filled
    // in now.
    options.replaceInStrings(QStringLiteral("@DIR"), folder);
    const testing::ProgramRun run = testing::RunProgram(
        QStringLiteral(ADDROVEX_CLI), QStringList{"--contacts", "--format", "json"} << options << folder);
    // Compared before the status so that a failing run shows its error text instead of a bare
    // number.
    QCOMPARE(run.errors, QString());
    QCOMPARE(run.status, 0);
    QCOMPARE(markedContacts(run.output), expected);
}

void TestPeopleMarks::leftOut_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("expected");
    // One folder for every row (written once): a personal message, a list posting, an automated one, a report
    // and a message to many.
    QTest::newRow("--contacts, all") << QStringList{"--contacts"}
                                     << "ann@example.org\nbob@example.org\ncy@example.org\ndev@lists.example.org\n"
                                        "info@shop.example\nMAILER-DAEMON@mx.example.net\nnoreply@shop.example\n"
                                        "x1@example.net\nx2@example.net\nx3@example.net\n";
    // Cy's kind is person, but the bounce keeps the address out, and Ann is missing because --me
    // names her.
    QTest::newRow("--only people") << QStringList{"--contacts", "--only", "people", "--me", "ann@example.org"}
                                   << "bob@example.org\nx1@example.net\nx2@example.net\nx3@example.net\n";
    // The two words are given in the opposite order to the one in the usage error, so either order
    // must work. Without --me, Ann is listed.
    QTest::newRow("--only people,roles")
        << QStringList{"--contacts", "--only", "roles,people"}
        << "ann@example.org\nbob@example.org\ninfo@shop.example\nx1@example.net\nx2@example.net\nx3@example.net\n";
    QTest::newRow("--leave-out robots,bounced")
        << QStringList{"--contacts", "--leave-out", "robots,bounced"}
        << "ann@example.org\nbob@example.org\ndev@lists.example.org\ninfo@shop.example\nx1@example.net\n"
           "x2@example.net\nx3@example.net\n";
    QTest::newRow("--thorough --only people keeps the order of the rows")
        << QStringList{"--thorough", "--only", "people"}
        << "bob@example.org\nann@example.org\nx1@example.net\nx2@example.net\nx3@example.net\n";
    // A repeated --leave-out adds to the earlier one: the list and Ann both go, while robots and
    // the bounced address stay.
    QTest::newRow("--thorough --leave-out lists,me")
        << QStringList{"--thorough", "--leave-out", "lists", "--leave-out", "me", "--me", "ann@example.org"}
        << "bob@example.org\nMAILER-DAEMON@mx.example.net\ncy@example.org\nx1@example.net\nx2@example.net\n"
           "x3@example.net\ninfo@shop.example\nnoreply@shop.example\n";
    QTest::newRow("--exclude-from")
        << QStringList{"--thorough", "--exclude-from", "@DIR/rules.txt"}
        << "bob@example.org\ncy@example.org\ndev@lists.example.org\ninfo@shop.example\nnoreply@shop.example\n";
    // Only 4.eml has more than two recipients, so x1 to x3 disappear. Ann, its sender, stays
    // because other messages name her too.
    QTest::newRow("--max-recipients")
        << QStringList{"--thorough", "--max-recipients", "2"}
        << "bob@example.org\nann@example.org\nMAILER-DAEMON@mx.example.net\ncy@example.org\n"
           "dev@lists.example.org\ninfo@shop.example\nnoreply@shop.example\n";
    // Three recipients pass a limit of 3, so the limit itself is still allowed.
    QTest::newRow("--max-recipients, at the limit")
        << QStringList{"--thorough", "--max-recipients", "3"}
        << "bob@example.org\nann@example.org\nMAILER-DAEMON@mx.example.net\ncy@example.org\n"
           "dev@lists.example.org\nx1@example.net\nx2@example.net\nx3@example.net\ninfo@shop.example\n"
           "noreply@shop.example\n";
}

void TestPeopleMarks::leftOut()
{
    QFETCH(QStringList, options);
    QFETCH(QString, expected);
    // Static, so it outlives the call and the rows share one folder; it stays empty if writing
    // fails, and the next row then tries again.
    static QString folder;
    if (folder.isEmpty()) {
        folder = folderWith(
            {{"1.eml",
              mail({"From: bob@example.org", "To: ann@example.org", "Date: Mon, 1 Jan 2024 10:00:00 +0000", "", "Hi"})},
             {"2.eml", report("Tue, 2 Jan 2024 10:00:00 +0000", {"cy@example.org failed 5.1.1"})},
             {"3.eml", mail({"From: ann@example.org", "To: dev@lists.example.org",
                             "List-Post: <mailto:dev@lists.example.org>", "", "Hi all"})},
             {"4.eml", mail({"From: ann@example.org", "To: x1@example.net, x2@example.net, x3@example.net", "", "Hi"})},
             {"5.eml",
              mail({"From: info@shop.example", "Reply-To: noreply@shop.example", "To: ann@example.org", "", "News"})},
             {"rules.txt", "# not these\n.example.net\nANN@example.org\n*@mx.*\n"}});
        // The order of a folder's files is the order of their names; rows keep it.
        QVERIFY(!folder.isEmpty());
    }
    options.replaceInStrings(QStringLiteral("@DIR"), folder);
    const bool contacts = options.contains(QStringLiteral("--contacts"));
    if (contacts)
        options << QStringLiteral("--format") << QStringLiteral("json");
    // The messages are named one by one instead of passing the folder, which keeps the addresses
    // in rules.txt out of the input.
    QStringList inputs;
    for (const char* name : {"1.eml", "2.eml", "3.eml", "4.eml", "5.eml"})
        inputs << folder + u'/' + QLatin1String(name);
    const testing::ProgramRun run = testing::RunProgram(QStringLiteral(ADDROVEX_CLI), options << inputs);
    QCOMPARE(run.errors, QString());
    QCOMPARE(run.status, 0);
    QString listed;
    if (contacts) {
        QStringList addresses;
        for (const QByteArray& line : run.output.split('\n')) {
            if (!line.isEmpty())
                addresses << QJsonDocument::fromJson(line).object().value("address").toString();
        }
        addresses.sort(Qt::CaseInsensitive);
        for (const QString& address : addresses)
            listed += address + u'\n';
    } else {
        // Plain output is compared as it came, unsorted, so these rows also check the order of the
        // lines.
        listed = QString::fromUtf8(run.output);
    }
    QCOMPARE(listed, expected);
}

void TestPeopleMarks::optionErrors_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("error");
    QTest::newRow("missing rules file") << QStringList{"--contacts", "--exclude-from", "@DIR/none.txt"}
                                        << "addrovex-cli: @DIR/none.txt: No such file or directory\n";
    QTest::newRow("bad rule") << QStringList{"--thorough", "--exclude-from", "@DIR/bad.txt"}
                              << "addrovex-cli: @DIR/bad.txt:2: not an address, @domain, .domain or pattern: bob\n";
    QTest::newRow("bad table line") << QStringList{"--contacts", "--roles", "@DIR/bad.txt"}
                                    << "addrovex-cli: @DIR/bad.txt:1: not \"robot NAME\" or \"role NAME\": "
                                       "ann@example.org\n";
    QTest::newRow("--only other") << QStringList{"--contacts", "--only", "robots"}
                                  << "addrovex-cli: --only is people or people,roles\n";
    QTest::newRow("--leave-out other")
        << QStringList{"--contacts", "--leave-out", "robots,spam"}
        << "addrovex-cli: --leave-out takes robots, roles, lists, bounced and me, joined by commas\n";
    QTest::newRow("without the full reading")
        << QStringList{"--only", "people"}
        << "addrovex-cli: --only, --leave-out, --me, --exclude-from, --max-recipients and --roles go with "
           "--thorough or --contacts\n";
    QTest::newRow("--max-recipients not a number") << QStringList{"--thorough", "--max-recipients", "many"}
                                                   << "addrovex-cli: --max-recipients needs a whole number\n";
}

void TestPeopleMarks::optionErrors()
{
    QFETCH(QStringList, options);
    QFETCH(QString, error);
    static QString folder;
    if (folder.isEmpty())
        folder = folderWith({{"bad.txt", "ann@example.org\nbob\n"}, {"a.eml", mail({"From: a@example.org", ""})}});
    QVERIFY(!folder.isEmpty());
    options.replaceInStrings(QStringLiteral("@DIR"), folder);
    // The expected message quotes the path, so it needs the same replacement as the options.
    error.replace(QStringLiteral("@DIR"), folder);
    const testing::ProgramRun run =
        testing::RunProgram(QStringLiteral(ADDROVEX_CLI), options << folder + QStringLiteral("/a.eml"));
    // A wrong option must end the run before any address is printed: status 2, empty standard
    // output, and the error followed by the hint about --help.
    QCOMPARE(run.status, 2);
    QVERIFY(run.output.isEmpty());
    QCOMPARE(run.errors, error + QStringLiteral("Try 'addrovex-cli --help' for more information.\n"));
}

void TestPeopleMarks::mergedShards()
{
    // The marks come from header fields and reports, which the shards' partial files must carry to the merge.
    const QString folder = folderWith(
        {{"1.eml", report("Tue, 2 Jan 2024 10:00:00 +0000", {"cy@example.org failed 5.1.1"})},
         {"2.eml", mail({"From: ann@example.org", "To: dev@lists.example.org",
                         "List-Post: <mailto:dev@lists.example.org>", "", "Hi all"})},
         {"3.eml",
          mail({"From: carol@example.org", "To: ann@example.org", "Auto-Submitted: auto-replied", "", "Away"})}});
    QVERIFY(!folder.isEmpty());
    const QStringList json{"--contacts", "--format", "json"};
    // Must run before the loop below, because it scans the whole folder and the partial files are
    // written into that same folder.
    const testing::ProgramRun single = testing::RunProgram(QStringLiteral(ADDROVEX_CLI), QStringList(json) << folder);
    QCOMPARE(single.status, 0);
    QStringList parts;
    // Both runs get the same three files and differ in the shard, "0/2" or "1/2", and in the
    // partial file they write.
    for (int shard = 0; shard < 2; ++shard) {
        parts << folder + QStringLiteral("/part%1.jsonl").arg(shard);
        const testing::ProgramRun run = testing::RunProgram(
            QStringLiteral(ADDROVEX_CLI), {"--thorough", "--shard", QStringLiteral("%1/2").arg(shard), "--partial",
                                           parts.last(), folder + "/1.eml", folder + "/2.eml", folder + "/3.eml"});
        QCOMPARE(run.status, 0);
    }
    const testing::ProgramRun merged =
        testing::RunProgram(QStringLiteral(ADDROVEX_CLI), QStringList(json) << "--merge" << parts);
    QCOMPARE(merged.errors, QString());
    QCOMPARE(merged.status, 0);
    QCOMPARE(markedContacts(merged.output),
             (QStringList{"ann@example.org person", "carol@example.org robot", "cy@example.org person bounced 5.1.1",
                          "dev@lists.example.org list", "MAILER-DAEMON@mx.example.net robot"}));
    // Stricter than the comparison above, which sorts: a merge must give the same bytes as a
    // single run, order included.
    QCOMPARE(merged.output, single.output);
}

using Receivers = QList<QStringList>;

void TestPeopleMarks::archiveOwner_data()
{
    QTest::addColumn<QString>("container");
    QTest::addColumn<Receivers>("messages"); // each message's receivers; "embedded/" marks one of an attached message
    QTest::addColumn<QStringList>("owners");

    const QString me = "me@example.org";
    const QString boss = "boss@example.org";
    // The fourth message has no receiver and must not count. Two of three is more than half; two
    // of four would be just half, which the next row says is not enough.
    QTest::newRow("the receiver of most messages") << "box.pst" << Receivers{{me}, {me}, {boss}, {}} << QStringList{me};
    QTest::newRow("half is not most") << "box.ost" << Receivers{{me}, {boss}} << QStringList{};
    // Counting goes by message: boss has two of three and me three of three. By receiver, boss
    // would have two of five and drop out. The capitals in box.PST check that the file ending is
    // matched in any case.
    QTest::newRow("two receivers of one message both count")
        << "box.PST" << Receivers{{me, boss}, {me, boss}, {me}} << QStringList{boss, me};
    // The attached messages name boss twice. If they counted, boss would have two of three and be
    // taken for the owner.
    QTest::newRow("an attached message's receiver is not the archive's")
        << "box.pst" << Receivers{{"embedded/" + boss}, {"embedded/" + boss}, {me}} << QStringList{me};
    QTest::newRow("a mail folder has no owner") << "box.mbox" << Receivers{{me}, {me}} << QStringList{};
}

void TestPeopleMarks::archiveOwner()
{
    QFETCH(QString, container);
    QFETCH(Receivers, messages);
    QFETCH(QStringList, owners);
    // No names are loaded, so the mark can't come from a name table. Declared before the book, the
    // tables also outlive it.
    extract::NameTables tables;
    extract::MarkBook book(tables);
    int number = 0;
    QSet<QString> everyone;
    for (const QStringList& receivers : messages) {
        extract::MessageFindings message;
        message.source = container + "//Inbox/#" + QString::number(++number);
        for (QString receiver : receivers) {
            // The field is chosen while the prefix is still there, so this must come before the
            // removal. The loop variable is a copy for that reason.
            const QString field = receiver.startsWith("embedded/") ? "embedded/received-by" : "received-by";
            receiver.remove("embedded/");
            message.found.push_back({receiver, field, {}, "received-by"});
            everyone.insert(receiver);
        }
        book.add(message);
    }
    QStringList marked;
    // Asked only after the last message is in, since who has most of them depends on the total. A
    // QSet has no fixed order, so the result is sorted before the comparison.
    for (const QString& address : std::as_const(everyone)) {
        if (book.marksOf(address).me)
            marked << address;
    }
    marked.sort();
    QCOMPARE(marked, owners);
}

// Starts the tests with a QCoreApplication, so no display is needed. The .moc include has to
// follow the class, as Q_OBJECT is used in a .cpp file and not in a header.
QTEST_GUILESS_MAIN(TestPeopleMarks)
#include "TestPeopleMarks.moc"
