/*
 * Runs hand-built messages through thorough::CollectPieces and checks the text pieces that come
 * back. Each data row pairs a MsgBuilder with the expected "source=text" strings; the builder is
 * serialized only when the row runs, and the whole list is compared, so order and missing or extra
 * pieces count too. A separate test feeds bytes that are no compound file and expects an
 * exception.
 */
#include "CfbBuilder.h"
#include "converter/thorough/Thorough.h"
#include "tests/thorough/RtfCompressor.h"

#include <QTest>

using namespace cfbtest;
using namespace std::string_literals;
// Lets QTest store a MsgBuilder in a data column and QFETCH read it back; the macro has to stand
// at global scope.
Q_DECLARE_METATYPE(cfbtest::MsgBuilder)

namespace {

QStringList pieces(const MsgBuilder& message)
{
    QStringList out;
    // simplified() trims the text and collapses whitespace runs, so expected strings use single
    // spaces and cannot check the exact spacing.
    for (const auto& p : thorough::CollectPieces(message.build()))
        out << QString::fromStdString(p.source) + "=" + QString::fromStdString(p.text).simplified();
    return out;
}

std::vector<std::uint8_t> latin(std::string_view s)
{
    return {s.begin(), s.end()};
}

// An empty argument leaves its property out altogether instead of storing an empty string.
MsgBuilder recipient(std::string_view smtp, std::string_view address, std::string_view type)
{
    MsgBuilder r;
    if (!smtp.empty())
        r.property(0x39FE, kTypeUnicode, utf16Bytes(smtp));
    if (!address.empty())
        r.property(0x3003, kTypeUnicode, utf16Bytes(address));
    if (!type.empty())
        r.property(0x3002, kTypeUnicode, utf16Bytes(type));
    return r;
}

} // namespace

class TestThorough : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test pairs the two by the _data suffix and calls sources() once per row.
    void sources_data();
    void sources();
    void notACompoundFile();
};

void TestThorough::sources_data()
{
    QTest::addColumn<MsgBuilder>("message");
    QTest::addColumn<QStringList>("expected");

    // Carol has an EX address and no SMTP one, so she yields nothing; Dave has no type at all and
    // is still kept.
    QTest::addRow("recipients without headers, exchange ones only by smtp")
        << MsgBuilder()
               .recipient(recipient("", "ann@example.com", "SMTP"))
               .recipient(recipient("bob@example.com", "/O=ORG/OU=SITE/CN=RECIPIENTS/CN=BOB", "EX"))
               .recipient(recipient("", "/O=ORG/OU=SITE/CN=RECIPIENTS/CN=CAROL", "EX"))
               .recipient(recipient("", "dave@example.com", ""))
        << QStringList{"recipient=ann@example.com", "recipient=bob@example.com", "recipient=dave@example.com"};

    QTest::addRow("folded cc beside message-id, then sender")
        << MsgBuilder()
               .headers(
                   "Message-ID: <id1@mail.example.com>\r\nCc: Ann <ann@example.com>,\r\n Bob <bob@example.com>\r\n")
               .property(0x0C1F, kTypeUnicode, utf16Bytes("eve@example.com"))
               .property(0x5D02, kTypeUnicode, utf16Bytes("rep@example.com"))
        << QStringList{"Cc=Ann <ann@example.com>, Bob <bob@example.com>", "sender=eve@example.com",
                       "sender=rep@example.com"};

    // The s suffix keeps the trailing NUL in the stored bytes; the expected text has none. Byte
    // 0xCF is П in code page 1251.
    QTest::addRow("8-bit body in the message code page")
        << MsgBuilder()
               .fixedProperty(0x3FFD, kTypeLong, 1251)
               .property(0x1000, kTypeString8, latin("\xcf\xf0\xe8\xe2\xe5\xf2 ivan@example.ru\0"s))
        << QStringList{QString::fromUtf8("body=Привет ivan@example.ru")};

    // The cid value also contains an @ but must not appear as a piece.
    QTest::addRow("html only, declared charset, mailto and content id")
        << MsgBuilder().property(0x1013, kTypeBinary,
                                 latin("<html><head><meta charset=\"windows-1252\"></head><body>Caf\xe9 <a "
                                       "href=\"mailto:info@example.com\">"
                                       "write</a><img src=\"cid:image001.png@01D9C1.5E6F\"></body></html>"))
        << QStringList{QString::fromUtf8("html=Caf\u00e9 write"), "html=info@example.com"};

    QTest::addRow("compressed rtf body")
        << MsgBuilder().property(0x1009, kTypeBinary,
                                 latin(testing::CompressRtf("{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}\\pard Call "
                                                            "rtf@example.com\\par}")))
        << QStringList{"rtf=Call rtf@example.com"};

    std::string broken = testing::CompressRtf("{\\rtf1 lost@example.com}");
    // Byte 12 starts the checksum in the compressed RTF header; XOR with 0xFF always changes it,
    // while the compressed data stays intact.
    broken[12] = char(broken[12] ^ 0xFF);
    QTest::addRow("broken rtf loses only the rtf")
        << MsgBuilder().body("plain@example.com").property(0x1009, kTypeBinary, latin(broken))
        << QStringList{"body=plain@example.com"};

    QTest::addRow("embedded message after the outer one")
        << MsgBuilder()
               .body("outer text")
               .embedded(MsgBuilder().headers("From: Inner <inner@example.com>\r\n").body("x"))
        << QStringList{"body=outer text", "embedded/From=Inner <inner@example.com>", "embedded/body=x"};
}

void TestThorough::sources()
{
    QFETCH(MsgBuilder, message);
    QFETCH(QStringList, expected);
    QCOMPARE(pieces(message), expected);
}

void TestThorough::notACompoundFile()
{
    QVERIFY_THROWS_EXCEPTION(std::exception, thorough::CollectPieces(latin("plain text, no message")));
}

QTEST_APPLESS_MAIN(TestThorough)
#include "TestThorough.moc"
