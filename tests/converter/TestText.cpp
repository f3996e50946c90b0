/*
 * Checks the converter's text functions against tables: decoding bytes, encoding as UTF-8 and
 * trimming. Each _data() function fills the rows for the test of the same name, and qs() and u16()
 * carry strings between Qt's type and the std::u16string that the converter uses.
 */
#include "converter/Text.h"

#include <QTest>

using converter::text::Encoding;

namespace {

// The size is passed along, so a NUL inside the string does not end it.
QString qs(const std::u16string& s)
{
    return QString::fromUtf16(s.data(), static_cast<qsizetype>(s.size()));
}

std::u16string u16(const QString& s)
{
    return s.toStdU16String();
}

} // namespace

class TestText : public QObject
{
    Q_OBJECT

private slots:
    void decode_data();
    void decode();
    void toUtf8_data();
    void toUtf8();
    void trim_data();
    void trim();
};

void TestText::decode_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("utf16");
    QTest::addColumn<QString>("expected");
    // U+FFFD, the replacement character. How many of them a row expects is part of what it checks.
    const QChar r(0xFFFD);
    // clang-format off
    QTest::addRow("UTF-8") << QByteArray("a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80") << false << QString("a\u00E9\u20AC\U0001F600");
    QTest::addRow("UTF-8 lone continuation byte") << QByteArray("a\x80" "b") << false << QString("a") + r + "b";
    // E2 82 is the valid start of a three-byte sequence, so both bytes together become one U+FFFD,
    // and the b after them is kept.
    QTest::addRow("UTF-8 truncated sequence is one U+FFFD") << QByteArray("a\xE2\x82" "b") << false << QString("a") + r + "b";
    // C0 can never start a valid sequence, so C0 and AF are replaced one by one. The next two rows
    // follow the same rule: after ED the byte A0 is out of range, and after F4 the byte 90 is,
    // which gives three and four replacements.
    QTest::addRow("UTF-8 overlong form") << QByteArray("\xC0\xAF") << false << QString(r) + r;
    QTest::addRow("UTF-8 encoded surrogate") << QByteArray("\xED\xA0\x80") << false << QString(r) + r + r;
    QTest::addRow("UTF-8 beyond U+10FFFF") << QByteArray("\xF4\x90\x80\x80") << false << QString(r) + r + r + r;
    QTest::addRow("UTF-8 sequence cut at the end") << QByteArray("ok\xF0\x9F\x98") << false << QString("ok") + r;
    QTest::addRow("NUL stays") << QByteArray("a\0", 2) << false << QString("a") + QChar(0);
    // Rows with NUL bytes pass a length, because QByteArray would otherwise stop at the first NUL.
    QTest::addRow("UTF-16LE") << QByteArray("h\0i\0", 4) << true << "hi";
    QTest::addRow("UTF-16LE odd last byte") << QByteArray("h\0i", 3) << true << QString("h") + r;
    // The bytes 3D D8 00 DE are the units D83D and DE00, and 0x10000 + (0x3D << 10) + 0x200 is
    // 0x1F600.
    QTest::addRow("UTF-16LE pair") << QByteArray("\x3D\xD8\x00\xDE", 4) << true << QString("\U0001F600");
    QTest::addRow("UTF-16LE unpaired high surrogate") << QByteArray("\x3D\xD8x\0", 4) << true << QString(r) + "x";
    QTest::addRow("UTF-16LE unpaired low surrogate") << QByteArray("\x00\xDEx\0", 4) << true << QString(r) + "x";
    // From here on a byte-order mark decides, whatever encoding the caller names, and the mark
    // itself is not part of the result.
    QTest::addRow("UTF-8 mark over UTF-16") << QByteArray("\xEF\xBB\xBFok") << true << "ok";
    QTest::addRow("UTF-16LE mark over UTF-8") << QByteArray("\xFF\xFEo\0k\0", 6) << false << "ok";
    QTest::addRow("UTF-16BE mark") << QByteArray("\xFE\xFF\0o\0k", 6) << false << "ok";
    // This mark begins with FF FE, which alone is the UTF-16LE mark. The longer one has to win, or
    // the two zero bytes would be decoded as a NUL.
    QTest::addRow("UTF-32LE mark") << QByteArray("\xFF\xFE\0\0o\0\0\0", 8) << true << "o";
    QTest::addRow("UTF-32BE mark") << QByteArray("\0\0\xFE\xFF\0\x01\xF6\x00", 8) << false << QString("\U0001F600");
    // The four bytes after the mark are 0x00110000, one past the last code point, U+10FFFF.
    QTest::addRow("UTF-32 beyond U+10FFFF") << QByteArray("\xFF\xFE\0\0\0\0\x11\0", 8) << false << QString(r);
    QTest::addRow("mark only") << QByteArray("\xEF\xBB\xBF") << false << "";
    QTest::addRow("mark not at the start stays") << QByteArray("a\xEF\xBB\xBF") << false << QString("a\uFEFF");
    QTest::addRow("empty") << QByteArray() << true << "";
    // clang-format on
}

void TestText::decode()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, utf16);
    QFETCH(QString, expected);
    const std::u16string actual = converter::text::decode(std::vector<std::uint8_t>(bytes.begin(), bytes.end()),
                                                          utf16 ? Encoding::Utf16LittleEndian : Encoding::Utf8);
    QCOMPARE(qs(actual), expected);
}

void TestText::toUtf8_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("expected");
    QTest::addRow("ASCII and NUL") << QString("a") + QChar(0) + "b" << QByteArray("a\0b", 3);
    QTest::addRow("two, three and four bytes")
        << QString("\u00E9\u20AC\U0001F600") << QByteArray("\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");
    // Half a surrogate pair has no UTF-8 form, so it is written as EF BF BD, the encoding of
    // U+FFFD.
    QTest::addRow("unpaired high surrogate") << QString("a") + QChar(0xD83D) << QByteArray("a\xEF\xBF\xBD");
    QTest::addRow("unpaired low surrogate") << QString(QChar(0xDE00)) + "a"
                                            << QByteArray("\xEF\xBF\xBD"
                                                          "a");
}

void TestText::toUtf8()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, expected);
    QCOMPARE(QByteArray::fromStdString(converter::text::toUtf8(u16(text))), expected);
}

void TestText::trim_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    // Only the ends are trimmed: the space between a and b stays.
    QTest::addRow("ASCII white space") << " \t\r\n\v\fa b\r\n"
                                       << "a b";
    QTest::addRow("Unicode spaces") << QString("\u00A0\u2003\u3000a\u2028\u0085") << "a";
    // The leading NUL stops the trimming on its side, so the space after it is kept and only the
    // one at the end goes.
    QTest::addRow("NUL is not white space") << QString(QChar(0)) + " a " << QString(QChar(0)) + " a";
    QTest::addRow("zero-width space is not white space") << QString("\u200Ba") << QString("\u200Ba");
    QTest::addRow("only white space") << " \t "
                                      << "";
}

void TestText::trim()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(qs(converter::text::trim(u16(text))), expected);
}

QTEST_APPLESS_MAIN(TestText)
#include "TestText.moc"
