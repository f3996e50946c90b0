/*
 * Checks the decoders one by one against tables of input and expected output: code pages, UTF-16,
 * header fields, compressed RTF, visible text, encoded words, entry identifiers and named
 * properties. A slot whose name has a partner ending in _data runs once for each row of that
 * partner; the others build their input themselves. Inputs are hex literals, plain strings or
 * bytes from the testing helpers, and are turned into std::string or views just before the call.
 * Rows with broken input fix how each decoder gives up: a replacement character, an empty result,
 * or the part read so far. The slots share no state.
 */
#include "reading/people/Decoders.h"
#include "reading/people/Entries.h"
#include "tests/people/EntryFixtures.h"
#include "tests/people/RtfCompressor.h"

#include <QTest>

using namespace std::string_literals;

namespace {
// Appends byte by byte, so zeros are kept, which a string literal would lose on its way into a
// std::string. Taking int lets values above 0x7F stand in the braces without a narrowing error.
std::string bytes(std::initializer_list<int> list)
{
    std::string s;
    for (int b : list)
        s += char(b);
    return s;
}

// Reads the string as UTF-8. Bytes that are not valid UTF-8 turn into U+FFFD here, so a comparison
// through q() cannot tell them from a replacement character the decoder wrote; utf8Charset()
// compares raw bytes instead.
QString q(const std::string& s)
{
    return QString::fromStdString(s);
}
} // namespace

// Qt Test finds the slots by name and runs them in the order of declaration. A new table needs the
// exact name of its test plus _data, or the test runs without rows and its QFETCH fails.
class TestDecoders : public QObject
{
    Q_OBJECT
private slots:
    void codePages_data();
    void codePages();
    void utf8Charset_data();
    void utf8Charset();
    void utf16();
    void headerFields_data();
    void headerFields();
    void rtfPublishedExamples_data();
    void rtfPublishedExamples();
    void rtfRoundTrip_data();
    void rtfRoundTrip();
    void rtfMalformed_data();
    void rtfMalformed();
    void rtfHeaderSizes_data();
    void rtfHeaderSizes();
    void rtfTruncated();
    void rtfVisibleText_data();
    void rtfVisibleText();
    void html_data();
    void html();
    void encodedWords_data();
    void encodedWords();
    void oneOffEntries_data();
    void oneOffEntries();
    void flatEntryLists_data();
    void flatEntryLists();
    void namedProperties_data();
    void namedProperties();
};

void TestDecoders::codePages_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<uint>("codePage");
    QTest::addColumn<QString>("expected");
    // In 1252 the byte E9 is é, and 80 is the euro sign, which Latin-1 does not have there, so the
    // row also tells these two apart.
    QTest::addRow("1252 letters") << QByteArray("caf\xe9 \x80") << 1252u << QString::fromUtf8("café €");
    QTest::addRow("1251 cyrillic") << QByteArray("\xcf\xf0\xe8\xe2\xe5\xf2") << 1251u << QString::fromUtf8("Привет");
    // Code page 4242 does not exist and 0 means none was given. Both must fall back to 1252 and
    // not fail or return nothing.
    QTest::addRow("unknown is 1252") << QByteArray("\xe9") << 4242u << QString::fromUtf8("é");
    QTest::addRow("none is 1252") << QByteArray("\xe9") << 0u << QString::fromUtf8("é");
    QTest::addRow("utf-8 declared") << QByteArray("caf\xc3\xa9") << 65001u << QString::fromUtf8("café");
    // The literal is split because a hex escape takes every hex digit that follows: "\xffb" would
    // be read as one escape that is too large. One bad byte gives one U+FFFD, and the b after it
    // survives.
    QTest::addRow("bad utf-8 byte") << QByteArray("a\xff"
                                                  "b")
                                    << 65001u << QString::fromUtf8("a\uFFFDb");
    // Two bytes make one character here: 93 FA and 96 7B. The last byte, 7B, is an ASCII brace
    // when read alone, so bytes have to be taken in pairs.
    QTest::addRow("932 japanese") << QByteArray("\x93\xfa\x96\x7b") << 932u << QString::fromUtf8("日本");
    // 1252 assigns nothing to 81, and the test expects U+FFFD for it and not a control character.
    QTest::addRow("1252 unmapped byte") << QByteArray("a\x81"
                                                      "b")
                                        << 1252u << QString::fromUtf8("a\uFFFDb");
    // Under the 1252 fallback these two bytes would read as ± and æ, so the row fails if 28592 is
    // not recognized.
    QTest::addRow("8859-2 letters") << QByteArray("\xb1\xe6") << 28592u << QString::fromUtf8("ąć");
    QTest::addRow("1255 hebrew") << QByteArray("\xf9\xec\xe5\xed") << 1255u << QString::fromUtf8("שלום");
}

void TestDecoders::codePages()
{
    QFETCH(QByteArray, input);
    QFETCH(uint, codePage);
    QFETCH(QString, expected);
    QCOMPARE(q(people::decodeCodePage(input.toStdString(), codePage)), expected);
}

void TestDecoders::utf8Charset_data()
{
    // Well-formed UTF-8 is taken as it is; anything else goes through the system's converter, whose answers
    // (checked with iconv directly) these rows hold: one replacement per byte it cannot place.
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArray>("expected");
    // U+FFFD as UTF-8, three bytes long. The sums below count how many replacements the converter
    // writes.
    const QByteArray r("\xEF\xBF\xBD");
    QTest::addRow("four-byte character") << QByteArray("\xF0\x9F\x98\x80") << QByteArray("\xF0\x9F\x98\x80");
    // The length is given because the constructor would otherwise stop at the NUL and the row
    // would test "a" alone.
    QTest::addRow("NUL kept") << QByteArray("a\0b", 3) << QByteArray("a\0b", 3);
    // C0 AF is a slash written in two bytes where one is enough. Neither byte is valid, so two
    // replacements are expected and not one for the pair.
    QTest::addRow("overlong slash") << QByteArray("\xC0\xAF") << r + r;
    // These three bytes would encode the surrogate U+D800, which UTF-8 does not allow, so each
    // byte is replaced.
    QTest::addRow("surrogate") << QByteArray("\xED\xA0\x80") << r + r + r;
    // E2 82 is the start of the euro sign with its third byte missing. The letter before it has to
    // be kept.
    QTest::addRow("cut short at the end") << QByteArray("a\xE2\x82") << QByteArray("a") + r + r;
    // The bytes stand for U+110000, one past the last code point. The row holds what the converter
    // does with it, so another converter may need another expectation.
    QTest::addRow("past U+10FFFF, as the converter passes it")
        << QByteArray("\xF4\x90\x80\x80") << QByteArray("\xF4\x90\x80\x80");
}

void TestDecoders::utf8Charset()
{
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, expected);
    // Both spellings have to be recognized as UTF-8. If one were not, the 1252 given as the
    // fallback would turn the four-byte character into four separate ones.
    for (const char* name : {"utf-8", "UTF8"}) {
        const std::string out = people::decodeCharset(input.toStdString(), name, 1252);
        QCOMPARE(QByteArray(out.data(), qsizetype(out.size())), expected);
    }
}

void TestDecoders::utf16()
{
    // 3D D8 00 DE is the surrogate pair D83D DE00: 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, which
    // is the smiley.
    QCOMPARE(q(people::utf16LeToUtf8(bytes({'a', 0, 0xe9, 0, 0x3d, 0xd8, 0x00, 0xde}))), QString::fromUtf8("aé😀"));
    // An unpaired high surrogate followed by a letter.
    QCOMPARE(q(people::utf16LeToUtf8(bytes({0x3d, 0xd8, 'x', 0}))), QString::fromUtf8("\uFFFDx"));
    // ASCII runs go over in blocks: a letter beyond ASCII, or a surrogate pair, at every place in and around a
    // block reads as Qt reads it.
    for (const QString& wide : {QString::fromUtf8("é"), QString::fromUtf8("€"), QString::fromUtf8("😀")}) {
        // The text has 20 letters, so position 0 puts the wide character before them and 20 puts
        // it after the last one.
        for (int at = 0; at <= 20; ++at) {
            const QString text = QString("abcdefghijklmnopqrst").insert(at, wide);
            // utf16() points at units in the machine's own byte order, so these bytes are
            // little-endian only on a little-endian machine. Every unit is two bytes, and a
            // surrogate pair counts as two units.
            const std::string le(reinterpret_cast<const char*>(text.utf16()), size_t(text.size()) * 2);
            QCOMPARE(QByteArray::fromStdString(people::utf16LeToUtf8(le)), text.toUtf8());
        }
    }
}

void TestDecoders::headerFields_data()
{
    QTest::addColumn<QString>("headers");
    QTest::addColumn<QStringList>("expected");
    // The line break and the tab after it become one blank in the joined value. The Message-ID
    // also contains an @ but names no person, so it must not come back.
    QTest::addRow("folded cc beside message-id")
        << "Message-ID: <a1@host.example>\r\nCc: Ann <ann@example.com>,\r\n\tBob <bob@example.com>\r\nSubject: x\r\n"
        << QStringList{"Cc= Ann <ann@example.com>, Bob <bob@example.com>"};
    QTest::addRow("names in any case, routes left out")
        << "FROM: a@example.com\nreply-to: r@example.com\nReturn-Path: <bounce@example.com>\nDelivered-To: "
           "d@example.com\n"
           "Received: from x by y\n  for <z@example.com>\nresent-cc: rc@example.com\n"
        << QStringList{"From= a@example.com", "Reply-To= r@example.com", "Resent-Cc= rc@example.com"};
    // The line after the blank one starts with a space like a folded line, but the headers are
    // over by then, so it must not be added to To.
    QTest::addRow("body after blank line ignored") << "To: t@example.com\r\n\r\n continuation of nothing\r\n"
                                                   << QStringList{"To= t@example.com"};
    // A line holding only a space or a tab is not the empty line that ends the headers. It adds
    // nothing to the value, and the field goes on after it.
    QTest::addRow("a line of white space alone inside a field")
        << "To: a@example.com,\r\n \r\n\tb@example.com\r\nCc: c@example.com\r\n\t\r\n"
        << QStringList{"To= a@example.com, b@example.com", "Cc= c@example.com"};
    // The NUL is added as a QChar since a literal would end there. It must not become part of the
    // address.
    QTest::addRow("trailing nul") << QString("Bcc: b@example.com") + QChar(0) << QStringList{"Bcc= b@example.com"};
}

void TestDecoders::headerFields()
{
    QFETCH(QString, headers);
    QFETCH(QStringList, expected);
    QStringList got;
    for (const auto& [name, value] : people::headerFields(headers.toStdString(), people::peopleHeaderFields()))
        got << q(name) + "=" + q(value);
    QCOMPARE(got, expected);
}

void TestDecoders::rtfPublishedExamples_data()
{
    QTest::addColumn<QByteArray>("stream");
    QTest::addColumn<QByteArray>("expected");
    // The two example streams of the published compressed RTF format description.
    QTest::addRow("simple") << QByteArray::fromHex("2d0000002b0000004c5a4675f1c5c7a703000a00726370673132354232"
                                                   "0af32068656c090020627705b06c647d0a800fa0")
                            << QByteArray("{\\rtf1\\ansi\\ansicpg1252\\pard hello world}\r\n");
    QTest::addRow("crossing the dictionary end")
        << QByteArray::fromHex("1a0000001c0000004c5a4675e2d44b51410004205758595a0d6e7d010eb0")
        << QByteArray("{\\rtf1 WXYZWXYZWXYZWXYZWXYZ}");
    // The body has six bytes but the header gives a raw size of 5, so the closing brace is left
    // out of the result.
    QTest::addRow("stored") << QByteArray::fromHex("12000000050000004d454c4100000000") + "{\\rtf}"
                            << QByteArray("{\\rtf");
}

void TestDecoders::rtfPublishedExamples()
{
    QFETCH(QByteArray, stream);
    QFETCH(QByteArray, expected);
    const auto out = people::decompressRtf(stream.toStdString());
    // QVERIFY leaves the function when it fails, so the optional is never dereferenced while
    // empty.
    QVERIFY(out.has_value());
    QCOMPARE(QByteArray::fromStdString(*out), expected);
}

void TestDecoders::rtfRoundTrip_data()
{
    QTest::addColumn<QByteArray>("rtf");
    // With no text at all the stream still has its header and must decompress to an empty string,
    // which is not the same as the empty optional for malformed input.
    QTest::addRow("empty") << QByteArray();
    QTest::addRow("dictionary prefix") << QByteArray("{\\rtf1\\ansi\\mac\\deff0\\deftab720 x}");
    QTest::addRow("repeats") << QByteArray("{\\rtf1 ann@example.com ann@example.com ann@example.com}");
    QByteArray longer = "{\\rtf1 ";
    // Runs past 6000 bytes so that the 4096-byte dictionary wraps. The factor 7919 makes the
    // numbers jump from line to line, so the text mixes repeats with parts that are new.
    for (int i = 0; longer.size() < 6000; ++i)
        longer +=
            "line " + QByteArray::number(i * 7919 % 1000) + " user" + QByteArray::number(i) + "@example.com\\par\r\n";
    QTest::addRow("longer than the dictionary") << longer + "}";
    // The first output byte sits at dictionary position 207, so bytes 3880 to 3899 straddle the end of the
    // 4096-byte dictionary; the phrase occurs nowhere else, so its repeat is one reference across the wrap.
    QByteArray filler;
    // The jumping numbers keep the filler varied. The loop stops at the first size of 3880 or
    // more, so it may overshoot by part of an item.
    for (int i = 0; filler.size() < 3880; ++i)
        filler += "n" + QByteArray::number(i * 7919 % 100000) + "; ";
    // Cuts off the overshoot. The phrase has to start at exactly byte 3880, or it would no longer
    // lie across the end.
    filler.truncate(3880);
    const QByteArray phrase = "ZQ@WRAP.EXAMPLE.ORG!";
    // The phrase starts at position 207 + 3880 = 4087, so nine of its 20 bytes stand before the
    // end of the dictionary and eleven after it, at position 0 and on. A copy that does not wrap
    // between bytes would read wrong data for the repeat.
    QTest::addRow("reference across the dictionary's end") << filler + phrase + " " + phrase + "}";
}

void TestDecoders::rtfRoundTrip()
{
    QFETCH(QByteArray, rtf);
    const std::string compressed = testing::CompressRtf(rtf.toStdString());
    // Allows for the 16-byte header and a little more. Literals need a flag byte for every eight,
    // so a text of 6000 bytes written without references would grow by about 750 and fail here.
    // This shows that the round trip really uses references.
    QVERIFY(compressed.size() < size_t(rtf.size()) + 32);
    const auto out = people::decompressRtf(compressed);
    QVERIFY(out.has_value());
    QCOMPARE(QByteArray::fromStdString(*out), rtf);
}

void TestDecoders::rtfMalformed_data()
{
    QTest::addColumn<QByteArray>("stream");
    const QByteArray good = QByteArray::fromHex("1a0000001c0000004c5a4675e2d44b51410004205758595a0d6e7d010eb0");
    QByteArray badCrc = good;
    // Byte 12 is the first of the stored CRC. One flipped bit there leaves the body intact, so
    // only the comparison of the CRC can reject the stream.
    badCrc[12] = char(badCrc[12] ^ 1);
    QByteArray badType = good;
    // Byte 8 is the first letter of the type, so the stream is neither "LZFu" nor "MELA".
    badType[8] = 'X';
    QTest::addRow("empty") << QByteArray();
    // The 16 bytes are a complete header, but its sizes promise a body that is not there.
    QTest::addRow("header only, sizes too large") << good.left(16);
    QTest::addRow("crc mismatch") << badCrc;
    QTest::addRow("unknown type") << badType;
}

void TestDecoders::rtfMalformed()
{
    QFETCH(QByteArray, stream);
    QVERIFY(!people::decompressRtf(stream.toStdString()).has_value());
}

void TestDecoders::rtfHeaderSizes_data()
{
    QTest::addColumn<QByteArray>("stream");
    QTest::addColumn<QByteArray>("expected");
    const std::string text = "{\\rtf1 ann@example.com, bob@example.com, ann@example.com\\par}";
    // Drops the 16-byte header that CompressRtf() wrote, so that FrameRtf() can put another one
    // with a chosen raw size before the same body.
    const std::string body = testing::CompressRtf(text).substr(16);
    // The raw size of a compressed body is only a hint: the body says where it ends.
    for (const auto& [name, rawSize] : {std::pair{"raw size 4 GiB", 0xFFFFFFFFu}, std::pair{"raw size 0", 0u},
                                        std::pair{"raw size one short", std::uint32_t(text.size() - 1)},
                                        std::pair{"raw size 100 times", std::uint32_t(text.size() * 100)}}) {
        // addRow() takes a printf-style format, so the name is passed as an argument. Each row
        // must give the full text: a reader that cut the output at the raw size would fail on the
        // rows for 0 and for one short, and one that demanded equality would fail on all four.
        QTest::addRow("%s", name) << QByteArray::fromStdString(testing::FrameRtf(body, rawSize))
                                  << QByteArray::fromStdString(text);
    }
    // A stored body is taken as far as the raw size goes, never beyond its own end.
    QTest::addRow("stored, raw size beyond the body")
        << QByteArray::fromStdString(testing::FrameRtf("{\\rtf1 x}", 1000, "MELA")) << QByteArray("{\\rtf1 x}");
    // Three of the nine bytes are asked for, so "{\r" is the whole answer. The row above asks for
    // 1000 and gets the nine that exist.
    QTest::addRow("stored, raw size within the body")
        << QByteArray::fromStdString(testing::FrameRtf("{\\rtf1 x}", 3, "MELA")) << QByteArray("{\\r");
}

void TestDecoders::rtfHeaderSizes()
{
    QFETCH(QByteArray, stream);
    QFETCH(QByteArray, expected);
    const auto out = people::decompressRtf(stream.toStdString());
    QVERIFY(out.has_value());
    QCOMPARE(QByteArray::fromStdString(*out), expected);
}

void TestDecoders::rtfTruncated()
{
    // A body cut anywhere (its header and CRC made to match) reads as a beginning of the text, or as malformed
    // when the cut splits a reference; never as anything else.
    QByteArray text = "{\\rtf1\\ansi ";
    // Only 13 different users occur, so the lines repeat and the body is full of references.
    // Without them no cut could split one.
    for (int i = 0; text.size() < 700; ++i)
        text += "user" + QByteArray::number(i % 13) + "@example.com\\par\r\n";
    text += "}";
    const std::string body = testing::CompressRtf(text.toStdString()).substr(16);
    int prefixes = 0;
    int malformed = 0;
    // Starts with an empty body and stops one byte short of the whole, which the last check
    // covers. FrameRtf() computes the CRC anew for each cut; with the old one the cuts would be
    // refused for the CRC and the loop would show nothing about the body.
    for (size_t cut = 0; cut < body.size(); ++cut) {
        const auto out = people::decompressRtf(testing::FrameRtf(body.substr(0, cut), std::uint32_t(text.size())));
        if (!out) {
            ++malformed;
            continue;
        }
        // Names the cut in the message, as the loop would otherwise give no hint which of the many
        // bodies failed.
        QVERIFY2(text.startsWith(QByteArray::fromStdString(*out)), qPrintable(QString("cut at %1").arg(cut)));
        ++prefixes;
    }
    // Both outcomes have to occur. A reader that refused every cut, or accepted every one, would
    // pass the loop itself.
    QVERIFY(prefixes > 0);
    QVERIFY(malformed > 0);
    // The uncut body gives the full text even with a raw size of 0, as the body itself marks its
    // end.
    QCOMPARE(QByteArray::fromStdString(people::decompressRtf(testing::FrameRtf(body, 0)).value()), text);
}

void TestDecoders::rtfVisibleText_data()
{
    QTest::addColumn<QByteArray>("rtf");
    QTest::addColumn<QString>("expected");
    QTest::addRow("control words vanish, par breaks")
        << QByteArray("{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}\\pard Mail ann@example.com\\par bob@example.com}")
        << "Mail ann@example.com bob@example.com";
    // The group opened with \* is hidden along with the mailto address inside its tag; only text
    // outside it is visible.
    QTest::addRow("hidden destinations skipped")
        << QByteArray("{\\rtf1{\\*\\htmltag64 <a href=\"mailto:hidden@example.com\">}x@example.com}")
        << "x@example.com";
    // A brace counts as a word boundary, so "a", "b" and "c" come out apart though no blank stands
    // between the first two in the visible text.
    QTest::addRow("braces separate words") << QByteArray("{\\rtf1 a{\\b b}c}") << "a b c";
    // The document's own \ansicpg1251 wins over the 1252 that the test passes in.
    QTest::addRow("hex in code page") << QByteArray("{\\rtf1\\ansi\\ansicpg1251 \\'cf\\'f0\\'e8}")
                                      << QString::fromUtf8("При");
    QTest::addRow("unicode with fallback")
        << QByteArray("{\\rtf1\\uc1\\u1055?\\u-3913?}") << QString::fromUtf8("П\uF0B7");
    // Escaped braces and backslashes are text. \~ comes out as a blank of some kind, which
    // simplified() turns into a plain one.
    QTest::addRow("escaped symbols") << QByteArray("{\\rtf1 a\\{b\\}c\\\\d\\~e}") << "a{b}c\\d e";
    // The hidden state covers the groups inside as well. Only the brace that matches the opening
    // one ends it, so "f" is still hidden and "g" is not.
    QTest::addRow("nested hidden groups") << QByteArray("{\\rtf1 a{\\*\\x b{c}{\\d {e}} f}g}") << "a g";
    // Neither the escaped brace nor the two raw bytes "}{" after \bin2 may count as group braces.
    // If they did, the hidden group would end at the wrong place and "b" would show or "c" would
    // vanish.
    QTest::addRow("hidden group with escaped braces and binary braces")
        << QByteArray("{\\rtf1 a{\\*\\x \\} {\\bin2 }{} b}c}") << "a c";
    // Hidden groups lose their text but not their settings: the code page set inside still decides
    // that CF is П.
    QTest::addRow("code page set inside a hidden group")
        << QByteArray("{\\rtf1{\\*\\x\\ansicpg1251}\\'cf}") << QString::fromUtf8("П");
    // There is no group whose closing brace could end the hiding, so the later {c} does not end it
    // either.
    QTest::addRow("hidden outside any group lasts to the end") << QByteArray("a\\*b{c}d") << "a";
    QTest::addRow("uc2 drops two fallbacks") << QByteArray("{\\rtf1\\uc2\\u1055??x}") << QString::fromUtf8("Пx");
    // With no fallback to drop, the x must stay. The blank after the number only ends the control
    // word and is not text.
    QTest::addRow("uc0 drops none") << QByteArray("{\\rtf1\\uc0\\u1055 x}") << QString::fromUtf8("Пx");
    QTest::addRow("uc holds within its group")
        << QByteArray("{\\rtf1{\\uc2\\u1055??}\\u1056?}") << QString::fromUtf8("П Р");
    // The fallback is four characters in the source but one character of text. Dropping only its
    // backslash would leave "'3f" in the output.
    QTest::addRow("hex fallback counts as one") << QByteArray("{\\rtf1\\uc1\\u1055\\'3fx}") << QString::fromUtf8("Пx");
    // The escapes have to be gathered before decoding, since each Japanese character is spread
    // over two of them.
    QTest::addRow("hex in a double-byte code page")
        << QByteArray("{\\rtf1\\ansicpg932 \\'93\\'fa\\'96\\'7b}") << QString::fromUtf8("日本");
    QTest::addRow("hex the code page leaves unmapped") << QByteArray("{\\rtf1 \\'81}") << QString::fromUtf8("\uFFFD");
    // The literal is split because the "a" after \xe9 would be read as part of the escape. The
    // byte itself is 1252 text, and the letters on both sides of it must come through complete.
    QTest::addRow("8-bit byte inside a long plain run")
        << QByteArray("{\\rtf1 abcdefghijklmnopqrstuvwxyz\xe9"
                      "abcdefghijklmnopqrstuvwxyz}")
        << QString::fromUtf8("abcdefghijklmnopqrstuvwxyzéabcdefghijklmnopqrstuvwxyz");
}

void TestDecoders::rtfVisibleText()
{
    QFETCH(QByteArray, rtf);
    QFETCH(QString, expected);
    // Word boundaries are what matters to harvesting, not how many blanks make them.
    QCOMPARE(q(people::rtfVisibleText(rtf.toStdString(), 1252)).simplified(), expected);
}

void TestDecoders::html_data()
{
    QTest::addColumn<QByteArray>("html");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("mailto");
    // The "?subject=Hi" part is not address and is cut off. The cid: reference looks like an
    // address but is no mailto target, so it is not listed.
    QTest::addRow("mailto and cid")
        << QByteArray("<html><body><p>Write to <a href=\"mailto:sales@example.com?subject=Hi\">us</a>"
                      "<img src=\"cid:image001.png@01D2.ABCD\"></p></body></html>")
        << "Write to us" << QStringList{"sales@example.com"};
    // The charset declared in the page wins over the 1252 passed in; as 1252 the three bytes would
    // be accented Latin letters.
    QTest::addRow("declared charset") << QByteArray("<meta http-equiv=\"Content-Type\" content=\"text/html; "
                                                    "charset=koi8-r\"><p>\xf0\xd2\xc9 x@example.com</p>")
                                      << QString::fromUtf8("При x@example.com") << QStringList{};
    // An inline tag adds no blank, or "j<b>oe</b>" would fall apart and the address with it. Style
    // content is not visible text.
    QTest::addRow("entities and inline tags")
        << QByteArray("<p>j<b>oe</b>&#64;example&period;com &amp; more</p><style>p{}</style>")
        << "joe@example.com & more" << QStringList{};
    // The scheme is matched in any case and single quotes are accepted. The comma separates two
    // addresses, and %40 is decoded to @.
    QTest::addRow("two mailto targets, encoded") << QByteArray("<a href='MAILTO:a%40example.com,b@example.com'>x</a>")
                                                 << "x" << QStringList{"a@example.com", "b@example.com"};
    // Old names such as &amp and &copy work without a semicolon, even with digits right behind
    // them. &NotNestedLessLess; stands for two code points. An unknown name stays as it was
    // written.
    QTest::addRow("html5 names, old ones without semicolon")
        << QByteArray("ann&commat;example&period;com &eacute;t&eacute; &amp &copy2024 &NotNestedLessLess; &unknown;")
        << QString::fromUtf8("ann@example.com été & ©2024 ⪡̸ &unknown;") << QStringList{};
    // A numeric reference may be hex or decimal and may lack its semicolon. Zero is no usable
    // character and becomes U+FFFD.
    QTest::addRow("numeric references") << QByteArray("bob&#x40;example.com &#64 &#0;")
                                        << QString::fromUtf8("bob@example.com @ \uFFFD") << QStringList{};
    QTest::addRow("entities in a mailto target")
        << QByteArray("<a href=\"mailto:ann&commat;example.com\">x</a>") << "x" << QStringList{"ann@example.com"};
    // A tag that is not closed is kept as text, and its half-written link gives no target.
    QTest::addRow("unterminated tag") << QByteArray("text <a href=\"mailto:")
                                      << "text <a href=\"mailto:" << QStringList{};
}

void TestDecoders::html()
{
    QFETCH(QByteArray, html);
    QFETCH(QString, text);
    QFETCH(QStringList, mailto);
    const auto parts = people::htmlVisibleText(html.toStdString(), 1252);
    QCOMPARE(q(parts.text).simplified(), text);
    QStringList got;
    for (const auto& m : parts.mailto)
        got << q(m);
    QCOMPARE(got, mailto);
}

void TestDecoders::encodedWords_data()
{
    QTest::addColumn<QByteArray>("field");
    QTest::addColumn<QString>("decoded");
    QTest::addRow("none") << QByteArray(" Ann <ann@example.com>") << " Ann <ann@example.com>";
    // The decoded word holds an address of its own, so decoding has to come before the search for
    // addresses or that one would be missed.
    QTest::addRow("base64 utf-8") << QByteArray("=?UTF-8?B?Sm9zw6kgPGpvc2VAZXhhbXBsZS5lcz4=?= <x@example.com>")
                                  << QString::fromUtf8("José <jose@example.es> <x@example.com>");
    QTest::addRow("q in latin-1, underscores are spaces")
        << QByteArray("=?iso-8859-1?q?Jos=E9_Garc=EDa?= <jg@example.es>")
        << QString::fromUtf8("José García <jg@example.es>");
    QTest::addRow("address inside a word") << QByteArray("=?utf-8?Q?bob=40example=2Ecom?=") << "bob@example.com";
    // White space between two encoded words is not part of the text. Keeping it would split this
    // address in two.
    QTest::addRow("space between two words goes")
        << QByteArray("=?utf-8?Q?ann?= \t =?utf-8?B?QGV4YW1wbGUuY29t?=") << "ann@example.com";
    // The same blank has to stay when plain text follows, so the decoder must look at what comes
    // after it before dropping it.
    QTest::addRow("space before plain text stays")
        << QByteArray("=?utf-8?Q?Ann?= <ann@example.com>") << "Ann <ann@example.com>";
    // The charset may carry a language after an asterisk, which has to be removed before the
    // charset is looked up.
    QTest::addRow("language tag") << QByteArray("=?utf-8*en?Q?Ann?=") << "Ann";
    // An unknown charset does not make the word undecodable: its bytes are read in the code page
    // given by the caller, where E9 is é.
    QTest::addRow("unknown charset reads in the code page")
        << QByteArray("=?x-unknown?Q?caf=E9?=") << QString::fromUtf8("café");
    // A word that cannot be decoded is kept exactly as written, and the text after it is still
    // handled.
    QTest::addRow("broken base64 stays") << QByteArray("=?utf-8?B?@@@?= x") << "=?utf-8?B?@@@?= x";
    QTest::addRow("broken q stays") << QByteArray("=?utf-8?Q?a=Z1?=") << "=?utf-8?Q?a=Z1?=";
    QTest::addRow("unknown encoding stays") << QByteArray("=?utf-8?X?abc?=") << "=?utf-8?X?abc?=";
    QTest::addRow("unterminated stays") << QByteArray("=?utf-8?Q?abc") << "=?utf-8?Q?abc";
}

void TestDecoders::encodedWords()
{
    QFETCH(QByteArray, field);
    QFETCH(QString, decoded);
    QCOMPARE(q(people::decodeEncodedWords(field.toStdString(), 1252)), decoded);
}

void TestDecoders::oneOffEntries_data()
{
    QTest::addColumn<QByteArray>("entry");
    QTest::addColumn<QStringList>("expected"); // name, type, address; empty when it is no one-off entry

    // Entries contain NUL bytes, so the array is made with its size. Without it each row would end
    // at the first zero.
    const auto row = [](const char* name, const std::string& entry, QStringList expected) {
        QTest::addRow("%s", name) << QByteArray(entry.data(), qsizetype(entry.size())) << expected;
    };
    row("unicode", testing::oneOffEntry("José Ruiz", "SMTP", "jose@example.es"),
        {QString::fromUtf8("José Ruiz"), "SMTP", "jose@example.es"});
    // The name is one byte per character here, so the parser has to notice the form of the strings
    // and use the code page for E9.
    row("8-bit in the code page", testing::oneOffEntry("Jos\xe9", "SMTP", "jose@example.es", false),
        {QString::fromUtf8("José"), "SMTP", "jose@example.es"});
    row("empty name", testing::oneOffEntry("", "SMTP", "a@example.com"), {"", "SMTP", "a@example.com"});
    const std::string whole = testing::oneOffEntry("Ann", "SMTP", "ann@example.com");
    // Six bytes are three UTF-16 units: the terminator and the last two letters. The address then
    // has no end, and the whole entry is refused rather than returned with a shortened address.
    row("cut inside the address", whole.substr(0, whole.size() - 6), {});
    row("cut inside the header", whole.substr(0, 20), {});
    std::string odd = testing::oneOffEntry("Ann", "SMTP", "ann@example.com");
    odd.pop_back(); // the final NUL of a Unicode string is two bytes
    row("half a terminator", odd, {});
    std::string wrongUid = whole;
    // Changes one byte of the identifier that marks one-off entries. Everything after it is still
    // well formed, so only that comparison can refuse it.
    wrongUid[4] = char(0x82);
    row("another provider", wrongUid, {});
    row("address-book entry", testing::addressBookEntry("/O=ORG/CN=ANN"), {});
}

void TestDecoders::oneOffEntries()
{
    QFETCH(QByteArray, entry);
    QFETCH(QStringList, expected);
    const auto parsed = people::parseOneOffEntryId(entry.toStdString(), 1252);
    // Stays empty when nothing was parsed, which is what the rows with {} expect.
    QStringList got;
    if (parsed)
        got = QStringList{q(parsed->name), q(parsed->addressType), q(parsed->address)};
    QCOMPARE(got, expected);
}

void TestDecoders::flatEntryLists_data()
{
    QTest::addColumn<QByteArray>("list");
    QTest::addColumn<QList<int>>("sizes");
    const std::string a = testing::oneOffEntry("A", "SMTP", "a@example.com");
    const std::string b = testing::addressBookEntry("/O=ORG/CN=B1");
    const std::string list = testing::flatEntryList({a, b});
    const auto bytes = [](const std::string& s) { return QByteArray(s.data(), qsizetype(s.size())); };
    // The expected sizes are those of the entries themselves, so the padding between them must be
    // skipped and not counted.
    QTest::addRow("two entries, padded") << bytes(list) << QList<int>{int(a.size()), int(b.size())};
    QTest::addRow("empty list") << bytes(testing::flatEntryList({})) << QList<int>{};
    // The cut reaches into the second entry. That one is dropped as a whole, while the complete
    // one before it is kept.
    QTest::addRow("second entry cut short") << bytes(list.substr(0, list.size() - 5)) << QList<int>{int(a.size())};
    std::string overCount = list;
    // Raises the low byte of the count to 9 with only two entries present. Reading has to stop
    // where the bytes end.
    overCount[0] = 9;
    QTest::addRow("count larger than the entries") << bytes(overCount) << QList<int>{int(a.size()), int(b.size())};
    QTest::addRow("no header") << QByteArray("\x01\x00") << QList<int>{};
}

void TestDecoders::flatEntryLists()
{
    QFETCH(QByteArray, list);
    QFETCH(QList<int>, sizes);
    QList<int> got;
    for (std::string_view entry : people::flatEntryList(std::string_view(list.constData(), size_t(list.size()))))
        got << int(entry.size());
    QCOMPARE(got, sizes);
}

void TestDecoders::namedProperties_data()
{
    QTest::addColumn<QByteArray>("guids");
    QTest::addColumn<QByteArray>("entries");
    QTest::addColumn<QByteArray>("strings");
    QTest::addColumn<QStringList>("expected"); // "8083", "name", "other-set", "public" ids, "-" when absent

    const auto bytes = [](const std::string& s) { return QByteArray(s.data(), qsizetype(s.size())); };
    const std::string otherSet(16, '\x11');
    testing::NameMap full;
    // GUID index 3 means the first GUID of the stream and 4 the second, as the lower indexes need
    // no entry there. The last argument becomes the property id by adding 0x8000, so 0x10 shows up
    // as "8010". Indexes 2 and 9 must not be taken for the address set.
    full.guid(otherSet)
        .guid(testing::addressSetGuid())
        .number(3, 0x8083, 0x10) // the same number in another set
        .number(4, 0x8083, 0x01)
        .name(4, "Keywords", 0x02)
        .number(2, 0x8083, 0x03)  // public strings set, by index
        .number(9, 0x8084, 0x04); // no such GUID
    QTest::addRow("number and string names")
        << bytes(full.guids) << bytes(full.entries) << bytes(full.strings) << QStringList{"8001", "8002", "8010", "-"};
    // An entry is eight bytes, so 8 * 2 + 5 keeps the first two and part of the third. The third
    // is the one for "Keywords", which is why only that name is lost.
    QTest::addRow("entry stream cut short") << bytes(full.guids) << bytes(full.entries.substr(0, 8 * 2 + 5))
                                            << bytes(full.strings) << QStringList{"8001", "-", "8010", "-"};
    // Of the 20 bytes the first 16 are the other set's GUID, and the address set's is cut. Names
    // in the address set are then not found, while the other set still answers.
    QTest::addRow("guid stream cut short") << bytes(full.guids.substr(0, 20)) << bytes(full.entries)
                                           << bytes(full.strings) << QStringList{"-", "-", "8010", "-"};
    // Six bytes do not hold the whole name, so "Keywords" is not found. Numbered names do not use
    // this stream and are unaffected.
    QTest::addRow("string stream cut short")
        << bytes(full.guids) << bytes(full.entries) << bytes(full.strings.substr(0, 6))
        << QStringList{"8001", "-", "8010", "-"};
    testing::NameMap outOfRange;
    // With one GUID in the stream, 0x7FFF points far beyond it, and 0 names no GUID of the stream
    // either. Subtracting 3 from 0 without a check would give a wild index.
    outOfRange.guid(testing::addressSetGuid()).number(0x7FFF, 0x8083, 0x01).number(0, 0x8083, 0x02);
    QTest::addRow("guid index out of range")
        << bytes(outOfRange.guids) << bytes(outOfRange.entries) << QByteArray() << QStringList{"-", "-", "-", "-"};
}

void TestDecoders::namedProperties()
{
    QFETCH(QByteArray, guids);
    QFETCH(QByteArray, entries);
    QFETCH(QByteArray, strings);
    QFETCH(QStringList, expected);
    const auto view = [](const QByteArray& b) { return std::string_view(b.constData(), size_t(b.size())); };
    const auto map = people::NamedProperties::parse(view(guids), view(entries), view(strings));
    // Shows an id in hex, as the expected lists write it, and "-" for none, so all four lookups
    // fit in one comparison.
    const auto shown = [](std::optional<std::uint16_t> id) { return id ? QString::number(*id, 16) : QString("-"); };
    people::Guid other;
    // Builds the same sixteen bytes of 0x11 as otherSet in the table; the two have to be changed
    // together.
    other.fill(0x11);
    // The extra parentheses keep the commas inside the braces from being taken as separators
    // between the macro's arguments.
    QCOMPARE((QStringList{shown(map.id(people::AddressPropertySet, 0x8083)),
                          shown(map.id(people::AddressPropertySet, std::u16string_view(u"Keywords"))),
                          shown(map.id(other, 0x8083)), shown(map.id(people::AddressPropertySet, 0x8084))}),
             expected);
}

QTEST_APPLESS_MAIN(TestDecoders)
#include "TestDecoders.moc"
