/*
 * Calls the address functions directly on tables of strings, with no files and no state carried
 * between rows. Each _data() slot fills a table, and the slot of the same name runs once per row.
 * Whole values go through both the strict check and the extraction, and also through the default
 * mode's pattern to pin down where the two modes differ. Running text goes through the extraction
 * alone, and the key test compares two spellings at a time.
 */
#include "extract/Harvest.h"
#include "extract/ThoroughHarvest.h"

#include <QTest>

// The thorough reading's address rule, in whole values and in running text, and its de-duplication key.
class TestThoroughHarvest : public QObject
{
    Q_OBJECT
private slots:
    void wholeValues_data();
    void wholeValues();
    void freeText_data();
    void freeText();
    void key_data();
    void key();
};

void TestThoroughHarvest::wholeValues_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<bool>("oldPattern"); // what the default mode's pattern says, where the two differ on purpose

    // Both strings sit exactly at an accepted limit, so the rows below cross it by adding a single
    // character.
    const QString local64(64, QLatin1Char('a'));
    const QString label63(63, QLatin1Char('b'));
    QTest::addRow("plain") << "ann@example.com" << true << true;
    QTest::addRow("plus address") << "first.last+cc@example.com" << true << false;
    QTest::addRow("apostrophe") << "o'brien@example.ie" << true << false;
    QTest::addRow("every atext symbol") << "!#$%&'*+/=?^_`{|}~-@example.com" << true << false;
    QTest::addRow("non-ascii local part") << QString::fromUtf8("josé@example.es") << true << false;
    QTest::addRow("non-ascii domain") << QString::fromUtf8("user@bücher.example") << true << false;
    QTest::addRow("non-ascii top-level label") << QString::fromUtf8("ivan@пример.рф") << true << false;
    QTest::addRow("64 before the at") << local64 + "@example.com" << true << true;
    QTest::addRow("65 before the at") << local64 + "a@example.com" << false << true;
    QTest::addRow("label of 63") << "a@" + label63 + ".com" << true << true;
    QTest::addRow("label of 64") << "a@" + label63 + "b.com" << false << true;
    // Pads the third label to reach the wanted total. The other parts take 64+1+63+1+63+1+4 = 197
    // characters, so 254 leaves 57 for it and 255 leaves 58. Both are under the label limit of 63,
    // so only the overall length can decide between the two rows.
    const auto ofLength = [&](int total) {
        return local64 + "@" + label63 + "." + label63 + "." + QString(total - 64 - 1 - 63 - 1 - 63 - 1 - 4, 'c') +
               ".com";
    };
    QTest::addRow("254 in all") << ofLength(254) << true << true;
    QTest::addRow("255 in all") << ofLength(255) << false << true;
    // The default pattern accepts this and several later forms that the thorough rule refuses, so
    // the two expected columns must be set separately.
    QTest::addRow("double dot in local part") << "a..b@example.com" << false << true;
    QTest::addRow("leading dot") << ".ann@example.com" << false << false;
    QTest::addRow("dot before the at") << "ann.@example.com" << false << true;
    QTest::addRow("one label") << "ann@localhost" << false << false;
    QTest::addRow("numeric top-level label") << "ann@example.123" << false << false;
    QTest::addRow("one-letter top-level label") << "ann@example.c" << false << false;
    QTest::addRow("hyphen starts a label") << "ann@-example.com" << false << true;
    QTest::addRow("hyphen ends a label") << "ann@example-.com" << false << true;
    QTest::addRow("empty label") << "ann@example..com" << false << false;
    QTest::addRow("bracketed literal") << "ann@[192.168.0.1]" << false << true;
    QTest::addRow("two at signs") << "a@b@example.com" << false << false;
    QTest::addRow("space inside") << "ann smith@example.com" << false << false;
    QTest::addRow("exchange address") << "/O=ORG/OU=SITE/CN=RECIPIENTS/CN=ANN" << false << false;
}

void TestThoroughHarvest::wholeValues()
{
    QFETCH(QString, value);
    QFETCH(bool, valid);
    QFETCH(bool, oldPattern);
    QCOMPARE(extract::isThoroughAddress(value), valid);
    QCOMPARE(extract::addressesInPiece(value, true), valid ? QStringList{value} : QStringList{});
    // The default mode keeps its own pattern.
    QCOMPARE(extract::IsValidEmail(value), oldPattern);
}

void TestThoroughHarvest::freeText_data()
{
    QTest::addColumn<QString>("text");
    // True treats the text as one field value that must be an address as a whole; false searches
    // it for addresses.
    QTest::addColumn<bool>("structured");
    QTest::addColumn<QStringList>("expected");

    const QStringList bob{"bob@example.com"};
    QTest::addRow("quoted") << "'bob@example.com'" << false << bob;
    QTest::addRow("angle brackets") << "Bob <bob@example.com>" << false << bob;
    QTest::addRow("parentheses") << "(bob@example.com)" << false << bob;
    QTest::addRow("mailto") << "mailto:bob@example.com" << false << bob;
    QTest::addRow("sentence end") << "Write to bob@example.com." << false << bob;
    // The text after the semicolon has no at sign and must add nothing.
    QTest::addRow("comma list") << "bob@example.com,ann@example.org;x" << false
                                << QStringList{"bob@example.com", "ann@example.org"};
    QTest::addRow("apostrophe kept") << "ask o'brien@example.ie now" << false << QStringList{"o'brien@example.ie"};
    QTest::addRow("plus address") << "cc: first.last+cc@example.com" << false
                                  << QStringList{"first.last+cc@example.com"};
    QTest::addRow("internationalised") << QString::fromUtf8("An josé@example.es und user@bücher.example!") << false
                                       << QStringList{QString::fromUtf8("josé@example.es"),
                                                      QString::fromUtf8("user@bücher.example")};
    // The symbols =, ? and & are valid in a local part, as the whole-value table shows, so the
    // validity rule alone would not stop at "kim". In running text the address has to begin after
    // the last equals sign.
    QTest::addRow("link query") << "https://shop.example/unsubscribe?type=news&email=kim@example.at" << false
                                << QStringList{"kim@example.at"};
    QTest::addRow("ellipsis before") << "see...bob@example.com" << false << bob;
    QTest::addRow("dash after") << "bob@example.com--" << false << bob;
    // A single leading hyphen counts as part of the address, while the run of five in the next row
    // is dropped as decoration.
    QTest::addRow("one hyphen opens the address")
        << "Bcc: ann@example.org, -bob@example.com" << false << QStringList{"ann@example.org", "-bob@example.com"};
    QTest::addRow("a rule of hyphens before") << "-----bob@example.com" << false << bob;
    QTest::addRow("no-break spaces") << QString::fromUtf8("x\u00a0bob@example.com\u00a0y") << false << bob;
    QTest::addRow("content id") << "cid:image001.png@01D9C1.5E6F0A10" << false << QStringList{};
    QTest::addRow("one label") << "root@localhost" << false << QStringList{};
    // The first identifier after "References:" starts its line without an indent and the second
    // has one. Both must be skipped, yet the From and To fields around them must still be read.
    QTest::addRow("quoted message id")
        << "Message-ID: <abc.123@mail.example.com>\r\nFrom: Ann <ann@example.com>\r\n"
           "References:\r\n<x1@mail.example.com>\r\n <x2@mail.example.com>\r\nTo: bob@example.com"
        << false << QStringList{"ann@example.com", "bob@example.com"};
    QTest::addRow("a field that only looks like one") << "Note: write to bob@example.com" << false << bob;
    // Surrounding spaces and one enclosing pair of angle brackets or quotes are removed from a
    // structured value. Any other text beside the address, as in the last two rows, makes the
    // result empty.
    QTest::addRow("structured: display form") << "  <bob@example.com> " << true << bob;
    QTest::addRow("structured: quoted") << "'bob@example.com'" << true << bob;
    QTest::addRow("structured: two addresses are no value")
        << "bob@example.com, ann@example.com" << true << QStringList{};
    QTest::addRow("structured: name and address") << "Bob <bob@example.com>" << true << QStringList{};
}

void TestThoroughHarvest::freeText()
{
    QFETCH(QString, text);
    QFETCH(bool, structured);
    QFETCH(QStringList, expected);
    QCOMPARE(extract::addressesInPiece(text, structured), expected);
}

// The rows state only whether two keys must be equal, so the key's own form can change without
// touching this table.
void TestThoroughHarvest::key_data()
{
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<bool>("same");
    QTest::addRow("ascii case") << "Ann@Example.COM"
                                << "ann@example.com" << true;
    QTest::addRow("non-ascii case") << QString::fromUtf8("JOSÉ@EXAMPLE.ES") << QString::fromUtf8("josé@example.es")
                                    << true;
    // Plain lower-casing would give "strasse" and "straße", which still differ; equal keys need
    // full Unicode case folding.
    QTest::addRow("sharp s folds to ss") << QString::fromUtf8("STRASSE@example.de")
                                         << QString::fromUtf8("straße@example.de") << true;
    QTest::addRow("local part counts") << "ann@example.com"
                                       << "anne@example.com" << false;
    // A subdomain is not merged with its parent domain, so both addresses would be reported.
    QTest::addRow("whole domain counts") << "ann@example.com"
                                         << "ann@mail.example.com" << false;
}

void TestThoroughHarvest::key()
{
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(bool, same);
    QCOMPARE(extract::thoroughAddressKey(a) == extract::thoroughAddressKey(b), same);
}

// These are plain function calls on strings, so no application object is needed.
QTEST_APPLESS_MAIN(TestThoroughHarvest)
#include "TestThoroughHarvest.moc"
