/*
 * Runs the built command-line program as a child process on small .msg files and compares the
 * lines it prints. modes_data() builds every message in memory and stores its bytes beside two
 * expected outputs. modes() then writes those bytes to the temporary directory and runs the
 * program twice on the same file, plain and thorough. usageErrors() goes through the same run()
 * helper, but expects no output and a failing exit code. Qt calls initTestCase() first, so a
 * missing temporary directory stops the test before a row needs it.
 */
#include "CfbBuilder.h"
#include "tests/people/EntryFixtures.h"
#include "tests/people/RtfCompressor.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace cfbtest;
using namespace std::string_literals;

namespace {

// Copies one byte per character, so escapes above 0x7F reach the message unchanged. The length
// comes from the view, so zero bytes inside it are kept.
std::vector<std::uint8_t> latin(std::string_view s)
{
    return {s.begin(), s.end()};
}

// The X.500 path goes into 0x3003, which other rows fill with a plain SMTP address. With an empty
// smtp, 0x39FE is left out and the recipient has no SMTP address anywhere.
MsgBuilder exchangeRecipient(std::string_view smtp, std::string_view x500)
{
    MsgBuilder r;
    r.property(0x3002, kTypeUnicode, utf16Bytes("EX")).property(0x3003, kTypeUnicode, utf16Bytes(x500));
    if (!smtp.empty())
        r.property(0x39FE, kTypeUnicode, utf16Bytes(smtp));
    return r;
}

// The Message-ID value has the shape of an address, so rows using these headers also prove that it
// is not reported. The Cc field runs on after a line break and a tab, so Dan is found only when
// the folded line is joined to it.
const char* const Headers = "Received: from relay.example.net by mx.example.com\r\n"
                            "Message-ID: <1234.5678@mail.example.com>\r\n"
                            "From: Ann <ann@example.com>\r\n"
                            "To: Bob <bob@example.com>\r\n"
                            "Cc: Carol <carol@example.com>,\r\n\tDan <dan@example.com>\r\n"
                            "Subject: Plans\r\n"
                            "Date: Tue, 4 Mar 2014 14:05:09 +0000\r\n";

} // namespace

// The command line's thorough reading against the default one, on fixtures for every source.
class TestThoroughCli : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void modes_data();
    void modes();
    void usageErrors_data();
    void usageErrors();

private:
    // Returns the full path, or an empty string when the file can't be opened; modes() checks for
    // that before running anything.
    QString write(const QString& name, const std::vector<std::uint8_t>& bytes);
    static QStringList run(const QStringList& arguments, int* exitCode = nullptr);
    // Deletes the directory and the messages in it when the test object is destroyed.
    QTemporaryDir m_dir;
};

void TestThoroughCli::initTestCase()
{
    QVERIFY(m_dir.isValid());
}

QString TestThoroughCli::write(const QString& name, const std::vector<std::uint8_t>& bytes)
{
    const QString path = m_dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return {};
    file.write(reinterpret_cast<const char*>(bytes.data()), qint64(bytes.size()));
    return path;
}

QStringList TestThoroughCli::run(const QStringList& arguments, int* exitCode)
{
    QProcess process;
    // ADDROVEX_CLI must be a string literal set by the build. The arguments go as a list without a
    // shell, so paths with spaces or commas need no quoting.
    process.start(QStringLiteral(ADDROVEX_CLI), arguments);
    // Blocks without an event loop, which this test does not have.
    process.waitForFinished(30000);
    if (exitCode)
        *exitCode = process.exitCode();
    // Only standard output is compared. Skipping empty parts drops the one after the last newline,
    // so a silent run gives an empty list.
    return QString::fromUtf8(process.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
}

void TestThoroughCli::modes_data()
{
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<QStringList>("defaultMode");
    QTest::addColumn<QStringList>("thoroughMode");

    // Builds the message once and copies its bytes into the row, since the local vector ends with
    // the call. The "%s" keeps a percent sign in a name from being read as a format.
    auto row = [](const char* name, const MsgBuilder& m, QStringList plain, QStringList thorough) {
        const auto bytes = m.build();
        QTest::addRow("%s", name) << QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()))
                                  << plain << thorough;
    };
    row("headers: folded cc, no message-id or received", MsgBuilder().headers(Headers).body("See you"),
        {"ann@example.com", "bob@example.com"},
        {"ann@example.com\tFrom", "bob@example.com\tTo", "carol@example.com\tCc", "dan@example.com\tCc"});
    // Frank is expected by his SMTP address, not his X.500 path; Gina has only the path and so
    // gives no line.
    row("no headers, a recipient table with exchange entries",
        MsgBuilder()
            .recipient(MsgBuilder().property(0x3003, kTypeUnicode, utf16Bytes("eve@example.com")))
            .recipient(exchangeRecipient("frank@example.com", "/O=ORG/OU=SITE/CN=RECIPIENTS/CN=FRANK"))
            .recipient(exchangeRecipient("", "/O=ORG/OU=SITE/CN=RECIPIENTS/CN=GINA")),
        {}, {"eve@example.com\trecipient", "frank@example.com\trecipient"});
    // The s suffix makes a std::string that includes the written \0. A plain literal turned into a
    // view would end before it, and the body would lose its terminator.
    row("8-bit body in windows-1251",
        MsgBuilder()
            .headers(Headers)
            .fixedProperty(0x3FFD, kTypeLong, 1251)
            .property(0x1000, kTypeString8, latin("\xcf\xf0\xe8\xe2\xe5\xf2, ivan@example.ru!\0"s)),
        {"ann@example.com", "bob@example.com", "ivan@example.ru"},
        {"ann@example.com\tFrom", "bob@example.com\tTo", "carol@example.com\tCc", "dan@example.com\tCc",
         "ivan@example.ru\tbody"});
    row("html only in koi8-r with a mailto link and an image",
        MsgBuilder().property(0x1013, kTypeBinary,
                              latin("<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; "
                                    "charset=koi8-r\"></head><body>\xf0\xd2\xc9\xd7\xc5\xd4 <a "
                                    "href=\"mailto:olga@example.ru\">\xf0\xc9\xdb\xc9\xd4\xc5</a> "
                                    "<img src=\"cid:image001.png@01D9C1.5E6F0A10\"></body></html>")),
        {}, {"olga@example.ru\thtml"});
    row("compressed rtf body",
        MsgBuilder().property(0x1009, kTypeBinary,
                              latin(testing::CompressRtf("{\\rtf1\\ansi\\ansicpg1252{\\fonttbl{\\f0 Arial;}}"
                                                         "\\pard Reach me at pat@example.org\\par}"))),
        {}, {"pat@example.org\trtf"});
    row("the only address in an embedded message",
        MsgBuilder().body("nothing here").embedded(MsgBuilder().headers("From: Quinn <quinn@example.com>\r\n")), {},
        {"quinn@example.com\tembedded/From"});
    std::string broken = testing::CompressRtf("{\\rtf1 lost@example.com}");
    // XOR with a nonzero value always changes the byte while the length stays the same. The last
    // row uses this stream.
    broken[20] = char(broken[20] ^ 0x55);
    // The body spells one address as JOSÉ and josé; only the first spelling may appear.
    row("plus, apostrophe and internationalised addresses; unicode case folded once",
        MsgBuilder()
            .recipient(MsgBuilder().property(0x3003, kTypeUnicode, utf16Bytes("first.last+cc@example.com")))
            .recipient(MsgBuilder().property(0x3003, kTypeUnicode, utf16Bytes("o'brien@example.ie")))
            .body("Hola JOSÉ@example.es, josé@example.es y user@bücher.example. (old@example.com)"),
        {},
        {"first.last+cc@example.com\trecipient", "o'brien@example.ie\trecipient",
         QString::fromUtf8("JOSÉ@example.es\tbody"), QString::fromUtf8("user@bücher.example\tbody"),
         "old@example.com\tbody"});
    {
        testing::NameMap map;
        // The last argument is the index from which the property's number follows: 0x8083 at index
        // 0 is stored as 0x8000 below, and 0x8054 at index 1 as 0x8001.
        map.guid(testing::addressSetGuid()).number(3, 0x8083, 0).number(3, 0x8054, 1);
        MsgBuilder contact;
        contact.element(map.storage())
            .property(0x8000, kTypeUnicode, utf16Bytes("card@example.com"))
            .property(0x0076, kTypeUnicode, utf16Bytes("me@example.com"))
            .property(0x004F, kTypeBinary,
                      testing::asBytes(testing::flatEntryList({testing::oneOffEntry("R", "SMTP", "r@example.com")})));
        for (const Element& e : testing::multiBinary(0x8001, {testing::oneOffEntry("M", "SMTP", "m@example.com")}))
            contact.element(e);
        // The inner message has no name map of its own, so its 0x8000 can be recognised as a
        // contact address only through the outer message's map.
        contact.embedded(MsgBuilder().property(0x8000, kTypeUnicode, utf16Bytes("inner@example.com")));
        // The expected order is the program's reading order, not the order in which the properties
        // were added above.
        row("contact, list member, reply-to entry, received-by, embedded contact", contact, {},
            {"me@example.com\treceived-by", "r@example.com\treply-to-entry", "card@example.com\tcontact",
             "m@example.com\tlist-member", "inner@example.com\tembedded/contact"});
    }
    row("a broken rtf stream loses only the rtf",
        MsgBuilder().body("kept@example.com").property(0x1009, kTypeBinary, latin(broken)), {},
        {"kept@example.com\tbody"});
}

void TestThoroughCli::modes()
{
    QFETCH(QByteArray, message);
    QFETCH(QStringList, defaultMode);
    QFETCH(QStringList, thoroughMode);
    const QString path = write(QTest::currentDataTag() + QStringLiteral(".msg"),
                               std::vector<std::uint8_t>(message.cbegin(), message.cend()));
    QVERIFY(!path.isEmpty());
    QCOMPARE(run({path}), defaultMode);
    // --show-field adds the tab and field name that the thorough lists contain. QCOMPARE on lists
    // also checks their order.
    QCOMPARE(run({"--thorough", "--show-field", path}), thoroughMode);
}

// The test never creates x.msg: both rows must be refused for their options alone.
void TestThoroughCli::usageErrors_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addRow("thorough isolated") << QStringList{"--thorough", "--isolated", "x.msg"};
    QTest::addRow("field without thorough") << QStringList{"--show-field", "x.msg"};
}

void TestThoroughCli::usageErrors()
{
    QFETCH(QStringList, arguments);
    // Starts at a value other than the expected 2, so a pass proves that run() set it.
    int exitCode = -1;
    QVERIFY(run(arguments, &exitCode).isEmpty());
    QCOMPARE(exitCode, 2);
}

// The class is declared in this .cpp, so its generated moc code has to be included after it.
QTEST_APPLESS_MAIN(TestThoroughCli)
#include "TestThoroughCli.moc"
