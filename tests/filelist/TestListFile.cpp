/*
 * Checks the helpers that turn a list file or a file dialog's result into paths for the file rows.
 * The reading tests build a temporary tree, pass an in-memory row list and fake dialogs to
 * ReadListFile, then look at the rows and the messages that came out. The string tests are data
 * driven: a slot ending in _data fills a table, and Qt Test runs the slot of the same name once
 * per table row.
 */
#include "filelist/DialogSelection.h"
#include "filelist/FileRows.h"
#include "platform/Failure.h"
#include "platform/MemoryRowList.h"
#include "tests/support/FakeDialogs.h"
#include "tests/support/TempTree.h"

#include <QTest>

class TestListFile : public QObject
{
    Q_OBJECT
private slots:
    void readsEveryLineInOrder();
    void missingFile();
    void notARegularFile_data();
    void notARegularFile();
    void splitDialogSelection_data();
    void splitDialogSelection();
    void joinPath_data();
    void joinPath();
    void tooManyFilesText();
};

void TestListFile::readsEveryLineInOrder()
{
    testing::TempTree tree;
    // A UTF-8 byte order mark must not reach the first path, and the space before the line end
    // must survive. "\r\r\n" counts as CR and then CRLF, which gives the empty row; the last line
    // has no ending at all.
    const QString path = tree.file("list.txt", "\xEF\xBB\xBF/a.msg\r\n/b c.msg \r\r\n/d.msg\n/\xC3\xA4.msg");
    platform::MemoryRowList rows;
    // A row that is already there shows that reading appends and does not replace.
    rows.appendRow({"/before.msg"});
    testing::FakeDialogs dialogs;
    filelist::ReadListFile(rows, path, dialogs);
    QCOMPARE(rows.texts(),
             QStringList({"/before.msg", "/a.msg", "/b c.msg ", "", "/d.msg", QString::fromUtf8("/\xC3\xA4.msg")}));
    QVERIFY(dialogs.shown.isEmpty());
}

void TestListFile::missingFile()
{
    testing::TempTree tree;
    platform::MemoryRowList rows;
    testing::FakeDialogs dialogs;
    dialogs.setAppTitle("Addrovex");
    filelist::ReadListFile(rows, tree.at("missing.txt"), dialogs);
    // A missing file is reported in one dialog without an exception, unlike the folder and FIFO
    // cases, which throw.
    QCOMPARE(rows.rowCount(), 0);
    QCOMPARE(dialogs.shown.size(), 1);
    QCOMPARE(dialogs.shown[0].text, QStringLiteral("File not found"));
    QCOMPARE(dialogs.shown[0].title, QStringLiteral("Addrovex"));
    QCOMPARE(dialogs.shown[0].icon, platform::Icon::None);
    QCOMPARE(dialogs.shown[0].buttons, platform::Buttons::Ok);
}

void TestListFile::notARegularFile_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addRow("folder") << "folder";
    QTest::addRow("FIFO, which would wait for a writer") << "fifo";
}

void TestListFile::notARegularFile()
{
    QFETCH(QString, entry);
    testing::TempTree tree;
    tree.folder("folder");
    tree.fifo("fifo");
    platform::MemoryRowList rows;
    testing::FakeDialogs dialogs;
    QVERIFY_THROWS_EXCEPTION(platform::Failure, filelist::ReadListFile(rows, tree.at(entry), dialogs));
    QCOMPARE(rows.rowCount(), 0);
}

void TestListFile::splitDialogSelection_data()
{
    QTest::addColumn<QString>("selection");
    QTest::addColumn<QStringList>("paths");
    // Appended as a QChar because a plain string literal handed to QString would end at its first
    // NUL.
    const QChar nul(u'\0');
    QTest::addRow("cancelled") << QString() << QStringList();
    QTest::addRow("one file") << "/mail/a.msg" << QStringList{"/mail/a.msg"};
    // The first part is the folder and the rest are names, kept in the order given and not sorted.
    QTest::addRow("three files") << QString("/mail") + nul + "c.msg" + nul + "a.msg" + nul + "b.msg"
                                 << QStringList{"/mail/c.msg", "/mail/a.msg", "/mail/b.msg"};
    QTest::addRow("root folder") << QString("/") + nul + "a.msg" + nul + "b.msg" << QStringList{"/a.msg", "/b.msg"};
    // Nothing is trimmed: "/m " and " a.msg" join to "/m / a.msg".
    QTest::addRow("parts kept as they are") << QString("/m ") + nul + " a.msg" << QStringList{"/m / a.msg"};
    QTest::addRow("same name twice") << QString("/m") + nul + "a.msg" + nul + "a.msg"
                                     << QStringList{"/m/a.msg", "/m/a.msg"};
}

void TestListFile::splitDialogSelection()
{
    QFETCH(QString, selection);
    QFETCH(QStringList, paths);
    QCOMPARE(filelist::SplitDialogSelection(selection), paths);
}

void TestListFile::joinPath_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("path");
    QTest::addRow("folder") << "/home/mail"
                            << "a.msg"
                            << "/home/mail/a.msg";
    QTest::addRow("root") << "/"
                          << "a.msg"
                          << "/a.msg";
    // A folder that ends in a separator gets no second one, while the empty folder below does get
    // one.
    QTest::addRow("trailing separator") << "/home/"
                                        << "a.msg"
                                        << "/home/a.msg";
    QTest::addRow("network path") << "//server/share"
                                  << "a.msg"
                                  << "//server/share/a.msg";
    QTest::addRow("empty folder") << ""
                                  << "a.msg"
                                  << "/a.msg";
}

void TestListFile::joinPath()
{
    QFETCH(QString, folder);
    QFETCH(QString, name);
    QFETCH(QString, path);
    QCOMPARE(filelist::JoinPath(folder, name), path);
}

void TestListFile::tooManyFilesText()
{
    // The line breaks in this text are bare carriage returns, and the comparison is exact.
    QCOMPARE(filelist::TooManyFilesText(),
             QStringLiteral("You've selected too many files to add.\r\rPlease try adding via the \"Add All\" button."));
}

QTEST_APPLESS_MAIN(TestListFile)
#include "TestListFile.moc"
