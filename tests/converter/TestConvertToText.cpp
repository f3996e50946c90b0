/*
 * Converts whole messages built in memory and compares the bytes that would be written with the
 * bytes expected. Each data row pairs a message file with one of three results: text, an empty
 * output file, or no output file. The two failure results differ by stage: a message that can't be
 * loaded gives no file, while one that loads but lacks a usable header or body gives an empty
 * file. After each conversion that matches its row, the storage registry must be back at zero.
 */
#include "CfbBuilder.h"
#include "converter/ConvertToText.h"
#include "converter/ReferenceManager.h"

#include <QTest>

using namespace cfbtest;

namespace {

// Kept apart from kHeaders so that rows can move the Date line or leave it out.
const std::string kDate = "Date: Tue, 4 Mar 2014 14:05:09 +0000\r\n";
const std::string kHeaders = "From: Ann\r\nTo: Bob\r\nSubject: Hi\r\n" + kDate;
// What kHeaders turns into: 14:05:09 becomes 2:05:09 PM, the zone is dropped and a blank line
// follows. Rows append the body and a closing CR LF.
const QByteArray kLines = "From: Ann\r\nTo: Bob\r\nSubject: Hi\r\nDate: Tue, 4 Mar 2014 2:05:09 PM\r\n\r\n";

// The three outcomes as one comparable value: a null QByteArray for "no output file", an empty
// one for "empty output file", else the bytes written.
QByteArray outcome(const std::optional<std::string>& text)
{
    if (!text) {
        return QByteArray();
    }
    // QByteArray("") is empty but not null, and that difference alone separates an empty output
    // file from none.
    return text->empty() ? QByteArray("") : QByteArray::fromStdString(*text);
}

QByteArray fromBytes(const std::vector<std::uint8_t>& v)
{
    return QByteArray(reinterpret_cast<const char*>(v.data()), static_cast<qsizetype>(v.size()));
}

} // namespace

// Qt Test pairs the two slots by name: outcomes_data fills the table, then outcomes runs once for
// each row.
class TestConvertToText : public QObject
{
    Q_OBJECT

private slots:
    void outcomes_data();
    void outcomes();
};

void TestConvertToText::outcomes_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QByteArray>("expected");
    const QByteArray noFile;
    const QByteArray emptyFile("");
    // The name goes through "%s" because addRow takes a printf-style format.
    auto row = [](const char* name, const std::vector<std::uint8_t>& file, const QByteArray& expected) {
        QTest::addRow("%s", name) << fromBytes(file) << expected;
    };
    // Built by count, since a std::string made from the literal "\0" would stop at the NUL and be
    // empty.
    const std::string nul(1, '\0');

    // clang-format off
    row("full text", MsgBuilder().headers(kHeaders).body("Hello").build(), kLines + "Hello\r\n");
    row("no body: three CR LF after the Date line", MsgBuilder().headers(kHeaders).build(), kLines + "\r\n");
    row("empty body", MsgBuilder().headers(kHeaders).body("").build(), kLines + "\r\n");
    // The expected tail holds a NUL, so its length of 13 is given; without it the array would end
    // after "c".
    row("body kept unchanged", MsgBuilder().headers(kHeaders).body("a\rb\r\n\r\n c" + nul + "d").build(),
        kLines + QByteArray("a\rb\r\n\r\n c\0d\r\n", 13));
    // The literal is split before "e" because "e" is a hex digit and would otherwise be read as
    // part of the \x9F escape.
    row("body with non-ASCII letters, no byte-order mark",
        MsgBuilder().headers(kHeaders).body("Grüße 😀 €").build(), kLines + "Gr\xC3\xBC\xC3\x9F" "e \xF0\x9F\x98\x80 \xE2\x82\xAC\r\n");
    // A lone E9 byte is not valid UTF-8, so it comes out as U+FFFD, the bytes EF BF BD.
    row("8-bit body with a Windows-1252 letter",
        MsgBuilder().headers(kHeaders).property(0x1000, kTypeString8, utf8Bytes("caf\xE9")).build(), kLines + "caf\xEF\xBF\xBD\r\n");
    row("8-bit headers", MsgBuilder().property(0x007D, kTypeString8, utf8Bytes(kHeaders)).build(), kLines + "\r\n");
    // The output order is fixed whatever the input order, and the two To values are joined by CR
    // and a space, without LF.
    row("header lines in another order, values joined",
        MsgBuilder().headers("To: alpha\r\n" + kDate + "Subject: Hi\r\nFrom: Ann\r\nTo: beta\r\n").build(),
        "From: Ann\r\nTo: alpha\r beta\r\nSubject: Hi\r\nDate: Tue, 4 Mar 2014 2:05:09 PM\r\n\r\n\r\n");
    // "hello" plus NUL is six characters; dropping two removes the NUL and the "o", leaving
    // "hell".
    row("subject ending in NUL loses two characters",
        MsgBuilder().headers("From: Ann\r\nTo: Bob\r\n" + kDate + "Subject: hello" + nul).build(),
        "From: Ann\r\nTo: Bob\r\nSubject: hell\r\nDate: Tue, 4 Mar 2014 2:05:09 PM\r\n\r\n\r\n");
    row("two-character value ending in NUL is written empty",
        MsgBuilder().headers("From: Ann\r\nTo: Bob\r\n" + kDate + "Subject: a" + nul).build(),
        "From: Ann\r\nTo: Bob\r\nSubject: \r\nDate: Tue, 4 Mar 2014 2:05:09 PM\r\n\r\n\r\n");
    // In UTF-16 the value is four units: "a", two surrogates and the NUL. Dropping two leaves "a"
    // and a high surrogate with no partner.
    row("cut surrogate pair written as U+FFFD",
        MsgBuilder().headers("From: Ann\r\nTo: Bob\r\n" + kDate + "Subject: a😀" + nul).build(),
        "From: Ann\r\nTo: Bob\r\nSubject: a\xEF\xBF\xBD\r\nDate: Tue, 4 Mar 2014 2:05:09 PM\r\n\r\n\r\n");
    // One character is too short for the two-character cut, and the result is an empty file, not
    // an empty Subject line.
    row("value that is a lone NUL", MsgBuilder().headers("From: Ann\r\nTo: Bob\r\n" + kDate + "Subject: " + nul + "\r\n").build(), emptyFile);
    row("no Subject line", MsgBuilder().headers("From: Ann\r\nTo: Bob\r\n" + kDate).body("b").build(), emptyFile);
    row("blank subject", MsgBuilder().headers("From: Ann\r\nTo: Bob\r\nSubject:  \r\n" + kDate).build(), emptyFile);
    row("no From line", MsgBuilder().headers("To: Bob\r\nSubject: Hi\r\n" + kDate).build(), emptyFile);
    row("no Date line", MsgBuilder().headers("From: Ann\r\nTo: Bob\r\nSubject: Hi\r\n").build(), emptyFile);
    row("Date without weekday", MsgBuilder().headers("From: Ann\r\nTo: Bob\r\nSubject: Hi\r\nDate: 4 Mar 2014 10:22:33 +0000\r\n").build(), emptyFile);
    row("no transport headers", MsgBuilder().body("Hello").build(), emptyFile);
    row("transport headers as an object storage", MsgBuilder().element(Element::storage("__substg1.0_007D000D")).build(), emptyFile);
    row("body of an unsupported type", MsgBuilder().headers(kHeaders).property(0x1000, 0x0048, bytes(16)).build(), emptyFile);
    row("attachment without a method", MsgBuilder().headers(kHeaders).body("b").attachment(MsgBuilder()).build(), noFile);
    row("attachment without a method two levels down",
        MsgBuilder().headers(kHeaders).body("b").embedded(MsgBuilder().embedded(MsgBuilder().attachment(MsgBuilder()))).build(),
        noFile);
    // Offset 68 of a directory entry holds its left sibling, so writing the entry's own id there
    // makes the tree loop back on itself.
    row("damaged directory", [] {
            Written w = MsgBuilder().headers(kHeaders).body("b").write();
            putU32(w.bytes, w.layout.entryOffset("__properties_version1.0") + 68, w.layout.entryIds.at("__properties_version1.0"));
            return w.bytes;
        }(), noFile);
    row("Date hour not a number",
        MsgBuilder().headers("From: Ann\r\nTo: Bob\r\nSubject: Hi\r\nDate: Tue, 4 Mar 2014 ab:22:33 +0000\r\n").build(), emptyFile);
    row("not a compound file", utf8Bytes(kHeaders), noFile);
    row("empty file", {}, noFile);
    row("recipients and attachments are not written",
        MsgBuilder().headers(kHeaders).body("b").recipient(MsgBuilder().property(0x3003, kTypeUnicode, utf16Bytes("r@x.org")))
            .attachment(1).embedded(MsgBuilder().headers("From: Inner\r\n").body("inner")).build(),
        kLines + "b\r\n");
    row("version 4 file", MsgBuilder().headers(kHeaders).body("Hello").build({.version = 4}), kLines + "Hello\r\n");
    // clang-format on
}

void TestConvertToText::outcomes()
{
    QFETCH(QByteArray, file);
    QFETCH(QByteArray, expected);
    const QByteArray actual = outcome(converter::ConvertToText(std::vector<std::uint8_t>(file.begin(), file.end())));
    // QByteArray compares null and empty as equal, so the null state is compared first; otherwise
    // "no file" would pass for "empty file".
    QCOMPARE(actual.isNull(), expected.isNull());
    QCOMPARE(actual, expected);
    // Holds for failed conversions too: they must release each storage they registered.
    QCOMPARE(converter::ReferenceManager::instance().count(), 0u);
}

// Needs no application object. The .moc include after it is required because the Q_OBJECT class is
// defined in a .cpp file.
QTEST_APPLESS_MAIN(TestConvertToText)
#include "TestConvertToText.moc"
