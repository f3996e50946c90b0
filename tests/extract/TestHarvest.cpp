/*
 * Checks how e-mail addresses are picked out of plain text. Punctuation is blanked, the text is
 * split into candidate words, each word is validated, and addresses already met are dropped. The
 * steps are tested one by one and then together through HarvestAddresses(), whose result must
 * agree with validAddresses() followed by takeUnseen(). SeenAddresses carries the memory from one
 * text to the next, so a test that needs a clean start makes its own.
 */
#include "extract/Harvest.h"
#include "extract/SeenAddresses.h"
#include "extract/ThrottledYield.h"

#include <QTest>
#include <regex>
#include <string>

using extract::SeenAddresses;

// Qt Test pairs slots by name: a slot ending in _data fills a table, and the slot without that
// ending runs once for each row.
class TestHarvest : public QObject
{
    Q_OBJECT
private slots:
    void workedExample();
    void patternGivesEcmaScriptResults_data();
    void patternGivesEcmaScriptResults();
    void blankPunctuation_data();
    void blankPunctuation();
    void splitCandidates_data();
    void splitCandidates();
    void harvest_data();
    void harvest();
    void oneScanAsBlankingThenSplitting_data();
    void oneScanAsBlankingThenSplitting();
    void yieldsOncePerCandidate();
    void seenAcrossTexts();
    void throttledYield();
};

void TestHarvest::workedExample()
{
    SeenAddresses seen;
    const QString first = QStringLiteral("From: Alice Example (alice.example@example.com)\r\n"
                                         "To: bob@example.org; Carol (carol_c@mail.example.org)\r\n"
                                         "Subject: Meeting\r\n"
                                         "\r\n"
                                         "Please write to Bob@Example.org or to sales@example.com. Old address: "
                                         "info@example (no domain).");
    QCOMPARE(extract::SplitCandidates(extract::BlankPunctuation(first)),
             (QStringList{"alice.example@example.com", "bob@example.org", "carol_c@mail.example.org", "Bob@Example.org",
                          "sales@example.com."}));
    QCOMPARE(extract::HarvestAddresses(first, seen), (QStringList{"alice.example@example.com", "bob@example.org",
                                                                  "carol_c@mail.example.org", "sales@example.com"}));

    const QString second = QStringLiteral("Contact mailto:dave@example.com, first+tag@example.com, erin@example.com... "
                                          "frank@example.c grace@[192.0.2.1] judy@example.com/path sales@example.com");
    QCOMPARE(extract::SplitCandidates(extract::BlankPunctuation(second)),
             (QStringList{"dave@example.com", "first+tag@example.com", "erin@example.com...", "frank@example.c",
                          "judy@example.com", "sales@example.com"}));
    QCOMPARE(extract::HarvestAddresses(second, seen), (QStringList{"dave@example.com", "judy@example.com"}));
}

void TestHarvest::patternGivesEcmaScriptResults_data()
{
    QTest::addColumn<QString>("word");
    QTest::addColumn<bool>("valid");
    // clang-format off
    QTest::addRow("leading hyphen")        << "-user@example.com"       << true;
    // Consecutive dots in the local part are accepted, while a dot at its start is not. These rows
    // record what the pattern does, not what a mail standard asks for.
    QTest::addRow("double dot local")      << "user..name@example.com"  << true;
    QTest::addRow("plain")                 << "user@example.com"        << true;
    QTest::addRow("upper case")            << "USER_1@EXAMPLE.ORG"      << true;
    QTest::addRow("leading dot")           << ".user@example.com"       << false;
    QTest::addRow("two at signs")          << "a@b@example.com"         << false;
    QTest::addRow("digit in last label")   << "x@y.example2"            << false;
    // Valid for the pattern alone. Harvested text cannot deliver such a word, because
    // BlankPunctuation() replaces the brackets first.
    QTest::addRow("bracketed address")     << "u@[192.0.2.1]"           << true;
    // The numbers in brackets are range checked: 256 is one above the largest value a byte can
    // hold.
    QTest::addRow("bracket number 256")    << "u@[192.0.2.256]"         << false;
    QTest::addRow("one-letter last label") << "frank@example.c"         << false;
    // In Perl-style expressions a plain $ also matches before a final line feed. ECMAScript does
    // not allow that, and this row catches the difference.
    QTest::addRow("trailing line feed")    << "user@example.com\n"      << false;
    QTest::addRow("non-ASCII letter")      << QString::fromUtf8("j\xC3\xB6rg@example.com") << false;
    QTest::addRow("empty")                 << ""                        << false;
    // clang-format on
}

void TestHarvest::patternGivesEcmaScriptResults()
{
    QFETCH(QString, word);
    QFETCH(bool, valid);
    QCOMPARE(extract::IsValidEmail(word), valid);
    // The reference flavour: the standard library's ECMAScript grammar with the same pattern.
    if (word.size() == word.toLatin1().size()) {
        const std::regex ecmaScript(extract::AddressPattern.toStdString(), std::regex::ECMAScript);
        QCOMPARE(std::regex_search(word.toStdString(), ecmaScript), valid);
    }
    // Pins the length of the pattern, so an accidental edit that adds or loses a character fails
    // even if no row above notices it.
    QCOMPARE(extract::AddressPattern.size(), 190);
}

void TestHarvest::blankPunctuation_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    // clang-format off
    QTest::addRow("all blanked") << ",!\"#$%&'()*/:;<=>?[\\]^`{|}~\n\r" << QString(29, QLatin1Char(' '));
    // The tab, the control character 0x7F and the marks that can belong to an address or a number
    // stay as they are.
    QTest::addRow("kept")        << "a.Z-_@+0\t9\x7f" << "a.Z-_@+0\t9\x7f";
    QTest::addRow("non-ASCII")   << QString::fromUtf8("\xC3\xA9\xE2\x80\x9C") << QString::fromUtf8("\xC3\xA9\xE2\x80\x9C");
    // Each mark becomes one space and nothing is merged: the four characters between "cd" and "x"
    // give four spaces, so the length of the text never changes.
    QTest::addRow("mixed")       << "<a@b.cd>, (x)" << " a@b.cd    x ";
    QTest::addRow("empty")       << "" << "";
    // clang-format on
}

void TestHarvest::blankPunctuation()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(extract::BlankPunctuation(text), expected);
}

void TestHarvest::splitCandidates_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("expected");
    // clang-format off
    QTest::addRow("space and tab")  << "a@b.c  d@e.f\tg@h.i" << QStringList{"a@b.c", "d@e.f", "g@h.i"};
    // CR LF counts as one break and CR alone as another; neither leaves an empty word behind.
    QTest::addRow("CR LF and CR")   << "a@b.c\r\nd@e.f\rg@h.i" << QStringList{"a@b.c", "d@e.f", "g@h.i"};
    // A line feed without a CR does not separate words here. In a harvest this does no harm, since
    // BlankPunctuation() has already turned it into a space.
    QTest::addRow("LF alone joins") << "a@b.c\nd@e.f" << QStringList{"a@b.c\nd@e.f"};
    // A word needs an at sign and a dot: "a@b" lacks the dot, "c.d" the at sign, and the two lone
    // marks each lack the other.
    QTest::addRow("needs both")     << "a@b c.d @ ." << QStringList{};
    // Where the dot stands does not matter at this step; rejecting a domain without a dot is left
    // to the validation.
    QTest::addRow("dot before at")  << "x.y@z" << QStringList{"x.y@z"};
    QTest::addRow("empty")          << "" << QStringList{};
    // clang-format on
}

void TestHarvest::splitCandidates()
{
    QFETCH(QString, text);
    QFETCH(QStringList, expected);
    QCOMPARE(extract::SplitCandidates(text), expected);
}

void TestHarvest::oneScanAsBlankingThenSplitting_data()
{
    // validAddresses scans once; it must find what blanking, splitting and checking each word find.
    QTest::addColumn<QString>("text");
    // clang-format off
    QTest::addRow("separators")    << "a@b.cd\r\ne@f.gh\rx@y.zz\ti@j.kl m@n.op";
    QTest::addRow("LF alone")      << "a@b.cd\ne@f.gh";
    QTest::addRow("punctuation")   << "<a@b.cd>,(e@f.gh);\"x@y.zz\"[i@j.kl]{m@n.op}|q@r.st~";
    // Covers one trailing dot, two, and one right before a line end, the places where a scan that
    // looks ahead could part from the step by step result.
    QTest::addRow("trailing dots") << "a@b.cd. e@f.gh.. x@y.zz.\r\n";
    // The literals are broken after the escapes because a hex escape takes in every hex digit that
    // follows: the "a" of the address would become part of \xA9.
    QTest::addRow("non-ASCII")     << QString::fromUtf8("\xC3\xA9" "a@b.cd \xE2\x80\x9C" "e@f.gh\xE2\x80\x9D x@y.zz\xC2\xA0" "i@j.kl");
    // "@." has both required characters and is a candidate, yet it holds no address.
    QTest::addRow("edges")         << "@. a@b.cd";
    QTest::addRow("nothing")       << "no addresses here";
    // clang-format on
}

void TestHarvest::oneScanAsBlankingThenSplitting()
{
    QFETCH(QString, text);
    QStringList expected;
    // Builds the expected list the long way, from the separately tested steps.
    // addressFromCandidate() gives nothing for a word that is no address.
    for (const QString& word : extract::SplitCandidates(extract::BlankPunctuation(text))) {
        if (const std::optional<QString> address = extract::addressFromCandidate(word))
            expected.append(*address);
    }
    QCOMPARE(extract::validAddresses(text), expected);
    extract::SeenAddresses seen;
    // Equal to the list with repeats only because no text in the table names an address twice; a
    // new row has to keep to that.
    QCOMPARE(extract::HarvestAddresses(text, seen, {}), expected);
}

void TestHarvest::harvest_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("expected");
    // clang-format off
    QTest::addRow("angle brackets")     << "Ann <ann@example.com>"          << QStringList{"ann@example.com"};
    QTest::addRow("parentheses")        << "(ann@example.com)"              << QStringList{"ann@example.com"};
    QTest::addRow("quotes")             << "\"ann@example.com\" 'b@example.org'" << QStringList{"ann@example.com", "b@example.org"};
    QTest::addRow("mailto")             << "mailto:ann@example.com"         << QStringList{"ann@example.com"};
    QTest::addRow("trailing marks")     << "a@example.com, b@example.com; c@example.com? d@example.com!"
                                        << QStringList{"a@example.com", "b@example.com", "c@example.com", "d@example.com"};
    QTest::addRow("sentence end")       << "Write to ann@example.com."      << QStringList{"ann@example.com"};
    // One trailing dot is taken off as the end of a sentence. With two, a dot remains and the word
    // is rejected.
    QTest::addRow("two dots at end")    << "ann@example.com.."              << QStringList{};
    QTest::addRow("plus sign")          << "ann+tag@example.com"            << QStringList{};
    QTest::addRow("non-ASCII")          << QString::fromUtf8("j\xC3\xB6rg@example.com") << QStringList{};
    QTest::addRow("one-letter label")   << "ann@example.c"                  << QStringList{};
    QTest::addRow("digit in label")     << "ann@example.c0m"                << QStringList{};
    QTest::addRow("leading dot")        << ".ann@example.com"               << QStringList{};
    QTest::addRow("double dot local")   << "ann..lee@example.com"           << QStringList{"ann..lee@example.com"};
    // Letter case is ignored when looking for repeats, and the spelling met first is the one
    // reported.
    QTest::addRow("case spellings")     << "Ann@Example.com ann@example.COM ANN@EXAMPLE.COM" << QStringList{"Ann@Example.com"};
    QTest::addRow("tab separated")      << "a@example.com\tb@example.com"   << QStringList{"a@example.com", "b@example.com"};
    QTest::addRow("line feed only")     << "a@example.com\nb@example.com"   << QStringList{"a@example.com", "b@example.com"};
    QTest::addRow("empty")              << ""                               << QStringList{};
    QTest::addRow("blank")              << " \t\r\n "                       << QStringList{};
    QTest::addRow("converter's empty")  << "empty file"                     << QStringList{};
    // clang-format on
}

void TestHarvest::harvest()
{
    QFETCH(QString, text);
    QFETCH(QStringList, expected);
    SeenAddresses seen;
    QCOMPARE(extract::HarvestAddresses(text, seen), expected);
    // Only reported addresses are remembered, one entry for each, so rejected words do not fill
    // the set.
    QCOMPARE(seen.size(), expected.size());
    // The thread-safe split gives the same addresses before de-duplication.
    SeenAddresses again;
    // Needs its own empty set: the first one already holds these addresses and would leave nothing
    // to return.
    QCOMPARE(extract::takeUnseen(extract::validAddresses(text), again), expected);
}

void TestHarvest::yieldsOncePerCandidate()
{
    SeenAddresses seen;
    int yields = 0;
    extract::HarvestAddresses(QStringLiteral("a@b.cd x@y a@b.cd bad@x.y no.at"), seen, [&] { ++yields; });
    QCOMPARE(yields, 3);
}

void TestHarvest::seenAcrossTexts()
{
    SeenAddresses seen;
    QCOMPARE(extract::HarvestAddresses(QStringLiteral("Ann@Example.com"), seen), QStringList{"Ann@Example.com"});
    QCOMPARE(extract::HarvestAddresses(QStringLiteral("ann@example.com bo@example.com"), seen),
             QStringList{"bo@example.com"});
    // The set keeps the lower-case form and contains() compares exactly, so a caller has to pass a
    // lower-case address. The spelling that was reported is not found.
    QVERIFY(seen.contains(QStringLiteral("ann@example.com")));
    QVERIFY(!seen.contains(QStringLiteral("Ann@Example.com")));
}

void TestHarvest::throttledYield()
{
    int yields = 0;
    // With interval 0 every call gets through; with an hour only the first does, which shows that
    // the waiting time starts after a first yield and not at construction.
    extract::ThrottledYield everyTime([&] { ++yields; }, 0);
    everyTime();
    everyTime();
    QCOMPARE(yields, 2);
    extract::ThrottledYield hourly([&] { ++yields; }, 3600 * 1000);
    hourly();
    hourly();
    hourly();
    QCOMPARE(yields, 3); // only the first call
}

// These tests need no event loop, so no application object is created.
QTEST_APPLESS_MAIN(TestHarvest)
#include "TestHarvest.moc"
