/*
 * Checks how people are gathered from messages, at three depths. Findings made by hand go straight
 * into a ContactBook, MSG files made with MsgBuilder go through readThoroughly, and the command
 * line program is run as a separate process whose output and exit code are compared. Test
 * functions with a table take their rows from the slot of the same name ending in _data, and
 * QFETCH reads the columns by name. The tests that write files share one temporary folder, so each
 * keeps to its own file names or subfolder there.
 */
#include "CfbBuilder.h"
#include "extract/Contacts.h"
#include "extract/Readers.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace cfbtest;

namespace {

// The text has to carry its zone: with the "Z" that the callers write it is read as UTC, while a
// time without one would be taken as local and shifted by toUTC.
QDateTime utc(const char* iso)
{
    return QDateTime::fromString(QLatin1String(iso), Qt::ISODate).toUTC();
}

/// "address|name|role" per finding, as a compact message description.
extract::MessageFindings message(const QString& date, const QStringList& findings)
{
    extract::MessageFindings m;
    m.source = QStringLiteral("m.msg");
    // An empty date leaves m.date invalid, which is how the tests describe an undated message.
    if (!date.isEmpty())
        m.date = QDateTime::fromString(date, Qt::ISODate);
    for (const QString& finding : findings) {
        const QStringList parts = finding.split(u'|');
        const QString role = parts.value(2, QStringLiteral("to"));
        // Only "from" and "to" get a header's spelling as their field; another role, such as "cc",
        // is used as the field name unchanged.
        const QString field = role == u"from" ? QStringLiteral("From") : role == u"to" ? QStringLiteral("To") : role;
        m.found.push_back({parts.at(0), field, parts.value(1), role});
    }
    return m;
}

/// "name <address> n first..last roles" per contact.
QStringList listed(const extract::ContactBook& book, const extract::ContactFilter& filter = {})
{
    QStringList out;
    for (const extract::Contact& c : book.contacts(filter)) {
        out << QStringLiteral("%1 <%2> %3 %4..%5 %6")
                   .arg(c.name, c.address)
                   .arg(c.messages)
                   .arg(c.first.toString(Qt::ISODate), c.last.toString(Qt::ISODate), c.roles.join(u';'));
    }
    return out;
}

QString writeFile(const QString& path, const std::vector<std::uint8_t>& bytes)
{
    // The path is handed back so that callers can check the result with isEmpty(): a file that
    // cannot be opened gives an empty string.
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return {};
    file.write(reinterpret_cast<const char*>(bytes.data()), qint64(bytes.size()));
    return path;
}

/// FILETIME of an ISO time.
std::uint64_t fileTime(const char* iso)
{
    // A FILETIME counts steps of 100 nanoseconds from 1601, while Qt counts milliseconds from
    // 1970. The constant is the distance between the two starts in milliseconds, and 10000 steps
    // make one millisecond, so 1970-01-01T00:00:00Z becomes 116444736000000000.
    return std::uint64_t(utc(iso).toMSecsSinceEpoch() + 11644473600000LL) * 10000;
}

// An empty name or a negative type leaves its property out altogether instead of storing an empty
// value. This lets a test describe a recipient whose table entry lacks it.
MsgBuilder recipient(std::string_view smtp, std::string_view name, int type)
{
    MsgBuilder r;
    r.property(0x39FE, kTypeUnicode, utf16Bytes(smtp));
    if (!name.empty())
        r.property(0x3001, kTypeUnicode, utf16Bytes(name));
    if (type >= 0)
        r.fixedProperty(0x0C15, kTypeLong, std::uint64_t(type));
    return r;
}

} // namespace

// Qt Test stores column values in a QVariant, so the vector must be known as a metatype before
// addColumn and QFETCH can use it. The macro specialises a Qt template and therefore stands
// outside the unnamed namespace.
Q_DECLARE_METATYPE(std::vector<extract::MessageFindings>)

// People of a run: names, counts, dates and roles, the filters of a listing and the command line's --contacts.
class TestContacts : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test finds these slots by name: initTestCase runs once before the others, and a slot
    // ending in _data only supplies rows and is not run as a test itself.
    void initTestCase();
    void nameChoice_data();
    void nameChoice();
    void fieldNames_data();
    void fieldNames();
    void dates_data();
    void dates();
    void roles();
    void filters_data();
    void filters();
    void order();
    void cli_data();
    void cli();
    void cliUsage_data();
    void cliUsage();
    void cliHostileNames_data();
    void cliHostileNames();

private:
    // Deletes itself with all its files when the test object is destroyed.
    QTemporaryDir m_dir;
};

void TestContacts::initTestCase()
{
    // A failure here keeps Qt Test from running the test functions, which could not write their
    // files.
    QVERIFY(m_dir.isValid());
}

// The rows rank the candidate names: the later date first, then the number of uses, then the order
// of appearance. All of them use one address, because nameChoice() expects exactly one contact.
void TestContacts::nameChoice_data()
{
    QTest::addColumn<std::vector<extract::MessageFindings>>("messages");
    QTest::addColumn<QString>("name");

    // "Old" is used twice and "New Name" once, so a choice by count alone would fail here.
    QTest::newRow("the most recent name wins") << std::vector{message("2024-03-01T00:00:00Z", {"a@x.org|New Name"}),
                                                              message("2020-01-01T00:00:00Z", {"a@x.org|Old"}),
                                                              message("2019-01-01T00:00:00Z", {"a@x.org|Old"})}
                                               << "New Name";
    QTest::newRow("an empty name never replaces one")
        << std::vector{message("2020-01-01T00:00:00Z", {"a@x.org|Ann"}), message("2024-01-01T00:00:00Z", {"a@x.org|"})}
        << "Ann";
    QTest::newRow("same date: the most frequent")
        << std::vector{message("2024-01-01T00:00:00Z", {"a@x.org|Ann", "a@x.org|Annie", "A@x.org|Annie"})} << "Annie";
    QTest::newRow("undated names: the most frequent")
        << std::vector{message({}, {"a@x.org|Ann"}), message({}, {"a@x.org|Annie"}), message({}, {"a@x.org|Annie"})}
        << "Annie";
    // Ann has two uses and Bo one from 1999, yet even an old date outranks a missing one.
    QTest::newRow("a dated name beats undated ones")
        << std::vector{message({}, {"a@x.org|Ann"}), message({}, {"a@x.org|Ann"}),
                       message("1999-01-01T00:00:00Z", {"a@x.org|Bo"})}
        << "Bo";
    // Someone without a name still becomes a contact, with an empty name.
    QTest::newRow("no name at all") << std::vector{message("2024-01-01T00:00:00Z", {"a@x.org|"})} << "";
    // Past a handful of names they are looked up by hash: the same choice, ties to the first seen.
    QStringList many;
    for (int i = 0; i < 40; ++i)
        many << QStringLiteral("a@x.org|Name %1").arg(i);
    // "Name 30" has three uses: one in the run of forty, one added after it and one in the second
    // message. "Name 3" has two and the others one each.
    QTest::newRow("many names: the most frequent")
        << std::vector{message("2024-01-01T00:00:00Z", many + QStringList{"a@x.org|Name 30", "a@x.org|Name 3"}),
                       message("2024-01-01T00:00:00Z", {"a@x.org|Name 30"})}
        << "Name 30";
    // Doubling the list gives each of the forty names two uses on the same date, so only the order
    // of appearance is left to decide.
    QTest::newRow("many names: ties to the first seen")
        << std::vector{message("2024-01-01T00:00:00Z", many + many)} << "Name 0";
}

void TestContacts::nameChoice()
{
    QFETCH(std::vector<extract::MessageFindings>, messages);
    QFETCH(QString, name);
    extract::ContactBook book;
    for (const auto& m : messages)
        book.add(m);
    const auto contacts = book.contacts();
    // QCOMPARE leaves the function when it fails, so front() below is not reached on an empty
    // list. It also needs both sides to be of one type, hence size_t(1).
    QCOMPARE(contacts.size(), size_t(1));
    QCOMPARE(contacts.front().name, name);
    QCOMPARE(contacts.front().address, QStringLiteral("a@x.org"));
}

void TestContacts::fieldNames_data()
{
    QTest::addColumn<QString>("headers");
    QTest::addColumn<QStringList>("found"); // address|name|role

    QTest::newRow("phrase, quoted phrase with a comma, bare")
        << "From: Ann Lee <ann@x.org>\r\nTo: \"Lee, Bo\" <bo@x.org>, cy@x.org\r\n"
        << QStringList{"ann@x.org|Ann Lee|from", "bo@x.org|Lee, Bo|to", "cy@x.org||to"};
    QTest::newRow("comment form and escaped quote")
        << "From: ann@x.org (Ann Lee)\r\nCc: \"Bo \\\"B\\\" Ray\" <bo@x.org>\r\n"
        << QStringList{"ann@x.org|Ann Lee|from", "bo@x.org|Bo \"B\" Ray|cc"};
    // The comma of the second name is hidden as =2C inside an encoded word. The address list has
    // to be split before the words are decoded, or "Müller, Jan" would fall apart into two
    // entries.
    QTest::newRow("encoded words, with a comma inside")
        << "From: =?UTF-8?B?Sm9zw6kgR2FyY8OtYQ==?= <jose@x.es>\r\nTo: =?UTF-8?Q?M=C3=BCller=2C_Jan?= <jan@x.de>\r\n"
        << QStringList{"jose@x.es|José García|from", "jan@x.de|Müller, Jan|to"};
    // The address stands twice in each field, once as the phrase and once in angle brackets, and
    // both places are expected as findings. Neither has a name, since the phrase tells nothing
    // beyond the address.
    QTest::newRow("an address used as its own name")
        << "From: \"ann@x.org\" <ann@x.org>\r\nTo: 'bo@x.org' <bo@x.org>\r\n"
        << QStringList{"ann@x.org||from", "ann@x.org||from", "bo@x.org||to", "bo@x.org||to"};
    QTest::newRow("group and reply-to, single quotes")
        << "To: Team: Ann <ann@x.org>, bo@x.org;\r\nReply-To: 'Desk' <desk@x.org>\r\nBcc: zed@x.org\r\n"
        << QStringList{"ann@x.org|Ann|to", "bo@x.org||to", "desk@x.org|Desk|reply-to", "zed@x.org||bcc"};
}

void TestContacts::fieldNames()
{
    QFETCH(QString, headers);
    QFETCH(QStringList, found);
    MsgBuilder m;
    m.headers(headers.toStdString());
    // The row's tag becomes the file name, so tags must be valid as file names and differ from
    // those in dates(), which writes to the same folder.
    const QString path = writeFile(m_dir.filePath(QTest::currentDataTag()), m.build());
    QVERIFY(!path.isEmpty());
    QStringList got;
    for (const extract::Found& f : extract::readThoroughly(path).found)
        got << f.address + u'|' + f.name + u'|' + f.role;
    // Lists are compared element by element, so the rows fix the order of the findings as well as
    // their content.
    QCOMPARE(got, found);
}

void TestContacts::dates_data()
{
    QTest::addColumn<quint64>("submit");
    QTest::addColumn<quint64>("delivery");
    QTest::addColumn<QString>("header");
    QTest::addColumn<QDateTime>("date");

    // An invalid QDateTime, standing for a message whose date cannot be told.
    const QDateTime none;
    // The three sources carry different years, 2021, 2022 and 2001, so the result shows which one
    // was taken.
    QTest::newRow("submit time first") << quint64(fileTime("2021-05-06T07:08:09Z"))
                                       << quint64(fileTime("2022-01-01T00:00:00Z")) << "Mon, 1 Jan 2001 00:00:00 +0000"
                                       << utc("2021-05-06T07:08:09Z");
    QTest::newRow("delivery time next") << quint64(0) << quint64(fileTime("2022-01-01T10:00:00Z"))
                                        << "Mon, 1 Jan 2001 00:00:00 +0000" << utc("2022-01-01T10:00:00Z");
    // 14:05:09 at two hours ahead of UTC is 12:05:09 UTC. The zone name in parentheses is a
    // comment in the header and must not disturb the reading.
    QTest::newRow("header Date, made UTC")
        << quint64(0) << quint64(0) << "Tue, 4 Mar 2014 14:05:09 +0200 (CEST)" << utc("2014-03-04T12:05:09Z");
    QTest::newRow("none") << quint64(0) << quint64(0) << "" << none;
    QTest::newRow("unreadable header Date") << quint64(0) << quint64(0) << "soon" << none;
}

void TestContacts::dates()
{
    QFETCH(quint64, submit);
    QFETCH(quint64, delivery);
    QFETCH(QString, header);
    QFETCH(QDateTime, date);
    MsgBuilder m;
    std::string headers = "From: ann@x.org\r\n";
    if (!header.isEmpty())
        headers += "Date: " + header.toStdString() + "\r\n";
    m.headers(headers);
    // Zero in a row means that the property is left out of the message, not that it is stored as
    // zero.
    if (submit)
        m.fixedProperty(0x0039, 0x0040, submit);
    if (delivery)
        m.fixedProperty(0x0E06, 0x0040, delivery);
    const QString path = writeFile(m_dir.filePath(QTest::currentDataTag()), m.build());
    const extract::MessageFindings findings = extract::readThoroughly(path);
    QCOMPARE(findings.date, date);
    // QDateTime compares moments, not zones, so a local time for the same moment would pass the
    // comparison above. The zone needs this check of its own.
    if (date.isValid())
        QCOMPARE(findings.date.timeSpec(), Qt::UTC);
}

void TestContacts::roles()
{
    // The recipient table's own type gives to, cc or bcc; without one a recipient counts as "to".
    MsgBuilder m;
    m.headers("From: Ann <ann@x.org>\r\nSender: desk@x.org\r\nTo: bo@x.org\r\n");
    // The types 1, 2 and 3 are expected back as to, cc and bcc. The -1 leaves the type out, and
    // the quoted address given as a name must not count as one.
    m.recipient(recipient("bo@x.org", "Bo Ray", 1))
        .recipient(recipient("cy@x.org", "Cy", 2))
        .recipient(recipient("di@x.org", "", 3))
        .recipient(recipient("ed@x.org", "'ed@x.org'", -1));
    m.body("Write to fay@x.org or ann@x.org.");
    MsgBuilder inner;
    inner.headers("From: Gus <gus@x.org>\r\nTo: ann@x.org\r\n");
    m.embedded(inner);
    const QString path = writeFile(m_dir.filePath(QStringLiteral("roles.msg")), m.build());
    extract::ContactBook book;
    book.add(extract::readThoroughly(path));
    QCOMPARE(listed(book), (QStringList{
                               "Ann <ann@x.org> 1 .. from;to;body",
                               "Bo Ray <bo@x.org> 1 .. to",
                               "Cy <cy@x.org> 1 .. cc",
                               " <desk@x.org> 1 .. sender",
                               " <di@x.org> 1 .. bcc",
                               " <ed@x.org> 1 .. to",
                               " <fay@x.org> 1 .. body",
                               "Gus <gus@x.org> 1 .. from",
                           }));
}

void TestContacts::filters_data()
{
    QTest::addColumn<QStringList>("personal");
    QTest::addColumn<QString>("after");
    QTest::addColumn<int>("minMessages");
    QTest::addColumn<QStringList>("addresses");

    QTest::newRow("all") << QStringList() << "" << 1 << QStringList{"me@x.org", "bo@x.org", "ed@x.org", "zed@x.org",
                                                                    "di@x.org", "cy@x.org", "old@x.org"};
    QTest::newRow("personal: whom I wrote to")
        << QStringList{"ME@x.org"} << "" << 1 << QStringList{"bo@x.org", "cy@x.org", "old@x.org"};
    QTest::newRow("personal: two senders") << QStringList{"me@x.org", "di@x.org"} << "" << 1
                                           << QStringList{"me@x.org", "bo@x.org", "cy@x.org", "old@x.org"};
    QTest::newRow("after a date") << QStringList() << "2023-01-01T00:00:00Z" << 1
                                  << QStringList{"me@x.org",  "bo@x.org", "ed@x.org",
                                                 "zed@x.org", "di@x.org", "cy@x.org"};
    QTest::newRow("at least two messages")
        << QStringList() << "" << 2 << QStringList{"me@x.org", "bo@x.org", "ed@x.org"};
    QTest::newRow("all three") << QStringList{"me@x.org"} << "2023-06-01T00:00:00Z" << 2 << QStringList{"bo@x.org"};
}

void TestContacts::filters()
{
    QFETCH(QStringList, personal);
    QFETCH(QString, after);
    QFETCH(int, minMessages);
    QFETCH(QStringList, addresses);
    // The own addresses go into the book itself; the filter below carries only the switch that
    // applies them.
    extract::ContactBook book(personal);
    book.add(message("2024-01-01T00:00:00Z", {"me@x.org||from", "bo@x.org||to", "cy@x.org||cc"}));
    book.add(message("2024-02-01T00:00:00Z", {"di@x.org||from", "me@x.org||to", "bo@x.org||cc"}));
    book.add(message("2020-02-01T00:00:00Z", {"me@x.org||from", "old@x.org||bcc", "ed@x.org||body"}));
    book.add(message("2023-03-01T00:00:00Z", {"ed@x.org||from"}));
    // A forwarded message's recipients are not the sender's.
    extract::MessageFindings forwarded = message("2024-03-01T00:00:00Z", {"me@x.org||sender"});
    // Added by hand because message() cannot give a field such as "embedded/To". The role is a
    // plain "to", so only the field tells that the recipient belongs to the inner message.
    forwarded.found.push_back({"zed@x.org", "embedded/To", {}, "to"});
    forwarded.found.push_back({"me@x.org", "embedded/From", {}, "from"});
    book.add(forwarded);

    extract::ContactFilter filter;
    filter.personalOnly = !personal.isEmpty();
    filter.after = after.isEmpty() ? QDateTime() : utc(after.toLatin1());
    filter.minMessages = minMessages;
    QStringList got;
    for (const extract::Contact& c : book.contacts(filter))
        got << c.address;
    QCOMPARE(got, addresses);
}

void TestContacts::order()
{
    // By message count, then the last date, then the address; the first spelling is kept.
    extract::ContactBook book;
    book.add(message("2024-01-01T00:00:00Z", {"b@x.org", "a@x.org", "Zed@x.org", "c@x.org"}));
    book.add(message("2024-02-01T00:00:00Z", {"zed@X.org|Zed", "c@x.org"}));
    book.add(message({}, {"nodate@x.org"}));
    QCOMPARE(listed(book), (QStringList{
                               " <c@x.org> 2 2024-01-01T00:00:00Z..2024-02-01T00:00:00Z to",
                               "Zed <Zed@x.org> 2 2024-01-01T00:00:00Z..2024-02-01T00:00:00Z to",
                               " <a@x.org> 1 2024-01-01T00:00:00Z..2024-01-01T00:00:00Z to",
                               " <b@x.org> 1 2024-01-01T00:00:00Z..2024-01-01T00:00:00Z to",
                               " <nodate@x.org> 1 .. to",
                           }));
}

void TestContacts::cli_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("expected");

    QTest::newRow("plain") << QStringList{"--contacts"} << "Ann <ann@x.org>\n\"Lee, Bo\" <bo@x.org>\ncy@x.org\n";
    QTest::newRow("csv") << QStringList{"--contacts", "--format", "csv"}
                         << "name,address,messages,first,last,roles,kind,bounced,bounce_status,me\r\n"
                            "Ann,ann@x.org,2,2021-01-01T00:00:00Z,2022-01-01T00:00:00Z,from,person,,,false\r\n"
                            "\"Lee, Bo\",bo@x.org,2,2021-01-01T00:00:00Z,2022-01-01T00:00:00Z,to,person,,,false\r\n"
                            ",cy@x.org,1,2022-01-01T00:00:00Z,2022-01-01T00:00:00Z,cc,person,,,false\r\n";
    // Bo and Cy both received mail from Ann, but Cy appears in one message only.
    QTest::newRow("personal, at least two")
        << QStringList{"--contacts", "--personal=ann@x.org", "--min-messages=2"} << "\"Lee, Bo\" <bo@x.org>\n";
    // The limit selects contacts by their last date and does not trim their history: Ann's first
    // date and her count still include the message from January 2021.
    QTest::newRow("after, json") << QStringList{"--contacts", "--after", "2021-06-01", "--format=json"}
                                 << "{\"address\":\"ann@x.org\",\"bounced\":null,\"first\":\"2021-01-01T00:00:00Z\","
                                    "\"kind\":\"person\",\"last\":\"2022-01-01T00:00:00Z\",\"me\":false,"
                                    "\"messages\":2,\"name\":\"Ann\",\"roles\":[\"from\"]}\n"
                                    "{\"address\":\"bo@x.org\",\"bounced\":null,\"first\":\"2021-01-01T00:00:00Z\","
                                    "\"kind\":\"person\",\"last\":\"2022-01-01T00:00:00Z\",\"me\":false,"
                                    "\"messages\":2,\"name\":\"Lee, Bo\",\"roles\":[\"to\"]}\n"
                                    "{\"address\":\"cy@x.org\",\"bounced\":null,\"first\":\"2022-01-01T00:00:00Z\","
                                    "\"kind\":\"person\",\"last\":\"2022-01-01T00:00:00Z\",\"me\":false,"
                                    "\"messages\":1,\"name\":\"\",\"roles\":[\"cc\"]}\n";
    QTest::newRow("mutt") << QStringList{"--contacts", "--format", "mutt"}
                          << "alias ann Ann <ann@x.org>\nalias lee.bo \"Lee, Bo\" <bo@x.org>\nalias cy cy@x.org\n";
}

void TestContacts::cli()
{
    QFETCH(QStringList, options);
    QFETCH(QString, expected);
    const QString folder = m_dir.filePath(QStringLiteral("cli"));
    // The first row makes the two messages and later rows reuse them. Nothing else may be written
    // into this folder, since the program is given the whole of it.
    if (!QFile::exists(folder)) {
        QVERIFY(QDir().mkpath(folder));
        MsgBuilder first;
        first.headers("From: Ann <ann@x.org>\r\nTo: Bo <bo@x.org>\r\nDate: Fri, 1 Jan 2021 00:00:00 +0000\r\n");
        MsgBuilder second;
        second.headers("From: Ann <ann@x.org>\r\nTo: \"Lee, Bo\" <bo@x.org>\r\nCc: cy@x.org\r\n");
        // This message has no Date header, so its date can come only from this property, while the
        // first message is dated by its header.
        second.fixedProperty(0x0039, 0x0040, fileTime("2022-01-01T00:00:00Z"));
        QVERIFY(!writeFile(folder + "/1.msg", first.build()).isEmpty());
        QVERIFY(!writeFile(folder + "/2.msg", second.build()).isEmpty());
    }
    // Bo's name is the one of the later message.
    QProcess process;
    // This appends the folder to options itself, not to a copy. The second run below depends on
    // it, as it adds only --output.
    process.start(QStringLiteral(ADDROVEX_CLI), options << folder);
    QVERIFY(process.waitForFinished(30000));
    QCOMPARE(process.exitCode(), 0);
    QCOMPARE(QString::fromUtf8(process.readAllStandardOutput()), expected);

    // --output writes the same into a file.
    const QString file = m_dir.filePath(QStringLiteral("contacts.out"));
    QProcess toFile;
    toFile.start(QStringLiteral(ADDROVEX_CLI), QStringList(options) << "--output" << file);
    QVERIFY(toFile.waitForFinished(30000));
    QCOMPARE(toFile.exitCode(), 0);
    QVERIFY(toFile.readAllStandardOutput().isEmpty());
    QFile written(file);
    QVERIFY(written.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromUtf8(written.readAll()), expected);
}

void TestContacts::cliHostileNames_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<QString>("expected");
    // Both control characters of the name, the escape and the bell, are expected as U+FFFD, while
    // the printable characters between them stay.
    const QString replaced = QStringLiteral("\uFFFD]0;t\uFFFD `touch owned`");
    QTest::newRow("plain") << "plain" << u'"' + replaced + QStringLiteral("\" <`touch${IFS}owned`@evil.example>\n");
    // This format also needs a backslash before the semicolon, the backquotes and the dollar sign,
    // which mutt would otherwise interpret. The alias keeps only letters and digits, joined by
    // dots.
    QTest::newRow("mutt") << "mutt"
                          << QStringLiteral("alias 0t.touch.owned \"\uFFFD]0\\;t\uFFFD \\`touch owned\\`\" "
                                            "<\\`touch\\${IFS}owned\\`@evil.example>\n");
}

void TestContacts::cliHostileNames()
{
    // A recipient's display name with a terminal escape and a command, and an address mutt would run: the
    // command line writes the record as the writer makes it, nothing raw.
    QFETCH(QString, format);
    QFETCH(QString, expected);
    const QString folder = m_dir.filePath(QStringLiteral("hostile"));
    if (!QFile::exists(folder)) {
        QVERIFY(QDir().mkpath(folder));
        MsgBuilder m;
        m.recipient(recipient("`touch${IFS}owned`@evil.example", "\x1b]0;t\x07 `touch owned`", 1));
        QVERIFY(!writeFile(folder + "/1.msg", m.build()).isEmpty());
    }
    QProcess process;
    // A command that did get run would create its file in the working directory, which is where
    // the last check looks for it.
    process.setWorkingDirectory(folder);
    process.start(QStringLiteral(ADDROVEX_CLI),
                  {QStringLiteral("--contacts"), QStringLiteral("--format"), format, folder});
    QVERIFY(process.waitForFinished(30000));
    QCOMPARE(process.exitCode(), 0);
    QCOMPARE(QString::fromUtf8(process.readAllStandardOutput()), expected);
    QVERIFY(!QFile::exists(folder + QStringLiteral("/owned")));
}

void TestContacts::cliUsage_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("unknown format") << QStringList{"--contacts", "--format=ldif", "x"};
    QTest::newRow("format without contacts") << QStringList{"--format=csv", "x"};
    QTest::newRow("personal without contacts") << QStringList{"--personal", "a@x.org", "x"};
    QTest::newRow("bad date") << QStringList{"--contacts", "--after", "yesterday", "x"};
    QTest::newRow("bad count") << QStringList{"--contacts", "--min-messages", "0", "x"};
    QTest::newRow("with xlsx") << QStringList{"--contacts", "--xlsx", "a.xlsx", "x"};
    QTest::newRow("with isolated") << QStringList{"--contacts", "--isolated", "x"};
}

void TestContacts::cliUsage()
{
    QFETCH(QStringList, arguments);
    QProcess process;
    process.start(QStringLiteral(ADDROVEX_CLI), arguments);
    QVERIFY(process.waitForFinished(30000));
    // Refused arguments give exit code 2 and leave standard output empty, so a script cannot
    // mistake an error text for contacts.
    QCOMPARE(process.exitCode(), 2);
    QVERIFY(process.readAllStandardOutput().isEmpty());
}

QTEST_GUILESS_MAIN(TestContacts)
#include "TestContacts.moc"
