/*
 * Checks how the form's list of files is filled, cleared and thinned out by buttons, drops, keys
 * and double-clicks. A test builds a fresh form, queues the answers its fake dialogs will give,
 * acts on a control, then compares the list's rows and the record of dialogs shown. The answers
 * must be queued before the click, for the dialogs are shown and answered within it. A click has
 * done its work when it returns, but a drop is handled later from a posted event, so the drop
 * tests wait for its outcome. Most paths come from a temporary tree, whose root relative() cuts
 * off.
 */
#include "app/Form1.h"
#include "platform/RowList.h"
#include "tests/support/TempTree.h"
#include "tests/support/TestForm.h"

#include <QCheckBox>
#include <QDir>
#include <QDropEvent>
#include <QMimeData>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <QUrl>

using Kind = testing::FakeDialogs::Shown::Kind;

namespace {

// The start of the box that reports an error. The tests compare with startsWith, so what follows
// the last words here is left open. The mix of \r\n and \r is part of what is compared.
QString supportReport(const QString& description, const QString& procedure, int line)
{
    return description + "\r\nin Corvane2017/04/05.Form1." + procedure + " at line " + QString::number(line) +
           "\r\rPlease email screenshot of this message to ";
}

// Cuts the folder and its slash: with top "/t", "/t/S/a.msg" becomes "S/a.msg". An entry from
// elsewhere, such as "/tx/a.msg", stays whole, so a comparison shows it up.
QStringList relative(const QStringList& entries, const QString& top)
{
    QStringList out;
    for (const QString& e : entries)
        out.append(e.startsWith(top + '/') ? e.mid(top.size() + 1) : e);
    return out;
}

void click(QPushButton* button)
{
    QTest::mouseClick(button, Qt::LeftButton);
}

// The caller owns the result and keeps it until the drop is over: a drag event holds the pointer
// and takes no ownership.
QMimeData* fileList(const QStringList& paths)
{
    auto* data = new QMimeData;
    QList<QUrl> urls;
    for (const QString& p : paths)
        urls.append(QUrl::fromLocalFile(p));
    data->setUrls(urls);
    return data;
}

/// Sends a drag entering the file list and, when it was taken, the drop; true when the drag was taken.
bool dragAndDrop(app::Form1& form, const QMimeData* data, Qt::DropActions offered = Qt::CopyAction | Qt::MoveAction)
{
    // A scroll area takes its drag events on the viewport, not on the list widget itself.
    QWidget* target = testing::control<QTreeWidget>(form, "ListView1")->viewport();
    const QPoint at = target->rect().center();
    QDragEnterEvent enter(at, offered, data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &enter);
    if (!enter.isAccepted())
        return false;
    QDropEvent drop(QPointF(at), offered, data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &drop);
    // The drop must be taken as a copy, for a source told of a move may delete its files. A drop
    // taken as a move thus gives false, even after an accepted drag.
    return drop.isAccepted() && drop.dropAction() == Qt::CopyAction;
}

} // namespace

// Qt Test runs the private slots in this order; a slot with a _data partner runs once for each row
// the partner adds, with a new form each time.
class TestFileListActions : public QObject
{
    Q_OBJECT
private slots:
    void addFiles_data();
    void addFiles();
    void addFolder();
    void addFolderReadingEveryPart();
    void addFolderCancelled();
    void addFolderThatIsGone();
    void addFolderNamesWhatItLeftOut_data();
    void addFolderNamesWhatItLeftOut();
    void dropFilesAndFolders();
    void dropTwoFolders();
    void dropNamesWhatItLeftOut();
    void dropRefused_data();
    void dropRefused();
    void dropGoesOnAfterAFailure();
    void loadListFiles_data();
    void loadListFiles();
    void listFileThatCannotBeRead();
    void samples_data();
    void samples();
    void clearList();
    void removeSelected_data();
    void removeSelected();
    void changesWaitWhileBusy_data();
    void changesWaitWhileBusy();
};

// Column names and types must match the QFETCH calls in addFiles, or the test stops at run time.
// An empty choice stands for a cancelled dialog.
void TestFileListActions::addFiles_data()
{
    QTest::addColumn<QStringList>("before");
    QTest::addColumn<QStringList>("chosen");
    QTest::addColumn<QStringList>("after");
    QTest::addRow("cancelled") << QStringList{"/m/x.msg"} << QStringList() << QStringList{"/m/x.msg"};
    QTest::addRow("one file") << QStringList() << QStringList{"/m/A.MSG"} << QStringList{"/m/A.MSG"};
    QTest::addRow("three in dialog order") << QStringList() << QStringList{"/m/c.msg", "/m/a.msg", "/m/b.msg"}
                                           << QStringList{"/m/c.msg", "/m/a.msg", "/m/b.msg"};
    // A file already listed is added a second time: the list keeps duplicates.
    QTest::addRow("listed again") << QStringList{"/m/a.msg"} << QStringList{"/m/a.msg", "/m/b.msg"}
                                  << QStringList{"/m/a.msg", "/m/a.msg", "/m/b.msg"};
}

// One dialog is expected even for the cancelled row. Rows that were there must stay ahead of the
// new ones, which follow in the dialog's order.
void TestFileListActions::addFiles()
{
    QFETCH(QStringList, before);
    QFETCH(QStringList, chosen);
    QFETCH(QStringList, after);
    testing::TestForm t;
    app::Form1& form = t.build();
    for (const QString& p : before)
        form.fileRows().appendRow({p});
    t.dialogs.openSelections.enqueue(chosen);
    click(testing::control<QPushButton>(form, "PushButton1"));
    QCOMPARE(form.fileRows().texts(), after);
    QCOMPARE(t.dialogs.shown.size(), 1);
    QCOMPARE(t.dialogs.shown[0].kind, Kind::OpenFiles);
    QCOMPARE(t.dialogs.shown[0].file.title, QStringLiteral("Add File(s) - Hold Ctrl to select multiple files"));
    QCOMPARE(t.dialogs.shown[0].file.nameFilters, QStringList({"MSG Files (*.msg)"}));
    QVERIFY(t.dialogs.shown[0].file.multiple);
    QVERIFY(!form.isBusy());
}

// Searches without Check2: .msg in either case is taken, "~A.msg" is not. The files are listed
// level by level, S2/C.MSG before the deeper S1/T/D.msg, whatever the order they were made in.
void TestFileListActions::addFolder()
{
    testing::TempTree tree;
    tree.file("A.msg");
    tree.file("~A.msg");
    tree.file("note.txt");
    tree.file("S2/C.MSG");
    tree.file("S1/B.msg");
    tree.file("S1/T/D.msg");
    testing::TestForm t;
    app::Form1& form = t.build();
    // Listed beforehand, so A.msg must appear twice: a search adds to the list and drops no
    // duplicates.
    form.fileRows().appendRow({tree.at("A.msg")});
    t.dialogs.folders.enqueue(tree.path());
    bool busyWhileSearching = false;
    // Queued, so it runs when the search first turns the event loop. It thus shows two things:
    // that the form is busy by then, and that the loop is turned before the click returns.
    QMetaObject::invokeMethod(
        &form, [&] { busyWhileSearching = form.isBusy(); }, Qt::QueuedConnection);
    click(testing::control<QPushButton>(form, "PushButton5"));
    QVERIFY(busyWhileSearching);
    QVERIFY(!form.isBusy());
    QCOMPARE(relative(form.fileRows().texts(), tree.path()),
             QStringList({"A.msg", "A.msg", "S1/B.msg", "S2/C.MSG", "S1/T/D.msg"}));
    QCOMPARE(t.dialogs.shown.size(), 1);
    QCOMPARE(t.dialogs.shown[0].kind, Kind::ChooseFolder);
    QCOMPARE(t.dialogs.shown[0].title, QStringLiteral("Please select folder:"));
}

void TestFileListActions::addFolderReadingEveryPart()
{
    // The other mail files join the search, and so do a Maildir's messages (cur/ and new/, not tmp/), whatever
    // their names, and Apple Mail's exported mailboxes.
    testing::TempTree tree;
    tree.file("A.msg");
    tree.file("B.oft");
    tree.file("note.txt");
    tree.file("Mail/cur/1700000001.M1P1.host:2,S");
    tree.file("Mail/new/1700000002.M2P2.host");
    tree.file("Mail/tmp/1700000003.M3P3.host");
    tree.file("Inbox.mbox/mbox");
    tree.file("Inbox.mbox/Info.plist");
    testing::TestForm t;
    app::Form1& form = t.build();
    testing::control<QCheckBox>(form, "Check2")->setChecked(true);
    t.dialogs.folders.enqueue(tree.path());
    click(testing::control<QPushButton>(form, "PushButton5"));
    // note.txt, Info.plist and the message under tmp/ must stay out; Inbox.mbox/mbox is taken
    // though its name has no extension.
    QCOMPARE(relative(form.fileRows().texts(), tree.path()),
             QStringList({"A.msg", "B.oft", "Inbox.mbox/mbox", "Mail/cur/1700000001.M1P1.host:2,S",
                          "Mail/new/1700000002.M2P2.host"}));
}

// No folder is queued, which the fake dialogs treat as a cancelled chooser.
void TestFileListActions::addFolderCancelled()
{
    testing::TestForm t;
    app::Form1& form = t.build();
    bool busyMeanwhile = false;
    QMetaObject::invokeMethod(
        &form, [&] { busyMeanwhile = form.isBusy(); }, Qt::QueuedConnection);
    click(testing::control<QPushButton>(form, "PushButton5"));
    // A cancelled click need not turn the event loop; without this the probe might not run and the
    // check below would prove nothing.
    QCoreApplication::processEvents();
    QVERIFY(!busyMeanwhile);
    QVERIFY(!form.testAttribute(Qt::WA_SetCursor));
    QCOMPARE(form.fileRows().rowCount(), 0);
    QCOMPARE(t.dialogs.shown.size(), 1);
}

// The chosen folder was never made. The error must name it with a closing slash, leave the list
// empty and set the form free again.
void TestFileListActions::addFolderThatIsGone()
{
    testing::TempTree tree;
    testing::TestForm t;
    app::Form1& form = t.build();
    t.dialogs.folders.enqueue(tree.at("gone"));
    click(testing::control<QPushButton>(form, "PushButton5"));
    QCOMPARE(t.dialogs.messages().size(), 1);
    QVERIFY2(t.dialogs.messages()[0].startsWith(
                 supportReport("File not found: " + tree.at("gone/"), "PushButton5_Click", 112)),
             qPrintable(t.dialogs.messages()[0]));
    QCOMPARE(t.dialogs.shown.last().title, QStringLiteral("Application Error"));
    QCOMPARE(form.fileRows().rowCount(), 0);
    QVERIFY(!form.isBusy());
}

void TestFileListActions::addFolderNamesWhatItLeftOut_data()
{
    QTest::addColumn<QStringList>("fifos");
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QStringList>("added");
    QTest::addColumn<QStringList>("box"); ///< the left-out box's lines, "{top}" for the folder; empty: no box

    QTest::newRow("FIFO named like a message")
        << QStringList{"pipe.msg"} << QStringList{"a.msg"} << QStringList{"a.msg"}
        << QStringList{"1 file or folder was left out of the search:", "{top}/pipe.msg: not a regular file"};
    QTest::newRow("folder name that is not searched")
        << QStringList{} << QStringList{"a.msg", "what?/b.msg"} << QStringList{"a.msg"}
        << QStringList{"1 file or folder was left out of the search:",
                       "{top}/what?/: a folder name with a control character or \"?\" is not searched"};
    QStringList many;
    QStringList box{"22 files or folders were left out of the search:"};
    // Of 22 pipes the box names 20: a heading, 20 lines and "and 2 more". The number is padded to
    // two digits, p01 to p22, so that name order is number order and the first twenty are known.
    for (int i = 1; i <= 22; ++i) {
        many << QStringLiteral("p%1.msg").arg(i, 2, 10, QLatin1Char('0'));
        if (i <= 20)
            box << "{top}/" + many.last() + ": not a regular file";
    }
    box << "and 2 more";
    QTest::newRow("more than twenty") << many << QStringList{"S/c.msg"} << QStringList{"S/c.msg"} << box;
    // The rules' own skips and files of other names are no candidates: nothing to name.
    QTest::newRow("nothing left out") << QStringList{"pipe.txt"} << QStringList{"a.msg", "~a.msg", ".h.msg"}
                                      << QStringList{"a.msg"} << QStringList{};
}

// Searches the same tree twice, without Check2 and then with it. The rows must agree; the second
// search alone may add a box for what was left out.
void TestFileListActions::addFolderNamesWhatItLeftOut()
{
    QFETCH(QStringList, fifos);
    QFETCH(QStringList, files);
    QFETCH(QStringList, added);
    QFETCH(QStringList, box);
    testing::TempTree tree;
    for (const QString& name : fifos)
        tree.fifo(name);
    for (const QString& name : files)
        tree.file(name);
    testing::TestForm t;
    app::Form1& form = t.build();
    // The classic search leaves them out without a word.
    t.dialogs.folders.enqueue(tree.path());
    click(testing::control<QPushButton>(form, "PushButton5"));
    QCOMPARE(relative(form.fileRows().texts(), tree.path()), added);
    QCOMPARE(t.dialogs.shown.size(), 1);
    form.fileRows().clearRows();
    t.dialogs.shown.clear();

    testing::control<QCheckBox>(form, "Check2")->setChecked(true);
    t.dialogs.folders.enqueue(tree.path());
    click(testing::control<QPushButton>(form, "PushButton5"));
    QCOMPARE(relative(form.fileRows().texts(), tree.path()), added);
    QVERIFY(!form.isBusy());
    if (box.isEmpty()) {
        QCOMPARE(t.dialogs.shown.size(), 1); // the folder chooser alone
        return;
    }
    QCOMPARE(t.dialogs.shown.size(), 2);
    QCOMPARE(t.dialogs.shown[1].kind, Kind::Message);
    QCOMPARE(t.dialogs.shown[1].title, QStringLiteral("Addrovex"));
    QCOMPARE(t.dialogs.shown[1].icon, platform::Icon::None);
    // The box has one entry a line. replaceInStrings changes `box` itself, filling in the folder's
    // path, which the data rows could not know.
    QCOMPARE(t.dialogs.shown[1].text.split('\n'), box.replaceInStrings("{top}", tree.path()));
}

// A dropped folder gives its files whatever their extension, its own before those of Sub, but
// without ~lock.msg. Paths dropped directly are listed as they are: first.txt twice, and
// missing.bin without a complaint. The drop's order is kept, the folder's files standing in its
// place.
void TestFileListActions::dropFilesAndFolders()
{
    testing::TempTree tree;
    tree.file("first.txt");
    tree.file("Folder/b.msg");
    tree.file("Folder/a.doc");
    tree.file("Folder/~lock.msg");
    tree.file("Folder/Sub/c");
    testing::TestForm t;
    app::Form1& form = t.build();
    std::unique_ptr<QMimeData> data(
        fileList({tree.at("first.txt"), tree.at("Folder"), tree.at("missing.bin"), tree.at("first.txt")}));
    QVERIFY(dragAndDrop(form, data.get()));
    // The drop is only accepted so far; its files are listed as the event loop turns, hence the
    // wait.
    QTRY_COMPARE(form.fileRows().rowCount(), 6);
    QCOMPARE(relative(form.fileRows().texts(), tree.path()),
             QStringList({"first.txt", "Folder/a.doc", "Folder/b.msg", "Folder/Sub/c", "missing.bin", "first.txt"}));
    QVERIFY(t.dialogs.shown.isEmpty());
    QVERIFY(!form.isBusy());
}

// Folders are listed in the drop's order, not by name: Two comes before One.
void TestFileListActions::dropTwoFolders()
{
    testing::TempTree tree;
    tree.file("One/1.msg");
    tree.file("One/Inner/2.msg");
    tree.file("Two/3.msg");
    testing::TestForm t;
    app::Form1& form = t.build();
    std::unique_ptr<QMimeData> data(fileList({tree.at("Two"), tree.at("One")}));
    QVERIFY(dragAndDrop(form, data.get()));
    QTRY_COMPARE(form.fileRows().rowCount(), 3);
    QCOMPARE(relative(form.fileRows().texts(), tree.path()),
             QStringList({"Two/3.msg", "One/1.msg", "One/Inner/2.msg"}));
}

void TestFileListActions::dropNamesWhatItLeftOut()
{
    // One box for the whole drop, naming what each folder's search left out, when every part is read.
    testing::TempTree tree;
    tree.file("One/1.msg");
    tree.fifo("One/pipe.msg");
    // A pipe of any name counts in a drop, unlike one in a folder search, where pipe.txt is no
    // candidate.
    tree.fifo("Two/Inner/pipe.bin");
    testing::TestForm t;
    app::Form1& form = t.build();
    testing::control<QCheckBox>(form, "Check2")->setChecked(true);
    std::unique_ptr<QMimeData> data(fileList({tree.at("One"), tree.at("Two")}));
    QVERIFY(dragAndDrop(form, data.get()));
    QTRY_COMPARE(t.dialogs.messages().size(), 1);
    QCOMPARE(relative(form.fileRows().texts(), tree.path()), QStringList({"One/1.msg"}));
    QCOMPARE(t.dialogs.messages()[0], "2 files or folders were left out of the search:\n" + tree.at("One/pipe.msg") +
                                          ": not a regular file\n" + tree.at("Two/Inner/pipe.bin") +
                                          ": not a regular file");
}

void TestFileListActions::dropRefused_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addRow("plain text") << "text";
    QTest::addRow("web address") << "web";
    QTest::addRow("a file and a web address") << "mixed";
    QTest::addRow("source allows only moving") << "move";
}

// One address that is not a local file refuses the whole drag. So does a source that does not
// offer copying, for the form takes files as copies.
void TestFileListActions::dropRefused()
{
    QFETCH(QString, kind);
    testing::TestForm t;
    app::Form1& form = t.build();
    QMimeData data;
    Qt::DropActions offered = Qt::CopyAction | Qt::MoveAction;
    if (kind == "text")
        data.setText("/home/user/a.msg");
    else if (kind == "web")
        data.setUrls({QUrl("https://example.com/a.msg")});
    else if (kind == "mixed")
        data.setUrls({QUrl::fromLocalFile("/tmp/a.msg"), QUrl("https://example.com/a.msg")});
    else
        data.setUrls({QUrl::fromLocalFile("/tmp/a.msg")}), offered = Qt::MoveAction;
    QVERIFY(!dragAndDrop(form, &data, offered));
    // A drop taken by mistake would fill the list from a posted event, so such events are run
    // before counting.
    QCoreApplication::processEvents();
    QCOMPARE(form.fileRows().rowCount(), 0);
}

// The folder is there when the drop is taken and gone when it is searched. The failure must be
// reported once and the path after it still listed.
void TestFileListActions::dropGoesOnAfterAFailure()
{
    testing::TempTree tree;
    tree.file("Vanishing/a.msg");
    tree.file("after.msg");
    testing::TestForm t;
    app::Form1& form = t.build();
    std::unique_ptr<QMimeData> data(fileList({tree.at("Vanishing"), tree.at("after.msg")}));
    QVERIFY(dragAndDrop(form, data.get()));
    // The drop is handled from a posted event; a zero timer fires at the search's first turn of the event loop,
    // after the folder was found to be a folder and before it is looked into.
    QTimer remove;
    remove.setSingleShot(true);
    remove.setInterval(0);
    connect(&remove, &QTimer::timeout, [&] { QDir(tree.at("Vanishing")).removeRecursively(); });
    remove.start();
    QTRY_COMPARE(form.fileRows().texts(), QStringList({tree.at("after.msg")}));
    QCOMPARE(t.dialogs.messages().size(), 1);
    QVERIFY2(t.dialogs.messages()[0].startsWith(
                 supportReport("File not found: " + tree.at("Vanishing/"), "ListView1_OLEDragDrop", 102)),
             qPrintable(t.dialogs.messages()[0]));
}

// The layout box comes first in each row, even when the choice is then cancelled. A list file that
// is missing adds a plain "File not found", and the next one is still read.
void TestFileListActions::loadListFiles_data()
{
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<QStringList>("boxes");
    const QString layout = "File should look like:\rC:\\test\\1.txt\rC:\\test\\2.txt\retc.";
    QTest::addRow("cancelled") << QStringList() << QStringList() << QStringList{layout};
    QTest::addRow("mixed line ends, blanks, an empty line")
        << QStringList{"mixed.txt"} << QStringList{"/a.msg", " /b.msg ", "", "/c.msg", "/d.msg"} << QStringList{layout};
    QTest::addRow("two in dialog order") << QStringList{"second.txt", "mixed.txt"}
                                         << QStringList{"/x.msg", "/y.msg", "/a.msg", " /b.msg ",
                                                        "",       "/c.msg", "/d.msg"}
                                         << QStringList{layout};
    QTest::addRow("a missing one among two")
        << QStringList{"missing.txt", "second.txt"} << QStringList{"/x.msg", "/y.msg"}
        << QStringList{layout, "File not found"};
    QTest::addRow("UTF-8 with non-ASCII paths")
        << QStringList{"utf8.txt"}
        << QStringList{QString::fromUtf8("/M\xC3\xBCller/\xE2\x82\xAC.msg"), QString::fromUtf8("/\xE9\x82\xAE.msg")}
        << QStringList{layout};
    QTest::addRow("Latin-1") << QStringList{"latin1.txt"} << QStringList{QString::fromUtf8("/M\xC3\xBCller.msg")}
                             << QStringList{layout};
}

void TestFileListActions::loadListFiles()
{
    QFETCH(QStringList, files);
    QFETCH(QStringList, entries);
    QFETCH(QStringList, boxes);
    testing::TempTree tree;
    // Any of \r\n, \r and \n ends a line: the \r after " /b.msg " ends it, and the \r\n then ends
    // an empty line, which is kept as an entry. Blanks stay, and the closing \n starts no further
    // entry, which makes five in all.
    tree.file("mixed.txt", "/a.msg\r\n /b.msg \r\r\n/c.msg\n/d.msg\n");
    tree.file("second.txt", "/x.msg\r\n/y.msg");
    // The byte order mark at the start must not end up in the first entry.
    tree.file("utf8.txt", "\xEF\xBB\xBF/M\xC3\xBCller/\xE2\x82\xAC.msg\r\n/\xE9\x82\xAE.msg\r\n");
    // \xFC before "l" is not valid UTF-8, so the file has to be read as Latin-1 to give the
    // expected letter.
    tree.file("latin1.txt", "/M\xFCller.msg");
    testing::TestForm t;
    app::Form1& form = t.build();
    QStringList chosen;
    for (const QString& f : files)
        chosen.append(tree.at(f));
    t.dialogs.openSelections.enqueue(chosen);
    click(testing::control<QPushButton>(form, "PushButton21"));
    QCOMPARE(form.fileRows().texts(), entries);
    QCOMPARE(t.dialogs.messages(), boxes);
    // The layout box precedes the chooser, so shown[0] is the box and shown[1] the chooser, also
    // for the cancelled row.
    QCOMPARE(t.dialogs.shown[0].title, QStringLiteral("Addrovex"));
    QCOMPARE(t.dialogs.shown[0].icon, platform::Icon::None);
    QCOMPARE(t.dialogs.shown[1].kind, Kind::OpenFiles);
    QCOMPARE(t.dialogs.shown[1].file.title, QStringLiteral("Add File(s) - Hold Ctrl to select multiple files"));
    QCOMPARE(t.dialogs.shown[1].file.nameFilters, QStringList({"All Files (*)"}));
    QVERIFY(t.dialogs.shown[1].file.multiple);
}

// A pipe exists, so it gives an access error with a support report, not the plain "File not found"
// of a missing file. The next file is read all the same. boxes[0] is the layout box.
void TestFileListActions::listFileThatCannotBeRead()
{
    testing::TempTree tree;
    const QString fifo = tree.fifo("pipe.txt");
    tree.file("second.txt", "/x.msg");
    testing::TestForm t;
    app::Form1& form = t.build();
    t.dialogs.openSelections.enqueue({fifo, tree.at("second.txt")});
    click(testing::control<QPushButton>(form, "PushButton21"));
    QCOMPARE(form.fileRows().texts(), QStringList({"/x.msg"}));
    const QStringList boxes = t.dialogs.messages();
    QCOMPARE(boxes.size(), 2);
    QVERIFY2(boxes[1].startsWith(supportReport("Path/File access error: " + fifo, "PushButton21_Click", 130)),
             qPrintable(boxes[1]));
}

// The folder's files are expected without the search's rules: the hidden one and the "~" name too,
// sorted without regard to case, so C.msg follows b.msg. The subfolder is not listed. The rows are
// the same whether the folder is opened or left.
void TestFileListActions::samples_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<bool>("open");
    QTest::addColumn<QStringList>("entries");
    QTest::addRow("open it") << "full" << true << QStringList{".hidden", "b.msg", "C.msg", "~a.msg"};
    QTest::addRow("leave it") << "full" << false << QStringList{".hidden", "b.msg", "C.msg", "~a.msg"};
    QTest::addRow("empty") << "empty" << true << QStringList();
    QTest::addRow("missing") << "missing" << false << QStringList();
}

void TestFileListActions::samples()
{
    QFETCH(QString, folder);
    QFETCH(bool, open);
    QFETCH(QStringList, entries);
    testing::TestForm t;
    const QString samples = t.programFolder.path() + "/Samples";
    if (folder != "missing")
        QVERIFY(QDir().mkpath(samples));
    if (folder == "full") {
        for (const char* name : {"b.msg", "~a.msg", "C.msg", ".hidden"}) {
            QFile f(samples + '/' + name);
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        QVERIFY(QDir().mkpath(samples + "/Sub"));
    }
    app::Form1& form = t.build();
    t.dialogs.answers.enqueue(open ? platform::Answer::Yes : platform::Answer::No);
    click(testing::control<QPushButton>(form, "PushButton23"));
    QCOMPARE(relative(form.fileRows().texts(), samples), entries);
    // The question is asked even when the folder is empty or missing.
    QCOMPARE(t.dialogs.messages(),
             QStringList({"Would you like this software to open the folder where these sample files are stored (so "
                          "that you can view them before working with them)?"}));
    QCOMPARE(t.dialogs.shown[0].buttons, platform::Buttons::YesNo);
    QCOMPARE(t.dialogs.shown[0].icon, platform::Icon::None);
    QCOMPARE(t.dialogs.shown[0].title, QStringLiteral("Addrovex"));
    QCOMPARE(t.desktop.opened, open ? QList<QUrl>{QUrl::fromLocalFile(samples + '/')} : QList<QUrl>());
}

// Clearing takes the rows but leaves the column with its title and width, and asks nothing first.
void TestFileListActions::clearList()
{
    testing::TestForm t;
    app::Form1& form = t.build();
    for (const char* p : {"/a.msg", "/b.msg"})
        form.fileRows().appendRow({p});
    click(testing::control<QPushButton>(form, "PushButton14"));
    QCOMPARE(form.fileRows().rowCount(), 0);
    QCOMPARE(form.fileRows().columnCount(), 1);
    QCOMPARE(form.fileRows().columnTitle(0), QStringLiteral("MSG File(s)"));
    QCOMPARE(form.fileRows().columnWidth(0), 6700);
    QVERIFY(t.dialogs.shown.isEmpty());
}

void TestFileListActions::removeSelected_data()
{
    QTest::addColumn<QString>("gesture");
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("selected"); // -1: none
    QTest::addColumn<bool>("busy");
    QTest::addColumn<QStringList>("left");
    const QStringList all{"/1.msg", "/2.msg", "/3.msg"};
    for (const char* gesture : {"Delete", "double-click"}) {
        QTest::addRow("%s removes the second of three", gesture)
            << gesture << 3 << 1 << false << QStringList{"/1.msg", "/3.msg"};
        QTest::addRow("%s with nothing selected", gesture) << gesture << 3 << -1 << false << all;
        QTest::addRow("%s while busy", gesture) << gesture << 3 << 1 << true << all;
        QTest::addRow("%s on an empty list", gesture) << gesture << 0 << -1 << false << QStringList();
    }
    QTest::addRow("shift+Delete counts too") << "shift+Delete" << 3 << 0 << false << QStringList{"/2.msg", "/3.msg"};
    QTest::addRow("another key") << "Backspace" << 3 << 1 << false << all;
}

void TestFileListActions::removeSelected()
{
    QFETCH(QString, gesture);
    QFETCH(int, rows);
    QFETCH(int, selected);
    QFETCH(bool, busy);
    QFETCH(QStringList, left);
    testing::TestForm t;
    app::Form1& form = t.build();
    form.show();
    // The double-click aims by row rectangles, which need a shown and laid-out list.
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QTreeWidget* list = testing::control<QTreeWidget>(form, "ListView1");
    for (int i = 1; i <= rows; ++i)
        form.fileRows().appendRow({QString("/%1.msg").arg(i)});
    if (selected >= 0)
        list->setCurrentItem(list->topLevelItem(selected));
    else
        list->clearSelection();
    // Set after the rows are in and the selection is made, so that only the gesture meets the busy
    // form.
    if (busy)
        form.setBusy();
    if (gesture == "Delete") {
        QTest::keyClick(list, Qt::Key_Delete);
    } else if (gesture == "shift+Delete") {
        QTest::keyClick(list, Qt::Key_Delete, Qt::ShiftModifier);
    } else if (gesture == "Backspace") {
        QTest::keyClick(list, Qt::Key_Backspace);
    } else {
        // On the selected row, or below the rows when none is selected (where a click selects nothing).
        const QRect row = selected >= 0 ? list->visualItemRect(list->topLevelItem(selected)) : QRect();
        const QPoint at = selected >= 0 ? row.center() : QPoint(10, list->viewport()->height() - 5);
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
    }
    QCOMPARE(form.fileRows().texts(), left);
    QVERIFY(t.dialogs.shown.isEmpty());
}

void TestFileListActions::changesWaitWhileBusy_data()
{
    QTest::addColumn<QString>("button");
    for (const char* name : {"PushButton1", "PushButton5", "PushButton21", "PushButton23", "PushButton14"})
        QTest::addRow("%s", name) << name;
}

void TestFileListActions::changesWaitWhileBusy()
{
    // While a run reads the list (the hourglass shows), commands that change the list do nothing.
    QFETCH(QString, button);
    testing::TestForm t;
    app::Form1& form = t.build();
    form.fileRows().appendRow({"/a.msg"});
    // Answers are queued so that a command that did run would change the list or show a dialog,
    // and be caught.
    t.dialogs.openSelections.enqueue({"/b.msg"});
    t.dialogs.folders.enqueue(QDir::tempPath());
    form.setBusy();
    click(form.findChild<QPushButton*>(button));
    QCOMPARE(form.fileRows().texts(), QStringList({"/a.msg"}));
    QVERIFY(t.dialogs.shown.isEmpty());
    // The ignored command must not end a busy state it did not begin.
    QVERIFY(form.isBusy());
    std::unique_ptr<QMimeData> data(fileList({"/tmp/c.msg"}));
    QVERIFY(!dragAndDrop(form, data.get()));
}

// Supplies a main with a QApplication, which widgets need. The .moc below holds the class's
// meta-object code and has to be included because the class is declared in a .cpp file.
QTEST_MAIN(TestFileListActions)
#include "TestFileListActions.moc"
