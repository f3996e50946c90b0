/*
 * Starts the converter as a separate process and checks what a caller can see of it: exit code,
 * standard output, standard error and the output file. Messages are built in memory with
 * MsgBuilder, written into a temporary folder of the test's own and handed over by path. The table
 * in outcomes_data() feeds outcomes() one row at a time, and there a null byte array means
 * something other than an empty one. The last test starts nothing: it reads the program's ELF
 * header from disk.
 */
#include "CfbBuilder.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace cfbtest;

namespace {

const char* const kHeaders = "From: Ann\r\nTo: Bob\r\nSubject: Hi\r\nDate: Tue, 4 Mar 2014 14:05:09 +0000\r\n";
const QByteArray kUsage = "Usage: RIZ2URE.exe <msg_file> <output_file>\r\n";

// The defaults stand for a run without a usable result: -1 matches neither 0 nor 1, the exit codes
// the tests expect.
struct Run
{
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

Run runConverter(const QStringList& arguments)
{
    QProcess process;
    process.start(QStringLiteral(RIZ2URE_PATH), arguments);
    // A program that did not start, ran longer than 10 seconds or crashed gives the default Run,
    // so the caller's comparison of the exit code fails.
    if (!process.waitForFinished(10000) || process.exitStatus() != QProcess::NormalExit) {
        return {};
    }
    return {process.exitCode(), process.readAllStandardOutput(), process.readAllStandardError()};
}

// QVERIFY returns from this helper only. A failed open is recorded against the running test, but
// the caller carries on after the call.
void writeFile(const QString& path, const QByteArray& content)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
}

QByteArray fromBytes(const std::vector<std::uint8_t>& v)
{
    return QByteArray(reinterpret_cast<const char*>(v.data()), static_cast<qsizetype>(v.size()));
}

} // namespace

class TestProgram : public QObject
{
    Q_OBJECT

private slots:
    void usageLine_data();
    void usageLine();
    void outcomes_data();
    void outcomes();
    void thirdArgumentIgnored();
    void outputCannotBeCreated();
    void messageIsAFolder();
    void needsNoSharedLibraryOfTheBuild();
};

void TestProgram::usageLine_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addRow("no argument") << QStringList();
    QTest::addRow("one argument") << QStringList{"message.msg"};
}

void TestProgram::usageLine()
{
    QFETCH(QStringList, arguments);
    QTemporaryDir dir;
    QProcess process;
    process.setWorkingDirectory(dir.path());
    process.start(QStringLiteral(RIZ2URE_PATH), arguments);
    QVERIFY(process.waitForFinished(10000));
    // Too few arguments are not an error here: the usage line goes to standard output and the exit
    // code is 0.
    QCOMPARE(process.exitCode(), 0);
    QCOMPARE(process.readAllStandardOutput(), kUsage);
    QVERIFY(QDir(dir.path()).isEmpty()); // touches no file
}

void TestProgram::outcomes_data()
{
    QTest::addColumn<QString>("messageName");
    QTest::addColumn<QByteArray>("message");      // null: no message file at all
    QTest::addColumn<bool>("outputExistsBefore"); // a stale output file is there already
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("output"); // null: output file absent (or, if it existed, unchanged)
    QTest::addColumn<QByteArray>("reason"); // how the line on standard error starts after "RIZ2URE: "

    const QByteArray full = fromBytes(MsgBuilder().headers(kHeaders).body("Hello").build());
    // The header's 14:05:09 comes out as 2:05:09 PM and its zone is dropped. A blank line parts
    // the headers from the body, and the text ends with CR LF.
    const QByteArray text = "From: Ann\r\nTo: Bob\r\nSubject: Hi\r\nDate: Tue, 4 Mar 2014 2:05:09 PM\r\n\r\nHello\r\n";
    const QByteArray noHeaders = fromBytes(MsgBuilder().body("Hello").build());
    // Large enough to be read block by block as the reader needs them.
    const std::string longBody(300'000, 'x');
    const QByteArray large = fromBytes(MsgBuilder().headers(kHeaders).body(longBody).build());
    const QByteArray largeText = "From: Ann\r\nTo: Bob\r\nSubject: Hi\r\nDate: Tue, 4 Mar 2014 2:05:09 PM\r\n\r\n" +
                                 QByteArray::fromStdString(longBody) + "\r\n";
    // The attachment comes from an empty MsgBuilder, so no property is set on it here. The rows
    // using it expect loading to fail over property 3705 with the output path left alone.
    const QByteArray badAttachment = fromBytes(MsgBuilder().headers(kHeaders).attachment(MsgBuilder()).build());
    // Null, unlike QByteArray(""). The two compare equal, so outcomes() has to ask isNull() to
    // tell "no file" from "an empty file".
    const QByteArray none;

    const QByteArray noTo = fromBytes(
        MsgBuilder().headers("From: Ann\r\nSubject: Hi\r\nDate: Tue, 4 Mar 2014 14:05:09 +0000\r\n").body("b").build());
    // The NUL is added as a std::string of length 1, because in a plain literal it would end the C
    // string. No line break follows, so it is the whole value.
    const QByteArray loneNul = fromBytes(
        MsgBuilder()
            .headers("From: Ann\r\nTo: Bob\r\nDate: Tue, 4 Mar 2014 14:05:09 +0000\r\nSubject: " + std::string(1, '\0'))
            .build());
    // With "Date:" counted, this header has exactly six words, so it passes the check for six. The
    // sixth is +0000, where a date with a weekday has 14:05:09.
    const QByteArray badDate = fromBytes(
        MsgBuilder().headers("From: Ann\r\nTo: Bob\r\nSubject: Hi\r\nDate: 4 Mar 2014 10:22:33 +0000\r\n").build());
    const QByteArray shortDate =
        fromBytes(MsgBuilder().headers("From: Ann\r\nTo: Bob\r\nSubject: Hi\r\nDate: 4 Mar 2014\r\n").build());
    const QByteArray deepBadAttachment = fromBytes(
        MsgBuilder().headers(kHeaders).embedded(MsgBuilder().embedded(MsgBuilder().attachment(MsgBuilder()))).build());
    const QByteArray damaged = [] {
        Written w = MsgBuilder().headers(kHeaders).write();
        // Offset 68 of a compound file's directory entry holds the id of its left sibling. Storing
        // the entry's own id there makes the directory tree loop back on itself.
        putU32(w.bytes, w.layout.entryOffset("__properties_version1.0") + 68,
               w.layout.entryIds.at("__properties_version1.0"));
        return fromBytes(w.bytes);
    }();

    // clang-format off
    QTest::addRow("full text") << "in.msg" << full << false << 0 << text << QByteArray();
    QTest::addRow("large message") << "in.msg" << large << false << 0 << largeText << QByteArray();
    QTest::addRow("full text replaces an old file") << "in.msg" << full << true << 0 << text << QByteArray();
    QTest::addRow("no transport headers: empty file") << "in.msg" << noHeaders << false << 1 << QByteArray("")
        << QByteArray("The message has no transport headers\n");
    QTest::addRow("no transport headers: old file emptied") << "in.msg" << noHeaders << true << 1 << QByteArray("")
        << QByteArray("The message has no transport headers\n");
    QTest::addRow("no To line: empty file") << "in.msg" << noTo << false << 1 << QByteArray("")
        << QByteArray("The To value is empty\n");
    QTest::addRow("subject a lone NUL: empty file") << "in.msg" << loneNul << false << 1 << QByteArray("")
        << QByteArray("The Subject value is a lone NUL\n");
    QTest::addRow("Date without weekday: empty file") << "in.msg" << badDate << false << 1 << QByteArray("")
        << QByteArray("The Date header's time has no seconds\n"); // the words shift: the zone is taken as the time
    QTest::addRow("Date of three words: empty file") << "in.msg" << shortDate << false << 1 << QByteArray("")
        << QByteArray("The Date header has fewer than six words\n");
    QTest::addRow("unloadable: no file") << "in.msg" << badAttachment << false << 1 << none
        << QByteArray("Property 3705 is not a 32-bit integer\n");
    QTest::addRow("unloadable: old file left as it was") << "in.msg" << badAttachment << true << 1 << none
        << QByteArray("Property 3705 is not a 32-bit integer\n");
    QTest::addRow("unloadable two levels down") << "in.msg" << deepBadAttachment << false << 1 << none
        << QByteArray("Property 3705 is not a 32-bit integer\n");
    QTest::addRow("damaged container") << "in.msg" << damaged << false << 1 << none
        << QByteArray("Malformed directory (loop in tree");
    QTest::addRow("not a compound file") << "in.msg" << QByteArray("just text") << false << 1 << none
        << QByteArray("The provided stream is not a valid IStorage\n");
    QTest::addRow("missing message file") << "in.msg" << none << true << 1 << none
        << QByteArray("Cannot open message file \"");
    // The name holds a line feed, yet outcomes() accepts just one in the error output, at its end.
    // The converter must therefore not print the name as it stands.
    QTest::addRow("missing, line break in its name") << "in\n.msg" << none << false << 1 << none
        << QByteArray("Cannot open message file \"");
    // clang-format on
}

void TestProgram::outcomes()
{
    QFETCH(QString, messageName);
    QFETCH(QByteArray, message);
    QFETCH(bool, outputExistsBefore);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, output);
    QFETCH(QByteArray, reason);
    QTemporaryDir dir;
    const QString msgPath = dir.filePath(messageName);
    const QString outPath = dir.filePath("MSGToTXT.txt");
    if (!message.isNull()) {
        writeFile(msgPath, message);
    }
    const QByteArray stale = "stale output";
    if (outputExistsBefore) {
        writeFile(outPath, stale);
    }

    const Run run = runConverter({msgPath, outPath});
    QCOMPARE(run.exitCode, exitCode);
    QCOMPARE(run.out, QByteArray());
    if (exitCode == 0) {
        QCOMPARE(run.err, QByteArray());
    } else {
        QCOMPARE(run.err.count('\n'), 1); // one line saying why
        QVERIFY(run.err.endsWith('\n'));
        QVERIFY2(run.err.startsWith("RIZ2URE: " + reason), run.err.constData());
    }
    QFile result(outPath);
    // Null output covers two cases: the file is still absent, or the stale one kept its bytes.
    // Non-null output, even when empty, means that the file exists and holds exactly these bytes.
    if (output.isNull()) {
        QCOMPARE(result.exists(), outputExistsBefore);
        if (outputExistsBefore) {
            QVERIFY(result.open(QIODevice::ReadOnly));
            QCOMPARE(result.readAll(), stale);
        }
    } else {
        QVERIFY(result.open(QIODevice::ReadOnly));
        QCOMPARE(result.readAll(), output);
    }
}

void TestProgram::thirdArgumentIgnored()
{
    QTemporaryDir dir;
    // This message has no body, and the run still has to end with 0: transport headers alone are
    // enough for a text.
    writeFile(dir.filePath("in.msg"), fromBytes(MsgBuilder().headers(kHeaders).build()));
    const Run run = runConverter({dir.filePath("in.msg"), dir.filePath("out.txt"), dir.filePath("third")});
    QCOMPARE(run.exitCode, 0);
    QVERIFY(QFile::exists(dir.filePath("out.txt")));
    QVERIFY(!QFile::exists(dir.filePath("third")));
}

void TestProgram::outputCannotBeCreated()
{
    QTemporaryDir dir;
    writeFile(dir.filePath("in.msg"), fromBytes(MsgBuilder().headers(kHeaders).build()));
    const Run run = runConverter({dir.filePath("in.msg"), dir.filePath("missing-folder/out.txt")});
    QCOMPARE(run.exitCode, 1);
    QVERIFY(run.err.startsWith("RIZ2URE: Cannot create output file"));
}

void TestProgram::messageIsAFolder()
{
    QTemporaryDir dir;
    // The temporary folder itself is passed as the message. The expected words are "Cannot read",
    // not the "Cannot open" of a missing file, and no output file may be left.
    const Run run = runConverter({dir.path(), dir.filePath("out.txt")});
    QCOMPARE(run.exitCode, 1);
    QVERIFY(run.err.startsWith("RIZ2URE: Cannot read message file"));
    QVERIFY(!QFile::exists(dir.filePath("out.txt")));
}

void TestProgram::needsNoSharedLibraryOfTheBuild()
{
    // The window writes the converter out and starts it anywhere: it must not ask for a program
    // interpreter, so it needs no shared library at all (ELF64: no PT_INTERP program header).
    QFile file(QStringLiteral(RIZ2URE_PATH));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray elf = file.readAll();
    // The fifth byte, 2, marks a 64-bit ELF file, whose field offsets are used below. The literal
    // is split because E is a hex digit and would be drawn into the \x7F escape.
    QVERIFY(elf.startsWith("\x7F"
                           "ELF\x02"));
    // Both readers take the low byte first. u64 starts at the highest byte and shifts, so the
    // bytes 40 00 00 00 00 00 00 00 give 0x40.
    auto u16 = [&](int at) { return quint16(uchar(elf[at]) | uchar(elf[at + 1]) << 8); };
    auto u64 = [&](int at) {
        quint64 v = 0;
        for (int i = 7; i >= 0; --i) {
            v = v << 8 | uchar(elf[at + i]);
        }
        return v;
    };
    // In the ELF64 header, 0x20 holds the file offset of the program header table, 0x36 the size
    // of one entry and 0x38 the number of entries.
    const auto programHeaders = static_cast<int>(u64(0x20));
    const int entrySize = u16(0x36);
    const int count = u16(0x38);
    for (int i = 0; i < count; ++i) {
        // The type is the first field of an entry. It is four bytes wide, but its low half is
        // enough to recognise PT_INTERP, which is 3.
        const int type = u16(programHeaders + i * entrySize);
        QVERIFY2(type != 3, "RIZ2URE has a program interpreter, so it links shared libraries");
    }
}

QTEST_APPLESS_MAIN(TestProgram)
#include "TestProgram.moc"
