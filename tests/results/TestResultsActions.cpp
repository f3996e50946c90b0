/*
 * Clicks the form's filter, clear, copy, save and spreadsheet buttons on lists filled by hand, and
 * checks the rows left, the dialogs shown and the text or workbook produced. Each test builds its
 * own TestForm, queues the dialog answers, clicks, and then reads t.dialogs and t.desktop. What
 * the tests share is the process environment and m_temp: initTestCase sends temporary folders into
 * m_temp, and init resets PATH before each test. The spreadsheet program is a small shell script
 * that records its arguments and copies the workbook, so no office program is needed.
 */
#include "app/Form1.h"
#include "app/TextProgressBar.h"
#include "platform/RowList.h"
#include "tests/results/ResultRows.h"
#include "tests/results/SheetReader.h"
#include "tests/support/TestForm.h"

#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

using testing::OneColumn;
using testing::Rows;
using testing::rowsOf;
using testing::TwoColumns;
using Kind = testing::FakeDialogs::Shown::Kind;

class TestResultsActions : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();

    void filterButtons_data();
    void filterButtons();
    void filterCancelled_data();
    void filterCancelled();
    void layoutJudgedByFirstRow_data();
    void layoutJudgedByFirstRow();
    void clearListKeepsColumns_data();
    void clearListKeepsColumns();
    void doubleClickRemovesRow();
    void busyWindowIgnoresCommands();

    void copyToClipboard();
    void copyEmptyList();

    void saveTextFile();
    void saveOverwrite_data();
    void saveOverwrite();
    void saveCancelled();
    void saveFailureIsReported();

    void workbook_data();
    void workbook();
    void workbookProgramFromSetting();
    void workbookWithoutProgram();
    void workbookOfEmptyList();
    void workbookProgramCannotStart();

private:
    QString fakeProgram(const QString& folder);
    QStringList recordedArguments(const QString& folder);
    QStringList workbookFolders() const;

    testing::SheetReader m_reader; // finds its programs before the tests change the search path
    // Shared by all tests, so each script folder below it needs a name of its own. An argv record
    // left by one test would otherwise end the wait of another too early.
    QTemporaryDir m_temp;
    QString m_path;
};

namespace {

/// Lays out and fills a list as an extraction run does.
void fill(platform::RowList& list, const QStringList& titles, const Rows& rows)
{
    list.clearRows();
    list.clearColumns();
    // One column gets 7300 and two get 3650 each, so both layouts have the same total width.
    for (const QString& title : titles)
        list.addColumn(title, titles.size() == 1 ? 7300 : 3650);
    for (const QStringList& cells : rows)
        list.appendRow(cells);
}

// Gives null for a name the form does not have, and the callers click the result at once. Names in
// the data tables must match the object names exactly.
QPushButton* button(app::Form1& form, const QString& name)
{
    return form.findChild<QPushButton*>(name);
}

// The part of an error box that says where it happened. The line is a number the form itself
// reports, so it has to change here when the form's numbering does. The text stops before the
// address that follows, so callers test with contains rather than for equality.
QString reportText(const QString& procedure, int line)
{
    return QStringLiteral("\r\nin Corvane2017/04/05.Form1.") + procedure + QStringLiteral(" at line ") +
           QString::number(line) + QStringLiteral("\r\rPlease email screenshot of this message to ");
}

// The marker keeps a file that is absent apart from one that is empty, so a failed comparison
// shows which it was.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

const QString CopiedMessage =
    QStringLiteral("Results have been copied to the clipboard.\r\rClick a text area where you "
                   "normally type and press Ctrl+V to paste the clipboard.");
// One click shows both boxes, in this order.
const QString NoProgramMessages[] = {
    QStringLiteral("Excel is not installed on this computer. You need to have it installed to use this software "
                   "without error."),
    QStringLiteral("Excel is not installed on this computer. You need to have it installed to use this feature.")};

} // namespace

void TestResultsActions::initTestCase()
{
    QVERIFY(m_temp.isValid());
    m_path = qEnvironmentVariable("PATH");
    // Workbook folders land here, where the tests can look for them.
    qputenv("TMPDIR", QFile::encodeName(m_temp.filePath(QStringLiteral("tmp"))));
    // The variable only names the folder. It must also exist, as a temporary folder cannot be
    // created below a missing parent.
    QVERIFY(QDir().mkpath(m_temp.filePath(QStringLiteral("tmp"))));
}

// Runs before each data row as well as each test, so a script put on the path by one row is out of
// reach for the next. The folder named here is never created, which makes any search of the path
// come up empty.
void TestResultsActions::init()
{
    // No spreadsheet program unless a test puts its stand-in on the path.
    qputenv("PATH", QFile::encodeName(m_temp.filePath(QStringLiteral("empty"))));
}

// The fileList column picks the list that is filled and checked. The messages column holds the
// boxes expected besides the prompt, so an empty list there means the command ended silently.
void TestResultsActions::filterButtons_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("fileList");
    QTest::addColumn<QStringList>("titles");
    QTest::addColumn<Rows>("rows");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("prompt");
    QTest::addColumn<Rows>("kept");
    QTest::addColumn<QStringList>("messages");

    const Rows paths{{"/mail/Clients/a.msg"}, {"/mail/other/b.msg"}, {"/mail/clients/c.msg"}};
    QTest::addRow("files containing") << "PushButton3" << true << QStringList{"MSG File(s)"} << paths << "CLIENTS"
                                      << "Remove entries containing: " << Rows{{"/mail/other/b.msg"}} << QStringList{};
    QTest::addRow("files not containing")
        << "PushButton11" << true << QStringList{"MSG File(s)"} << paths << "clients"
        << "Remove entries not containing: " << Rows{{"/mail/Clients/a.msg"}, {"/mail/clients/c.msg"}} << QStringList{};
    // An empty file list is passed over in silence, unlike an empty result list, which gets a
    // message in the last rows of this table.
    QTest::addRow("empty file list: no message") << "PushButton3" << true << QStringList{"MSG File(s)"} << Rows{} << "x"
                                                 << "Remove entries containing: " << Rows{} << QStringList{};

    const Rows one{{"ann@abc.com"}, {"bob@example.org"}, {"cy@x.abc.net"}};
    QTest::addRow("results containing, other case")
        << "PushButton19" << false << OneColumn << one << "ABC"
        << "Remove results containing this text: " << Rows{{"bob@example.org"}} << QStringList{};
    QTest::addRow("results not containing, other case")
        << "PushButton20" << false << OneColumn << one << "ABC"
        << "Remove results not containing this text: " << Rows{{"ann@abc.com"}, {"cy@x.abc.net"}} << QStringList{};
    // A blank is a text to search for. Only an empty answer counts as Cancel, as filterCancelled
    // shows.
    QTest::addRow("a single blank") << "PushButton19" << false << OneColumn << Rows{{"a b@c.d"}, {"ab@c.d"}} << " "
                                    << "Remove results containing this text: " << Rows{{"ab@c.d"}} << QStringList{};

    // Both file names hold "/in/" and "abc", but only one address holds "abc". Testing the file
    // name would remove both rows in the first case and keep both in the second.
    const Rows two{{"/in/abc/1.msg", "ann@example.com"}, {"/in/abc/2.msg", "bob@abc.org"}};
    QTest::addRow("two columns: file name not tested")
        << "PushButton19" << false << TwoColumns << two << "/in/"
        << "Remove results containing this text: " << two << QStringList{};
    QTest::addRow("two columns: not containing tests the address")
        << "PushButton20" << false << TwoColumns << two << "abc"
        << "Remove results not containing this text: " << Rows{{"/in/abc/2.msg", "bob@abc.org"}} << QStringList{};
    // Removing the last row brings no message; the box about missing results is for a list that
    // was empty before the click.
    QTest::addRow("two columns: every address holds it")
        << "PushButton19" << false << TwoColumns << two << "@"
        << "Remove results containing this text: " << Rows{} << QStringList{};

    // The prompt still comes first: filterButtons expects the input box as the first one shown
    // even here, and the message after it.
    for (const char* name : {"PushButton19", "PushButton20"}) {
        QTest::addRow("%s, empty results", name)
            << name << false << OneColumn << Rows{} << "x"
            << (QLatin1String(name) == QLatin1String("PushButton19") ? "Remove results containing this text: "
                                                                     : "Remove results not containing this text: ")
            << Rows{} << QStringList{"There are no results to remove."};
    }
}

void TestResultsActions::filterButtons()
{
    QFETCH(QString, name);
    QFETCH(bool, fileList);
    QFETCH(QStringList, titles);
    QFETCH(Rows, rows);
    QFETCH(QString, text);
    QFETCH(QString, prompt);
    QFETCH(Rows, kept);
    QFETCH(QStringList, messages);

    testing::TestForm t;
    app::Form1& form = t.build();
    platform::RowList& list = fileList ? form.fileRows() : form.resultRows();
    fill(list, titles, rows);
    // Must be queued before the click, because the command asks for its text and finishes within
    // click().
    t.dialogs.inputs.enqueue(text);
    button(form, name)->click();

    QCOMPARE(rowsOf(list), kept);
    // The columns must survive even when every row has been removed.
    QCOMPARE(list.columnCount(), titles.size());
    QCOMPARE(list.columnTitle(0), titles.first());
    QCOMPARE(t.dialogs.shown.first().kind, Kind::Input);
    QCOMPARE(t.dialogs.shown.first().text, prompt);
    QCOMPARE(t.dialogs.shown.first().title, QStringLiteral("Addrovex"));
    QCOMPARE(t.dialogs.messages(), messages);
    QVERIFY(!form.isBusy());
}

void TestResultsActions::filterCancelled_data()
{
    QTest::addColumn<QString>("name");
    for (const char* name : {"PushButton3", "PushButton11", "PushButton19", "PushButton20"})
        QTest::addRow("%s", name) << name;
}

// An empty text is contained in every string. A command that went on with it would empty the list
// for the two "containing" buttons, so the row counts show that it stopped.
void TestResultsActions::filterCancelled()
{
    QFETCH(QString, name);
    testing::TestForm t;
    app::Form1& form = t.build();
    // Both lists get a row because the four buttons work on different lists, and because an empty
    // result list would bring its own message.
    fill(form.fileRows(), {"MSG File(s)"}, {{"/a.msg"}});
    fill(form.resultRows(), OneColumn, {{"a@b.c"}});
    button(form, name)->click(); // the input box answers empty, as Cancel does
    QCOMPARE(t.dialogs.shown.size(), 1);
    QCOMPARE(t.dialogs.shown.first().kind, Kind::Input);
    QCOMPARE(form.fileRows().rowCount(), 1);
    QCOMPARE(form.resultRows().rowCount(), 1);
    QVERIFY(!form.isBusy());
}

void TestResultsActions::layoutJudgedByFirstRow_data()
{
    QTest::addColumn<Rows>("rows");
    QTest::addColumn<Rows>("kept");
    // The headers say one column; the first row decides.
    QTest::addRow("first row has a sub-item")
        << Rows{{"x@y.z", "a@b.c"}, {"a@b.c", "x@y.z"}} << Rows{{"a@b.c", "x@y.z"}};
    QTest::addRow("first row has none") << Rows{{"x@y.z"}, {"a@b.c", "x@y.z"}} << Rows{{"x@y.z"}};
    // Two sub-items: a full-reading run's path, address and the part it came from; the address decides.
    QTest::addRow("first row has two: the address decides")
        << Rows{{"x@y.z", "a@b.c", "q"}, {"a@b.c", "x@y.z", "q"}} << Rows{{"a@b.c", "x@y.z", "q"}};
    // Four cells fit none of the known layouts, so even rows that hold the text are left alone.
    QTest::addRow("first row has three: nothing removed") << Rows{{"x@y.z", "a@b.c", "q", "r"}, {"a@b.c", "x@y.z"}}
                                                          << Rows{{"x@y.z", "a@b.c", "q", "r"}, {"a@b.c", "x@y.z"}};
}

void TestResultsActions::layoutJudgedByFirstRow()
{
    QFETCH(Rows, rows);
    QFETCH(Rows, kept);
    testing::TestForm t;
    app::Form1& form = t.build();
    // One column title is used for all the rows, so the number of columns cannot be what picks the
    // cell to test.
    fill(form.resultRows(), OneColumn, rows);
    t.dialogs.inputs.enqueue(QStringLiteral("a@"));
    testing::control<QPushButton>(form, "PushButton19")->click();
    QCOMPARE(rowsOf(form.resultRows()), kept);
}

void TestResultsActions::clearListKeepsColumns_data()
{
    QTest::addColumn<QStringList>("titles");
    QTest::addRow("one column") << OneColumn;
    QTest::addRow("two columns") << TwoColumns;
}

void TestResultsActions::clearListKeepsColumns()
{
    QFETCH(QStringList, titles);
    testing::TestForm t;
    app::Form1& form = t.build();
    // The rows have two cells in both layouts; under one title the second is a sub-item without a
    // column.
    fill(form.resultRows(), titles, {{"a", "b"}, {"c", "d"}});
    const int width = form.resultRows().columnWidth(0);
    testing::control<QPushButton>(form, "PushButton9")->click();
    QCOMPARE(form.resultRows().rowCount(), 0);
    QCOMPARE(form.resultRows().columnCount(), titles.size());
    for (int c = 0; c < titles.size(); ++c)
        QCOMPARE(form.resultRows().columnTitle(c), titles.at(c));
    QCOMPARE(form.resultRows().columnWidth(0), width);
    // The list is cleared without asking first.
    QVERIFY(t.dialogs.shown.isEmpty());
}

void TestResultsActions::doubleClickRemovesRow()
{
    testing::TestForm t;
    app::Form1& form = t.build();
    form.show();
    // The click needs a real position, and the rows have one only after the window has been shown
    // and laid out.
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    fill(form.resultRows(), OneColumn, {{"a@b.c"}, {"d@e.f"}, {"g@h.i"}});
    // Finds the row's rectangle anew at each call, since rows move up after a removal. The
    // rectangle is in viewport coordinates, and the viewport is also the widget that receives an
    // item view's mouse events.
    auto doubleClickRow = [&](int row) {
        const QRect rect = testing::control<QTreeWidget>(form, "ListView2")
                               ->visualItemRect(testing::control<QTreeWidget>(form, "ListView2")->topLevelItem(row));
        QTest::mouseDClick(testing::control<QTreeWidget>(form, "ListView2")->viewport(), Qt::LeftButton, {},
                           rect.center());
    };

    // A double click on a busy window must leave all three rows in place; the same click works
    // once the pointer is back to default.
    form.setBusy();
    doubleClickRow(1);
    QCOMPARE(form.resultRows().texts(), (QStringList{"a@b.c", "d@e.f", "g@h.i"}));

    form.setDefaultPointer();
    doubleClickRow(1);
    QCOMPARE(form.resultRows().texts(), (QStringList{"a@b.c", "g@h.i"}));
    QVERIFY(t.dialogs.shown.isEmpty());
}

void TestResultsActions::busyWindowIgnoresCommands()
{
    // While a long command reads the lists, no other command may change or read them.
    testing::TestForm t;
    app::Form1& form = t.build();
    fill(form.fileRows(), {"MSG File(s)"}, {{"/a.msg"}});
    fill(form.resultRows(), OneColumn, {{"a@b.c"}});
    // Everything a command could need is made ready: a program on the path, four answers for the
    // four filter buttons and a save path. A command that did run would therefore not stop early,
    // but show a box or change something checked below.
    qputenv("PATH", QFile::encodeName(fakeProgram(m_temp.filePath(QStringLiteral("busy")))));
    // The answer "a" occurs in the only row of each list, so a "containing" filter that ran would
    // empty its list.
    for (int i = 0; i < 4; ++i)
        t.dialogs.inputs.enqueue(QStringLiteral("a"));
    t.dialogs.savePaths.enqueue(m_temp.filePath(QStringLiteral("busy.txt")));
    form.setBusy();
    for (QPushButton* b :
         {testing::control<QPushButton>(form, "PushButton3"), testing::control<QPushButton>(form, "PushButton11"),
          testing::control<QPushButton>(form, "PushButton19"), testing::control<QPushButton>(form, "PushButton20"),
          testing::control<QPushButton>(form, "PushButton9"), testing::control<QPushButton>(form, "PushButton18"),
          testing::control<QPushButton>(form, "PushButton6"), testing::control<QPushButton>(form, "PushButton12")})
        b->click();
    QVERIFY(t.dialogs.shown.isEmpty());
    QCOMPARE(form.fileRows().rowCount(), 1);
    QCOMPARE(form.resultRows().rowCount(), 1);
    QCOMPARE(t.desktop.clipboardWrites, 0);
    // A command that was turned away must not end the busy state either, since that belongs to the
    // command still running.
    QVERIFY(form.isBusy());
}

void TestResultsActions::copyToClipboard()
{
    testing::TestForm t;
    app::Form1& form = t.build();
    // The first column is padded to its longest cell: "abcde.msg" has 9 characters, so "a.msg"
    // with 5 gets 4 blanks before the tab. The titles are not copied, and unlike in the saved text
    // file no tab ends the line.
    fill(form.resultRows(), TwoColumns, {{"a.msg", "ann@x.com"}, {"abcde.msg", "bob@y.org"}});
    // An arbitrary value that must still be there afterwards: copying resets the bar's text but
    // not its position.
    testing::control<app::TextProgressBar>(form, "ProgressBar1")->setValue(37);
    testing::control<QPushButton>(form, "PushButton18")->click();
    QCOMPARE(t.desktop.clipboard, QStringLiteral("a.msg    \tann@x.com\r\nabcde.msg\tbob@y.org\r\n"));
    QCOMPARE(t.dialogs.messages(), QStringList{CopiedMessage});
    QCOMPARE(t.dialogs.shown.first().title, QStringLiteral("Addrovex"));
    QCOMPARE(testing::control<app::TextProgressBar>(form, "ProgressBar1")->text(), QStringLiteral("Progress Bar"));
    QCOMPARE(testing::control<app::TextProgressBar>(form, "ProgressBar1")->value(), 37);
    QVERIFY(!form.isBusy());
}

// With no rows the clipboard is not written at all, so its old content stays, yet the usual
// message appears.
void TestResultsActions::copyEmptyList()
{
    testing::TestForm t;
    app::Form1& form = t.build();
    t.desktop.clipboard = QStringLiteral("what was there");
    testing::control<QPushButton>(form, "PushButton18")->click();
    QCOMPARE(t.desktop.clipboardWrites, 0);
    QCOMPARE(t.desktop.clipboard, QStringLiteral("what was there"));
    QCOMPARE(t.dialogs.messages(), QStringList{CopiedMessage});
}

void TestResultsActions::saveTextFile()
{
    testing::TestForm t;
    app::Form1& form = t.build();
    fill(form.resultRows(), OneColumn, {{"ab@c.d"}, {"a@b.c"}});
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("results")); // no extension is added
    t.dialogs.savePaths.enqueue(path);
    testing::control<QPushButton>(form, "PushButton6")->click();

    QCOMPARE(readAll(path), QByteArray("Results\t\r\nab@c.d \t\r\na@b.c  \t\r\n"));
    // Hidden files are listed too, so a temporary file left behind by the save would show up.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("results")});
    QCOMPARE(t.dialogs.shown.size(), 2);
    const testing::FakeDialogs::Shown& chooser = t.dialogs.shown.first();
    QCOMPARE(chooser.kind, Kind::SaveFile);
    QCOMPARE(chooser.file.title, QStringLiteral("Save"));
    // The list was filled by hand and not by a run that read every part, so only the two text
    // types are offered.
    QCOMPARE(chooser.file.nameFilters, (QStringList{"Text Files (*.txt)", "All Files (*)"}));
    QCOMPARE(chooser.file.multiple, false);
    QCOMPARE(t.dialogs.messages(), QStringList{"Done."});
    QCOMPARE(testing::control<app::TextProgressBar>(form, "ProgressBar1")->text(), QStringLiteral("Progress Bar"));
    QCOMPARE(testing::control<app::TextProgressBar>(form, "ProgressBar1")->value(), 0);
    QVERIFY(!form.isBusy());
}

void TestResultsActions::saveOverwrite_data()
{
    QTest::addColumn<bool>("yes");
    QTest::addRow("No keeps the file") << false;
    QTest::addRow("Yes replaces it") << true;
}

// The boxes come in a fixed order: the file chooser, the overwrite question and, after Yes only,
// the closing message. That makes 3 boxes for Yes and 2 for No.
void TestResultsActions::saveOverwrite()
{
    QFETCH(bool, yes);
    testing::TestForm t;
    app::Form1& form = t.build();
    fill(form.resultRows(), OneColumn, {{"a@b.c"}});
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("list.txt"));
    {
        // The inner block closes the file, so "old" is on disk before the command looks at it.
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("old");
    }
    t.dialogs.savePaths.enqueue(path);
    t.dialogs.answers.enqueue(yes ? platform::Answer::Yes : platform::Answer::No);
    testing::control<QPushButton>(form, "PushButton6")->click();

    const testing::FakeDialogs::Shown& question = t.dialogs.shown.at(1);
    QCOMPARE(question.text, QStringLiteral("Are you sure you wish to overwrite ") + path + QStringLiteral(" ?"));
    QCOMPARE(question.buttons, platform::Buttons::YesNo);
    QCOMPARE(question.title, QStringLiteral("Addrovex"));
    QCOMPARE(readAll(path), yes ? QByteArray("Results\t\r\na@b.c  \t\r\n") : QByteArray("old"));
    QCOMPARE(t.dialogs.shown.size(), yes ? 3 : 2);
}

// No save path is queued, which the chooser answers as Cancel does. It must stay the only box: no
// "Done." and no error.
void TestResultsActions::saveCancelled()
{
    testing::TestForm t;
    app::Form1& form = t.build();
    fill(form.resultRows(), OneColumn, {{"a@b.c"}});
    testing::control<QPushButton>(form, "PushButton6")->click();
    QCOMPARE(t.dialogs.shown.size(), 1);
    QCOMPARE(t.dialogs.shown.first().kind, Kind::SaveFile);
    QCOMPARE(testing::control<app::TextProgressBar>(form, "ProgressBar1")->text(), QStringLiteral("Progress Bar"));
}

void TestResultsActions::saveFailureIsReported()
{
    testing::TestForm t;
    app::Form1& form = t.build();
    fill(form.resultRows(), OneColumn, {{"a@b.c"}});
    QTemporaryDir dir;
    // The folder "gone" is never created, so the file cannot be opened for writing.
    const QString path = dir.filePath(QStringLiteral("gone/results.txt"));
    t.dialogs.savePaths.enqueue(path);
    testing::control<QPushButton>(form, "PushButton6")->click();

    const QStringList messages = t.dialogs.messages();
    // The error box does not end the command: "Done." follows it, and the busy state is cleared as
    // after a good save.
    QCOMPARE(messages.size(), 2);
    QVERIFY2(messages.at(0).startsWith(QStringLiteral("Cannot write ") + path), qPrintable(messages.at(0)));
    QVERIFY2(messages.at(0).contains(reportText(QStringLiteral("PushButton6_Click"), 130)), qPrintable(messages.at(0)));
    QCOMPARE(t.dialogs.shown.at(1).title, QStringLiteral("Application Error"));
    QCOMPARE(t.dialogs.shown.at(1).icon, platform::Icon::Exclamation);
    QCOMPARE(messages.at(1), QStringLiteral("Done."));
    QVERIFY(!form.isBusy());
    // The bar keeps what it showed when the write failed.
    QCOMPARE(testing::control<app::TextProgressBar>(form, "ProgressBar1")->text(),
             QStringLiteral("Writing file: results.txt"));
    QVERIFY(!QFile::exists(path));
}

// Writes an executable script named soffice into the folder and returns the folder, ready for use
// as PATH. If the script cannot be written the result is empty.
QString TestResultsActions::fakeProgram(const QString& folder)
{
    // Records how it was called and keeps a copy of the workbook; the arguments are written last, so the copy
    // is complete once they show.
    QDir().mkpath(folder);
    const QString program = folder + QStringLiteral("/soffice");
    QFile script(program);
    if (!script.open(QIODevice::WriteOnly))
        return {};
    // The script sets its own PATH, because the one it inherits holds no system tools. The
    // workbook is its third argument, after "--calc" and "-n". The arguments go to argv.part first
    // and are then renamed, so a reader that sees argv never finds it half written.
    script.write("#!/bin/sh\n"
                 "PATH=/usr/bin:/bin\n"
                 "dir=$(dirname \"$0\")\n"
                 "cp \"$3\" \"$dir/copy.xlsx\"\n"
                 "printf '%s\\n' \"$@\" > \"$dir/argv.part\"\n"
                 "mv \"$dir/argv.part\" \"$dir/argv\"\n");
    // Must be closed before it is run: the content has to be on disk, and Linux refuses to execute
    // a file that is open for writing.
    script.close();
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return folder;
}

// The program runs in a process of its own, so its record can appear after the click has returned.
// Waits up to 10 seconds and then gives an empty list, which fails the callers' check for 3
// arguments. Each argument is on its own line; the empty piece after the last line end is dropped.
QStringList TestResultsActions::recordedArguments(const QString& folder)
{
    const QString record = folder + QStringLiteral("/argv");
    if (!QTest::qWaitFor([&] { return QFile::exists(record); }, 10000))
        return {};
    return QString::fromUtf8(readAll(record)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// Lists the workbook folders of all tests so far, not just the current one. The checks for none,
// or for exactly one, therefore also need every earlier window to have removed its own.
QStringList TestResultsActions::workbookFolders() const
{
    return QDir(m_temp.filePath(QStringLiteral("tmp"))).entryList({QStringLiteral("addrovex-*")}, QDir::Dirs);
}

void TestResultsActions::workbook_data()
{
    QTest::addColumn<QStringList>("titles");
    QTest::addColumn<Rows>("rows");
    QTest::addColumn<Rows>("sheet");
    // The first sheet row holds the column titles. In a one-column list an address keeps its
    // leading "=" and must arrive as text, not as a formula.
    QTest::addRow("one column") << OneColumn << Rows{{"=ann@example.com"}, {"bob@example.org"}}
                                << Rows{{"Results"}, {"=ann@example.com"}, {"bob@example.org"}};
    // With two columns a leading "=" is taken off the address, while the one inside the path
    // "/in/a=1.msg" stays. The umlauts check that both columns keep letters beyond ASCII.
    QTest::addRow("two columns") << TwoColumns
                                 << Rows{{"/in/a=1.msg", "=ann@example.com"}, {"/in/Grüße.msg", "jörg@example.de"}}
                                 << Rows{{"Source Filename", "Extraction Results"},
                                         {"/in/a=1.msg", "ann@example.com"},
                                         {"/in/Grüße.msg", "jörg@example.de"}};
}

void TestResultsActions::workbook()
{
    QFETCH(QStringList, titles);
    QFETCH(Rows, rows);
    QFETCH(Rows, sheet);
    if (!m_reader.canReadCells())
        QSKIP("ssconvert (Debian package gnumeric) is needed to read workbooks back");
    // A folder for each data row keeps the argument record of the first row from being taken for
    // that of the second.
    const QString folder = fakeProgram(m_temp.filePath(QStringLiteral("bin-%1").arg(QTest::currentDataTag())));
    qputenv("PATH", QFile::encodeName(folder));

    // The inner block destroys the window before the last check, which expects the workbook's
    // folder to be gone along with the file.
    QString workbook;
    {
        testing::TestForm t;
        app::Form1& form = t.build();
        fill(form.resultRows(), titles, rows);
        testing::control<QPushButton>(form, "PushButton12")->click();
        QVERIFY(t.dialogs.shown.isEmpty());
        QVERIFY(!form.isBusy());

        // Has to come before the window is closed, because closing deletes the workbook. Once the
        // arguments are there, the script has finished its copy.
        const QStringList arguments = recordedArguments(folder);
        QCOMPARE(arguments.size(), 3);
        QCOMPARE(arguments.mid(0, 2), (QStringList{"--calc", "-n"}));
        workbook = arguments.at(2);
        QVERIFY(workbook.endsWith(QLatin1String(".xlsx")));
        // The workbook sits in a folder of its own that only the user can enter.
        const QFileInfo where(QFileInfo(workbook).path());
        QVERIFY(where.fileName().startsWith(QLatin1String("addrovex-")));
        // None of the read and enter bits for the group or for others may be set.
        QCOMPARE(where.permissions() & (QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther),
                 QFile::Permissions());
        // Reads the script's copy rather than the workbook itself, so this also shows that the
        // file was complete when the program received it.
        QCOMPARE(m_reader.cells(folder + QStringLiteral("/copy.xlsx")), sheet);

        // Closing the window removes the workbook, as the program ends right after.
        form.close();
        QVERIFY(t.ended);
        QVERIFY(!QFile::exists(workbook));
    }
    QVERIFY(workbookFolders().isEmpty());
}

void TestResultsActions::workbookProgramFromSetting()
{
    // The folder is not put on the path, which still names the missing one from init. Only the
    // setting can lead to the script.
    const QString folder = fakeProgram(m_temp.filePath(QStringLiteral("chosen")));
    testing::TestForm t;
    t.settings.values.insert(QStringLiteral("SpreadsheetProgram"), folder + QStringLiteral("/soffice"));
    app::Form1& form = t.build();
    fill(form.resultRows(), OneColumn, {{"a@b.c"}});
    testing::control<QPushButton>(form, "PushButton12")->click();
    QVERIFY(t.dialogs.shown.isEmpty());
    QCOMPARE(recordedArguments(folder).size(), 3);
}

void TestResultsActions::workbookWithoutProgram()
{
    testing::TestForm t;
    app::Form1& form = t.build();
    fill(form.resultRows(), OneColumn, {{"a@b.c"}});
    testing::control<QPushButton>(form, "PushButton12")->click();
    QCOMPARE(t.dialogs.messages(), (QStringList{NoProgramMessages[0], NoProgramMessages[1]}));
    for (const testing::FakeDialogs::Shown& box : std::as_const(t.dialogs.shown)) {
        QCOMPARE(box.title, QStringLiteral("Addrovex"));
        QCOMPARE(box.buttons, platform::Buttons::Ok);
        QCOMPARE(box.icon, platform::Icon::None);
    }
    // A missing program must not leave a workbook folder behind.
    QVERIFY(workbookFolders().isEmpty());
    QVERIFY(!form.isBusy());
}

// A program is available here, so the silence comes from the empty list: nothing is written and no
// box appears.
void TestResultsActions::workbookOfEmptyList()
{
    const QString folder = fakeProgram(m_temp.filePath(QStringLiteral("unused")));
    qputenv("PATH", QFile::encodeName(folder));
    testing::TestForm t;
    app::Form1& form = t.build();
    testing::control<QPushButton>(form, "PushButton12")->click();
    QVERIFY(t.dialogs.shown.isEmpty());
    QVERIFY(workbookFolders().isEmpty());
    QVERIFY(!form.isBusy());
}

void TestResultsActions::workbookProgramCannotStart()
{
    // Found and executable, but the system cannot run it.
    const QString folder = m_temp.filePath(QStringLiteral("broken"));
    QDir().mkpath(folder);
    QFile script(folder + QStringLiteral("/soffice"));
    QVERIFY(script.open(QIODevice::WriteOnly));
    // The script passes the search because it exists and is executable. It fails only when
    // started, since the interpreter named in its first line does not exist.
    script.write("#!/nonexistent/interpreter\n");
    script.close();
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("PATH", QFile::encodeName(folder));

    testing::TestForm t;
    app::Form1& form = t.build();
    fill(form.resultRows(), OneColumn, {{"a@b.c"}});
    testing::control<QPushButton>(form, "PushButton12")->click();
    const QStringList messages = t.dialogs.messages();
    // Just the error report: the two boxes for a missing program belong to a search that finds
    // nothing, not to a failed start.
    QCOMPARE(messages.size(), 1);
    QVERIFY2(messages.at(0).startsWith(QStringLiteral("Cannot start ") + folder), qPrintable(messages.at(0)));
    QVERIFY2(messages.at(0).contains(reportText(QStringLiteral("PushButton12_Click"), 168)),
             qPrintable(messages.at(0)));
    QVERIFY(!form.isBusy());
    // Nobody will read the workbook: it is gone already.
    const QStringList folders = workbookFolders();
    // While the window is open the folder itself remains; only the workbook inside it has been
    // deleted.
    QCOMPARE(folders.size(), 1);
    QCOMPARE(QDir(m_temp.filePath(QStringLiteral("tmp/")) + folders.first()).entryList(QDir::Files), QStringList());
}

QTEST_MAIN(TestResultsActions)
#include "TestResultsActions.moc"
