/*
 * Checks how a result list is laid out as clipboard text and as a text file, which progress steps
 * a save reports, and what stays on disk when a write fails. Lists are built with makeList from
 * titles, rows and the indexes of unchecked rows, then passed to the functions in results, and the
 * exact text or bytes are compared. Table-driven tests fetch their columns by name, so the names
 * and types in a _data slot must match those in its test. The failure tests change process limits
 * or folder permissions and put them back before the closing checks.
 */
#include "platform/Failure.h"
#include "platform/MemoryRowList.h"
#include "results/TextFile.h"
#include "results/TextLayout.h"
#include "tests/results/ResultRows.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using testing::makeList;
using testing::OneColumn;
using testing::Rows;
using testing::TwoColumns;

class TestTextFile : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test runs the slots in the order declared here. A slot ending in _data is not a test
    // itself: it fills the table for the slot of the same name, which then runs once per table
    // row.
    void clipboardLayout_data();
    void clipboardLayout();
    void fileLayout_data();
    void fileLayout();
    void yieldsBeforeEveryCell();
    void fileIsUtf8WithoutMark();
    void fileNameOfPath_data();
    void fileNameOfPath();
    void progressValue_data();
    void progressValue();
    void progressTexts();
    void progressHeldAtHundred();
    void failedWriteKeepsOldFile_data();
    void failedWriteKeepsOldFile();
    void readOnlyFolderKeepsOldFile();
    void windowSaveIntoFifo();
};

namespace {

QByteArray readAll(const QString& path)
{
    // The marker text makes a file that cannot be opened look different from an empty one, so a
    // comparison with empty bytes cannot pass by mistake.
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// QVERIFY returns only from this helper, so a failed open marks the test as failed but the caller
// still goes on. The file is closed when the helper returns, so the bytes can be read back
// straight away.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

/// Records what the writer shows on the progress bar.
struct RecordedProgress : results::ProgressDisplay
{
    QList<int> values;
    QStringList texts;
    void setValue(int value) override
    {
        values.append(value);
    }
    void setText(const QString& text) override
    {
        texts.append(text);
    }
};

} // namespace

void TestTextFile::clipboardLayout_data()
{
    QTest::addColumn<QStringList>("titles");
    QTest::addColumn<Rows>("rows");
    // These are zero-based row indexes: {1} leaves out the second row.
    QTest::addColumn<QList<int>>("unchecked");
    QTest::addColumn<QString>("text");

    QTest::addRow("one column: just the addresses") << OneColumn << Rows{{"a@b.cd"}, {"longer@example.com"}, {"x@y.z"}}
                                                    << QList<int>{} << "a@b.cd\r\nlonger@example.com\r\nx@y.z\r\n";
    // The first column is as wide as its longest name: "a.msg" (5) gets 4 spaces to reach the 9 of
    // "abcde.msg". The last column is not padded.
    QTest::addRow("two columns: names of 5 and 9")
        << TwoColumns << Rows{{"a.msg", "ann@x.com"}, {"abcde.msg", "bob@y.org"}} << QList<int>{}
        << "a.msg    \tann@x.com\r\nabcde.msg\tbob@y.org\r\n";
    QTest::addRow("empty last cell ends with the tab") << TwoColumns << Rows{{"a.msg", ""}, {"abcde.msg", "b@y.org"}}
                                                       << QList<int>{} << "a.msg    \t\r\nabcde.msg\tb@y.org\r\n";
    QTest::addRow("trailing blanks of the last cell go")
        << TwoColumns << Rows{{"a.msg", "x@y.com  "}} << QList<int>{} << "a.msg\tx@y.com\r\n";
    // "longname.msg" has 12 characters, so "a.msg" still gets 7 spaces although the longer row is
    // not copied.
    QTest::addRow("unchecked rows left out, their widths still count")
        << TwoColumns << Rows{{"a.msg", "ann@x.com"}, {"longname.msg", "b@y.org"}} << QList<int>{1}
        << "a.msg       \tann@x.com\r\n";
    // The emoji is one character but two UTF-16 units, so the column is 2 wide and "a" gets one
    // space.
    QTest::addRow("widths in UTF-16 units") << TwoColumns << Rows{{"\U0001F600", "a@b.c"}, {"a", "d@e.f"}}
                                            << QList<int>{} << "\U0001F600\ta@b.c\r\na \td@e.f\r\n";
    QTest::addRow("empty list") << OneColumn << Rows{} << QList<int>{} << "";
}

void TestTextFile::clipboardLayout()
{
    QFETCH(QStringList, titles);
    QFETCH(Rows, rows);
    QFETCH(QList<int>, unchecked);
    QFETCH(QString, text);
    QCOMPARE(results::ClipboardText(makeList(titles, rows, unchecked)), text);
}

void TestTextFile::fileLayout_data()
{
    QTest::addColumn<QStringList>("titles");
    QTest::addColumn<Rows>("rows");
    QTest::addColumn<QList<int>>("unchecked");
    QTest::addColumn<QByteArray>("bytes");

    // Unlike the clipboard text, the file has a title line, and its last column is padded and
    // closed by a tab too. The title counts for the width: "Results" has 7 characters, so the
    // address of 6 gets one space and the one of 5 gets two.
    QTest::addRow("one column, longest address 6") << OneColumn << Rows{{"ab@c.d"}, {"a@b.c"}} << QList<int>{}
                                                   << QByteArray("Results\t\r\nab@c.d \t\r\na@b.c  \t\r\n");
    QTest::addRow("one column, address longer than the title")
        << OneColumn << Rows{{"ann@example.com"}} << QList<int>{}
        << QByteArray("Results        \t\r\nann@example.com\t\r\n");
    QTest::addRow("two columns") << TwoColumns
                                 << Rows{{"/in/a.msg", "ann@x.com"}, {"/in/messages/abcde.msg", "b@y.org"}}
                                 << QList<int>{}
                                 << QByteArray("Source Filename       \tExtraction Results\t\r\n"
                                               "/in/a.msg             \tann@x.com         \t\r\n"
                                               "/in/messages/abcde.msg\tb@y.org           \t\r\n");
    QTest::addRow("unchecked rows left out") << OneColumn << Rows{{"a@b.c"}, {"verylong@example.com"}} << QList<int>{1}
                                             << QByteArray("Results             \t\r\na@b.c               \t\r\n");
    QTest::addRow("empty list: the header only")
        << TwoColumns << Rows{} << QList<int>{} << QByteArray("Source Filename\tExtraction Results\t\r\n");
}

void TestTextFile::fileLayout()
{
    QFETCH(QStringList, titles);
    QFETCH(Rows, rows);
    QFETCH(QList<int>, unchecked);
    QFETCH(QByteArray, bytes);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("out"));
    results::WriteResultsTextFile(makeList(titles, rows, unchecked), path);
    QCOMPARE(readAll(path), bytes);
    // Hidden files are listed as well, so a temporary file left beside the result would fail the
    // test.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("out")});
}

void TestTextFile::yieldsBeforeEveryCell()
{
    const platform::MemoryRowList list = makeList(TwoColumns, {{"a", "b"}, {"c", "d"}, {"e", "f"}});
    int yields = 0;
    // The total pins how often the callback runs, not at which point. A change in the number of
    // passes over the list changes it.
    const results::Yield count = [&] { ++yields; };
    results::ClipboardText(list, count);
    // Widths pass: 6 cells; text pass: 3 rows and 6 cells.
    QCOMPARE(yields, 6 + 3 + 6);
}

void TestTextFile::fileIsUtf8WithoutMark()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("out.txt"));
    results::WriteResultsTextFile(makeList(TwoColumns, {{"/in/Grüße.msg", "jörg@example.de"}}), path);
    const QByteArray bytes = readAll(path);
    QVERIFY(!bytes.startsWith("\xEF\xBB\xBF"));
    // The literal is split because a hex escape takes every hex digit that follows: without the
    // break, the "e" would be read as part of \x9F. The "r" after \xB6 below is no hex digit and
    // needs no split.
    QVERIFY2(bytes.contains("/in/Gr\xC3\xBC\xC3\x9F"
                            "e.msg"),
             bytes.constData());
    QVERIFY(bytes.contains("j\xC3\xB6rg@example.de"));
}

void TestTextFile::fileNameOfPath_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("name");
    QTest::addRow("full path") << "/home/ann/out/results.txt"
                               << "results.txt";
    QTest::addRow("no folder") << "results.txt"
                               << "results.txt";
    // A path that ends in a separator gives an empty name, not the name of the last folder.
    QTest::addRow("ends in a separator") << "/home/ann/"
                                         << "";
}

void TestTextFile::fileNameOfPath()
{
    QFETCH(QString, path);
    QFETCH(QString, name);
    QCOMPARE(results::FileNameOfPath(path), name);
}

void TestTextFile::progressValue_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("value");
    QTest::addRow("only row") << 1 << 1 << 100;
    QTest::addRow("half way") << 500 << 1000 << 50;
    QTest::addRow("1999 rows, last") << 1999 << 1999 << 100;
    QTest::addRow("2000 rows, first") << 1 << 2000 << 0;
    // 1999 of 2000 is 99.95 percent and must show as 100, so cutting off the fraction would fail
    // here with 99. The row above fixes the other end: 0.05 percent shows as 0.
    QTest::addRow("2000 rows, one before last") << 1999 << 2000 << 100;
    QTest::addRow("2000 rows, last passes 100") << 2000 << 2000 << 100;
    QTest::addRow("5000 rows, middle") << 2500 << 5000 << 50;
}

void TestTextFile::progressValue()
{
    QFETCH(int, row);
    QFETCH(int, rows);
    QFETCH(int, value);
    QCOMPARE(results::WritingProgressValue(row, rows), value);
}

void TestTextFile::progressTexts()
{
    Rows rows;
    for (int i = 1; i <= 3000; ++i)
        rows.append({QStringLiteral("a%1@b.c").arg(i)});
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("list.txt"));
    RecordedProgress progress;
    results::SaveListViewToTextFile(makeList(OneColumn, rows), path, &progress);
    const QString writing = QStringLiteral("Writing file: list.txt");
    // The extra parentheses are needed because braces do not protect commas in a macro argument.
    // The file name is shown without its folder, and the row count appears at each full thousand.
    QCOMPARE(progress.texts, (QStringList{writing, writing, writing, writing + " (1000)", writing + " (2000)",
                                          writing + " (3000)", "Done.", "Progress Bar"}));
    QCOMPARE(progress.values.mid(0, 3), (QList<int>{1, 10, 20}));
    // Three opening values, one for each of the 3000 rows and two closing ones make 3005. The
    // closing pair is 100 and then 0, which resets the bar.
    QCOMPARE(progress.values.size(), 3 + 3000 + 2);
    QCOMPARE(progress.values.last(), 0);
    QCOMPARE(progress.values.at(progress.values.size() - 2), 100);
}

void TestTextFile::progressHeldAtHundred()
{
    Rows rows;
    for (int i = 0; i < 2000; ++i)
        rows.append({QStringLiteral("x")});
    QTemporaryDir dir;
    RecordedProgress progress;
    results::SaveListViewToTextFile(makeList(OneColumn, rows), dir.filePath(QStringLiteral("f")), &progress);
    QCOMPARE(*std::max_element(progress.values.cbegin(), progress.values.cend()), 100);
    // The three opening values come first, so index 3 + 1999 holds the value for row 2000.
    QCOMPARE(progress.values.at(3 + 1999), 100); // the last row
}

void TestTextFile::failedWriteKeepsOldFile_data()
{
    QTest::addColumn<bool>("folderVanishes");
    QTest::addRow("folder removed") << true;
    QTest::addRow("disk full part-way") << false;
}

void TestTextFile::failedWriteKeepsOldFile()
{
    QFETCH(bool, folderVanishes);
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("out"));
    QVERIFY(QDir().mkpath(folder));
    const QString path = folder + QStringLiteral("/results.txt");
    writeFile(path, "the old list\r\n");

    // 500 rows overrun the limit set below: the longest address has 22 characters, so each line
    // takes 25 bytes with tab and line end, and 501 lines make 12525 bytes against 4096.
    Rows rows;
    for (int i = 0; i < 500; ++i)
        rows.append({QStringLiteral("address%1@example.com").arg(i)});
    const platform::MemoryRowList list = makeList(OneColumn, rows);
    // The folder "gone" is never created, so in that case the target cannot be opened at all,
    // while the old list lies in another folder.
    const QString target = folderVanishes ? dir.filePath(QStringLiteral("gone/results.txt")) : path;

    // A file size limit stands in for a full disk: writes past it fail as they would on a full one.
    rlimit saved{};
    getrlimit(RLIMIT_FSIZE, &saved);
    // Going past the limit raises SIGXFSZ, which ends the process by default. Once it is ignored,
    // the write call returns an error that the writer can report.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    if (!folderVanishes) {
        rlimit small = saved;
        // Only the soft limit is lowered. The hard limit stays as it was, so the process may raise
        // the soft one again afterwards.
        small.rlim_cur = 4096;
        QVERIFY(setrlimit(RLIMIT_FSIZE, &small) == 0);
    }
    bool failed = false;
    try {
        results::WriteResultsTextFile(list, target);
    } catch (const platform::Failure& failure) {
        failed = true;
        QVERIFY2(failure.description().contains(target), qPrintable(failure.description()));
    }
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);

    QVERIFY(failed);
    QCOMPARE(readAll(path), QByteArray("the old list\r\n"));
    QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("results.txt")});
    // In the full disk case the target is the old file itself and has to exist, so the second half
    // lets it pass.
    QVERIFY(!QFile::exists(target) || target == path);
}

void TestTextFile::readOnlyFolderKeepsOldFile()
{
    if (geteuid() == 0)
        QSKIP("permissions do not bind the superuser");
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("results.txt"));
    writeFile(path, "old");
    // Without write permission on the folder no entry can be added or replaced, yet the old file
    // itself can still be opened for writing. The expected failure thus also shows that the writer
    // does not fall back to overwriting it in place.
    QVERIFY(QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::ExeOwner));
    QVERIFY_THROWS_EXCEPTION(platform::Failure, results::WriteResultsTextFile(makeList(OneColumn, {{"a@b.c"}}), path));
    // Write permission has to come back so that QTemporaryDir can delete the folder's contents.
    QVERIFY(QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    QCOMPARE(readAll(path), QByteArray("old"));
}

void TestTextFile::windowSaveIntoFifo()
{
    // The window's save goes through the same target rule as the command line: a FIFO stays a FIFO.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("pipe"));
    QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    QByteArray received;
    std::thread reader([&] {
        QFile fifo(path);
        if (fifo.open(QIODevice::ReadOnly))
            received = fifo.readAll();
    });
    // The reader blocks in open until the writer comes, and the writer needs a reader: retry until it is there.
    bool saved = false;
    // Up to 200 attempts with 10 ms pauses give the reader about two seconds to open its end.
    for (int attempt = 0; attempt < 200 && !saved; ++attempt) {
        try {
            results::SaveListViewToTextFile(makeList(OneColumn, {{"a@b.cd"}}), path, nullptr);
            saved = true;
        } catch (const platform::Failure&) {
            QTest::qSleep(10);
        }
    }
    // The thread writes to received by reference, so it may be read only after the join. readAll
    // ends once the writer has closed the pipe.
    reader.join();
    QVERIFY(saved);
    QCOMPARE(received, QByteArray("Results\t\r\na@b.cd \t\r\n"));
    struct stat facts
    {
    };
    // lstat looks at the entry itself and does not follow a link, so a pipe replaced by a link or
    // a regular file is noticed.
    QCOMPARE(::lstat(QFile::encodeName(path).constData(), &facts), 0);
    QVERIFY(S_ISFIFO(facts.st_mode));
    // QDir lists a FIFO only when the System filter is set.
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System),
             QStringList{QStringLiteral("pipe")});
}

QTEST_APPLESS_MAIN(TestTextFile)
#include "TestTextFile.moc"
