#include "filelist/DialogSelection.h"
#include "filelist/FileRows.h"
#include "inputs/ListFile.h"
#include "platform/Failure.h"
#include "platform/MemoryRowList.h"
#include "tests/support/FakeDialogs.h"
#include "tests/support/TempTree.h"

#include <QTest>

class TestListFile : public QObject
{
    Q_OBJECT
private slots:
    void splitListLines_data();
    void splitListLines();
    void decodeListFile_data();
    void decodeListFile();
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

void TestListFile::splitListLines_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("entries");
    // clang-format off
    QTest::addRow("empty file")          << ""                     << QStringList();
    QTest::addRow("no line end")         << "a"                    << QStringList{"a"};
    QTest::addRow("CR LF")               << "a\r\nb\r\n"           << QStringList{"a", "b"};
    QTest::addRow("CR")                  << "a\rb\r"               << QStringList{"a", "b"};
    QTest::addRow("LF, last one too")    << "a\nb\n"               << QStringList{"a", "b"};
    QTest::addRow("LF, blank last line") << "a\n\n"                << QStringList{"a", ""};
    QTest::addRow("only an LF")          << "\n"                   << QStringList{""};
    QTest::addRow("mixed")               << "a\r\nb\rc\nd\r\n"     << QStringList{"a", "b", "c", "d"};
    QTest::addRow("LF CR ends two")      << "a\n\rb"               << QStringList{"a", "", "b"};
    QTest::addRow("empty line")          << "a\r\n\r\nb"           << QStringList{"a", "", "b"};
    QTest::addRow("only a line end")     << "\r\n"                 << QStringList{""};
    QTest::addRow("blanks kept")         << "  a b \r\n\t\r\n"     << QStringList{"  a b ", "\t"};
    QTest::addRow("layout example")      << "C:\\test\\1.txt\r\nC:\\test\\2.txt\r\netc."
                                         << QStringList{"C:\\test\\1.txt", "C:\\test\\2.txt", "etc."};
    // clang-format on
}

void TestListFile::splitListLines()
{
    QFETCH(QString, text);
    QFETCH(QStringList, entries);
    QCOMPARE(inputs::SplitListLines(text), entries);
}

void TestListFile::decodeListFile_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");
    QTest::addRow("ASCII") << QByteArray("/mail/a.msg") << "/mail/a.msg";
    QTest::addRow("UTF-8") << QByteArray("/m\xC3\xBCll/\xE2\x82\xAC.msg")
                           << QString::fromUtf8("/m\xC3\xBCll/\xE2\x82\xAC.msg");
    QTest::addRow("UTF-8 with byte-order mark") << QByteArray("\xEF\xBB\xBF/a.msg") << "/a.msg";
    QTest::addRow("Latin-1") << QByteArray("/m\xFCll/a.msg") << QString::fromUtf8("/m\xC3\xBCll/a.msg");
    QTest::addRow("Latin-1 after a mark") << QByteArray("\xEF\xBB\xBF/\xE9") << QString::fromUtf8("/\xC3\xA9");
}

void TestListFile::decodeListFile()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    QCOMPARE(inputs::DecodeListFile(bytes), text);
}

void TestListFile::readsEveryLineInOrder()
{
    testing::TempTree tree;
    const QString path = tree.file("list.txt", "\xEF\xBB\xBF/a.msg\r\n/b c.msg \r\r\n/d.msg\n/\xC3\xA4.msg");
    platform::MemoryRowList rows;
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
    const QChar nul(u'\0');
    QTest::addRow("cancelled") << QString() << QStringList();
    QTest::addRow("one file") << "/mail/a.msg" << QStringList{"/mail/a.msg"};
    QTest::addRow("three files") << QString("/mail") + nul + "c.msg" + nul + "a.msg" + nul + "b.msg"
                                 << QStringList{"/mail/c.msg", "/mail/a.msg", "/mail/b.msg"};
    QTest::addRow("root folder") << QString("/") + nul + "a.msg" + nul + "b.msg" << QStringList{"/a.msg", "/b.msg"};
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
    QCOMPARE(filelist::TooManyFilesText(),
             QStringLiteral("You've selected too many files to add.\r\rPlease try adding via the \"Add All\" button."));
}

QTEST_APPLESS_MAIN(TestListFile)
#include "TestListFile.moc"
