/*
 * Checks the conversion of a message into text by a separate converter program that is placed in a
 * private temporary folder, run there and read back from its output file. The tests go from the
 * single steps, reading text, passing arguments and choosing a folder, to whole conversions and to
 * folders, links and signals that get in the way. Two things are shared by the whole process: the
 * TEMP variable, which cleanup() restores after each test, and the converter folder, which stays
 * the same between calls until removeConverterFolders() is called or it is found replaced.
 */
#include "MessageFixtures.h"
#include "extract/Conversion.h"
#include "extract/ConverterFolder.h"
#include "extract/ConverterImage.h"
#include "platform/Failure.h"
#include "platform/PathBytes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

class TestConversion : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void readTextFile_data();
    void readTextFile();
    void converterOutput_data();
    void converterOutput();
    void argumentsPassIntact_data();
    void argumentsPassIntact();
    void runAndWaitResults();
    void waitingYields();
    void privateFolder();
    void missingMessageGivesEmptyTextAndNoConverterLeft();
    void roundTrip_data();
    void roundTrip();
    void unwritableTemporaryFolderFails();
    void converterThatCannotStartFails();
    void programFolderChoice_data();
    void programFolderChoice();
    void sharedTemporaryFolder_data();
    void sharedTemporaryFolder();
    void privateFolderFacts_data();
    void privateFolderFacts();
    void replacedFolderIsNotUsed_data();
    void replacedFolderIsNotUsed();
    void plantedLinksAreNotFollowed();
    void messageThatIsNoRegularFile();
    void nameThatIsNotUtf8();
    void signalsRemoveTheFolder_data();
    void signalsRemoveTheFolder();

private:
    QTemporaryDir m_temp;
    QString writeFile(const QString& name, const QByteArray& bytes);
};

void TestConversion::initTestCase()
{
    QVERIFY(m_temp.isValid());
    // The code under test looks for its temporary folder in TEMP, so this keeps converter folders
    // within a folder that is deleted at the end.
    qputenv("TEMP", QFile::encodeName(m_temp.path()));
}

void TestConversion::cleanup()
{
    // Qt Test calls this after each test and each data row, even after a failure, so a test may
    // point TEMP elsewhere without restoring it.
    qputenv("TEMP", QFile::encodeName(m_temp.path()));
}

QString TestConversion::writeFile(const QString& name, const QByteArray& bytes)
{
    const QString path = m_temp.filePath(name);
    QFile file(path);
    // A short write counts as a failure too, and callers see both as an empty path.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return {};
    return path;
}

void TestConversion::readTextFile_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("expected");
    // clang-format off
    QTest::addRow("zero length")      << QByteArray("")                 << "empty file";
    // Without a mark at the start each byte becomes the character of the same number, so the lone
    // byte E9, which is not valid UTF-8, is kept as é.
    QTest::addRow("single byte")      << QByteArray("To: a\xe9\r\n")    << QString::fromLatin1("To: a\xe9\r\n");
    // UTF-8 is not decoded: the two bytes of é come back as two characters.
    QTest::addRow("UTF-8 as bytes")   << QByteArray("\xc3\xa9")         << QString::fromLatin1("\xc3\xa9");
    // The size is given because the text contains zero bytes, at which QByteArray would otherwise
    // stop. The mark is kept as the first character.
    QTest::addRow("UTF-16 with mark") << QByteArray("\xff\xfe" "A\0b\0", 6) << QStringLiteral(u"\uFEFFAb");
    // A first byte of FE also switches to units of two bytes, but they are still read with the low
    // byte first: 00 41 becomes U+4100, not "A".
    QTest::addRow("first byte 254")   << QByteArray("\xfe\xff\0A", 4)   << QStringLiteral(u"\uFFFE\u4100");
    // The last byte has no partner to make a full unit with and is dropped.
    QTest::addRow("odd last byte")    << QByteArray("\xff\xfe" "A\0b", 5) << QStringLiteral(u"\uFEFFA");
    // clang-format on
}

void TestConversion::readTextFile()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, expected);
    const QString path = writeFile(QStringLiteral("read.txt"), bytes);
    QVERIFY(!path.isEmpty());
    QCOMPARE(extract::ReadTextFile(path), expected);
    // A missing file gives empty text, whereas an existing file of zero length gives the words
    // "empty file". Callers can tell the two apart only by this.
    QCOMPARE(extract::ReadTextFile(m_temp.filePath(QStringLiteral("absent.txt"))), QString());
}

void TestConversion::converterOutput_data()
{
    QTest::addColumn<bool>("written");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("expected");
    QTest::addRow("no output") << false << QByteArray() << QString();
    QTest::addRow("empty output") << true << QByteArray() << QStringLiteral("empty file");
    QTest::addRow("text") << true << QByteArray("From: a@b.cd\r\n") << QStringLiteral("From: a@b.cd\r\n");
}

void TestConversion::converterOutput()
{
    QFETCH(bool, written);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, expected);
    // The missing optional stands for a converter that wrote no file, which must stay distinct
    // from one that wrote an empty file.
    QCOMPARE(extract::textFromConverterOutput(written ? std::optional(bytes) : std::nullopt), expected);
}

void TestConversion::argumentsPassIntact_data()
{
    QTest::addColumn<QString>("argument");
    QTest::addRow("spaces") << QStringLiteral("/tmp/My Messages/a b.msg");
    QTest::addRow("quotes") << QStringLiteral("/tmp/say \"hi\" it's.msg");
    // Arrives unchanged only if the program is started directly with a list of arguments and no
    // shell reads the line.
    QTest::addRow("shell characters") << QStringLiteral("$(touch x); `id` | > & *.msg");
}

void TestConversion::argumentsPassIntact()
{
    QFETCH(QString, argument);
    const QString out = m_temp.filePath(QStringLiteral("argument.txt"));
    // Removes the result of the previous row, which could otherwise be taken for this one's.
    QFile::remove(out);
    // The argument after the script becomes $0, so the tested text is $1 and the output path $2.
    // Both are quoted in the script, so this shell does not split or expand them either.
    const int code = extract::RunAndWait(
        QStringLiteral("/bin/sh"),
        {QStringLiteral("-c"), QStringLiteral("printf %s \"$1\" > \"$2\""), QStringLiteral("sh"), argument, out});
    QCOMPARE(code, 0);
    QFile file(out);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromUtf8(file.readAll()), argument);
}

void TestConversion::runAndWaitResults()
{
    QCOMPARE(extract::RunAndWait(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("exit 3")}), 3);
    const int missing = extract::RunAndWait(m_temp.filePath(QStringLiteral("no such program")), {});
    // Exit codes are not negative, so a negative result can only mean that the program did not
    // run.
    QVERIFY(missing < 0);
}

void TestConversion::waitingYields()
{
    int yields = 0;
    QCOMPARE(extract::RunAndWait(QStringLiteral("/bin/sleep"), {QStringLiteral("0.4")}, [&] { ++yields; }), 0);
    // Two calls within 0.4 seconds show that the callback runs repeatedly during the wait and not
    // just once at its start or end.
    QVERIFY2(yields >= 2, qPrintable(QString::number(yields)));
}

void TestConversion::privateFolder()
{
    const QString folder = extract::converterFolder();
    // The folder lies directly below TEMP, not deeper.
    QCOMPARE(QFileInfo(folder).absolutePath(), QFileInfo(m_temp.path()).absoluteFilePath());
    struct stat facts
    {
    };
    QCOMPARE(::stat(QFile::encodeName(folder).constData(), &facts), 0);
    // Only the owner has access, whatever the umask of the process is.
    QCOMPARE(facts.st_mode & 0777, 0700u);
    // A second call gives the same folder, and only after the removal below does a call make a new
    // one under another name.
    QCOMPARE(extract::converterFolder(), folder);
    extract::removeConverterFolders();
    QVERIFY(!QFileInfo::exists(folder));
    QVERIFY(extract::converterFolder() != folder);
}

void TestConversion::missingMessageGivesEmptyTextAndNoConverterLeft()
{
    QVERIFY(extract::converterImage().size() > 0);
    QCOMPARE(extract::ConvertMsgToText(m_temp.filePath(QStringLiteral("no such message.msg"))), QString());
    // This returns the folder that the conversion just used, so the checks look at what it left
    // behind.
    const QDir folder(extract::converterFolder());
    QVERIFY(!folder.exists(QStringLiteral("MSGToTXT.exe")));
    QVERIFY(!folder.exists(QStringLiteral("MSGToTXT.txt")));
}

void TestConversion::roundTrip_data()
{
    const std::string headers = testing::MessageHeaders("Ann <ann@example.com>", "bob@example.org");
    const QString text = QStringLiteral("From: Ann <ann@example.com>\r\nTo: bob@example.org\r\nSubject: Hi\r\n"
                                        "Date: Tue, 4 Mar 2014 2:05:09 PM\r\n\r\n");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("written"); // "message", "headerless" or "text"
    QTest::addColumn<QString>("expected");
    // clang-format off
    QTest::addRow("message")              << "a.msg" << "message" << text + QString::fromLatin1("Gr\xC3\xBC\xC3\x9F" "e\r\n");
    // The name has spaces and both kinds of quotes, in the folder part too. In the expected text
    // the UTF-8 bytes of "Grüße" appear one character each, and the literal is split because the
    // "e" would otherwise be read as part of the hexadecimal escape.
    QTest::addRow("spaces and quotes")    << "My \"quoted\" folder/it's a message .msg" << "message"
                                          << text + QString::fromLatin1("Gr\xC3\xBC\xC3\x9F" "e\r\n");
    // A message written without headers makes the converter leave an empty file, and a file that
    // is no message, in the next row, makes it leave none.
    QTest::addRow("zero-length output")   << "b.msg" << "headerless" << "empty file";
    QTest::addRow("no output")            << "c.msg" << "text" << "";
    // clang-format on
}

void TestConversion::roundTrip()
{
    QFETCH(QString, name);
    QFETCH(QString, written);
    QFETCH(QString, expected);
    const std::string headers = testing::MessageHeaders("Ann <ann@example.com>", "bob@example.org");
    const QString path = m_temp.filePath(name);
    if (written == QLatin1String("text"))
        QVERIFY(!testing::WriteNotAMessage(path).isEmpty());
    else
        QVERIFY(!testing::WriteMessage(path, written == QLatin1String("message") ? headers : "", "Grüße").isEmpty());

    int yields = 0;
    QCOMPARE(extract::ConvertMsgToText(path, [&] { ++yields; }), expected);
    // The callback must be passed on to the wait for the converter, so that a caller can keep
    // working meanwhile.
    QVERIFY(yields >= 1);
    const QDir folder(extract::converterFolder());
    QVERIFY(!folder.exists(QStringLiteral("MSGToTXT.exe")));
    // The output stays until the next conversion; none is left when the converter wrote none.
    QCOMPARE(folder.exists(QStringLiteral("MSGToTXT.txt")), !expected.isEmpty());
}

void TestConversion::unwritableTemporaryFolderFails()
{
    // A file where the temporary folder should be: nothing can be created below it, even by root.
    const QString notAFolder = writeFile(QStringLiteral("not-a-folder"), "x");
    qputenv("TEMP", QFile::encodeName(notAFolder));
    QVERIFY_THROWS_EXCEPTION(platform::Failure, extract::ConvertMsgToText(QStringLiteral("a.msg")));
}

void TestConversion::converterThatCannotStartFails()
{
    // What a folder that does not let programs run gives too: no message text, but a failure to report.
    QVERIFY_THROWS_EXCEPTION(
        platform::Failure, extract::convertWithConverter("not a program\n", m_temp.filePath(QStringLiteral("a.msg"))));
    // The program file must be removed after a failed start as well as after a finished run.
    QVERIFY(!QDir(extract::converterFolder()).exists(QStringLiteral("MSGToTXT.exe")));
}

// The first candidate that allows programs to run wins. If none does, the first is returned all
// the same, and the failure shows when the converter is started.
void TestConversion::programFolderChoice_data()
{
    QTest::addColumn<QStringList>("candidates");
    QTest::addColumn<QStringList>("noexec");
    QTest::addColumn<QString>("expected");
    QTest::addRow("temporary folder") << QStringList{"/t", "/run", "/cache"} << QStringList{} << "/t";
    QTest::addRow("noexec temporary") << QStringList{"/t", "/run", "/cache"} << QStringList{"/t"} << "/run";
    // The empty entry is skipped for being empty: the test's predicate would have accepted it,
    // since only "/t" is listed as noexec.
    QTest::addRow("no runtime folder") << QStringList{"/t", "", "/cache"} << QStringList{"/t"} << "/cache";
    QTest::addRow("none allows") << QStringList{"/t", "/run"} << QStringList{"/t", "/run"} << "/t";
}

void TestConversion::programFolderChoice()
{
    QFETCH(QStringList, candidates);
    QFETCH(QStringList, noexec);
    QFETCH(QString, expected);
    // The check is passed in as a function, so the choice can be tested without mounting anything
    // noexec.
    QCOMPARE(extract::chooseProgramFolder(candidates, [&](const QString& f) { return !noexec.contains(f); }), expected);
}

namespace {

QString fileText(const QString& path)
{
    QFile file(path);
    // The marker makes a failed comparison show that the file could not be opened, which empty
    // text would hide.
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QStringLiteral("(unreadable)");
}

// The text expected for the file from writeSampleMessage(), so the two must change together. The
// converter's line end follows the body.
const char* const ExpectedText = "From: Ann <ann@example.com>\r\nTo: bob@example.org\r\nSubject: Hi\r\n"
                                 "Date: Tue, 4 Mar 2014 2:05:09 PM\r\n\r\nbody\r\n";

QString writeSampleMessage(const QString& path)
{
    return testing::WriteMessage(path, testing::MessageHeaders("Ann <ann@example.com>", "bob@example.org"), "body");
}

} // namespace

// In a folder writable by all, the sticky bit keeps other users from renaming or deleting what is
// not theirs. Without it a private folder could be swapped for another, so such a parent is not
// used.
void TestConversion::sharedTemporaryFolder_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("used");
    QTest::addRow("writable by all, no sticky bit") << 0777 << false;
    QTest::addRow("writable by all, sticky bit") << 01777 << true;
    QTest::addRow("owner only") << 0700 << true;
    QTest::addRow("group writable") << 0770 << true;
}

void TestConversion::sharedTemporaryFolder()
{
    QFETCH(int, mode);
    QFETCH(bool, used);
    // The mode is written in octal, giving names such as "shared-1777", so each row has its own
    // folder.
    const QString shared = m_temp.filePath(QStringLiteral("shared-%1").arg(mode, 0, 8));
    QVERIFY(QDir().mkpath(shared));
    // The mode is set separately because mkpath() creates folders subject to the umask and without
    // the sticky bit.
    QCOMPARE(::chmod(QFile::encodeName(shared).constData(), mode_t(mode)), 0);
    qputenv("TEMP", QFile::encodeName(shared));
    QCOMPARE(extract::isSharedWithoutSticky(shared), !used);
    const QString folder = extract::converterFolder();
    // A refused parent only moves the converter folder elsewhere; the conversion below must
    // succeed in every row.
    QCOMPARE(QFileInfo(folder).absolutePath() == shared, used);
    const QString message = writeSampleMessage(m_temp.filePath(QStringLiteral("shared.msg")));
    QCOMPARE(extract::ConvertMsgToText(message), QString::fromLatin1(ExpectedText));
    // The folder may lie outside m_temp here, where the temporary folder's own clean-up would not
    // reach it.
    extract::removeConverterFolders();
    QVERIFY(!QFileInfo::exists(folder));
}

// Private means a real folder, owned by the given user, with access for the owner in full and for
// nobody else. Too few rights, as in 0500, are refused like too many.
void TestConversion::privateFolderFacts_data()
{
    QTest::addColumn<uint>("type");
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("foreign");
    QTest::addColumn<bool>("isPrivate");
    QTest::addRow("own, 0700") << uint(S_IFDIR) << 0700 << false << true;
    QTest::addRow("someone else's, 0700") << uint(S_IFDIR) << 0700 << true << false;
    QTest::addRow("own, group may enter") << uint(S_IFDIR) << 0710 << false << false;
    QTest::addRow("own, writable by all") << uint(S_IFDIR) << 0777 << false << false;
    QTest::addRow("own, not writable") << uint(S_IFDIR) << 0500 << false << false;
    QTest::addRow("own link") << uint(S_IFLNK) << 0700 << false << false;
}

void TestConversion::privateFolderFacts()
{
    QFETCH(uint, type);
    QFETCH(int, mode);
    QFETCH(bool, foreign);
    QFETCH(bool, isPrivate);
    struct stat facts
    {
    };
    facts.st_mode = mode_t(type | uint(mode));
    // The facts are filled in by hand, so a foreign owner can be tested without a second account
    // or root rights.
    facts.st_uid = foreign ? 4242 : 1000;
    QCOMPARE(extract::isPrivateFolder(facts, 1000), isPrivate);
}

void TestConversion::replacedFolderIsNotUsed_data()
{
    QTest::addColumn<bool>("asLink");
    QTest::addRow("a link to another folder") << true;
    QTest::addRow("another folder of the same name") << false;
}

void TestConversion::replacedFolderIsNotUsed()
{
    QFETCH(bool, asLink);
    const QString folder = extract::converterFolder();
    // The real folder is moved aside so that something else can take its name while the process
    // still remembers the path.
    const QString moved = folder + QStringLiteral(".moved");
    const QString planted = m_temp.filePath(QStringLiteral("planted"));
    QVERIFY(QDir().mkpath(planted));
    QVERIFY(QDir().rename(folder, moved));
    if (asLink)
        QVERIFY(QFile::link(planted, folder));
    else
        QVERIFY(QDir().mkdir(folder));

    const QString message = writeSampleMessage(m_temp.filePath(QStringLiteral("swap.msg")));
    // The conversion must notice the exchange and succeed in a new folder, leaving both the
    // planted folder and the replacement empty.
    QCOMPARE(extract::ConvertMsgToText(message), QString::fromLatin1(ExpectedText));
    QVERIFY(extract::converterFolder() != folder);
    QVERIFY(QDir(planted).isEmpty());
    QVERIFY(QDir(folder).isEmpty());
    extract::removeConverterFolders();
    // Takes away the link itself. It goes before the recursive removal, which could otherwise
    // follow the link and empty the folder it points to.
    QFile::remove(folder);
    QDir(folder).removeRecursively();
    QDir(moved).removeRecursively();
}

void TestConversion::plantedLinksAreNotFollowed()
{
    const QString victim = writeFile(QStringLiteral("victim.txt"), "precious");
    const QDir folder(extract::converterFolder());
    // Both names that the conversion uses are taken beforehand by links to one file. Writing the
    // program or its output through either link would overwrite that file.
    QVERIFY(QFile::link(victim, folder.filePath(QStringLiteral("MSGToTXT.exe"))));
    QVERIFY(QFile::link(victim, folder.filePath(QStringLiteral("MSGToTXT.txt"))));
    const QString message = writeSampleMessage(m_temp.filePath(QStringLiteral("links.msg")));
    QCOMPARE(extract::ConvertMsgToText(message), QString::fromLatin1(ExpectedText));
    QCOMPARE(fileText(victim), QStringLiteral("precious"));
    QVERIFY(!folder.exists(QStringLiteral("MSGToTXT.exe")));
    // exists() follows links, so this asks about the entry itself: the output must be a file of
    // its own.
    QVERIFY(!QFileInfo(folder.filePath(QStringLiteral("MSGToTXT.txt"))).isSymLink());
}

void TestConversion::messageThatIsNoRegularFile()
{
    const QString fifo = m_temp.filePath(QStringLiteral("fifo.msg"));
    // Opening a FIFO for reading waits until something writes to it, so the type has to be checked
    // before the conversion reads the message, or this test would hang.
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    try {
        extract::ConvertMsgToText(fifo);
        QFAIL("a FIFO was taken for a message");
    } catch (const platform::Failure& failure) {
        QCOMPARE(failure.description(), QStringLiteral("not a regular file"));
    }
    // A folder is left to the converter, which cannot read it: no text, as for any unreadable message.
    QCOMPARE(extract::ConvertMsgToText(m_temp.path()), QString());
}

void TestConversion::nameThatIsNotUtf8()
{
    // Neither E9 before a space nor FF is valid UTF-8, so an ordinary decoding would lose these
    // bytes and the path would no longer lead to the file.
    const QByteArray raw = QFile::encodeName(m_temp.path()) + "/caf\xE9 \xFF.msg";
    const QString path = platform::PathFromBytes(raw);
    QCOMPARE(platform::PathBytes(path), raw);
    QVERIFY(!writeSampleMessage(m_temp.filePath(QStringLiteral("plain.msg"))).isEmpty());
    // The system call takes the raw bytes as the name, with no conversion by Qt in between. As a
    // hard link, it gives the finished message a second name with the same content.
    QCOMPARE(::link(QFile::encodeName(m_temp.filePath(QStringLiteral("plain.msg"))).constData(), raw.constData()), 0);
    QCOMPARE(extract::ConvertMsgToText(path), QString::fromLatin1(ExpectedText));
}

void TestConversion::signalsRemoveTheFolder_data()
{
    QTest::addColumn<int>("signal");
    QTest::addRow("SIGINT") << SIGINT;
    QTest::addRow("SIGTERM") << SIGTERM;
    QTest::addRow("SIGHUP") << SIGHUP;
}

void TestConversion::signalsRemoveTheFolder()
{
    // This variable hides the function of the same name, which is why the function is called as
    // ::signal below.
    QFETCH(int, signal);
    const QString temp = m_temp.filePath(QStringLiteral("signal"));
    QVERIFY(QDir().mkpath(temp));
    int report[2];
    QCOMPARE(::pipe(report), 0);
    // The signal has to end a process, so a child takes it and the test itself goes on.
    const pid_t child = ::fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        // A fresh folder in the child, then a wait for the signal. The test framework's own handlers are taken
        // away first: a handler already in place is left alone.
        ::signal(signal, SIG_DFL);
        qputenv("TEMP", QFile::encodeName(temp));
        const QByteArray path = QFile::encodeName(extract::converterFolder()) + '\n';
        // The child reports its folder through the pipe. On failure it leaves with _exit(), which
        // skips the exit handlers and buffers inherited from the test process.
        if (::write(report[1], path.constData(), size_t(path.size())) != path.size())
            ::_exit(2);
        // pause() returns after a handled signal, so the loop keeps the child alive until a signal
        // really ends it.
        for (;;)
            ::pause();
    }
    ::close(report[1]);
    char buffer[4096];
    // Waits until the child has made its folder and reported it, so the signal cannot come too
    // early. If the child dies first, the read ends with 0, because the parent has closed its own
    // writing end.
    const ssize_t got = ::read(report[0], buffer, sizeof buffer);
    ::close(report[0]);
    QVERIFY(got > 1);
    // Leaves off the newline that ends the report.
    const QString folder = QFile::decodeName(QByteArray(buffer, int(got) - 1));
    QVERIFY(QFileInfo(folder).isDir());
    QCOMPARE(::kill(child, signal), 0);
    int status = 0;
    QCOMPARE(::waitpid(child, &status, 0), child);
    // After removing its folder the child must still die from the signal, not exit with a code, so
    // that whoever started it can see the real cause.
    QVERIFY(WIFSIGNALED(status));
    QCOMPARE(WTERMSIG(status), signal);
    QVERIFY2(!QFileInfo::exists(folder), qPrintable(folder));
}

QTEST_GUILESS_MAIN(TestConversion)
#include "TestConversion.moc"
