/*
 * Clicks through the main form's extraction run and checks what the user would see: result rows,
 * columns, dialogs, progress bar and busy mark. A test builds a form with TestForm, sets its check
 * boxes, fills fileRows() and clicks PushButton13. The click returns only after the run has ended,
 * so the checks follow it directly, and anything to be observed during the run has to come from a
 * timer prepared beforehand. The tests share one temporary folder and the TEMP variable, which
 * initTestCase() sets and cleanup() restores.
 */
#include "MessageFixtures.h"
#include "app/Form1.h"
#include "app/TextProgressBar.h"
#include "extract/ConverterFolder.h"
#include "platform/RowList.h"
#include "tests/support/TestForm.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

namespace {

/// Each column as "title width".
QStringList columnsOf(const platform::RowList& list)
{
    QStringList columns;
    // Title and width are joined by one space, so a 7000 wide column titled Results reads "Results
    // 7000" and one comparison covers number, order, titles and widths.
    for (int column = 0; column < list.columnCount(); ++column)
        columns.append(list.columnTitle(column) + QLatin1Char(' ') + QString::number(list.columnWidth(column)));
    return columns;
}

} // namespace

class TestExtractRun : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void emptyFileList();
    void columnsFollowOption_data();
    void columnsFollowOption();
    void missingFileAddsNoRows();
    void oneFile();
    void sharedAddressKeepsFirstFileAndSpelling_data();
    void sharedAddressKeepsFirstFileAndSpelling();
    void progressForFourFiles();
    void unwritableTemporaryFolderIsReported();
    void secondClickDuringRunIsIgnored();
    void clickWhileBusyIsIgnored();

private:
    // Holds the message files the tests write and serves as TEMP; the folder is deleted together
    // with the test object.
    QTemporaryDir m_temp;
    QString missing(int n) const;
};

void TestExtractRun::initTestCase()
{
    // Qt Test runs none of the test functions when initTestCase() fails, so they can rely on the
    // folder.
    QVERIFY(m_temp.isValid());
    qputenv("TEMP", QFile::encodeName(m_temp.path()));
}

void TestExtractRun::cleanup()
{
    // Runs after every test function, also after a failed one.
    // unwritableTemporaryFolderIsReported() changes TEMP, and a failed check returns from it at
    // once, so a reset at its own end could be skipped.
    qputenv("TEMP", QFile::encodeName(m_temp.path()));
}

// Only builds a path and creates nothing there, so the run meets a file that does not exist. The
// number keeps the paths apart: missing(2) ends in "missing 2.msg".
QString TestExtractRun::missing(int n) const
{
    return m_temp.filePath(QStringLiteral("missing %1.msg").arg(n));
}

// The old row must go although there is nothing to extract. Width 7300 shows that the column setup
// was not reached: a run with one column sets 7000.
void TestExtractRun::emptyFileList()
{
    testing::TestForm t;
    app::Form1& form = t.build();
    form.resultRows().appendRow({QStringLiteral("old@example.com")});
    testing::control<QPushButton>(form, "PushButton13")->click();
    QCOMPARE(form.resultRows().rowCount(), 0);
    QCOMPARE(t.dialogs.messages(), QStringList{"No files added."});
    QCOMPARE(t.dialogs.shown.at(0).title, QStringLiteral("Addrovex"));
    // The columns stay as they were.
    QCOMPARE(columnsOf(form.resultRows()), QStringList{"Results 7300"});
    QVERIFY(!form.isBusy());
}

void TestExtractRun::columnsFollowOption_data()
{
    QTest::addColumn<bool>("withSource");
    QTest::addColumn<QStringList>("columns");
    QTest::addRow("one column") << false << QStringList{"Results 7000"};
    QTest::addRow("two columns") << true << QStringList{"Source Filename 3000", "Extraction Results 4400"};
}

void TestExtractRun::columnsFollowOption()
{
    QFETCH(bool, withSource);
    QFETCH(QStringList, columns);
    testing::TestForm t;
    app::Form1& form = t.build();
    testing::control<QCheckBox>(form, "Check14")->setChecked(withSource);
    // One entry is enough to get past the "No files added." answer, and a missing file shows that
    // the columns do not depend on finding an address.
    form.fileRows().appendRow({missing(1)});
    testing::control<QPushButton>(form, "PushButton13")->click();
    QCOMPARE(columnsOf(form.resultRows()), columns);
}

// A missing file is no error to the user: the run still ends with "Done", clears the old row and
// puts the bar back to 0 with its resting caption.
void TestExtractRun::missingFileAddsNoRows()
{
    testing::TestForm t;
    app::Form1& form = t.build();
    form.resultRows().appendRow({QStringLiteral("old@example.com")});
    form.fileRows().appendRow({missing(1)});
    testing::control<QPushButton>(form, "PushButton13")->click();
    QCOMPARE(form.resultRows().rowCount(), 0);
    QCOMPARE(t.dialogs.messages(), QStringList{"Done"});
    QCOMPARE(testing::control<app::TextProgressBar>(form, "ProgressBar1")->value(), 0);
    QCOMPARE(testing::control<app::TextProgressBar>(form, "ProgressBar1")->text(), QStringLiteral("Progress Bar"));
    QVERIFY(!form.isBusy());
    // Asked for after the click, because the check is about what the run leaves behind. A folder
    // that does not exist passes as well.
    const QDir folder(extract::converterFolder());
    QVERIFY(!folder.exists(QStringLiteral("MSGToTXT.exe")));
}

void TestExtractRun::oneFile()
{
    testing::TestForm t;
    app::Form1& form = t.build();
    const QString path = testing::WriteMessage(m_temp.filePath(QStringLiteral("one.msg")),
                                               testing::MessageHeaders("Ann <ann@example.com>", "bob@example.org"),
                                               "Reach us at <sales@example.com>, or ann@example.com. Not: x@y");
    form.fileRows().appendRow({path});
    testing::control<QPushButton>(form, "PushButton13")->click();
    // Header addresses come before those of the body. The parentheses keep the commas of the list
    // from being read as further macro arguments.
    QCOMPARE(form.resultRows().texts(), (QStringList{"ann@example.com", "bob@example.org", "sales@example.com"}));
    QCOMPARE(t.dialogs.messages(), QStringList{"Done"});
    QCOMPARE(t.dialogs.shown.at(0).title, QStringLiteral("Addrovex"));
}

void TestExtractRun::sharedAddressKeepsFirstFileAndSpelling_data()
{
    // "Remove duplicate results" compares with the first column only; the run never repeats an address, so the
    // rows are the same with it set.
    QTest::addColumn<bool>("withSource");
    QTest::addColumn<bool>("removeDuplicates");
    QTest::addRow("one column") << false << false;
    QTest::addRow("two columns") << true << false;
    QTest::addRow("one column, remove duplicates") << false << true;
    // The hardest case: rows 0 and 1 have the same file name in the first column, and both must
    // survive the duplicate removal.
    QTest::addRow("two columns, remove duplicates") << true << true;
}

void TestExtractRun::sharedAddressKeepsFirstFileAndSpelling()
{
    QFETCH(bool, withSource);
    QFETCH(bool, removeDuplicates);
    testing::TestForm t;
    app::Form1& form = t.build();
    testing::control<QCheckBox>(form, "Check14")->setChecked(withSource);
    testing::control<QCheckBox>(form, "Check1")->setChecked(removeDuplicates);
    const QString first = testing::WriteMessage(m_temp.filePath(QStringLiteral("first.msg")),
                                                testing::MessageHeaders("Ann.Lee@Example.com", "bob@example.org"), "");
    const QString second =
        testing::WriteMessage(m_temp.filePath(QStringLiteral("second.msg")),
                              testing::MessageHeaders("ann.lee@example.COM", "carol@example.org"), "");
    form.fileRows().appendRow({first});
    form.fileRows().appendRow({second});
    testing::control<QPushButton>(form, "PushButton13")->click();
    const platform::RowList& rows = form.resultRows();
    const QStringList addresses = {"Ann.Lee@Example.com", "bob@example.org", "carol@example.org"};
    QCOMPARE(rows.rowCount(), 3);
    for (int row = 0; row < 3; ++row) {
        if (withSource) {
            // Rows 0 and 1 come from the first file and row 2 from the second, in the order the
            // files were added.
            QCOMPARE(rows.text(row, 0), row < 2 ? first : second);
            QCOMPARE(rows.text(row, 1), addresses.at(row));
        } else {
            QCOMPARE(rows.text(row), addresses.at(row));
        }
    }
}

void TestExtractRun::progressForFourFiles()
{
    testing::TestForm t;
    app::Form1& form = t.build();
    for (int n = 1; n <= 4; ++n)
        form.fileRows().appendRow({missing(n)});
    // valueChanged fires only when the value really changes, so setting the bar to the value it
    // already has leaves no entry here.
    QList<int> values;
    QStringList texts;
    QList<bool> busy;
    connect(testing::control<app::TextProgressBar>(form, "ProgressBar1"), &QProgressBar::valueChanged, this,
            [&](int value) { values.append(value); });
    // The run yields before every conversion: sample what the bar and pointer show then.
    QTimer sampler;
    connect(&sampler, &QTimer::timeout, this, [&] {
        // The timer can fire several times during one file. Taking a sample only when the text
        // changes gives one entry per file, and busy gets its entry at the same index.
        if (texts.isEmpty() || texts.last() != testing::control<app::TextProgressBar>(form, "ProgressBar1")->text()) {
            texts.append(testing::control<app::TextProgressBar>(form, "ProgressBar1")->text());
            busy.append(form.isBusy());
        }
    });
    // Interval 0 fires whenever events are processed. It has to start before the click, which does
    // not return until the run is over.
    sampler.start(0);
    testing::control<QPushButton>(form, "PushButton13")->click();
    sampler.stop();
    // Each of the four files is worth 25 percent, missing or not; the final 0 is the reset at the
    // end of the run.
    QCOMPARE(values, (QList<int>{25, 50, 75, 100, 0}));
    QCOMPARE(texts, (QStringList{"Processing: " + missing(1), "Processing: " + missing(2), "Processing: " + missing(3),
                                 "Processing: " + missing(4)}));
    QCOMPARE(busy, (QList<bool>{true, true, true, true}));
    QCOMPARE(testing::control<app::TextProgressBar>(form, "ProgressBar1")->text(), QStringLiteral("Progress Bar"));
}

void TestExtractRun::unwritableTemporaryFolderIsReported()
{
    testing::TestForm t;
    app::Form1& form = t.build();
    // A plain file in place of the temporary folder makes creating a folder below it fail even for
    // an account that ignores folder permissions.
    const QString notAFolder = m_temp.filePath(QStringLiteral("not-a-folder"));
    QFile file(notAFolder);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    qputenv("TEMP", QFile::encodeName(notAFolder));
    form.fileRows().appendRow({missing(1)});
    form.fileRows().appendRow({missing(2)});
    testing::control<QPushButton>(form, "PushButton13")->click();

    const QStringList messages = t.dialogs.messages();
    // One report for each of the two files and then "Done": a failure does not stop the run from
    // going on to the next file.
    QCOMPARE(messages.size(), 3);
    for (int i = 0; i < 2; ++i) {
        const auto& report = t.dialogs.shown.at(i);
        QCOMPARE(report.title, QStringLiteral("Application Error"));
        QCOMPARE(report.icon, platform::Icon::Exclamation);
        // The mix of line ends is part of the expected text. On failure the whole report is
        // printed, since the check itself would show only true or false.
        QVERIFY2(report.text.contains(QStringLiteral("\r\nin Corvane2017/04/05.Form1.PushButton13_Click at line "
                                                     "132\r\rPlease email screenshot of this message to ")),
                 qPrintable(report.text));
        QVERIFY(report.text.startsWith(QStringLiteral("Cannot create a private folder in ")));
    }
    QCOMPARE(messages.last(), QStringLiteral("Done"));
    QCOMPARE(testing::control<app::TextProgressBar>(form, "ProgressBar1")->value(), 0);
    QVERIFY(!form.isBusy());
}

void TestExtractRun::secondClickDuringRunIsIgnored()
{
    testing::TestForm t;
    app::Form1& form = t.build();
    form.fileRows().appendRow({missing(1)});
    form.fileRows().appendRow({missing(2)});
    int secondClicks = 0;
    // The timer cannot fire before events are processed, which first happens inside the run
    // started below. The nested click therefore lands in the middle of that run.
    QTimer::singleShot(0, &form, [&] {
        ++secondClicks;
        QVERIFY(form.isBusy());
        testing::control<QPushButton>(form, "PushButton13")->click();
    });
    testing::control<QPushButton>(form, "PushButton13")->click();
    // Shows that the timer did fire during the run; without it the test would pass with no second
    // click made. The single "Done" then shows that the nested click started nothing.
    QCOMPARE(secondClicks, 1);
    QCOMPARE(t.dialogs.messages(), QStringList{"Done"});
}

void TestExtractRun::clickWhileBusyIsIgnored()
{
    // Another long operation (a folder search, an export) shows the busy mark: the run does not start under it.
    testing::TestForm t;
    app::Form1& form = t.build();
    form.resultRows().appendRow({QStringLiteral("kept@example.com")});
    form.setBusy();
    testing::control<QPushButton>(form, "PushButton13")->click();
    // A run that started would have cleared this row and, with no files listed, shown a message.
    // The row and the empty dialog list rule out both.
    QCOMPARE(form.resultRows().rowCount(), 1);
    QVERIFY(t.dialogs.shown.isEmpty());
    form.setDefaultPointer();
}

QTEST_MAIN(TestExtractRun)
#include "TestExtractRun.moc"
