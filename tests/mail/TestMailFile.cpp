/*
 * Drives the mail reader through Qt Test: it writes small .eml and mbox files with known content,
 * reads them back and compares the messages. The file's readEml() and readMbox() collect what the
 * reader hands to its callbacks into a Read. structured() and freeText() then turn the pieces into
 * string lists that a row can spell out, and Harvest gives the addresses in the order found. Most
 * tests come as a pair, where the _data function adds rows and the function of the same name runs
 * once per row. They share one temporary folder, and LimitsFor swaps the reader's global limits
 * for the length of a test function.
 */
#include "extract/Harvest.h"
#include "reading/files/RegularFile.h"
#include "reading/mail/MailFile.h"
#include "reading/mail/MailLimits.h"
#include "reading/mail/MboxHead.h"
#include "tests/mail/MailHarvest.h"

#include <QFile>
#include <QProcess>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QTest>

using mailtest::Harvest;

namespace {

/// Writes bytes into a file of the folder; returns its path.
std::string writeFile(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes)
{
    // WriteOnly truncates, so rows that reuse a name such as "h.eml" do not see what a longer
    // earlier file left behind.
    const QString path = dir.filePath(name);
    QFile file(path);
    // A short write counts as a failure too. qFatal() ends the whole run, since a half-written
    // input would make the comparisons that follow meaningless.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
    return path.toStdString();
}

/// "source|address|name" for every structured piece of the messages.
QStringList structured(const std::vector<mail::MailMessage>& messages)
{
    // Pieces keep their order within a message and messages keep theirs, so comparing the lists
    // checks order as well as content. A piece without a name ends in a bare "|".
    QStringList out;
    for (const auto& m : messages) {
        for (const auto& p : m.pieces) {
            if (p.structured)
                out << QString::fromStdString(p.source + "|" + p.text + "|" + p.name);
        }
    }
    return out;
}

/// "source=text" (white space simplified) for every free-text piece of the messages.
QStringList freeText(const std::vector<mail::MailMessage>& messages)
{
    // simplified() trims the text and turns each run of white space into one blank. A body
    // "hello\r\n" and a body "hello\n" therefore both give "body=hello", and the rows need not
    // spell out line ends.
    QStringList out;
    for (const auto& m : messages) {
        for (const auto& p : m.pieces) {
            if (!p.structured)
                out << QString::fromStdString(p.source) + "=" + QString::fromStdString(p.text).simplified();
        }
    }
    return out;
}

// What one reading produced. The error concerns the file as a whole, the problems are the lines
// sent to the second callback, and harm to a single message is kept in that message's own damage
// text.
struct Read
{
    // Empty when the reading succeeded. That does not imply a message was found: an empty mbox
    // gives no error and no messages.
    std::string error;
    std::vector<mail::MailMessage> messages;
    QStringList problems;
};

// Runs mail::readEml() and keeps its results. Messages are moved out of the callback into r, in
// the order delivered. Both lambdas hold references to the local r, so they are valid only during
// the call.
Read readEml(const std::string& path)
{
    Read r;
    r.error = mail::readEml(
        path, [&](mail::MailMessage&& m) { r.messages.push_back(std::move(m)); },
        [&](const std::string& p) { r.problems << QString::fromStdString(p); });
    return r;
}

// The same collector for an mbox given by path. mboxParts() has a lambda of its own instead,
// because it passes an open descriptor and the part to read.
Read readMbox(const std::string& path)
{
    Read r;
    r.error = mail::readMbox(
        path, [&](mail::MailMessage&& m) { r.messages.push_back(std::move(m)); },
        [&](const std::string& p) { r.problems << QString::fromStdString(p); });
    return r;
}

/// The bytes of a literal, NULs included.
template <size_t N> QByteArray raw(const char (&text)[N])
{
    // N counts the literal's closing NUL, so N - 1 drops just that one: raw("m\0") has N = 3 and
    // gives the two bytes 'm' and NUL. Building the array from the pointer alone would stop at the
    // first NUL.
    return QByteArray(text, N - 1);
}

/// Sets the mail reader's limits while it lives.
class LimitsFor
{
public:
    // The initializer saves the old limits before the body overwrites them; the other way round,
    // the destructor would restore the test's own values.
    explicit LimitsFor(mail::Limits limits) : m_saved(mail::currentLimits())
    {
        mail::currentLimits() = limits;
    }
    // Restoring here also covers a failed check: QCOMPARE and QVERIFY return from the test
    // function at once, and the small limits must not leak into later tests that rely on the
    // defaults.
    ~LimitsFor()
    {
        mail::currentLimits() = m_saved;
    }

private:
    // The limits in force when this object was made. Nested objects put them back correctly
    // because they are destroyed in reverse order.
    mail::Limits m_saved;
};

// Expects text with bare line feeds, since "\r\n" would become "\r\r\n". The argument is taken by
// value, so the caller's bytes stay as they are. The result is one byte longer per line, which
// matters where a row counts bytes against a limit.
QByteArray crlf(QByteArray text)
{
    return text.replace("\n", "\r\n");
}

/// A message holding `inner` as an attached message/rfc822, with its own From address.
QByteArray wrap(const QByteArray& inner, int level)
{
    // The level is part of the boundary, so an inner closing line such as "--b7--" does not end
    // the multipart around it. The line feed before the closing boundary belongs to the boundary,
    // not to the inner message.
    return "From: level" + QByteArray::number(level) + "@example.com\nContent-Type: multipart/mixed; boundary=\"b" +
           QByteArray::number(level) + "\"\n\n--b" + QByteArray::number(level) + "\nContent-Type: message/rfc822\n\n" +
           inner + "\n--b" + QByteArray::number(level) + "--\n";
}

} // namespace

// Qt Test calls the private slots in the order declared, apart from init() and the _data
// functions, which it treats specially. A new test needs only a slot here, plus a slot with the
// same name and "_data" if it has rows.
class TestMailFile : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs this before every test function, and again for each data row. If the folder
    // could not be made, the check fails here and the test function is not entered.
    void init()
    {
        QVERIFY(m_dir.isValid());
    }

    // Rows of header fields with the pieces expected from them, written as structured() prints
    // them: field name, address, display name. An address without a name ends in "|".
    void headerAddresses_data()
    {
        QTest::addColumn<QByteArray>("header");
        QTest::addColumn<QStringList>("expected");

        QTest::newRow("encoded word B") << QByteArray("From: =?UTF-8?B?SsO2cmcgTcO8bGxlcg==?= <jorg@example.com>\n")
                                        << QStringList{"From|jorg@example.com|J\u00f6rg M\u00fcller"};
        QTest::newRow("encoded word Q") << QByteArray("To: =?ISO-8859-1?Q?Andr=E9_Dupont?= <andre@example.org>\n")
                                        << QStringList{"To|andre@example.org|Andr\u00e9 Dupont"};
        // The name is unreadable; the address must still come through.
        QTest::newRow("encoded word in an unknown charset")
            << QByteArray("Cc: =?x-no-such-charset?Q?Bob_Stone?= <bob@example.net>\n")
            << QStringList{"Cc|bob@example.net|Bob Stone"};
        // The group's name and its closing semicolon yield nothing, while the members come out as
        // if listed directly. The address after the group must still be found.
        QTest::newRow("group flattened") << QByteArray(
                                                "To: Team: ann@example.com, Ben <ben@example.com>;, solo@example.com\n")
                                         << QStringList{"To|ann@example.com|", "To|ben@example.com|Ben",
                                                        "To|solo@example.com|"};
        QTest::newRow("empty group") << QByteArray("To: undisclosed-recipients:;\n") << QStringList{};
        QTest::newRow("comment as the name") << QByteArray("From: carol@example.com (Carol Smith)\n")
                                             << QStringList{"From|carol@example.com|Carol Smith"};
        // A comment within the angle brackets is dropped from the address and does not replace the
        // display name already given in front.
        QTest::newRow("comment inside the address") << QByteArray("Reply-To: Dora <dora(at work)@example.com>\n")
                                                    << QStringList{"Reply-To|dora@example.com|Dora"};
        // A line that begins with a tab or a blank continues the field. Eve's name and address
        // stand on separate lines and must still be joined into one entry.
        QTest::newRow("folded header") << crlf("To: Dan <dan@example.com>,\n\tEve\n <eve@example.com>\n")
                                       << QStringList{"To|dan@example.com|Dan", "To|eve@example.com|Eve"};
        // The comma inside the quotes belongs to the name, so this field holds two addresses, not
        // three.
        QTest::newRow("quoted display name with a comma")
            << QByteArray("From: \"Doe, Jane\" <jane@example.com>, fred@example.com\n")
            << QStringList{"From|jane@example.com|Doe, Jane", "From|fred@example.com|"};
        QTest::newRow("name equal to the address dropped")
            << QByteArray("From: \"Gil@Example.com\" <gil@example.com>\n") << QStringList{"From|gil@example.com|"};
        // X-Other and Message-ID also hold something that looks like an address, yet give no
        // piece. Field names match in any case and come out in one spelling: "cc" as "Cc",
        // "RESENT-TO" as "Resent-To".
        QTest::newRow("every people field, in header order, names as listed")
            << QByteArray("cc: c@example.com\nX-Other: x@example.com\nRESENT-TO: r@example.com\n"
                          "Disposition-Notification-To: d@example.com\nMessage-ID: <m@example.com>\n"
                          "Sender: s@example.com\nBcc: b@example.com\nResent-From: f@example.com\n")
            << QStringList{
                   "Cc|c@example.com|",     "Resent-To|r@example.com|", "Disposition-Notification-To|d@example.com|",
                   "Sender|s@example.com|", "Bcc|b@example.com|",       "Resent-From|f@example.com|"};
        QTest::newRow("raw 8-bit UTF-8 name")
            << QByteArray("From: J\xc3\xb6rg <j@example.com>\n") << QStringList{"From|j@example.com|J\u00f6rg"};
        // The byte 0xF6 followed by 'r' is not valid UTF-8, so it has to be read as Latin-1. The
        // row before holds the same name in valid UTF-8, and both must give the same result.
        QTest::newRow("raw 8-bit Latin-1 name")
            << QByteArray("From: J\xf6rg <j@example.com>\n") << QStringList{"From|j@example.com|J\u00f6rg"};
    }

    // The added Subject line and the blank line after it end the header, so a row supplies only
    // the fields it is about. A message from an .eml has an empty name, unlike the "#1", "#2" of
    // an mbox.
    void headerAddresses()
    {
        QFETCH(QByteArray, header);
        QFETCH(QStringList, expected);
        const Read r = readEml(writeFile(m_dir, "h.eml", header + "Subject: test\n\nbody\n"));
        QCOMPARE(r.error, std::string());
        QCOMPARE(r.messages.size(), size_t(1));
        QCOMPARE(r.messages[0].name, std::string());
        QCOMPARE(structured(r.messages), expected);
    }

    // GMime keeps header values as C strings; a NUL must not end a field, or take the fields after it.
    void nulInHeader_data()
    {
        QTest::addColumn<QByteArray>("header");
        QTest::addColumn<QStringList>("expected");

        // The NUL parts the two addresses as a blank would, even though no comma stands between
        // them.
        QTest::newRow("between two addresses")
            << raw("To: b@example.com\0c@example.com\n") << QStringList{"To|b@example.com|", "To|c@example.com|"};
        QTest::newRow("after a comma") << raw("To: b@example.com,\0c@example.com\n")
                                       << QStringList{"To|b@example.com|", "To|c@example.com|"};
        // Two things are checked at once: the NUL becomes a blank within the name, giving "Ann
        // Lee", and the To field after it is still read.
        QTest::newRow("inside a quoted name, fields after it kept")
            << raw("From: \"Ann\0Lee\" <ann@example.com>\nTo: t@example.com\n")
            << QStringList{"From|ann@example.com|Ann Lee", "To|t@example.com|"};
        QTest::newRow("in a field that is not read")
            << raw("Subject: a\0b\nCc: c@example.com\n") << QStringList{"Cc|c@example.com|"};
    }

    // Reads the same header twice, first as a single message and then behind a From line. Only the
    // structured pieces are compared in the mbox, since they must not depend on how the bytes
    // reached the parser.
    void nulInHeader()
    {
        QFETCH(QByteArray, header);
        QFETCH(QStringList, expected);
        const Read r = readEml(writeFile(m_dir, "nul.eml", header + "\nbody\n"));
        QCOMPARE(r.error, std::string());
        QCOMPARE(r.messages.size(), size_t(1));
        QCOMPARE(structured(r.messages), expected);
        // The same message in an mbox, where it is parsed from a copy.
        const Read m = readMbox(writeFile(m_dir, "nul.mbox", "From x\n" + header + "\nbody\n"));
        QCOMPARE(structured(m.messages), expected);
    }

    // Beyond a limit the rest is skipped, the message says why, and what came before the limit is kept. The limits
    // here are small stand-ins for the real ones.
    void limits_data()
    {
        // The rows are sized for the limits that limits() sets: 256 bytes of header fields, 128 of
        // text in one part, 200 of text in the whole message. Changing those numbers means working
        // out the fillers again.
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<QStringList>("addresses");
        QTest::addColumn<QString>("damage");

        const QByteArray many = "To: " + QByteArray("x@example.com, ").repeated(20) + "\n"; // 304 bytes
        // The control row: nothing is cut, so the damage text is empty and both fields and the
        // body give their addresses.
        QTest::newRow("header within its limit")
            << QByteArray("From: a@example.com\nCc: c@example.com\n\nbody b@example.com\n")
            << QStringList{"a@example.com", "c@example.com", "b@example.com"} << QString();
        QTest::newRow("header over its limit: the fields after it skipped, the body kept")
            << "From: a@example.com\n" + many + "Cc: late@example.com\n\nbody b@example.com\n"
            << QStringList{"a@example.com", "b@example.com"}
            << "its header fields are over 256 bytes: the rest of them is skipped";
        // The data ends inside the header, with no line feed and no body. It still counts as one
        // message without error, carrying only the damage text.
        QTest::newRow("one header line over the limit, nothing after it")
            << "X-Long: " + QByteArray(1000, 'a') << QStringList{}
            << "its header fields are over 256 bytes: the rest of them is skipped";
        QTest::newRow("CRLF header over its limit")
            << crlf("From: a@example.com\n" + many + "Cc: late@example.com\n\nbody b@example.com\n")
            << QStringList{"a@example.com", "b@example.com"}
            << "its header fields are over 256 bytes: the rest of them is skipped";
        // The inner From comes before the limit and is kept, while the long To and the Cc after it
        // are lost. The inner body is still read, so skipping must stop at the end of that header.
        QTest::newRow("an embedded message's header over the limit")
            << "From: a@example.com\nContent-Type: multipart/mixed; boundary=B\n\n--B\nContent-Type: text/plain\n\n"
               "first@example.com\n--B\nContent-Type: message/rfc822\n\nFrom: inner@example.com\n" +
                   many + "Cc: late@example.com\n\ninner body ib@example.com\n--B--\n"
            << QStringList{"a@example.com", "first@example.com", "inner@example.com", "ib@example.com"}
            << "its header fields are over 256 bytes: the rest of them is skipped";
        // The filler belongs to a field of no interest, but still uses up the header limit. Both
        // this part's text and the next part must survive.
        QTest::newRow("a part's header over the limit")
            << "From: a@example.com\nContent-Type: multipart/mixed; boundary=B\n\n--B\nContent-Type: text/plain\n"
               "X-Filler: " +
                   QByteArray(300, 'f') + "\n\npart p@example.com\n--B\n\nnext n@example.com\n--B--\n"
            << QStringList{"a@example.com", "p@example.com", "n@example.com"}
            << "its header fields are over 256 bytes: the rest of them is skipped";
        QTest::newRow("text part over its limit")
            << "From: a@example.com\n\nearly@example.com " + QByteArray(120, 'x') + " late@example.com\n"
            << QStringList{"a@example.com", "early@example.com"}
            << "a text part is over 128 bytes: the rest of it is skipped";
        QTest::newRow("base64 part over its limit, decoded bytes count")
            << "Content-Transfer-Encoding: base64\n\n" +
                   ("early@example.com " + QByteArray(120, 'x') + " late@example.com").toBase64() + "\n"
            << QStringList{"early@example.com"} << "a text part is over 128 bytes: the rest of it is skipped";
        QTest::newRow("message text over its limit across parts")
            << "Content-Type: multipart/mixed; boundary=B\n\n--B\n\none@example.com " + QByteArray(80, 'x') +
                   "\n--B\n\ntwo@example.com " + QByteArray(80, 'y') +
                   " two-late@example.com\n--B\n\nthree@example.com\n--B--\n"
            << QStringList{"one@example.com", "two@example.com"}
            << "its text is over 200 bytes: the rest of it is skipped";
    }

    void limits()
    {
        QFETCH(QByteArray, message);
        QFETCH(QStringList, addresses);
        QFETCH(QString, damage);
        // The order is header fields, one text part, whole text. The object lives to the end of
        // the function, so the mbox reading below runs under the same limits.
        const LimitsFor small({256, 128, 200});
        const Read r = readEml(writeFile(m_dir, "limits.eml", message));
        QCOMPARE(r.error, std::string());
        QCOMPARE(r.messages.size(), size_t(1));
        QCOMPARE(Harvest(r.messages[0]), addresses);
        // Going over a limit is no error and no problem line: it is recorded in the message it
        // happened to, so a caller can still use what was read.
        QCOMPARE(QString::fromStdString(r.messages[0].damage), damage);
        QVERIFY(r.problems.isEmpty());

        // In an mbox the damaged message is named as itself and the next one is read whole.
        const Read m =
            readMbox(writeFile(m_dir, "limits.mbox", "From x\n" + message + "\nFrom y\nTo: next@example.com\n\n"));
        QCOMPARE(m.messages.size(), size_t(2));
        QCOMPARE(Harvest(m.messages[0]), addresses);
        QCOMPARE(QString::fromStdString(m.messages[0].damage), damage);
        // The limits count afresh for each message. If the bytes used by the first were carried
        // over, this address would be lost or the message marked as damaged.
        QCOMPARE(Harvest(m.messages[1]), QStringList{"next@example.com"});
        QCOMPARE(m.messages[1].damage, std::string());
    }

    // The two rows sit on either side of the bound, differing by a single part.
    void headerCutsAreBounded_data()
    {
        QTest::addColumn<int>("parts");
        QTest::addColumn<QStringList>("addresses");
        // Past the header limit every part's header is skipped, each a stretch of its own; beyond a thousand of
        // them the rest of the message goes too.
        // The message's own header, the parts' and the last part's: 999 stretches, then 1000.
        QTest::newRow("999 stretches") << 997 << QStringList{"a@example.com", "last@example.com"};
        // One header of the message, 998 of the parts and one of the last part make 1000. The last
        // part's header is the thousandth stretch, and its address is lost with it.
        QTest::newRow("1000 stretches") << 998 << QStringList{"a@example.com"};
    }

    void headerCutsAreBounded()
    {
        QFETCH(int, parts);
        QFETCH(QStringList, addresses);
        // Both text limits are raised to 1 MiB, far above what the message holds, so whatever is
        // lost is lost through the header limit.
        const LimitsFor small({256, size_t(1) << 20, size_t(1) << 20});
        // Content-Type stands before X-Pad on purpose: the padding crosses the 256 bytes, and a
        // boundary declared after it would be skipped with it, leaving no parts to count. The
        // repeated parts hold just "x", so a lost address can only be the last one. A part without
        // its Content-Type is plain text by default, so that address is still read in the first
        // row.
        const QByteArray message =
            "From: a@example.com\nContent-Type: multipart/mixed; boundary=B\nX-Pad: " + QByteArray(300, 'p') + "\n\n" +
            QByteArray("--B\nContent-Type: text/plain\n\nx\n").repeated(parts) +
            "--B\nContent-Type: text/plain\n\nlast@example.com\n--B--\n";
        const Read r = readEml(writeFile(m_dir, "parts.eml", message));
        QCOMPARE(r.messages.size(), size_t(1));
        QCOMPARE(Harvest(r.messages[0]), addresses);
        // However many stretches were skipped, the damage text names the header limit once, also
        // in the row where the rest of the message was given up.
        QCOMPARE(r.messages[0].damage,
                 std::string("its header fields are over 256 bytes: the rest of them is skipped"));
    }

    // Runs under the reader's own limits, as no LimitsFor is made here, and so guards against
    // setting the header limit too low for genuine mail.
    void limitsLeaveRealHeadersWhole()
    {
        // Thousands of recipients are far within the header limit as it is.
        QByteArray header = "To: ";
        QStringList expected;
        for (int i = 0; i < 20000; ++i) {
            const QByteArray address = "recipient" + QByteArray::number(i) + "@example.com";
            header += "Recipient " + QByteArray::number(i) + " <" + address + ">,\n ";
            expected << QString::fromLatin1(address);
        }
        const Read r = readEml(writeFile(m_dir, "many.eml", header + "x@example.com\n\nbody\n"));
        QCOMPARE(r.messages.size(), size_t(1));
        QCOMPARE(r.messages[0].damage, std::string());
        QCOMPARE(Harvest(r.messages[0]), expected << "x@example.com");
    }

    // Some Windows tools save a message as UTF-16 with a byte-order mark; Python reads the same file for comparison.
    void utf16_data()
    {
        // The encoding travels through the table as an int, and utf16() casts it back.
        QTest::addColumn<int>("encoding");
        QTest::newRow("little-endian") << int(QStringConverter::Utf16LE);
        QTest::newRow("big-endian") << int(QStringConverter::Utf16BE);
    }

    void utf16()
    {
        QFETCH(int, encoding);
        const QString text = QString::fromUtf8("From: J\u00f6rg M\u00fcller <jorg@example.com>\r\n"
                                               "To: Ann <ann@example.com>, bob@example.com\r\n"
                                               "Subject: Gr\u00fc\u00dfe\r\n\r\nWrite to caf\u00e9@example.com.\r\n");
        // Without WriteBom the encoder emits no byte-order mark, and a file without one is
        // refused, as a row of fileErrors_data() shows.
        QStringEncoder encoder(QStringConverter::Encoding(encoding), QStringConverter::Flag::WriteBom);
        // The declared type matters: encode() returns an object that converts when it is assigned,
        // so the bytes exist only once they are in a QByteArray.
        const QByteArray bytes = encoder.encode(text);
        const std::string path = writeFile(m_dir, "wide.eml", bytes);
        const Read r = readEml(path);
        QCOMPARE(r.error, std::string());
        QCOMPARE(r.messages.size(), size_t(1));

        // The expected list comes from Python's email package. The script prints its lines in the
        // form structured() and freeText() use, and joins the body's words with single blanks as
        // simplified() does. The test therefore needs python3 on the search path.
        QProcess python;
        // The text as UTF-8 bytes; an undeclared 8-bit body is read as UTF-8.
        python.start("python3", {"-c",
                                 "import email, email.policy, sys\n"
                                 "text = open(sys.argv[1], encoding='utf-16').read().encode('utf-8')\n"
                                 "m = email.message_from_bytes(text, policy=email.policy.default)\n"
                                 "for f in ('From', 'To'):\n"
                                 "    for a in m[f].addresses:\n"
                                 "        print(f + '|' + a.addr_spec + '|' + a.display_name)\n"
                                 "body = m.get_payload(decode=True).decode('utf-8')\n"
                                 "print('body=' + ' '.join(body.split()))\n",
                                 QString::fromStdString(path)});
        // Also false when python3 could not be started, so the test then fails instead of
        // comparing with empty output.
        QVERIFY(python.waitForFinished(30000));
        // An exception in the script gives a non-zero exit code and is reported here, before its
        // partial output can be taken for the expected result.
        QCOMPARE(python.exitCode(), 0);
        const QStringList expected = QString::fromUtf8(python.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
        // The addition keeps the script's order: the addresses of From and To first, the body
        // last.
        QCOMPARE(structured(r.messages) + freeText(r.messages), expected);
    }

    // Rows of whole messages with two expectations: the free text as decoded, and the addresses
    // harvested from it and from the header fields. A piece's source tells where it came from:
    // "body", "html", or "embedded/body" inside an attached message.
    void bodies_data()
    {
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<QStringList>("pieces");    // free-text pieces, "source=text"
        QTest::addColumn<QStringList>("addresses"); // everything harvested, in order

        QTest::newRow("plain body without MIME")
            << QByteArray("From: a@example.com\n\nWrite to b@example.com.\n")
            << QStringList{"body=Write to b@example.com."} << QStringList{"a@example.com", "b@example.com"};
        QTest::newRow("quoted-printable in ISO-8859-1, address across a soft break")
            << crlf("From: a@example.com\nContent-Type: text/plain; charset=iso-8859-1\n"
                    "Content-Transfer-Encoding: quoted-printable\n\nJos=E9: fr=\ned@example.com=20\n")
            << QStringList{"body=Jos\u00e9: fred@example.com"} << QStringList{"a@example.com", "fred@example.com"};
        QTest::newRow("base64 in UTF-8")
            << QByteArray("Content-Type: text/plain; charset=utf-8\nContent-Transfer-Encoding: base64\n\n" +
                          QByteArray("M\xc3\xbcller <mueller@example.de>").toBase64() + "\n")
            << QStringList{"body=M\u00fcller <mueller@example.de>"} << QStringList{"mueller@example.de"};
        QTest::newRow("charset alias only mail knows")
            << QByteArray("Content-Type: text/plain; charset=ks_c_5601-1987\n\n\xc7\xd1 k@example.kr\n")
            << QStringList{"body=\ud55c k@example.kr"} << QStringList{"k@example.kr"};
        // Both alternatives are read, not just the preferred one. The HTML gives its visible text
        // with entities resolved, and then the mailto target as a piece of its own, which is why
        // e@ comes before h@.
        QTest::newRow("multipart/alternative")
            << QByteArray("From: a@example.com\nContent-Type: multipart/alternative; boundary=XX\n\n"
                          "--XX\nContent-Type: text/plain\n\nplain p@example.com\n"
                          "--XX\nContent-Type: text/html; charset=windows-1252\n"
                          "Content-Transfer-Encoding: quoted-printable\n\n"
                          "<p>Caf=E9 <a href=3D\"mailto:h@example.com\">me</a> &lt;e@example.com&gt;</p>\n"
                          "--XX--\n")
            << QStringList{"body=plain p@example.com", "html=Caf\u00e9 me <e@example.com>", "html=h@example.com"}
            << QStringList{"a@example.com", "p@example.com", "e@example.com", "h@example.com"};
        QTest::newRow("HTML without a charset: its meta element decides")
            << QByteArray("Content-Type: text/html\n\n<meta charset=\"koi8-r\"><p>\xf0\xd2\xc9 m@example.ru</p>\n")
            << QStringList{"html=\u041f\u0440\u0438 m@example.ru"} << QStringList{"m@example.ru"};
        // The part's type decides, not its disposition: the text attachment is read as a body,
        // while the other two types are skipped even though their bytes hold an address.
        QTest::newRow("attachments of other types not read, text ones read")
            << QByteArray("Content-Type: multipart/mixed; boundary=B\n\n"
                          "--B\nContent-Type: application/octet-stream\n\nbin@example.com\n"
                          "--B\nContent-Type: image/png\nContent-Transfer-Encoding: base64\n\n" +
                          QByteArray("png@example.com").toBase64() +
                          "\n--B\nContent-Type: text/plain\nContent-Disposition: attachment; filename=a.txt\n\n"
                          "txt@example.com\n--B--\n")
            << QStringList{"body=txt@example.com"} << QStringList{"txt@example.com"};
        // The outer body comes last in the file but first in the result, because attached messages
        // are put off until the message's own parts are done. The source reads "embedded/body" at
        // both depths; it does not grow with the nesting.
        QTest::newRow("nested message/rfc822, depth first after the message's own parts")
            << QByteArray("From: outer@example.com\nContent-Type: multipart/mixed; boundary=O\n\n"
                          "--O\nContent-Type: message/rfc822\n\n"
                          "From: =?utf-8?q?In_Ner?= <inner@example.com>\nContent-Type: multipart/mixed; boundary=I\n\n"
                          "--I\nContent-Type: text/plain\n\ninner body ib@example.com\n"
                          "--I\nContent-Type: message/rfc822\n\nTo: deepest@example.com\n\ndeep db@example.com\n"
                          "--I--\n"
                          "--O\nContent-Type: text/plain\n\nouter body ob@example.com\n--O--\n")
            << QStringList{"body=outer body ob@example.com", "embedded/body=inner body ib@example.com",
                           "embedded/body=deep db@example.com"}
            << QStringList{"outer@example.com", "ob@example.com",      "inner@example.com",
                           "ib@example.com",    "deepest@example.com", "db@example.com"};
        // In a digest, a part without a Content-Type is a message instead of plain text. The blank
        // line after each "--D" ends the empty part header, and the From field belongs to the
        // message inside.
        QTest::newRow("multipart/digest parts are messages")
            << QByteArray("Content-Type: multipart/digest; boundary=D\n\n--D\n\nFrom: d1@example.com\n\nx\n"
                          "--D\n\nFrom: d2@example.com\n\ny\n--D--\n")
            << QStringList{"embedded/body=x", "embedded/body=y"} << QStringList{"d1@example.com", "d2@example.com"};
        // NULs read as spaces only in the message's header: this part's are its text.
        QTest::newRow("UTF-16 part sent as binary")
            << "From: a@example.com\nContent-Type: text/plain; charset=utf-16le\nContent-Transfer-Encoding: "
               "binary\n\n" +
                   raw("w\0@\0e\0x\0a\0m\0p\0l\0e\0.\0c\0o\0m\0")
            << QStringList{"body=w@example.com"} << QStringList{"a@example.com", "w@example.com"};
        // The end of the data closes the open part, and this counts neither as an error nor as a
        // problem.
        QTest::newRow("multipart without its closing boundary")
            << QByteArray(
                   "From: a@example.com\nContent-Type: multipart/mixed; boundary=Z\n\n--Z\n\ncut c@example.com\n")
            << QStringList{"body=cut c@example.com"} << QStringList{"a@example.com", "c@example.com"};
    }

    // Decoded text and harvested addresses are compared separately, so a failure shows whether
    // decoding or address search went wrong.
    void bodies()
    {
        QFETCH(QByteArray, message);
        QFETCH(QStringList, pieces);
        QFETCH(QStringList, addresses);
        const Read r = readEml(writeFile(m_dir, "b.eml", message));
        QCOMPARE(r.error, std::string());
        QCOMPARE(r.messages.size(), size_t(1));
        QCOMPARE(freeText(r.messages), pieces);
        QCOMPARE(Harvest(r.messages[0]), addresses);
        QVERIFY(r.problems.isEmpty());
    }

    // The loop runs from 299 down to 0, so level 0 is wrapped last and ends up outermost, with
    // level 300 at the core. Of these 301 messages, the outer one and 256 levels inside it are
    // read, which gives 257 addresses, level0 to level256. Going deeper is cut off without an
    // error.
    void nestingStopsAt256()
    {
        QByteArray message = "From: level300@example.com\n\nbottom\n";
        for (int level = 299; level >= 0; --level)
            message = wrap(message, level);
        const Read r = readEml(writeFile(m_dir, "deep.eml", message));
        QCOMPARE(r.error, std::string());
        QCOMPARE(r.messages.size(), size_t(1));
        const QStringList found = Harvest(r.messages[0]);
        QCOMPARE(found.size(), 257);
        QCOMPARE(found.first(), QString("level0@example.com"));
        QCOMPARE(found.last(), QString("level256@example.com"));
    }

    // Rows of mbox files. In the messages column an entry is the message's name and its addresses
    // joined by blanks, so a message without an address is just "#2".
    void mbox_data()
    {
        QTest::addColumn<QByteArray>("mbox");
        QTest::addColumn<QStringList>("messages"); // per message: its name, then its harvested addresses
        QTest::addColumn<QStringList>("bodies");   // every body piece

        // A line starting with ">From " loses one ">" and stays in the body. ">>From the deep"
        // therefore comes out as ">From the deep".
        QTest::newRow("two messages, escaped From lines")
            << QByteArray("From a@example.com Mon Jan  1 00:00:00 2024\nFrom: a@example.com\n\nhello\n"
                          ">From here on b@example.com\n>>From the deep\n\n"
                          "From c@example.com Mon Jan  1 00:00:01 2024\nTo: Cee <c@example.com>\n\nbye\n")
            << QStringList{"#1 a@example.com b@example.com", "#2 c@example.com"}
            << QStringList{"body=hello From here on b@example.com >From the deep", "body=bye"};
        QTest::newRow("CRLF line ends")
            << crlf("From x\nFrom: a@example.com\n\none\n\nFrom y\nFrom: b@example.com\n\ntwo\n")
            << QStringList{"#1 a@example.com", "#2 b@example.com"} << QStringList{"body=one", "body=two"};
        QTest::newRow("an unescaped From line starts a message, as in other readers")
            << QByteArray("From x\nFrom: a@example.com\n\nbody\nFrom Russia with love\nsee r@example.com\n")
            << QStringList{"#1 a@example.com", "#2 r@example.com"}
            << QStringList{"body=body", "body=see r@example.com"};
        QTest::newRow("messages without header fields")
            << QByteArray("From x\nmessage1 m1@example.com\nFrom y\nmessage2") << QStringList{"#1 m1@example.com", "#2"}
            << QStringList{"body=message1 m1@example.com", "body=message2"};
        // The literal is split because a hex escape takes in as many hex digits as follow: "\xbf"
        // directly before the F of "From" would be read as one longer escape.
        QTest::newRow("byte-order mark") << QByteArray("\xef\xbb\xbf"
                                                       "From x\nTo: t@example.com\n\nhi\n")
                                         << QStringList{"#1 t@example.com"} << QStringList{"body=hi"};
        // The address cut off at the end of the file is dropped while the whole one before it
        // stays. The second message has no body piece, so the bodies column lists only the first.
        QTest::newRow("truncated inside the last message's headers")
            << QByteArray("From x\nFrom: a@example.com\n\none\n\nFrom y\nTo: b@example.com,\n c@exa")
            << QStringList{"#1 a@example.com", "#2 b@example.com"} << QStringList{"body=one"};
        QTest::newRow("truncated inside the last message's MIME body")
            << QByteArray("From x\nFrom: a@example.com\n\none\n\nFrom y\nFrom: b@example.com\n"
                          "Content-Type: multipart/mixed; boundary=Q\n\n--Q\nContent-Type: text/plain\n\n"
                          "half of q@example.com and")
            << QStringList{"#1 a@example.com", "#2 b@example.com q@example.com"}
            << QStringList{"body=one", "body=half of q@example.com and"};
        // A separator line of 3 MiB and a body of 2 MiB, so line starts and line ends lie far
        // apart. The empty bodies column tells mbox() not to compare the text.
        QTest::newRow("a From line longer than a read block")
            << QByteArray("From " + QByteArray(3 << 20, 'x') + "\nFrom: a@example.com\n\n" + QByteArray(2 << 20, 'y') +
                          " y@example.com\n\nFrom z\nFrom: z@example.com\n\nz\n")
            << QStringList{"#1 a@example.com y@example.com", "#2 z@example.com"} << QStringList{};
        // Large messages are read where they lie, small ones on worker threads: the order stays.
        QByteArray many;
        // The expected entries, built along with the messages so that numbers and addresses stay
        // in step.
        QStringList names;
        // Message 20 has a body of 9 MiB between small neighbours. If messages were delivered as
        // they were finished and not in file order, the numbers and addresses would no longer
        // match.
        for (int n = 1; n <= 40; ++n) {
            const QByteArray address = "m" + QByteArray::number(n) + "@example.com";
            many +=
                "From x\nFrom: " + address + "\n\n" + (n == 20 ? QByteArray(9 << 20, 'b') : QByteArray("b")) + "\n\n";
            names << "#" + QString::number(n) + " " + address;
        }
        QTest::newRow("forty messages, one over the size parsed from a copy") << many << names << QStringList{};
    }

    // Reads each row twice, from a file and from memory, and expects the same names and addresses
    // from both. Each row must start with a From line, after a byte-order mark at most, or the
    // first check fails.
    void mbox()
    {
        QFETCH(QByteArray, mbox);
        QFETCH(QStringList, messages);
        QFETCH(QStringList, bodies);
        const std::string path = writeFile(m_dir, "inbox", mbox);
        QVERIFY(mail::looksLikeMbox(path));
        const Read r = readMbox(path);
        QCOMPARE(r.error, std::string());
        QVERIFY2(r.problems.isEmpty(), qPrintable(r.problems.join('\n')));
        QStringList got;
        for (const auto& m : r.messages)
            got << (QStringList{QString::fromStdString(m.name)} + Harvest(m)).join(' ');
        QCOMPARE(got, messages);
        // An empty column means "not compared", not "no body expected".
        if (!bodies.isEmpty())
            QCOMPARE(freeText(r.messages), bodies);

        // Read from memory (the fuzzer's way in), the messages are the same.
        int count = 0;
        QStringList again;
        // The three bytes of a byte-order mark are taken off before the call, so the data starts
        // at its From line. The problem lines are ignored here, since the file reading above has
        // already shown there are none.
        const int n = mail::readBytes(
            mbox.startsWith("\xef\xbb\xbf") ? mbox.mid(3).toStdString() : mbox.toStdString(), true,
            [&](mail::MailMessage&& m) {
                ++count;
                again << (QStringList{QString::fromStdString(m.name)} + Harvest(m)).join(' ');
            },
            [](const std::string&) {});
        // The return value has to equal the number of messages handed to the callback.
        QCOMPARE(n, count);
        QCOMPARE(again, messages);
    }

    // Rows that tell a failed reading from an empty one. An empty mbox is a valid folder without
    // messages, while an empty .eml is not a message and must fail.
    void fileErrors_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("asMbox");
        QTest::addColumn<bool>("fails");
        QTest::addColumn<int>("messages");

        QTest::newRow("empty .eml") << QByteArray() << false << true << 0;
        QTest::newRow("empty mbox: an empty folder") << QByteArray() << true << false << 0;
        QTest::newRow("only a byte-order mark, mbox") << QByteArray("\xef\xbb\xbf") << true << false << 0;
        QTest::newRow("only a From line, .eml") << QByteArray("From x Mon Jan 1\n") << false << true << 0;
        // The length is given because the bytes hold NULs: 8 bytes and 3 NULs make 11. Without it
        // the array would end at the first NUL.
        QTest::newRow("binary bytes as .eml")
            << QByteArray("\xd0\xcf\x11\xe0\xa1\xb1\x1a\xe1\0\0\0", 11) << false << true << 0;
        QTest::newRow("text without header as .eml")
            << QByteArray("just some words\nno header here\n") << false << true << 0;
        // A mbox has to begin with "From ". Here a colon follows the word, so the file is refused
        // instead of being reported as an empty folder.
        QTest::newRow("a message read as mbox") << QByteArray("From: a@example.com\n\nhi\n") << true << true << 0;
        QTest::newRow("headers only, no body") << QByteArray("From: a@example.com") << false << false << 1;
        QTest::newRow("UTF-16 without a byte-order mark")
            << QByteArray("F\0r\0o\0m\0:\0 \0a\0@\0x\0\n\0", 20) << false << true << 0;
        // The mark FF FE 00 00 begins with the same two bytes as that of little-endian UTF-16, so
        // a check of just those two would take this file for UTF-16. The length is 4 bytes of mark
        // and 5 characters of 4 bytes, 24 in all.
        QTest::newRow("UTF-32 with a byte-order mark")
            << QByteArray("\xff\xfe\0\0F\0\0\0:\0\0\0 \0\0\0a\0\0\0\n\0\0\0", 24) << false << true << 0;
    }

    // Compares only whether an error was reported, not its wording, so messages may be reworded
    // freely.
    void fileErrors()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, asMbox);
        QFETCH(bool, fails);
        QFETCH(int, messages);
        const std::string path = writeFile(m_dir, "x", bytes);
        const Read r = asMbox ? readMbox(path) : readEml(path);
        QCOMPARE(!r.error.empty(), fails);
        QCOMPARE(int(r.messages.size()), messages);
    }

    // Opens a path that does not exist and a path that is a folder. "none.eml" must not be used as
    // a file name by another test, since they all write into the same folder. looksLikeMbox() has
    // no way to report an error and answers false in both cases.
    void missingAndFolder()
    {
        const std::string missing = m_dir.filePath("none.eml").toStdString();
        QVERIFY(!readEml(missing).error.empty());
        QVERIFY(!readMbox(missing).error.empty());
        QVERIFY(!mail::looksLikeMbox(missing));
        const std::string folder = m_dir.path().toStdString();
        QCOMPARE(readEml(folder).error, std::string("not a regular file"));
        QVERIFY(!mail::looksLikeMbox(folder));
    }

    // The rows turn on the fifth byte: a blank after "From" marks an mbox, a colon a header field,
    // and "From" alone is too short to tell. A byte-order mark in front is passed over.
    void looksLikeMbox_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("mbox");
        QTest::newRow("From line") << QByteArray("From MAILER-DAEMON Fri Jul  8 12:08:34 2011\n") << true;
        QTest::newRow("byte-order mark first") << QByteArray("\xef\xbb\xbf"
                                                             "From x\n")
                                               << true;
        QTest::newRow("From header") << QByteArray("From: a@example.com\n") << false;
        QTest::newRow("short") << QByteArray("From") << false;
        QTest::newRow("empty") << QByteArray() << false;
    }

    void looksLikeMbox()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, mbox);
        QCOMPARE(mail::looksLikeMbox(writeFile(m_dir, "Inbox", bytes)), mbox);
    }

    // Rows for mboxParts(). They hold no expected result, because the reading of the whole file
    // serves as the reference. Each row must yield at least three messages.
    void mboxParts_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        // Builds one message with its number in both addresses, so a mix-up between messages
        // shows. The body has to end in a line feed; otherwise the blank line and the next From
        // line would not stand on lines of their own.
        const auto message = [](int i, const QByteArray& body = "Hello\n") {
            return "From sender" + QByteArray::number(i) + " Mon Jan  1 00:00:00 2024\nFrom: p" +
                   QByteArray::number(i) + "@example.com\nTo: q" + QByteArray::number(i) + "@example.net\n\n" + body +
                   "\n";
        };
        QByteArray small;
        // Body lengths rise in steps of 37 and wrap at 300: 296 for i = 8, then 33 for i = 9. This
        // makes the cuts between parts fall at differing places within the messages.
        for (int i = 0; i < 12; ++i)
            small += message(i, QByteArray(i * 37 % 300, 'x') + "\n");
        QTest::newRow("messages of many sizes") << small;
        // Lines that start a message stand beside near misses: escaped, indented, without the
        // blank after "From", or with the word running on. The parts must decide about each as the
        // whole reading does.
        QTest::newRow("From lines in bodies")
            << message(1, ">From escaped@example.com\nFrom unescaped@example.com starts one\n From indented\n") +
                   message(2, "From\nFromage\n") + message(3);
        QTest::newRow("byte-order mark") << "\xEF\xBB\xBF" + message(1) + message(2) + message(3);
        // The second message takes up nearly all of some 20,000 bytes. Cut into 50 parts of about
        // 400 bytes, the file has many parts in which no message starts, and those must come back
        // empty.
        QTest::newRow("one message over many parts")
            << message(1) + message(2, QByteArray(20000, 'y') + "\nlong@example.org\n") + message(3) + message(4);
        QTest::newRow("CRLF line ends") << crlf(message(1) + message(2) + message(3));
        // There are two full messages, and mboxParts() asks for at least three, so the bare From
        // line at the end of the data has to count as a message too.
        QTest::newRow("a From line without its line feed last") << message(1) + message(2) + "From x";
    }

    /// Parts of an mbox, read one by one, hold the messages that start in their bytes, with the whole reading's
    /// pieces and ends, numbered within each part; a reading resumed after any message reads the rest.
    void mboxParts()
    {
        // The whole reading is taken first as the reference. Then the file is cut into several
        // numbers of parts, and at last read again from behind each message.
        QFETCH(QByteArray, bytes);
        const std::string path = writeFile(m_dir, "parts.mbox", bytes);
        std::string problem;
        // All readings below go through this one open file, so the result of one must not depend
        // on where an earlier one stopped.
        const files::FileDescriptor file(files::openRegularFile(path, problem));
        QVERIFY(file.get() >= 0);
        // Reads one part into a Read of its own. An empty FilePart stands for the whole file, as
        // the first call below uses it.
        const auto read = [&](const files::FilePart& part) {
            Read r;
            r.error = mail::readMbox(
                file.get(), [&](mail::MailMessage&& m) { r.messages.push_back(std::move(m)); },
                [&](const std::string& p) { r.problems << QString::fromStdString(p); }, part);
            return r;
        };
        // Describes a message by its number in the file, the offset where the next one starts, and
        // its addresses. Numbering begins at 1 in each part, so the messages of earlier parts are
        // added: "#1" after 4 others becomes "#5".
        const auto described = [](const mail::MailMessage& m, std::uint64_t numberedBefore) {
            return QStringLiteral("#%1 to %2: ").arg(std::stoull(m.name.substr(1)) + numberedBefore).arg(m.next) +
                   structured({m}).join(u' ');
        };
        const Read whole = read({});
        QVERIFY(whole.error.empty());
        QVERIFY(whole.problems.isEmpty());
        QVERIFY(whole.messages.size() >= 3);
        QStringList expected;
        for (const mail::MailMessage& m : whole.messages)
            expected << described(m, 0);
        // A message starts where the one before it ends. The first counts as starting at 0, even
        // when a byte-order mark comes before it.
        const auto start = [&](size_t i) { return i == 0 ? std::uint64_t(0) : whole.messages[i - 1].next; };

        // One part has to equal the whole reading. With 50, the parts of the short files are only
        // a few bytes long, much smaller than a message.
        for (std::uint32_t count : {1u, 2u, 3u, 7u, 50u}) {
            QStringList joined;
            std::uint64_t before = 0;
            for (std::uint32_t index = 0; index < count; ++index) {
                const Read part = read({index, count});
                QVERIFY(part.error.empty());
                // This has to be the same split as the reader's, multiplied before dividing so
                // that parts meet without a gap. The CRLF row has three messages of 92 bytes, 276
                // in all. In three parts the second covers 92 to 184, so the second message starts
                // exactly on the cut and belongs to that part, not to the first.
                const std::uint64_t from = index == 0 ? 0 : std::uint64_t(bytes.size()) * index / count;
                const std::uint64_t to = std::uint64_t(bytes.size()) * (index + 1) / count;
                for (size_t i = 0; i < whole.messages.size(); ++i) {
                    // The message belongs to the part its start lies in.
                    const bool inside = start(i) >= from && (start(i) < to || index + 1 == count);
                    // Messages are recognized by their end offset, because their names start again
                    // at "#1" in each part.
                    const bool read = std::any_of(part.messages.begin(), part.messages.end(),
                                                  [&](const auto& m) { return m.next == whole.messages[i].next; });
                    QVERIFY2(inside == read,
                             qPrintable(QStringLiteral("message %1, part %2/%3").arg(i).arg(index).arg(count)));
                }
                for (const mail::MailMessage& m : part.messages)
                    joined << described(m, before);
                // Must come after the messages of this part are described, as it is the number
                // that precedes the next part.
                before += part.messages.size();
            }
            // Joined in part order, the parts must give the whole reading again: a message lost,
            // read twice or out of order shows here, as does a wrong number.
            QCOMPARE(joined, expected);
        }
        for (size_t k = 0; k < whole.messages.size(); ++k) {
            // Resumes at the end of message k and passes k + 1 as the number already read. The
            // names then go on from there, which is why nothing is added to them below. After the
            // last message the rest is empty.
            const Read rest = read({0, 1, whole.messages[k].next, k + 1});
            QStringList got;
            for (const mail::MailMessage& m : rest.messages)
                got << described(m, 0);
            QCOMPARE(got, expected.mid(qsizetype(k) + 1));
        }
    }

private:
    // One folder for the whole run, deleted with the test object. Tests overwrite files of the
    // same name, so none may count on a file from another.
    QTemporaryDir m_dir;
};

// Sets up a QCoreApplication without any GUI, so the test runs without a display. The .moc include
// below is needed because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestMailFile)
#include "TestMailFile.moc"
