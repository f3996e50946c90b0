/*
 * Exports result lists to xlsx files and reads them back through SheetReader, comparing cell
 * texts, the sheet's XML and the column widths. Most tests go through WriteResultsWorkbook, while
 * one drives Workbook and FillWorkbook directly to see how single failed steps are handled. The
 * failure tests first write a good workbook, then make a second export to the same folder fail,
 * and check that the first is still readable and alone there.
 */
#include "platform/Failure.h"
#include "platform/MemoryRowList.h"
#include "results/Workbook.h"
#include "tests/results/ResultRows.h"
#include "tests/results/SheetReader.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <sys/resource.h>

using testing::makeList;
using testing::OneColumn;
using testing::Rows;
using testing::TwoColumns;

class TestWorkbook : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cells_data();
    void cells();
    void everyCellIsText();
    void columnsFitLongestText();
    void failedStepCarriesOn();
    void failedWriteKeepsOldFile();
    void fullDiskKeepsOldFile();

private:
    // One reader serves all the tests, since Qt Test runs every slot on the same object.
    testing::SheetReader m_reader;
};

namespace {

} // namespace

// Qt Test runs this slot before the others, and a skip here skips all of them, so the tests below
// may call cells without asking again.
void TestWorkbook::initTestCase()
{
    if (!m_reader.canReadCells())
        QSKIP("ssconvert (Debian package gnumeric) is needed to read workbooks back");
}

void TestWorkbook::cells_data()
{
    QTest::addColumn<QStringList>("titles");
    QTest::addColumn<Rows>("rows");
    QTest::addColumn<QList<int>>("unchecked");
    // The expected sheet includes the title row, which comes first even when the list is empty.
    QTest::addColumn<Rows>("sheet");

    QTest::addRow("one column") << OneColumn << Rows{{"ann@example.com"}, {"bob@example.org"}} << QList<int>{}
                                << Rows{{"Results"}, {"ann@example.com"}, {"bob@example.org"}};
    QTest::addRow("two columns") << TwoColumns
                                 << Rows{{"/in/a.msg", "ann@example.com"}, {"/in/b.msg", "bob@example.org"}}
                                 << QList<int>{}
                                 << Rows{{"Source Filename", "Extraction Results"},
                                         {"/in/a.msg", "ann@example.com"},
                                         {"/in/b.msg", "bob@example.org"}};
    QTest::addRow("= removed from the second column only")
        << TwoColumns << Rows{{"/in/a=b.msg", "=ann=x@example.com"}} << QList<int>{}
        << Rows{{"Source Filename", "Extraction Results"}, {"/in/a=b.msg", "annx@example.com"}};
    QTest::addRow("= kept in a single column")
        << OneColumn << Rows{{"=a@b.c"}} << QList<int>{} << Rows{{"Results"}, {"=a@b.c"}};
    QTest::addRow("text beyond ASCII") << TwoColumns
                                       << Rows{{"/posteingang/Grüße an Jörg.msg", "łukasz@żółw.pl"},
                                               {"/收件箱/邮件.msg", "\U0001F600@x.y"}}
                                       << QList<int>{}
                                       << Rows{{"Source Filename", "Extraction Results"},
                                               {"/posteingang/Grüße an Jörg.msg", "łukasz@żółw.pl"},
                                               {"/收件箱/邮件.msg", "\U0001F600@x.y"}};
    QTest::addRow("unchecked rows leave no gap") << OneColumn << Rows{{"a@b.c"}, {"skip@b.c"}, {"c@d.e"}}
                                                 << QList<int>{1} << Rows{{"Results"}, {"a@b.c"}, {"c@d.e"}};
    QTest::addRow("empty list: the titles only")
        << TwoColumns << Rows{} << QList<int>{} << Rows{{"Source Filename", "Extraction Results"}};
}

void TestWorkbook::cells()
{
    QFETCH(QStringList, titles);
    QFETCH(Rows, rows);
    QFETCH(QList<int>, unchecked);
    QFETCH(Rows, sheet);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("results.xlsx"));
    results::WriteResultsWorkbook(makeList(titles, rows, unchecked), path);
    QCOMPARE(m_reader.cells(path), sheet);
}

void TestWorkbook::everyCellIsText()
{
    // Reading the XML needs a tool of its own, so its absence skips just this test and not the
    // whole run.
    if (!m_reader.canReadXml())
        QSKIP("python3 is needed to read the sheet's XML");
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("results.xlsx"));
    results::WriteResultsWorkbook(makeList(OneColumn, {{"=1+2"}, {"12345"}}), path);
    // A formula would read back as 3, a number as a value cell; both stay strings.
    QCOMPARE(m_reader.cells(path), (Rows{{"Results"}, {"=1+2"}, {"12345"}}));
    const QString xml = m_reader.sheetXml(path);
    // In sheet XML an <f> element holds a formula, and t="s" marks a cell that refers to a shared
    // string. The count of 3 is the title and the two rows.
    QVERIFY2(!xml.contains(QLatin1String("<f>")), qPrintable(xml));
    QCOMPARE(xml.count(QLatin1String("t=\"s\"")), 3);
}

void TestWorkbook::columnsFitLongestText()
{
    if (!m_reader.canReadXml())
        QSKIP("python3 is needed to read the sheet's XML");
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("results.xlsx"));
    const QString longName = QStringLiteral("/a/very/long/folder/name/for/the/message.msg"); // 44 characters
    results::WriteResultsWorkbook(makeList(TwoColumns, {{longName, "a@b.c"}, {"/x.msg", "ann@example.com"}}), path);
    const QMap<int, double> widths = m_reader.columnWidths(path);
    // Columns are numbered from 1, and QMap returns its keys in ascending order, so this also
    // proves that no third column has a width.
    QCOMPARE(widths.keys(), (QList<int>{1, 2}));
    // Column A fits its longest file name, column B its title (18 characters), each with a little margin.
    QVERIFY2(widths[1] >= 44 && widths[1] <= 47, qPrintable(QString::number(widths[1])));
    QVERIFY2(widths[2] >= 18 && widths[2] <= 21, qPrintable(QString::number(widths[2])));
}

void TestWorkbook::failedStepCarriesOn()
{
    // A cell the sheet cannot take is one failed step; the other cells are still written.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("results.xlsx"));
    // An xlsx cell holds at most 32767 characters, so the text of 40000 in the middle row cannot
    // be stored.
    const platform::MemoryRowList list =
        makeList(OneColumn, {{"a@b.c"}, {QString(40000, QLatin1Char('x'))}, {"c@d.e"}});
    QList<int> failedLines;
    {
        // The inner block ends the workbook's life before the file is read back.
        results::Workbook book(path, dir.path());
        // FillWorkbook hands each step to this callback together with a line number, and the
        // callback decides what a failure means. Because the exception is caught here, filling
        // goes on with the next cell; letting it through would end the fill.
        results::FillWorkbook(book, list, [&](int line, const std::function<void()>& step) {
            try {
                step();
            } catch (const platform::Failure&) {
                failedLines.append(line);
            }
        });
        book.save();
    }
    QCOMPARE(failedLines, QList<int>{152});
    QCOMPARE(m_reader.cells(path), (Rows{{"Results"}, {"a@b.c"}, {}, {"c@d.e"}}));
}

void TestWorkbook::failedWriteKeepsOldFile()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("results.xlsx"));
    results::WriteResultsWorkbook(makeList(OneColumn, {{"old@example.com"}}), path);
    // The long cell fails the export before the file is touched.
    QVERIFY_THROWS_EXCEPTION(platform::Failure, results::WriteResultsWorkbook(
                                                    makeList(OneColumn, {{QString(40000, QLatin1Char('x'))}}), path));
    QCOMPARE(m_reader.cells(path), (Rows{{"Results"}, {"old@example.com"}}));
    // This second failure has another cause: the list is fine, but the target's folder does not
    // exist.
    QVERIFY_THROWS_EXCEPTION(
        platform::Failure,
        results::WriteResultsWorkbook(makeList(OneColumn, {{"a@b.c"}}), dir.filePath(QStringLiteral("gone/x.xlsx"))));
    // AllEntries covers folders as well as files, so a leftover working folder would be found too.
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             QStringList{QStringLiteral("results.xlsx")});
}

void TestWorkbook::fullDiskKeepsOldFile()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("results.xlsx"));
    results::WriteResultsWorkbook(makeList(OneColumn, {{"old@example.com"}}), path);
    // The limit below applies to each file by itself, not to the total written, so the list has to
    // be long enough for a single file to pass 8192 bytes.
    Rows rows;
    for (int i = 0; i < 2000; ++i)
        rows.append({QStringLiteral("address%1@example.com").arg(i)});
    const platform::MemoryRowList list = makeList(OneColumn, rows);

    // A file size limit stands in for a full disk.
    rlimit saved{};
    getrlimit(RLIMIT_FSIZE, &saved);
    // Unless SIGXFSZ is ignored, the first write past the limit would end the whole test program
    // instead of returning an error.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    small.rlim_cur = 8192;
    QVERIFY(setrlimit(RLIMIT_FSIZE, &small) == 0);
    bool failed = false;
    try {
        results::WriteResultsWorkbook(list, path);
    } catch (const platform::Failure&) {
        failed = true;
    }
    // The limit and the ignored signal are both inherited by child processes, so they are put back
    // before the workbook is read with an outside tool.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);

    QVERIFY(failed);
    QCOMPARE(m_reader.cells(path), (Rows{{"Results"}, {"old@example.com"}}));
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             QStringList{QStringLiteral("results.xlsx")});
}

// The generated main creates no application object. The moc file has to be included because the
// Q_OBJECT class is defined in this source file and not in a header.
QTEST_APPLESS_MAIN(TestWorkbook)
#include "TestWorkbook.moc"
