#include "extract/Harvest.h"
#include "extract/mail/MailFile.h"
#include "tests/mail/MailHarvest.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using mailtest::Harvest;

namespace {

/// Writes bytes into a file of the folder; returns its path.
std::string writeFile(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
    return path.toStdString();
}

/// "source|address|name" for every structured piece of the messages.
QStringList structured(const std::vector<mailfile::MailMessage>& messages)
{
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
QStringList freeText(const std::vector<mailfile::MailMessage>& messages)
{
    QStringList out;
    for (const auto& m : messages) {
        for (const auto& p : m.pieces) {
            if (!p.structured)
                out << QString::fromStdString(p.source) + "=" + QString::fromStdString(p.text).simplified();
        }
    }
    return out;
}

struct Read
{
    std::string error;
    std::vector<mailfile::MailMessage> messages;
    QStringList problems;
};

Read readEml(const std::string& path)
{
    Read r;
    r.error = mailfile::ReadEml(
        path, [&](mailfile::MailMessage&& m) { r.messages.push_back(std::move(m)); },
        [&](const std::string& p) { r.problems << QString::fromStdString(p); });
    return r;
}

Read readMbox(const std::string& path)
{
    Read r;
    r.error = mailfile::ReadMbox(
        path, [&](mailfile::MailMessage&& m) { r.messages.push_back(std::move(m)); },
        [&](const std::string& p) { r.problems << QString::fromStdString(p); });
    return r;
}

QByteArray crlf(QByteArray text)
{
    return text.replace("\n", "\r\n");
}

/// A message holding `inner` as an attached message/rfc822, with its own From address.
QByteArray wrap(const QByteArray& inner, int level)
{
    return "From: level" + QByteArray::number(level) +
           "@example.com\nContent-Type: multipart/mixed; boundary=\"b" + QByteArray::number(level) +
           "\"\n\n--b" + QByteArray::number(level) + "\nContent-Type: message/rfc822\n\n" + inner + "\n--b" +
           QByteArray::number(level) + "--\n";
}

} // namespace

class TestMailFile : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        QVERIFY(m_dir.isValid());
    }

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
        QTest::newRow("group flattened")
            << QByteArray("To: Team: ann@example.com, Ben <ben@example.com>;, solo@example.com\n")
            << QStringList{"To|ann@example.com|", "To|ben@example.com|Ben", "To|solo@example.com|"};
        QTest::newRow("empty group") << QByteArray("To: undisclosed-recipients:;\n") << QStringList{};
        QTest::newRow("comment as the name") << QByteArray("From: carol@example.com (Carol Smith)\n")
                                             << QStringList{"From|carol@example.com|Carol Smith"};
        QTest::newRow("comment inside the address")
            << QByteArray("Reply-To: Dora <dora(at work)@example.com>\n") << QStringList{"Reply-To|dora@example.com|Dora"};
        QTest::newRow("folded header") << crlf("To: Dan <dan@example.com>,\n\tEve\n <eve@example.com>\n")
                                       << QStringList{"To|dan@example.com|Dan", "To|eve@example.com|Eve"};
        QTest::newRow("quoted display name with a comma")
            << QByteArray("From: \"Doe, Jane\" <jane@example.com>, fred@example.com\n")
            << QStringList{"From|jane@example.com|Doe, Jane", "From|fred@example.com|"};
        QTest::newRow("name equal to the address dropped")
            << QByteArray("From: \"Gil@Example.com\" <gil@example.com>\n") << QStringList{"From|gil@example.com|"};
        QTest::newRow("every people field, in header order, names as listed")
            << QByteArray("cc: c@example.com\nX-Other: x@example.com\nRESENT-TO: r@example.com\n"
                          "Disposition-Notification-To: d@example.com\nMessage-ID: <m@example.com>\n"
                          "Sender: s@example.com\nBcc: b@example.com\nResent-From: f@example.com\n")
            << QStringList{"Cc|c@example.com|",          "Resent-To|r@example.com|", "Disposition-Notification-To|d@example.com|",
                           "Sender|s@example.com|",      "Bcc|b@example.com|",       "Resent-From|f@example.com|"};
        QTest::newRow("raw 8-bit UTF-8 name") << QByteArray("From: J\xc3\xb6rg <j@example.com>\n")
                                              << QStringList{"From|j@example.com|J\u00f6rg"};
        QTest::newRow("raw 8-bit Latin-1 name") << QByteArray("From: J\xf6rg <j@example.com>\n")
                                                << QStringList{"From|j@example.com|J\u00f6rg"};
    }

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

    void bodies_data()
    {
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<QStringList>("pieces");   // free-text pieces, "source=text"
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
        QTest::newRow("attachments of other types not read, text ones read")
            << QByteArray("Content-Type: multipart/mixed; boundary=B\n\n"
                          "--B\nContent-Type: application/octet-stream\n\nbin@example.com\n"
                          "--B\nContent-Type: image/png\nContent-Transfer-Encoding: base64\n\n" +
                          QByteArray("png@example.com").toBase64() +
                          "\n--B\nContent-Type: text/plain\nContent-Disposition: attachment; filename=a.txt\n\n"
                          "txt@example.com\n--B--\n")
            << QStringList{"body=txt@example.com"} << QStringList{"txt@example.com"};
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
            << QStringList{"outer@example.com",   "ob@example.com",       "inner@example.com",
                           "ib@example.com",      "deepest@example.com", "db@example.com"};
        QTest::newRow("multipart/digest parts are messages")
            << QByteArray("Content-Type: multipart/digest; boundary=D\n\n--D\n\nFrom: d1@example.com\n\nx\n"
                          "--D\n\nFrom: d2@example.com\n\ny\n--D--\n")
            << QStringList{"embedded/body=x", "embedded/body=y"} << QStringList{"d1@example.com", "d2@example.com"};
        QTest::newRow("multipart without its closing boundary")
            << QByteArray("From: a@example.com\nContent-Type: multipart/mixed; boundary=Z\n\n--Z\n\ncut c@example.com\n")
            << QStringList{"body=cut c@example.com"} << QStringList{"a@example.com", "c@example.com"};
    }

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

    void mbox_data()
    {
        QTest::addColumn<QByteArray>("mbox");
        QTest::addColumn<QStringList>("messages"); // per message: its name, then its harvested addresses
        QTest::addColumn<QStringList>("bodies");   // every body piece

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
        QTest::newRow("byte-order mark") << QByteArray("\xef\xbb\xbf" "From x\nTo: t@example.com\n\nhi\n")
                                         << QStringList{"#1 t@example.com"} << QStringList{"body=hi"};
        QTest::newRow("truncated inside the last message's headers")
            << QByteArray("From x\nFrom: a@example.com\n\none\n\nFrom y\nTo: b@example.com,\n c@exa")
            << QStringList{"#1 a@example.com", "#2 b@example.com"} << QStringList{"body=one"};
        QTest::newRow("truncated inside the last message's MIME body")
            << QByteArray("From x\nFrom: a@example.com\n\none\n\nFrom y\nFrom: b@example.com\n"
                          "Content-Type: multipart/mixed; boundary=Q\n\n--Q\nContent-Type: text/plain\n\n"
                          "half of q@example.com and")
            << QStringList{"#1 a@example.com", "#2 b@example.com q@example.com"}
            << QStringList{"body=one", "body=half of q@example.com and"};
        QTest::newRow("a From line longer than a read block")
            << QByteArray("From " + QByteArray(3 << 20, 'x') + "\nFrom: a@example.com\n\n" +
                          QByteArray(2 << 20, 'y') + " y@example.com\n\nFrom z\nFrom: z@example.com\n\nz\n")
            << QStringList{"#1 a@example.com y@example.com", "#2 z@example.com"} << QStringList{};
        // Large messages are read where they lie, small ones on worker threads: the order stays.
        QByteArray many;
        QStringList names;
        for (int n = 1; n <= 40; ++n) {
            const QByteArray address = "m" + QByteArray::number(n) + "@example.com";
            many += "From x\nFrom: " + address + "\n\n" + (n == 20 ? QByteArray(9 << 20, 'b') : QByteArray("b")) +
                    "\n\n";
            names << "#" + QString::number(n) + " " + address;
        }
        QTest::newRow("forty messages, one over the size parsed from a copy") << many << names << QStringList{};
    }

    void mbox()
    {
        QFETCH(QByteArray, mbox);
        QFETCH(QStringList, messages);
        QFETCH(QStringList, bodies);
        const std::string path = writeFile(m_dir, "inbox", mbox);
        QVERIFY(mailfile::LooksLikeMbox(path));
        const Read r = readMbox(path);
        QCOMPARE(r.error, std::string());
        QVERIFY2(r.problems.isEmpty(), qPrintable(r.problems.join('\n')));
        QStringList got;
        for (const auto& m : r.messages)
            got << (QStringList{QString::fromStdString(m.name)} + Harvest(m)).join(' ');
        QCOMPARE(got, messages);
        if (!bodies.isEmpty())
            QCOMPARE(freeText(r.messages), bodies);

        // Read from memory (the fuzzer's way in), the messages are the same.
        int count = 0;
        QStringList again;
        const int n = mailfile::ReadBytes(
            mbox.startsWith("\xef\xbb\xbf") ? mbox.mid(3).toStdString() : mbox.toStdString(), true,
            [&](mailfile::MailMessage&& m) {
                ++count;
                again << (QStringList{QString::fromStdString(m.name)} + Harvest(m)).join(' ');
            },
            [](const std::string&) {});
        QCOMPARE(n, count);
        QCOMPARE(again, messages);
    }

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
        QTest::newRow("binary bytes as .eml") << QByteArray("\xd0\xcf\x11\xe0\xa1\xb1\x1a\xe1\0\0\0", 11) << false
                                              << true << 0;
        QTest::newRow("text without header as .eml") << QByteArray("just some words\nno header here\n") << false
                                                     << true << 0;
        QTest::newRow("a message read as mbox") << QByteArray("From: a@example.com\n\nhi\n") << true << true << 0;
        QTest::newRow("headers only, no body") << QByteArray("From: a@example.com") << false << false << 1;
    }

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

    void missingAndFolder()
    {
        const std::string missing = m_dir.filePath("none.eml").toStdString();
        QVERIFY(!readEml(missing).error.empty());
        QVERIFY(!readMbox(missing).error.empty());
        QVERIFY(!mailfile::LooksLikeMbox(missing));
        const std::string folder = m_dir.path().toStdString();
        QCOMPARE(readEml(folder).error, std::string("it is a folder"));
        QVERIFY(!mailfile::LooksLikeMbox(folder));
    }

    void looksLikeMbox_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("mbox");
        QTest::newRow("From line") << QByteArray("From MAILER-DAEMON Fri Jul  8 12:08:34 2011\n") << true;
        QTest::newRow("byte-order mark first") << QByteArray("\xef\xbb\xbf" "From x\n") << true;
        QTest::newRow("From header") << QByteArray("From: a@example.com\n") << false;
        QTest::newRow("short") << QByteArray("From") << false;
        QTest::newRow("empty") << QByteArray() << false;
    }

    void looksLikeMbox()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, mbox);
        QCOMPARE(mailfile::LooksLikeMbox(writeFile(m_dir, "Inbox", bytes)), mbox);
    }

private:
    QTemporaryDir m_dir;
};

QTEST_GUILESS_MAIN(TestMailFile)
#include "TestMailFile.moc"
