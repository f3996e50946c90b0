/*
 * Checks the four routines that remove rows by text, on lists held in memory and without a window.
 * Each data row names a routine, the rows to start with, the text and the rows that must be left;
 * makeList builds the list, run picks the routine and rowsOf reads the result back. Two routines
 * test the first cell and the two sub-item ones test the second. A separate test checks that
 * titles and widths outlast a removal.
 */
#include "platform/MemoryRowList.h"
#include "results/ListFilters.h"
#include "tests/results/ResultRows.h"

#include <QTest>

using testing::Rows;
using testing::rowsOf;

class TestListFilters : public QObject
{
    Q_OBJECT
private slots:
    void removesRows_data();
    void removesRows();
    void leavesColumnsAlone();
};

namespace {

// The list has two columns even when the rows have one cell. Whether a row has a sub-item
// therefore depends on its cells, not on the columns.
platform::MemoryRowList makeList(const Rows& rows)
{
    platform::MemoryRowList list;
    list.addColumn(QStringLiteral("Source Filename"), 3000);
    list.addColumn(QStringLiteral("Extraction Results"), 4000);
    for (const QStringList& cells : rows)
        list.appendRow(cells);
    return list;
}

// Maps the name in the data table to a routine. QFAIL leaves only this function, so after a
// misspelt name the caller still compares the untouched list.
void run(const QString& routine, platform::RowList& list, const QString& text)
{
    if (routine == QLatin1String("containing"))
        results::RemoveItemsContaining(list, text);
    else if (routine == QLatin1String("not containing"))
        results::RemoveItemsNotContaining(list, text);
    else if (routine == QLatin1String("sub-item containing"))
        results::RemoveItemsWithSubItemContaining(list, text);
    else if (routine == QLatin1String("sub-item not containing"))
        results::RemoveItemsWithSubItemNotContaining(list, text);
    else
        QFAIL("unknown routine");
}

} // namespace

void TestListFilters::removesRows_data()
{
    QTest::addColumn<QString>("routine");
    QTest::addColumn<Rows>("rows");
    QTest::addColumn<QString>("text");
    QTest::addColumn<Rows>("kept");

    const Rows addresses{{"ann@abc.com"}, {"bob@example.org"}, {"cy@ABCD.net"}};
    QTest::addRow("other letter case matches") << "containing" << addresses << "ABC" << Rows{{"bob@example.org"}};
    QTest::addRow("other letter case kept")
        << "not containing" << addresses << "aBc" << Rows{{"ann@abc.com"}, {"cy@ABCD.net"}};
    // Ö matches ö, but not a plain o: letter case is ignored while accents count, so jorg stays.
    QTest::addRow("letters beyond ASCII")
        << "containing" << Rows{{"jörg@straße.de"}, {"jorg@strasse.de"}} << "JÖRG" << Rows{{"jorg@strasse.de"}};

    // Two of the three paths hold a blank and two hold the folder name, in different pairs, so the
    // two texts leave different rows.
    const Rows paths{{"/mail/Big Clients/a.msg"}, {"/mail/clients/b.msg"}, {"/mail/other/big c.msg"}};
    QTest::addRow("a single blank is a text") << "containing" << paths << " " << Rows{{"/mail/clients/b.msg"}};
    QTest::addRow("folder name removes its files")
        << "containing" << paths << "CLIENTS/" << Rows{{"/mail/other/big c.msg"}};
    QTest::addRow("folder name keeps its files")
        << "not containing" << paths << "clients/" << Rows{{"/mail/Big Clients/a.msg"}, {"/mail/clients/b.msg"}};
    // No path holds a literal asterisk, so nothing is removed.
    QTest::addRow("no wildcards") << "containing" << paths << "*.msg" << paths;

    // The matches lie apart, so row 4 has moved up to row 3 once row 2 is gone. The case of text
    // in every row does the same for neighbouring matches, where skipping the row that moved up
    // would leave some behind.
    const Rows five{{"a1@x.com"}, {"b2@y.com"}, {"a3@x.com"}, {"b4@y.com"}, {"a5@x.com"}};
    QTest::addRow("rows 2 and 4 of five")
        << "containing" << five << "@y." << Rows{{"a1@x.com"}, {"a3@x.com"}, {"a5@x.com"}};
    QTest::addRow("text every row holds, containing") << "containing" << five << ".com" << Rows{};
    QTest::addRow("text every row holds, not containing") << "not containing" << five << ".COM" << five;
    QTest::addRow("empty list") << "not containing" << Rows{} << "x" << Rows{};

    // The first file name holds "abc" but its address does not, so a routine that looked at the
    // wrong cell would keep or remove the wrong row.
    const Rows sourced{{"/in/abc.msg", "ann@example.com"}, {"/in/abc.msg", "bob@abc.org"}, {"/in/x.msg", "cy@z.net"}};
    QTest::addRow("sub-item: text only in file name removes nothing")
        << "sub-item containing" << sourced << "in/" << sourced;
    // No address holds the text, so every row goes, although the third file name matches it.
    QTest::addRow("sub-item: text only in file name, not containing")
        << "sub-item not containing" << sourced << "X.MSG" << Rows{};
    QTest::addRow("sub-item: address tested, whatever the file name")
        << "sub-item not containing" << sourced << "ABC" << Rows{{"/in/abc.msg", "bob@abc.org"}};
    QTest::addRow("sub-item: matches removed") << "sub-item containing" << sourced << "@abc"
                                               << Rows{{"/in/abc.msg", "ann@example.com"}, {"/in/x.msg", "cy@z.net"}};
    // The first row has a "t" in its only cell and still stays, because there is no second cell to
    // search.
    QTest::addRow("sub-item: a row without one never contains the text")
        << "sub-item containing" << Rows{{"only@text.com"}, {"/a.msg", "t@t.com"}} << "t" << Rows{{"only@text.com"}};
}

void TestListFilters::removesRows()
{
    QFETCH(QString, routine);
    QFETCH(Rows, rows);
    QFETCH(QString, text);
    QFETCH(Rows, kept);
    platform::MemoryRowList list = makeList(rows);
    run(routine, list, text);
    QCOMPARE(rowsOf(list), kept);
}

void TestListFilters::leavesColumnsAlone()
{
    platform::MemoryRowList list = makeList({{"/a.msg", "x@y.com"}, {"/b.msg", "z@y.com"}});
    results::RemoveItemsWithSubItemContaining(list, QStringLiteral("x@"));
    QCOMPARE(list.columnCount(), 2);
    QCOMPARE(list.columnTitle(0), QStringLiteral("Source Filename"));
    QCOMPARE(list.columnWidth(1), 4000);
    QCOMPARE(rowsOf(list), (Rows{{"/b.msg", "z@y.com"}}));
}

// No application object is created, as the in-memory list is used without any widget.
QTEST_APPLESS_MAIN(TestListFilters)
#include "TestListFilters.moc"
