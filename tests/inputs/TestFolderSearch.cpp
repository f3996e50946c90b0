/*
 * Tests the folder search against real temporary trees with links, FIFOs, closed modes and raw
 * byte names, so that the file system itself supplies the cases. startFolderList seeds a folder
 * list and CollectSubfolders extends it; forEachTreeFile takes a top folder and a pattern and
 * hands matching paths to a callback, while candidates it could not take are named in leftOut().
 * Helpers above the class run these steps and strip the tree's own path from the results. Other
 * tests check names, patterns, attributes, path bytes and the mount table alone. Some expectations
 * depend on the user, because root is not held back by file modes.
 */
#include "inputs/FileAttributes.h"
#include "inputs/FolderListing.h"
#include "inputs/FolderSearch.h"
#include "platform/Failure.h"
#include "platform/PathBytes.h"
#include "tests/support/TempTree.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTest>
#include <algorithm>
#include <fcntl.h>
#include <grp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

using inputs::FolderSearch;
using inputs::RegularFiles;
using inputs::SystemMounts;

namespace {

// Uses stat, so a link gives the device of its target. A path that cannot be examined gives
// dev_t(-1).
dev_t deviceOf(const QString& path)
{
    struct stat st;
    return stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_dev : dev_t(-1);
}

/// The paths a search hands on, in order.
QStringList treeFiles(FolderSearch& search, const QString& folder, const QString& pattern)
{
    QStringList paths;
    search.forEachTreeFile(folder, pattern, [&](const QString& path) { paths.append(path); });
    return paths;
}

/// The paths a search hands on, relative to the tree's top.
QStringList
searchTree(const testing::TempTree& tree, const QString& folder, const QString& pattern, SystemMounts mounts = {})
{
    // The null callback means nothing is called between folders. Default mounts mark no entry as a
    // system one, so results do not depend on the mounts of the machine.
    FolderSearch search(nullptr, std::move(mounts));
    QStringList entries = treeFiles(search, folder, pattern);
    // The extra character is the slash: for a tree at /tmp/t, "/tmp/t/S1/B.msg" becomes
    // "S1/B.msg".
    for (QString& e : entries)
        e.remove(0, tree.path().size() + 1);
    return entries;
}

// Keeps the leading slash, unlike searchTree, so the top folder itself shows as "/" and not as an
// empty string.
QStringList collect(const testing::TempTree& tree, const QString& folder)
{
    QStringList folders = inputs::startFolderList(folder);
    FolderSearch(nullptr, SystemMounts()).CollectSubfolders(folders, true);
    for (QString& f : folders)
        f.remove(0, tree.path().size());
    return folders;
}

} // namespace

class TestFolderSearch : public QObject
{
    Q_OBJECT
private slots:
    void breadthFirstOrder();
    void namesInUpperCaseOrder();
    void onlyOneLevelWithoutRecursion();
    void fileRules();
    void everyNameWithStarDotStar();
    void maildirMessages_data();
    void maildirMessages();
    void unsafeFolderNamesAreNotSearched();
    void pathBytesRoundTrip_data();
    void pathBytesRoundTrip();
    void namesNotValidUtf8AreKept();
    void leftOutCandidatesAreNamed();
    void trustedRegularFilesAreNotOpened();
    void linkLoopsEnd();
    void deniedFoldersAreLeftOut();
    void systemFoldersAreNotSearched();
    void missingFolderEndsCollection();
    void folderRemovedDuringSearch();
    void yieldsWhileSearching();
    void startFolderList_data();
    void startFolderList();
    void isUnsafeFolderName_data();
    void isUnsafeFolderName();
    void matchesPattern_data();
    void matchesPattern();
    void isOpenableFile_data();
    void isOpenableFile();
    void listFolderFilesOfMissingFolder();
    void fileAttributes_data();
    void fileAttributes();
    void mountTable();
    void kernelFilesystemsAreSystem();
};

void TestFolderSearch::breadthFirstOrder()
{
    testing::TempTree tree;
    // The files are created out of order, so that creation order cannot pass for the expected one.
    tree.file("S2/T2/E.msg");
    tree.file("S1/T1/D.msg");
    tree.file("S2/C.msg");
    tree.file("S1/B.msg");
    tree.file("A.msg");
    tree.file("S1/T1/U/F.msg");
    // All folders of one depth come before the next depth, hence "/S2/" before "/S1/T1/". The
    // files below follow the same folder order.
    QCOMPARE(collect(tree, tree.path()), QStringList({"/", "/S1/", "/S2/", "/S1/T1/", "/S2/T2/", "/S1/T1/U/"}));
    QCOMPARE(searchTree(tree, tree.path(), "*.msg"),
             QStringList({"A.msg", "S1/B.msg", "S2/C.msg", "S1/T1/D.msg", "S2/T2/E.msg", "S1/T1/U/F.msg"}));
}

void TestFolderSearch::namesInUpperCaseOrder()
{
    // Upper-cased, "_" (0x5F) sorts after every letter; compared in lower case it would come first.
    testing::TempTree tree;
    for (const char* name : {"c.MSG", "_x.msg", "b.msg", "A.msg", "\xC3\xA4.msg", "B2.msg"})
        tree.file(QString::fromUtf8(name));
    tree.file("_sub/1.msg");
    tree.file("Sub/2.msg");
    tree.file("sua/3.msg");
    // "b.msg" precedes "B2.msg" because "." (0x2E) is below "2" (0x32), and "SUA" precedes "SUB".
    // The a-umlaut becomes U+00C4 in upper case, which is above "_". Files of the top folder come
    // before those of any subfolder.
    QCOMPARE(searchTree(tree, tree.path(), "*.msg"),
             QStringList({"A.msg", "b.msg", "B2.msg", "c.MSG", "_x.msg", QString::fromUtf8("\xC3\xA4.msg"), "sua/3.msg",
                          "Sub/2.msg", "_sub/1.msg"}));
}

void TestFolderSearch::onlyOneLevelWithoutRecursion()
{
    testing::TempTree tree;
    tree.folder("B/deep");
    tree.folder("A/deep");
    QStringList folders = inputs::startFolderList(tree.path());
    // With false, only the direct children are appended; neither "deep" folder may appear.
    FolderSearch(nullptr, SystemMounts()).CollectSubfolders(folders, false);
    QCOMPARE(folders, QStringList({tree.path() + "/", tree.at("A/"), tree.at("B/")}));
}

void TestFolderSearch::fileRules()
{
    testing::TempTree tree;
    tree.file("plain.msg");
    tree.file("UPPER.MSG");
    tree.file("~lock.msg");
    tree.file(".hidden.msg");                     // writable hidden file: 34, skipped
    tree.file(".readonly-hidden.msg", "x", 0444); // 35, added
    tree.file("readonly.msg", "x", 0444);
    tree.file("empty.msg", "");
    tree.fifo("pipe.msg");
    tree.folder("folder.msg");
    tree.file("note.txt");
    tree.file("target.bin");
    // The link's own name is matched against the pattern, but its target decides whether it is a
    // file. So link.msg is listed although target.bin does not match.
    tree.symlink("link.msg", tree.at("target.bin"));
    tree.symlink("dangling.msg", tree.at("nowhere"));
    // Left out are the name that starts with a tilde, the writable hidden file, the FIFO, the
    // folder, the dangling link and the names with another extension. Being empty or read-only
    // does not exclude a file.
    QCOMPARE(searchTree(tree, tree.path(), "*.msg"),
             QStringList({".readonly-hidden.msg", "empty.msg", "link.msg", "plain.msg", "readonly.msg", "UPPER.MSG"}));
}

void TestFolderSearch::everyNameWithStarDotStar()
{
    testing::TempTree tree;
    tree.file("no-extension");
    tree.file("mail.msg");
    tree.file("~tmp.txt");
    tree.file("sub/note.txt");
    // "*.*" takes a name without any dot, yet the tilde rule still holds, so ~tmp.txt is absent.
    QCOMPARE(searchTree(tree, tree.path(), "*.*"), QStringList({"mail.msg", "no-extension", "sub/note.txt"}));
}

void TestFolderSearch::maildirMessages_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QStringList>("expected");
    const QString mail = QStringLiteral("*.msg;*.eml;*.mbox");
    // cur/ and new/ of every Maildir (Maildir++ folders too) give every file; tmp/ gives none. A cur folder of no
    // Maildir is an ordinary folder.
    QTest::newRow("mail files") << mail
                                << QStringList({"top.eml", "Mail/cur/1700000001.M1P1.host:2,S", "Mail/cur/a.msg",
                                                "Mail/new/1700000002.M2P2.host", "not/cur/b.eml",
                                                "Mail/.Sent/cur/1700000003.M3P3.host:2,RS"});
    // This pattern switches the Maildir rule off: the names without an extension in cur/ and new/
    // are gone, and a.msg is there only because it matches.
    QTest::newRow(".msg files only") << QStringLiteral("*.msg") << QStringList({"Mail/cur/a.msg"});
    // A dropped folder's search takes every file, tmp/ too: no Maildir rule.
    QTest::newRow("every name") << QStringLiteral("*.*")
                                << QStringList({"top.eml", "Mail/cur/1700000001.M1P1.host:2,S", "Mail/cur/a.msg",
                                                "Mail/new/1700000002.M2P2.host", "Mail/tmp/1700000009.M9P9.host",
                                                "not/cur/1700000004.M4P4.host", "not/cur/b.eml",
                                                "Mail/.Sent/cur/1700000003.M3P3.host:2,RS"});
}

void TestFolderSearch::maildirMessages()
{
    QFETCH(QString, pattern);
    QFETCH(QStringList, expected);
    testing::TempTree tree;
    tree.file("top.eml");
    tree.file("Mail/cur/1700000001.M1P1.host:2,S");
    tree.file("Mail/cur/a.msg");
    tree.file("Mail/new/1700000002.M2P2.host");
    tree.file("Mail/tmp/1700000009.M9P9.host");
    tree.file("Mail/.Sent/cur/1700000003.M3P3.host:2,RS");
    // With these two, .Sent has cur, new and tmp side by side. "not" has cur alone, so its
    // 1700000004 file is expected for "*.*" only, and b.eml comes in through its extension.
    tree.folder("Mail/.Sent/new");
    tree.folder("Mail/.Sent/tmp");
    tree.file("not/cur/b.eml");
    tree.file("not/cur/1700000004.M4P4.host");
    QCOMPARE(searchTree(tree, tree.path(), pattern), expected);
    // The window lists each folder's files on its own: the same rules.
    FolderSearch search(nullptr, SystemMounts());
    // Counts the expected paths directly inside one folder; "[^/]+$" keeps deeper ones out. For
    // "Mail/tmp/" that is 0 with the mail patterns and 1 with "*.*".
    const auto listedIn = [&](const QString& folder) {
        return expected.filter(QRegularExpression(QLatin1Char('^') + folder + QStringLiteral("[^/]+$"))).size();
    };
    QCOMPARE(search.folderFiles(tree.at("Mail/tmp/"), pattern).size(), listedIn(QStringLiteral("Mail/tmp/")));
    QCOMPARE(search.folderFiles(tree.at("Mail/new/"), pattern).size(), listedIn(QStringLiteral("Mail/new/")));
}

void TestFolderSearch::unsafeFolderNamesAreNotSearched()
{
    testing::TempTree tree;
    // The literal is cut in two because a hex escape takes every hex digit that follows, and the
    // "b" of "ber" would be read as part of "\x9C".
    tree.file(QString::fromUtf8("\xC3\x9C"
                                "ber/1.msg"));
    tree.file("bell\x07/2.msg");
    tree.file("what?/3.msg");
    // U+0085 is a control character although its two bytes are valid UTF-8.
    tree.file(QString::fromUtf8("c1\xC2\x85/4.msg"));
    tree.file(".hidden/5.msg");
    // A folder with an unsafe name is skipped at any depth, while its parent's own files are still
    // found.
    tree.file(QString::fromUtf8("\xC3\x9C"
                                "ber/bell\x07/7.msg"));
    QCOMPARE(searchTree(tree, tree.path(), "*.msg"), QStringList({".hidden/5.msg", QString::fromUtf8("\xC3\x9C"
                                                                                                     "ber/1.msg")}));
}

void TestFolderSearch::pathBytesRoundTrip_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("printable");
    QTest::addRow("ASCII") << QByteArray("/a/b.msg") << "/a/b.msg";
    QTest::addRow("valid UTF-8") << QByteArray("/Gr\xC3\xBC\xC3\x9F"
                                               "e/\xF0\x9F\x93\xA7.msg")
                                 << QString::fromUtf8("/Gr\xC3\xBC\xC3\x9F"
                                                      "e/\xF0\x9F\x93\xA7.msg");
    // A byte that is not part of valid UTF-8 is printed as "\x" and two lower-case hex digits.
    QTest::addRow("Latin-1 byte") << QByteArray("caf\xE9.msg") << "caf\\xe9.msg";
    QTest::addRow("cut sequence") << QByteArray("a\xC3") << "a\\xc3";
    // C0 AF is an overlong form of "/" (0x2F). Decoding it would put a path separator into the
    // middle of a name.
    QTest::addRow("overlong slash") << QByteArray("\xC0\xAF") << "\\xc0\\xaf";
    // These bytes would decode to U+D800, a surrogate, which UTF-8 does not allow; those in the
    // next row would give U+110000, one past the last code point.
    QTest::addRow("encoded surrogate") << QByteArray("\xED\xA0\x80") << "\\xed\\xa0\\x80";
    QTest::addRow("above U+10FFFF") << QByteArray("\xF4\x90\x80\x80") << "\\xf4\\x90\\x80\\x80";
    QTest::addRow("control characters") << QByteArray("a\rb\x1b\x7f") << "a\\x0db\\x1b\\x7f";
    // Valid UTF-8 is escaped by code point and not by byte: C2 85 is U+0085 and prints as one
    // "\x85", whereas the cut sequence above prints its raw byte.
    QTest::addRow("C1 control") << QByteArray("a\xC2\x85") << "a\\x85";
}

void TestFolderSearch::pathBytesRoundTrip()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, printable);
    const QString path = platform::PathFromBytes(bytes);
    // The bytes must come back exactly, or a file with such a name could be listed but not opened.
    // The printable text cannot serve for that, since an escaped byte in it is four ordinary
    // characters.
    QCOMPARE(platform::PathBytes(path), bytes);
    QCOMPARE(platform::PrintablePath(path), printable);
}

void TestFolderSearch::namesNotValidUtf8AreKept()
{
    testing::TempTree tree;
    // E9 followed by no continuation byte is not valid UTF-8, so the raw helpers write these names
    // as bytes.
    tree.rawFolder("latin1-\xE9");
    tree.rawFile("latin1-\xE9/6.msg");
    tree.rawFile("caf\xE9 \xFF.msg");
    tree.file("plain.msg");
    FolderSearch search(nullptr, SystemMounts());
    const QStringList found = treeFiles(search, tree.path(), QStringLiteral("*.msg"));
    // An undecodable name is no reason to leave a file out.
    QCOMPARE(search.leftOut(), QStringList());
    QList<QByteArray> bytes;
    for (const QString& entry : found) {
        QVERIFY2(inputs::IsOpenableFile(entry), qPrintable(entry));
        // The cut counts characters of the tree's path, which equals its byte count as long as
        // that path is ASCII. The extra one is the slash.
        bytes.append(platform::PathBytes(entry).mid(tree.path().size() + 1));
    }
    QCOMPARE(bytes, QList<QByteArray>({"caf\xE9 \xFF.msg", "plain.msg", "latin1-\xE9/6.msg"}));
}

void TestFolderSearch::leftOutCandidatesAreNamed()
{
    testing::TempTree tree;
    tree.file("ok.msg");
    tree.file("~lock.msg");
    tree.file(".hidden.msg"); // left out on purpose: not named
    tree.file("note.txt");
    tree.fifo("pipe.msg");
    tree.file("closed.msg", "x", 0);
    tree.file("what?/3.msg");
    tree.file("Closed/inside.msg");
    // Closed only after its file exists, because an ordinary user could not create anything inside
    // it afterwards.
    QVERIFY(chmod(QFile::encodeName(tree.at("Closed")).constData(), 0) == 0);
    // A folder chain longer than the system's path limit, made one level at a time.
    const QByteArray level(250, 'd');
    int fd = open(QFile::encodeName(tree.path()).constData(), O_RDONLY | O_DIRECTORY);
    QVERIFY(fd >= 0);
    QString deep = tree.path();
    for (int i = 0; i < 20; ++i) {
        // Each level is made relative to an open descriptor of its parent, so no call here has to
        // pass the long path.
        QCOMPARE(mkdirat(fd, level.constData(), 0755), 0);
        const int next = openat(fd, level.constData(), O_RDONLY | O_DIRECTORY);
        // The parent can be closed once the child is open, which leaves a single descriptor to
        // carry down.
        close(fd);
        fd = next;
        QVERIFY(fd >= 0);
        deep += QLatin1Char('/') + QString::fromLatin1(level);
    }
    const int file = openat(fd, "deep.msg", O_WRONLY | O_CREAT, 0644);
    QVERIFY(file >= 0);
    close(file);
    close(fd);

    FolderSearch search(nullptr, SystemMounts());
    const QStringList found = treeFiles(search, tree.path(), QStringLiteral("*.msg"));
    const QStringList leftOut = search.leftOut();
    const QString top = tree.path() + QLatin1Char('/');
    QVERIFY(found.contains(top + QStringLiteral("ok.msg")));
    // An entry is the full path, a colon and the reason. Refusals by the system carry its error
    // text, such as "Permission denied"; the other reasons have fixed wording.
    QVERIFY2(leftOut.contains(top + QStringLiteral("pipe.msg: not a regular file")), qPrintable(leftOut.join('\n')));
    QVERIFY(leftOut.contains(top + QStringLiteral("what?/: a folder name with a control character or \"?\" is not "
                                                  "searched")));
    // Only the start and the end are compared, because the level at which the path becomes too
    // long depends on the length of the temporary folder's own path.
    QVERIFY(std::any_of(leftOut.begin(), leftOut.end(), [&](const QString& e) {
        return e.startsWith(tree.path() + QLatin1Char('/') + QString::fromLatin1(level)) &&
               e.endsWith(QStringLiteral(": File name too long"));
    }));
    // Root can open both closed entries, so they are not expected among the left out then.
    if (geteuid() != 0) {
        QVERIFY(leftOut.contains(top + QStringLiteral("closed.msg: Permission denied")));
        QVERIFY(leftOut.contains(top + QStringLiteral("Closed/: Permission denied")));
    }
    // Names dropped by a rule or by the pattern are not candidates and must not be reported.
    for (const QString& entry : leftOut) {
        QVERIFY2(!entry.contains(QLatin1String("lock.msg")) && !entry.contains(QLatin1String(".hidden")) &&
                     !entry.contains(QLatin1String("note.txt")),
                 qPrintable(entry));
    }

    // The chain is too long for a recursive removal by path.
    chmod(QFile::encodeName(tree.at("Closed")).constData(), 0755);
    fd = open(QFile::encodeName(tree.path()).constData(), O_RDONLY | O_DIRECTORY);
    // Holds a descriptor for each level, 21 in all: index 0 is the tree's top and index 20 the
    // deepest folder.
    QList<int> chain{fd};
    for (int i = 0; i < 20; ++i)
        chain.append(openat(chain.last(), level.constData(), O_RDONLY | O_DIRECTORY));
    unlinkat(chain.last(), "deep.msg", 0);
    // Works upwards, because a folder must be empty before it can be removed: first entry 20 is
    // removed through entry 19, last entry 1 through entry 0. Entry 0 is fd, closed after the
    // loop.
    for (int i = 20; i > 0; --i) {
        close(chain[i]);
        unlinkat(chain[i - 1], level.constData(), AT_REMOVEDIR);
    }
    close(fd);
}

void TestFolderSearch::trustedRegularFilesAreNotOpened()
{
    // Trusted: a regular entry is taken as its directory says (one that may not be read too, for its reader to
    // name); a FIFO, and a link to one, are still looked at and left out, and a link to a file is still followed.
    testing::TempTree tree;
    tree.file("b.msg");
    tree.file("ok.msg");
    tree.file("closed.msg", "x", 0);
    tree.fifo("pipe.msg");
    // The target is relative, so it resolves from the folder that holds the link.
    QCOMPARE(symlink("pipe.msg", QFile::encodeName(tree.at("link to pipe.msg")).constData()), 0);
    QCOMPARE(symlink("ok.msg", QFile::encodeName(tree.at("good.msg")).constData()), 0);
    const auto list = [&](RegularFiles regular, QStringList& leftOut) {
        QStringList names;
        // The callback receives bare names, while the left-out entries carry full paths.
        inputs::forEachFolderFile(
            tree.path(), QStringLiteral("*.msg"), &leftOut, [&](const QString& name) { names.append(name); }, regular);
        return names;
    };
    QStringList trustedLeftOut;
    const QStringList trusted = list(RegularFiles::Trusted, trustedLeftOut);
    // closed.msg is listed although its mode is 0, since Trusted mode does not open regular
    // entries.
    QCOMPARE(trusted, (QStringList{"b.msg", "closed.msg", "good.msg", "ok.msg"}));
    const QString top = tree.path() + QLatin1Char('/');
    QCOMPARE(trustedLeftOut,
             (QStringList{top + "link to pipe.msg: not a regular file", top + "pipe.msg: not a regular file"}));

    QStringList openedLeftOut;
    QStringList opened = list(RegularFiles::Opened, openedLeftOut);
    if (geteuid() != 0) { // root opens a file whatever its mode
        QVERIFY(!opened.contains(QStringLiteral("closed.msg")));
        QVERIFY(openedLeftOut.contains(top + QStringLiteral("closed.msg: Permission denied")));
        // Puts the one expected difference back so that the lists can be compared whole: b, good,
        // ok becomes b, closed, good, ok. Index 1 is its place in the sorted order.
        opened.insert(1, QStringLiteral("closed.msg"));
        openedLeftOut.removeAll(top + QStringLiteral("closed.msg: Permission denied"));
    }
    QCOMPARE(opened, trusted);
    QCOMPARE(openedLeftOut, trustedLeftOut);
}

void TestFolderSearch::linkLoopsEnd()
{
    testing::TempTree tree;
    tree.file("A/a.msg");
    // This link leads to a folder above, "A/self" to the folder it sits in, and "B" is a second
    // way into A. Following any of them again would repeat files or never end.
    tree.symlink("A/up", tree.path());
    tree.symlink("A/self", tree.at("A"));
    tree.symlink("B", tree.at("A"));
    tree.file("C/c.msg");
    tree.symlink("C/loop", "loop"); // points at itself: never a folder
    // A folder reachable by several paths is kept once, under the path met first: "A" sorts before
    // "B", so "/A/" stays and "/B/" is dropped.
    QCOMPARE(collect(tree, tree.path()), QStringList({"/", "/A/", "/C/"}));
    QCOMPARE(searchTree(tree, tree.path(), "*.msg"), QStringList({"A/a.msg", "C/c.msg"}));
}

void TestFolderSearch::deniedFoldersAreLeftOut()
{
    testing::TempTree tree;
    tree.file("top.msg");
    tree.file("Closed1/hidden1.msg");
    tree.file("Closed2/hidden2.msg");
    tree.file("Closed2/Inner/deep.msg");
    tree.file("Open/open.msg");
    tree.file("Open/Closed3/hidden3.msg");
    for (const char* closed : {"Closed1", "Closed2", "Open/Closed3"})
        QVERIFY(chmod(QFile::encodeName(tree.at(closed)).constData(), 0) == 0);
    // A closed folder leaves the folder list itself, not only the file list.
    const QStringList expected{"/", "/Open/", "|", "top.msg", "Open/open.msg"};
    auto run = [&] { return collect(tree, tree.path()) + QStringList{"|"} + searchTree(tree, tree.path(), "*.msg"); };

    if (geteuid() != 0) {
        QCOMPARE(run(), expected);
        return;
    }
    // Root reads every folder, so the search runs in a child process that has become an ordinary user.
    int channel[2];
    // Created before the fork so that parent and child share it. The child sends its result as
    // text, because nothing it stores in memory reaches the parent.
    QVERIFY(pipe(channel) == 0);
    const pid_t child = fork();
    QVERIFY(child >= 0);
    // The child leaves only through _exit. A return would run destructors on its copy of the tree
    // and delete files that the parent still owns.
    if (child == 0) {
        close(channel[0]);
        // Groups are dropped before the user, because after setuid the process no longer has the
        // right to change them. Exit code 77 tells the parent that the switch failed.
        if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0)
            _exit(77);
        QByteArray result;
        // An exception must not travel up into the child's copy of the test runner, so it becomes
        // exit code 1.
        try {
            result = run().join('\n').toUtf8();
        } catch (...) {
            _exit(1);
        }
        const bool written = write(channel[1], result.constData(), size_t(result.size())) == result.size();
        _exit(written ? 0 : 1);
    }
    // While the parent holds the writing end open, read would never report the end of the data.
    close(channel[1]);
    QByteArray output;
    char buffer[4096];
    // Reads everything before waiting; a child blocked on a full pipe would otherwise never exit.
    for (ssize_t n; (n = read(channel[0], buffer, sizeof buffer)) > 0;)
        output.append(buffer, n);
    close(channel[0]);
    int status = 0;
    QCOMPARE(waitpid(child, &status, 0), child);
    QVERIFY(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77)
        QSKIP("running as root, and the search could not be run as the user nobody (uid 65534)");
    QCOMPARE(WEXITSTATUS(status), 0);
    QCOMPARE(QString::fromUtf8(output).split('\n'), expected);
}

void TestFolderSearch::systemFoldersAreNotSearched()
{
    // The tree's own file system stands in for a kernel pseudo filesystem, so every entry in it is a system entry.
    testing::TempTree tree;
    tree.file(".chosen/own.msg");
    tree.file(".chosen/Sub/below-chosen.msg");
    tree.file("top/.sys/inside-22.msg");
    tree.file("top/.sys/Deeper/deeper.msg");
    tree.file("top/visible/inside-20.msg");
    tree.file("top/.hidden-file.msg"); // archive + hidden + system is 38, not 34: added
    tree.file("elsewhere/linked.msg");
    tree.symlink("top/.syslink", tree.at("elsewhere")); // 1046
    tree.folder("top/.ro-sys");
    tree.file("top/.ro-sys/read-only-23.msg");
    QVERIFY(chmod(QFile::encodeName(tree.at("top/.ro-sys")).constData(), 0555) == 0);
    const SystemMounts mounts({deviceOf(tree.path())});
    // Exact sums decide for folders: 22 (hidden 2, system 4, folder 16) and 1046 (22 plus link
    // 1024) are not searched. 20, which lacks hidden, and 23, which adds read-only, are.
    QCOMPARE(searchTree(tree, tree.at("top"), "*.msg", mounts),
             QStringList({"top/.hidden-file.msg", "top/.ro-sys/read-only-23.msg", "top/visible/inside-20.msg"}));
    // The start folder is itself hidden and system. Its own files are listed, but nothing below
    // it, although Sub alone is not hidden.
    QCOMPARE(searchTree(tree, tree.at(".chosen"), "*.msg", mounts), QStringList({".chosen/own.msg"}));
    // Without system mounts the picture turns round: .sys and .syslink are only hidden and get
    // searched, while .hidden-file.msg drops to 34 and is skipped.
    QCOMPARE(searchTree(tree, tree.at("top"), "*.msg"),
             QStringList({"top/.ro-sys/read-only-23.msg", "top/.sys/inside-22.msg", "top/.syslink/linked.msg",
                          "top/visible/inside-20.msg", "top/.sys/Deeper/deeper.msg"}));
}

void TestFolderSearch::missingFolderEndsCollection()
{
    testing::TempTree tree;
    // Building the start list does not need the folder to exist; the failure comes from the
    // collection.
    QStringList folders = inputs::startFolderList(tree.at("gone"));
    QVERIFY_THROWS_EXCEPTION(platform::Failure, FolderSearch(nullptr, SystemMounts()).CollectSubfolders(folders, true));
    QCOMPARE(folders, QStringList({tree.at("gone/")}));
}

void TestFolderSearch::folderRemovedDuringSearch()
{
    testing::TempTree tree;
    tree.file("A/B/b.msg");
    tree.file("Z/z.msg");
    int yields = 0;
    // The third turn comes after A was found below the top and before A itself is looked at.
    FolderSearch search(
        [&] {
            if (++yields == 3)
                QDir(tree.at("A")).removeRecursively();
        },
        SystemMounts());
    QStringList folders = inputs::startFolderList(tree.path());
    QVERIFY_THROWS_EXCEPTION(platform::Failure, search.CollectSubfolders(folders, true));
    // A failed collection leaves the caller's list as it was: not even Z, which still exists, has
    // been added.
    QCOMPARE(folders, QStringList({tree.path() + "/"}));
}

void TestFolderSearch::yieldsWhileSearching()
{
    testing::TempTree tree;
    // These paths make 7 folders: the top, A and B, and two below each of them.
    for (const char* f : {"A/1/x.msg", "A/2/x.msg", "B/1/x.msg", "B/2/x.msg"})
        tree.file(f);
    int yields = 0;
    FolderSearch search([&] { ++yields; }, SystemMounts());
    QCOMPARE(treeFiles(search, tree.path(), "*.msg").size(), qsizetype(4));
    // A lower bound and not an exact count, so the search may yield more often than once per
    // folder.
    QVERIFY2(yields >= 7, qPrintable(QString::number(yields))); // at least once for each of the 7 folders
}

void TestFolderSearch::startFolderList_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("first");
    QTest::addRow("plain") << "/data/mail"
                           << "/data/mail/";
    // An existing separator is kept and not doubled, and for the same reason the root below stays
    // "/".
    QTest::addRow("trailing separator") << "/data/mail/"
                                        << "/data/mail/";
    QTest::addRow("root") << "/"
                          << "/";
}

void TestFolderSearch::startFolderList()
{
    QFETCH(QString, folder);
    QFETCH(QString, first);
    QCOMPARE(inputs::startFolderList(folder), QStringList({first}));
}

void TestFolderSearch::isUnsafeFolderName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("unsafe");
    QTest::addRow("plain") << "Mail 2024" << false;
    QTest::addRow("umlaut") << QString::fromUtf8("\xC3\x9C"
                                                 "bersicht")
                            << false;
    QTest::addRow("CJK") << QString::fromUtf8("\xE9\x82\xAE\xE4\xBB\xB6") << false;
    // This row and those for 32, 31, 127 and 159 sit at the edges of the control ranges: 31 and
    // below and 127 to 159 are unsafe, 32 and 160 are the first allowed values after them.
    QTest::addRow("no-break space (160)") << QString(QChar(160)) << false;
    QTest::addRow("space (32)") << " " << false;
    QTest::addRow("unit separator (31)") << QString(QChar(31)) << true;
    QTest::addRow("tab") << "a\tb" << true;
    QTest::addRow("delete (127)") << QString(QChar(127)) << true;
    QTest::addRow("C1 control (159)") << QString(QChar(159)) << true;
    QTest::addRow("question mark") << "why?" << true;
    // Half of a surrogate pair is no character and has no valid UTF-8 form.
    QTest::addRow("lone surrogate") << QString(QChar(0xD800)) << true;
}

void TestFolderSearch::isUnsafeFolderName()
{
    QFETCH(QString, name);
    QFETCH(bool, unsafe);
    QCOMPARE(inputs::IsUnsafeFolderName(name), unsafe);
}

void TestFolderSearch::matchesPattern_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<bool>("matches");
    QTest::addRow("extension") << "mail.msg"
                               << "*.msg" << true;
    // Case is ignored on both sides: a capital name matches a lower-case pattern here, and the
    // next row has a capital pattern.
    QTest::addRow("capital extension") << "MAIL.MSG"
                                       << "*.msg" << true;
    QTest::addRow("mixed case") << "Mail.Msg"
                                << "*.MSG" << true;
    QTest::addRow("non-ASCII name") << QString::fromUtf8("\xC3\xA4.msg") << "*.msg" << true;
    QTest::addRow("longer extension") << "mail.msgx"
                                      << "*.msg" << false;
    // The pattern must cover the whole name, so ".msg" in the middle is not enough.
    QTest::addRow("msg not last") << "mail.msg.txt"
                                  << "*.msg" << false;
    // "*" may stand for nothing at all.
    QTest::addRow("only the extension") << ".msg"
                                        << "*.msg" << true;
    QTest::addRow("no dot, star dot star") << "README"
                                           << "*.*" << true;
    QTest::addRow("question mark") << "a1c.txt"
                                   << "a?c.*" << true;
    // "?" stands for exactly one character: "a1c" fits "a?c", but "ac" does not.
    QTest::addRow("question mark needs one") << "ac.txt"
                                             << "a?c.*" << false;
}

void TestFolderSearch::matchesPattern()
{
    QFETCH(QString, name);
    QFETCH(QString, pattern);
    QFETCH(bool, matches);
    QCOMPARE(inputs::matchesPattern(name, pattern), matches);
}

void TestFolderSearch::isOpenableFile_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<bool>("openable");
    QTest::addRow("file") << "file" << true;
    QTest::addRow("empty file") << "empty" << true;
    QTest::addRow("link to a file") << "link" << true;
    QTest::addRow("folder") << "folder" << false;
    QTest::addRow("missing") << "missing" << false;
    QTest::addRow("dangling link") << "dangling" << false;
    QTest::addRow("FIFO") << "fifo" << false;
    QTest::addRow("socket") << "socket" << false;
    // An absolute entry, which the test uses as it stands instead of looking for it in the tree.
    QTest::addRow("device") << "/dev/null" << false;
    QTest::addRow("empty path") << "" << false;
}

void TestFolderSearch::isOpenableFile()
{
    QFETCH(QString, entry);
    QFETCH(bool, openable);
    testing::TempTree tree;
    tree.file("file");
    tree.file("empty", "");
    tree.symlink("link", tree.at("file"));
    tree.folder("folder");
    tree.symlink("dangling", tree.at("missing"));
    tree.fifo("fifo");
    // Binding the socket to a path is what creates the socket file in the tree.
    const int server = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray socketPath = QFile::encodeName(tree.at("socket"));
    // sun_path is a small fixed array. Strictly less leaves room for the terminating NUL that
    // qstrcpy writes, so a long temporary path fails here and does not overrun the array.
    QVERIFY(socketPath.size() < qsizetype(sizeof address.sun_path));
    qstrcpy(address.sun_path, socketPath.constData());
    QVERIFY(bind(server, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0);
    // The empty entry has to stay empty: placed in the tree it would name something else than an
    // empty path.
    const QString path = entry.startsWith('/') || entry.isEmpty() ? entry : tree.at(entry);
    QCOMPARE(inputs::IsOpenableFile(path), openable);
    close(server);
}

void TestFolderSearch::listFolderFilesOfMissingFolder()
{
    testing::TempTree tree;
    // A missing folder gives an empty list here, whereas CollectSubfolders throws for one.
    QVERIFY(inputs::ListFolderFiles(tree.at("missing"), "*.*").isEmpty());
    tree.file("Samples/b.txt");
    tree.file("Samples/~a.txt");
    tree.file("Samples/sub/c.txt");
    // Only the folder's own files are listed, and the tilde rule of the search does not apply. "~"
    // (0x7E) sorts after "B" (0x42).
    QCOMPARE(inputs::ListFolderFiles(tree.at("Samples"), "*.*"), QStringList({"b.txt", "~a.txt"}));
}

void TestFolderSearch::fileAttributes_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<bool>("onSystemMount");
    QTest::addColumn<int>("attributes");
    // The values are sums of bits: read-only 1, hidden 2, system 4, folder 16, ordinary file 32,
    // link 1024. A read-only hidden file is 32 + 2 + 1 = 35.
    QTest::addRow("file") << "file" << false << 32;
    QTest::addRow("read-only file") << "readonly" << false << 33;
    QTest::addRow("hidden file") << ".hidden" << false << 34;
    QTest::addRow("read-only hidden file") << ".readonly-hidden" << false << 35;
    QTest::addRow("folder") << "folder" << false << 16;
    QTest::addRow("folder with trailing separator") << "folder/" << false << 16;
    QTest::addRow("read-only folder") << "readonly-folder" << false << 17;
    QTest::addRow("link to a file") << "link" << false << 1056;
    // A trailing separator makes the system follow a link, yet the link bit must still be
    // reported: 1024 + 16 = 1040.
    QTest::addRow("link to a folder, trailing separator") << "folder-link/" << false << 1040;
    // A FIFO is neither an ordinary file nor a folder, so no bit is set.
    QTest::addRow("FIFO") << "fifo" << false << 0;
    QTest::addRow("hidden folder on a system mount") << ".sys" << true << 22;
    // 1024 for the link, 16 for the folder it leads to, 4 for system and 2 for hidden.
    QTest::addRow("hidden link to a folder on a system mount") << ".syslink" << true << 1046;
}

void TestFolderSearch::fileAttributes()
{
    QFETCH(QString, entry);
    QFETCH(bool, onSystemMount);
    QFETCH(int, attributes);
    testing::TempTree tree;
    tree.file("file");
    tree.file("readonly", "x", 0444);
    tree.file(".hidden");
    tree.file(".readonly-hidden", "x", 0444);
    tree.folder("folder");
    tree.folder("readonly-folder");
    QVERIFY(chmod(QFile::encodeName(tree.at("readonly-folder")).constData(), 0555) == 0);
    tree.symlink("link", tree.at("file"));
    tree.symlink("folder-link", tree.at("folder"));
    tree.fifo("fifo");
    tree.folder(".sys");
    tree.symlink(".syslink", tree.at("folder"));
    // Declares the tree's own device to be a system mount, so the system bit can be tested without
    // a real kernel filesystem.
    const SystemMounts mounts = onSystemMount ? SystemMounts({deviceOf(tree.path())}) : SystemMounts();
    QCOMPARE(inputs::fileAttributes(tree.at(entry), mounts), attributes);
}

void TestFolderSearch::mountTable()
{
    // In each line the third field is the device as major:minor, and the filesystem type follows
    // the lone "-". The number of fields before that dash varies (the cgroup2 line has no "shared"
    // or "master" field), so the type has no fixed column. The last line fits no format and must
    // be ignored.
    const QByteArray table = "22 1 0:21 / /proc rw,nosuid shared:12 - proc proc rw\n"
                             "23 1 0:22 / /sys rw,nosuid shared:7 - sysfs sysfs rw\n"
                             "24 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
                             "25 23 0:26 / /sys/fs/cgroup rw - cgroup2 cgroup2 rw\n"
                             "26 1 0:5 / /dev rw master:2 - devtmpfs udev rw\n"
                             "27 1 0:30 / /tmp rw - tmpfs tmpfs rw\n"
                             "broken line\n";
    const SystemMounts mounts = SystemMounts::fromMountInfo(table);
    // These are the proc, sysfs, cgroup2 and devtmpfs lines of the table.
    for (const auto& [major, minor] : {std::pair{0u, 21u}, {0u, 22u}, {0u, 26u}, {0u, 5u}})
        QVERIFY2(mounts.isSystem(makedev(major, minor)), qPrintable(QString::number(minor)));
    QVERIFY(!mounts.isSystem(makedev(8, 1)));
    // tmpfs holds ordinary files. It has major number 0 like the kernel filesystems, so the type
    // has to decide and not the number.
    QVERIFY(!mounts.isSystem(makedev(0, 30)));
}

void TestFolderSearch::kernelFilesystemsAreSystem()
{
    if (!QFile::exists("/proc/self/mountinfo"))
        QSKIP("no /proc on this machine");
    const SystemMounts mounts = SystemMounts::current();
    QVERIFY(inputs::fileAttributes("/proc", mounts) & inputs::System);
    // /proc/self is a symbolic link, so its attributes must include the link bit.
    QVERIFY(inputs::fileAttributes("/proc/self", mounts) & inputs::ReparsePoint);
    // The temporary folder must not count as a system folder unless it lies on the same device as
    // /proc.
    QVERIFY(!(inputs::fileAttributes(QDir::tempPath(), mounts) & inputs::System) ||
            deviceOf(QDir::tempPath()) == deviceOf("/proc"));
}

QTEST_APPLESS_MAIN(TestFolderSearch)
#include "TestFolderSearch.moc"
