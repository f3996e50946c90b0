/*
 * Runs the command-line program on small hand-made mail files and checks its exit status, standard
 * output and standard error, then tests the frame decoder directly, without a process. The program
 * tests write input into a temporary folder, start the program through run() and compare the Run
 * it returns. initTestCase must come first: it builds the installed layout whose worker faults,
 * loops, hangs, runs out of memory or probes the system when a message body holds a marker. The
 * decoder tests feed bytes built by hand or by FrameWriter and look at the events or the error
 * that come out.
 */
#include "extract/sandbox/ReaderProtocol.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <seccomp.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <unistd.h>

// Mail files and archives are read in worker processes: a file that makes a reader fault, spin or hang costs its
// own reading only, the worker can open nothing, and what the engine decodes from a worker is bounded.
namespace {

// The defaults are what a run that timed out returns: status -1, empty texts and 0 milliseconds,
// so the time alone does not show a timeout.
struct Run
{
    int status = -1; ///< -1 when the program crashed or did not end within a minute
    QString out;
    QString errors;
    qint64 milliseconds = 0;
};

/// A seccomp filter as the kernel takes it, made before the program starts so that the child only installs it.
struct Bpf
{
    QByteArray code;
    sock_fprog program() const
    {
        // The kernel wants the number of instructions, not of bytes: with 8 bytes to a
        // sock_filter, 80 bytes of code give 10. The pointer leads into code, which must stay
        // unchanged while the result is in use. constData() does not detach the array, so nothing
        // is allocated in the forked child.
        return {static_cast<unsigned short>(code.size() / sizeof(sock_filter)),
                reinterpret_cast<sock_filter*>(const_cast<char*>(code.constData()))};
    }
};

// Starts the program, waits for it and gathers what it left behind. outer is borrowed, so the
// caller keeps it alive until run() returns; null means no extra filter.
Run run(const QString& program, const QStringList& arguments, const Bpf* outer = nullptr)
{
    QProcess process;
    if (outer)
        process.setChildProcessModifier([outer] {
            // This runs in the child between fork and exec, where just async-signal-safe calls are
            // allowed: two system calls and _exit, no allocation.
            const sock_fprog filter = outer->program();
            // Without no_new_privs the kernel refuses a filter from an unprivileged process, so
            // that call comes first. The installed filter stays on across exec and passes to the
            // processes the program starts. If either call fails, the caller sees exit status 125.
            if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
                ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter) != 0)
                ::_exit(125);
        });
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The limits are added to the caller's environment instead of replacing it. Small values keep
    // the rows that loop or take memory short.
    environment.insert(QStringLiteral("ADDROVEX_READER_CPU_SECONDS"), QStringLiteral("2"));
    environment.insert(QStringLiteral("ADDROVEX_READER_MEMORY_MB"), QStringLiteral("512"));
    process.setProcessEnvironment(environment);
    QElapsedTimer timer;
    timer.start();
    process.start(program, arguments);
    Run result;
    // False also when the program could not be started at all, so a wrong path gives status -1 as
    // a timeout does.
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
        return result;
    }
    result.milliseconds = timer.elapsed();
    // exitCode() has a meaning just after a normal exit; a program ended by a signal gives -1
    // instead.
    result.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = QString::fromUtf8(process.readAllStandardOutput());
    result.errors = QString::fromUtf8(process.readAllStandardError());
    return result;
}

bool write(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QByteArray message(const QByteArray& from, const QByteArray& to, const QByteArray& body = "Hello")
{
    return "From: " + from + "\r\nTo: " + to + "\r\nSubject: Hi\r\n\r\n" + body + "\r\n";
}

QByteArray mbox(const QList<QByteArray>& messages)
{
    QByteArray bytes;
    // m is const and replace() works in place, hence the copy. A message ends in one line end of
    // its own, so the added line feed makes the empty line before the next separator.
    for (const QByteArray& m : messages)
        bytes += "From sender@example.com Mon Jan  1 10:00:00 2024\n" + QByteArray(m).replace("\r\n", "\n") + "\n";
    return bytes;
}

} // namespace

class TestReaderWorkers : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void badInputCostsOnlyItself_data();
    void badInputCostsOnlyItself();
    void badMessageAmongManyCostsOnlyItself_data();
    void badMessageAmongManyCostsOnlyItself();
    void nestedGroupsDoNotEndTheRun();
    void workerCannotOpenConnectOrStart();
    void withoutFilterSaysSoOnce();
    void charsetsDecodeUnderTheFilter();
    void utf16MessageIsReadUnderTheFilter();
    void decoderRefusesWhatBreaksTheProtocol_data();
    void decoderRefusesWhatBreaksTheProtocol();
    void decoderReadsFramesSplitAnywhere();

private:
    QTemporaryDir m_dir;
    QString m_testProgram; ///< addrovex-cli beside the test build's worker, whose readers fault on a marker
};

// QtTest calls this before the other slots and runs none of them when it fails.
void TestReaderWorkers::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // An installed layout: the program, the readers, and the worker built with its faulting readers.
    const QString libraries = m_dir.filePath(QStringLiteral("prefix/" ADDROVEX_MODULE_INSTALL_DIR));
    // QFile::copy makes no folders and does not overwrite, so both folders must be there before
    // the copies, in a prefix still empty.
    QVERIFY(QDir().mkpath(m_dir.filePath(QStringLiteral("prefix/bin"))) && QDir().mkpath(libraries));
    m_testProgram = m_dir.filePath(QStringLiteral("prefix/bin/addrovex-cli"));
    QVERIFY(QFile::copy(QStringLiteral(ADDROVEX_CLI), m_testProgram));
    for (const QString name : {"addrovex-mail.so", "addrovex-pst.so"})
        QVERIFY(QFile::copy(QStringLiteral(ADDROVEX_MODULES "/") + name, libraries + '/' + name));
    QVERIFY(QFile::copy(QStringLiteral(ADDROVEX_TEST_READER), libraries + QStringLiteral("/addrovex-reader")));
    QVERIFY(QFile::setPermissions(libraries + QStringLiteral("/addrovex-reader"),
                                  QFileDevice::ReadOwner | QFileDevice::ExeOwner));
}

void TestReaderWorkers::badInputCostsOnlyItself_data()
{
    QTest::addColumn<QString>("marker");
    QTest::addColumn<QString>("inMbox"); ///< the bad message is the third of an mbox rather than a .eml file
    // The end of the expected error line, with its line feed. The test puts the folder's path in
    // front of it.
    QTest::addColumn<QString>("reason");

    QTest::addRow("fault") << "FAULT" << QString() << "bad.eml: the mail reader stopped (SIGSEGV)\n";
    QTest::addRow("loop") << "LOOP" << QString() << "bad.eml: the mail reader stopped (SIGXCPU: out of CPU time)\n";
    QTest::addRow("hang") << "HANG" << QString() << "bad.eml: the mail reader stopped answering\n";
    // Out of memory, the C++ library aborts.
    QTest::addRow("memory") << "HOG" << QString() << "bad.eml: the mail reader stopped (SIGABRT)\n";
    // The two messages before the bad one count as read, hence after 2 messages. The fourth,
    // behind it, is given up.
    QTest::addRow("fault in an mbox") << "FAULT"
                                      << "yes"
                                      << "bad.mbox: the mail reader stopped (SIGSEGV) after 2 messages\n";
}

void TestReaderWorkers::badInputCostsOnlyItself()
{
    QFETCH(QString, marker);
    QFETCH(QString, inMbox);
    QFETCH(QString, reason);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // The marker is the message's body. Its two addresses are in none of the expected outputs, so
    // they would show if they got through.
    const QByteArray bad = message("mallory@example.com", "trent@example.com", "ADDROVEX-TEST-" + marker.toLatin1());
    const QString badName = inMbox.isEmpty() ? QStringLiteral("bad.eml") : QStringLiteral("bad.mbox");
    QVERIFY(write(dir.filePath(QStringLiteral("first.eml")), message("ann@example.com", "bob@example.com")));
    QVERIFY(write(dir.filePath(badName), inMbox.isEmpty() ? bad
                                                          : mbox({message("carl@example.com", "dora@example.com"),
                                                                  message("carl@example.com", "emil@example.com"), bad,
                                                                  message("never@example.com", "seen@example.com")})));
    QVERIFY(write(dir.filePath(QStringLiteral("box.mbox")), mbox({message("fay@example.com", "gus@example.com"),
                                                                  message("hal@example.com", "ida@example.com")})));
    QVERIFY(write(dir.filePath(QStringLiteral("last.eml")), message("jon@example.com", "kim@example.com")));

    const QStringList arguments{QStringLiteral("--thorough"), dir.filePath(QStringLiteral("first.eml")),
                                dir.filePath(badName), dir.filePath(QStringLiteral("box.mbox")),
                                dir.filePath(QStringLiteral("last.eml"))};
    const Run result = run(m_testProgram, arguments);
    QCOMPARE(result.status, 1);
    // An address is printed once, at its first appearance: carl with dora and carl with emil give
    // three lines, not four.
    const QString before =
        inMbox.isEmpty() ? QString() : QStringLiteral("carl@example.com\ndora@example.com\nemil@example.com\n");
    QCOMPARE(result.out, QStringLiteral("ann@example.com\nbob@example.com\n") + before +
                             QStringLiteral("fay@example.com\ngus@example.com\nhal@example.com\nida@example.com\n"
                                            "jon@example.com\nkim@example.com\n"));
    // Together with the count of one line feed below, this allows a single error line; how that
    // line begins is left open.
    QVERIFY2(result.errors.endsWith(dir.filePath(reason)), qPrintable(result.errors));
    QCOMPARE(result.errors.count(QLatin1Char('\n')), 1);
    // Three seconds of CPU time, eleven of silence: the run ends well before the test's own limit.
    QVERIFY2(result.milliseconds < 30000, qPrintable(QString::number(result.milliseconds)));
}

void TestReaderWorkers::badMessageAmongManyCostsOnlyItself_data()
{
    // Forty messages: the workers take them on a few at a time (five, four, three, ...), and each worker's are
    // asked for in one request.
    QTest::addColumn<QString>("marker");
    // Place of the bad message among the forty, from 0. With requests of five, four and three, 0
    // and 4 are the ends of the first request (0 to 4), and 10 is the middle of the third (9 to
    // 11). Other request sizes would need other places.
    QTest::addColumn<int>("at");
    QTest::addColumn<QString>("reason");
    QTest::addRow("fault, first of a request") << "FAULT" << 0 << "the mail reader stopped (SIGSEGV)";
    QTest::addRow("fault, last of a request") << "FAULT" << 4 << "the mail reader stopped (SIGSEGV)";
    QTest::addRow("fault, the last message") << "FAULT" << 39 << "the mail reader stopped (SIGSEGV)";
    QTest::addRow("loop, inside a request") << "LOOP" << 10 << "the mail reader stopped (SIGXCPU: out of CPU time)";
}

void TestReaderWorkers::badMessageAmongManyCostsOnlyItself()
{
    QFETCH(QString, marker);
    QFETCH(int, at);
    QFETCH(QString, reason);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QStringList arguments{QStringLiteral("--thorough")};
    QString expected;
    QString badPath;
    for (int i = 0; i < 40; ++i) {
        const QString path = dir.filePath(QStringLiteral("%1.eml").arg(i, 2, 10, QLatin1Char('0')));
        const QByteArray from = "from" + QByteArray::number(i) + "@example.com";
        if (i == at) {
            QVERIFY(write(path, message(from, "bad@example.com", "ADDROVEX-TEST-" + marker.toLatin1())));
            badPath = path;
        } else {
            QVERIFY(write(path, message(from, "to" + QByteArray::number(i) + "@example.com")));
            expected += QString::fromLatin1(from) + QStringLiteral("\nto%1@example.com\n").arg(i);
        }
        arguments.append(path);
    }
    const Run result = run(m_testProgram, arguments);
    QCOMPARE(result.status, 1);
    QCOMPARE(result.out, expected);
    QCOMPARE(result.errors, QStringLiteral("addrovex-cli: cannot read ") + badPath + QStringLiteral(": ") + reason +
                                QLatin1Char('\n'));
}

// Uses the ordinary program, not the one with the faulting readers: the depth of the input alone
// strains the reader.
void TestReaderWorkers::nestedGroupsDoNotEndTheRun()
{
    // A To: field that opens 50,000 groups, each inside the one before: GMime's address parser goes down one
    // level per group.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QByteArray groups = "From: nest@example.com\r\nTo: ";
    for (int i = 0; i < 50000; ++i)
        groups += "g:";
    groups += "\r\nSubject: deep\r\n\r\nHi\r\n";
    QVERIFY(write(dir.filePath(QStringLiteral("nested.eml")), groups));
    QVERIFY(write(dir.filePath(QStringLiteral("after.eml")), message("ann@example.com", "bob@example.com")));

    {
        const Run result =
            run(QStringLiteral(ADDROVEX_CLI), {QStringLiteral("--thorough"), dir.filePath(QStringLiteral("nested.eml")),
                                               dir.filePath(QStringLiteral("after.eml"))});
        QVERIFY2(result.status == 0 || result.status == 1, qPrintable(result.errors));
        QVERIFY2(result.out.endsWith(QStringLiteral("ann@example.com\nbob@example.com\n")), qPrintable(result.out));
        // Whatever the reader makes of it on this machine's stack, the file is either read or named as the one
        // whose reader stopped.
        QCOMPARE(result.status == 1,
                 result.errors.contains(dir.filePath(QStringLiteral("nested.eml: the mail reader stopped"))));
    }
}

// The probe marker makes the test worker try calls it may not make and report the failures as
// problems of the message, so they can be read from standard error.
void TestReaderWorkers::workerCannotOpenConnectOrStart()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(write(dir.filePath(QStringLiteral("probe.eml")),
                  message("ann@example.com", "bob@example.com", "ADDROVEX-TEST-PROBE")));
    const Run result = run(m_testProgram, {QStringLiteral("--thorough"), dir.filePath(QStringLiteral("probe.eml"))});
    // The system's text for EPERM. The refused calls fail with an error instead of ending the
    // worker, so the message can still be read.
    const QString refused = QStringLiteral(": Operation not permitted");
    const QString named =
        QStringLiteral("addrovex-cli: cannot read ") + dir.filePath(QStringLiteral("probe.eml: probe: "));
    QCOMPARE(result.errors, named + "open" + refused + '\n' + named + "socket" + refused + '\n' + named + "socket" +
                                refused + '\n' + named + "execve" + refused + '\n' + named + "fork" + refused + '\n');
    // The message itself is read all the same.
    QCOMPARE(result.out, QStringLiteral("ann@example.com\nbob@example.com\n"));
}

void TestReaderWorkers::withoutFilterSaysSoOnce()
{
    // A system that refuses seccomp filters, made by a filter around the program that fails the calls installing
    // one.
    scmp_filter_ctx context = seccomp_init(SCMP_ACT_ALLOW);
    QVERIFY(context);
    // Calls to seccomp fail whatever their arguments are; of prctl, just those whose first
    // argument is PR_SET_SECCOMP, so its other uses go on working. The result is an error, not a
    // kill, so the program can notice it and go on.
    QCOMPARE(seccomp_rule_add(context, SCMP_ACT_ERRNO(EINVAL), SCMP_SYS(seccomp), 0), 0);
    QCOMPARE(
        seccomp_rule_add(context, SCMP_ACT_ERRNO(EINVAL), SCMP_SYS(prctl), 1, SCMP_A0(SCMP_CMP_EQ, PR_SET_SECCOMP)), 0);
    // seccomp_export_bpf writes to a descriptor, so a file in memory takes the filter.
    // Close-on-exec keeps it out of programs started later.
    const int exported = ::memfd_create("filter", MFD_CLOEXEC);
    QVERIFY(exported >= 0);
    QCOMPARE(seccomp_export_bpf(context, exported), 0);
    seccomp_release(context);
    Bpf outer;
    // Seeking to the end gives the size in bytes; pread then reads from offset 0, whatever the
    // position is.
    outer.code.resize(static_cast<qsizetype>(::lseek(exported, 0, SEEK_END)));
    QCOMPARE(::pread(exported, outer.code.data(), outer.code.size(), 0), ssize_t(outer.code.size()));
    ::close(exported);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QStringList arguments{QStringLiteral("--thorough")};
    // Six different senders and one shared recipient: 6 + 1 distinct addresses, hence the seven @
    // signs counted below.
    for (int i = 0; i < 6; ++i) {
        const QString name = dir.filePath(QStringLiteral("%1.eml").arg(i));
        QVERIFY(write(name, message(QByteArray("from") + QByteArray::number(i) + "@example.com", "to@example.com")));
        arguments << name;
    }
    const Run result = run(QStringLiteral(ADDROVEX_CLI), arguments, &outer);
    QCOMPARE(result.status, 0);
    QCOMPARE(result.out.count(QLatin1Char('@')), 7);
    QVERIFY2(result.errors.startsWith(
                 QStringLiteral("addrovex-cli: the mail and archive readers run without their system-call filter: ")),
             qPrintable(result.errors));
    QCOMPARE(result.errors.count(QLatin1Char('\n')), 1);
}

void TestReaderWorkers::charsetsDecodeUnderTheFilter()
{
    // Names in the code pages mail is written in, decoded by converters loaded before the filter went on.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // Each name is a MIME encoded word: charset, then B for base64 or Q for quoted bytes. The byte
    // A3 in iso-8859-2 is Ł, so =A3ukasz has to come out as Łukasz.
    const QByteArray eml = "From: =?koi8-r?B?8NLJ18XU?= <ru@example.com>\r\n"
                           "To: =?iso-8859-2?Q?=A3ukasz?= <pl@example.com>, =?shift_jis?B?k/qWe4zq?= <jp@example.com>,"
                           " =?big5?B?pKSk5Q==?= <tw@example.com>, =?euc-kr?B?x9GxuQ==?= <kr@example.com>,"
                           " =?windows-1251?B?z/Do4uXy?= <ua@example.com>, =?gb2312?B?1tDOxA==?= <cn@example.com>\r\n"
                           "Subject: names\r\n\r\nHi\r\n";
    QVERIFY(write(dir.filePath(QStringLiteral("names.eml")), eml));
    const Run result =
        run(QStringLiteral(ADDROVEX_CLI), {QStringLiteral("--contacts"), QStringLiteral("--format"),
                                           QStringLiteral("csv"), dir.filePath(QStringLiteral("names.eml"))});
    QCOMPARE(result.status, 0);
    // Name, comma and the start of the address are looked for as one text, which ties a name to
    // its charset: Привет is expected from both koi8-r and windows-1251.
    for (const QString& name : {QStringLiteral("Привет,ru@"), QStringLiteral("Łukasz,pl@"),
                                QStringLiteral("日本語,jp@"), QStringLiteral("中文,tw@"), QStringLiteral("한국,kr@"),
                                QStringLiteral("Привет,ua@"), QStringLiteral("中文,cn@")})
        QVERIFY2(result.out.contains(name), qPrintable(name + QStringLiteral(" in ") + result.out));
}

void TestReaderWorkers::utf16MessageIsReadUnderTheFilter()
{
    // Made UTF-8 in the scratch file the worker made before its filter went on, since it can no longer make one.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString text = QStringLiteral("From: Zoë <zoe@example.com>\r\nTo: yan@example.com\r\n\r\nHi\r\n");
    // The byte-order mark for little-endian UTF-16. The code units are then appended as they lie
    // in memory, two bytes each, so mark and text agree on a little-endian host.
    QByteArray utf16("\xff\xfe");
    utf16.append(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
    QVERIFY(write(dir.filePath(QStringLiteral("wide.eml")), utf16));
    QVERIFY(write(dir.filePath(QStringLiteral("after.eml")), message("ann@example.com", "bob@example.com")));
    const Run result =
        run(QStringLiteral(ADDROVEX_CLI), {QStringLiteral("--thorough"), dir.filePath(QStringLiteral("wide.eml")),
                                           dir.filePath(QStringLiteral("after.eml"))});
    QCOMPARE(result.errors, QString());
    QCOMPARE(result.out, QStringLiteral("zoe@example.com\nyan@example.com\nann@example.com\nbob@example.com\n"));
}

namespace {

/// A frame as the worker writes one, by hand: length, type, fields.
QByteArray frame(extract::sandbox::FrameType type, const QByteArray& fields, qint64 length = -1)
{
    // The length counts the type byte and the fields but not itself: 5 bytes of fields give 6, and
    // the frame takes 10 bytes. A length of 0 or more replaces the counted one, so a row can claim
    // what it does not send.
    const auto size = static_cast<quint32>(length < 0 ? fields.size() + 1 : length);
    QByteArray bytes(reinterpret_cast<const char*>(&size), sizeof size);
    bytes += char(type);
    return bytes + fields;
}

// A text field: four bytes of length in the host's byte order, then the bytes without a
// terminator. The empty text is four zero bytes.
QByteArray text(const QByteArray& value, qint64 claimed = -1)
{
    const auto size = static_cast<quint32>(claimed < 0 ? value.size() : claimed);
    return QByteArray(reinterpret_cast<const char*>(&size), sizeof size) + value;
}

// A valid greeting. Rows put it first so that the decoder gets past its check for one.
QByteArray hello()
{
    return frame(extract::sandbox::FrameType::Hello, text("") + text("") + char(1) + text(""));
}

} // namespace

void TestReaderWorkers::decoderRefusesWhatBreaksTheProtocol_data()
{
    using extract::sandbox::FrameType;
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("error");

    const QByteArray noTraits = char(0) + text("") + QByteArray(12, '\0'); // not automated, no list, no entries
    const QByteArray next = QByteArray(8, '\0');                           // where a resumed reading goes on
    // A message that is begun and not ended, for rows that need the decoder to be inside one. The
    // fields stand in the order of FrameWriter::message.
    const QByteArray begun =
        frame(FrameType::Message, text("#1") + QByteArray(8, '\0') + text("") + text("") + noTraits + next);
    // 80 MiB and one byte is claimed, a few bytes are sent: the length alone must be refused,
    // without waiting for the rest.
    QTest::addRow("frame over its bound")
        << hello() + frame(FrameType::Problem, text("x"), (80 << 20) + 1) << "a frame's length is out of bounds";
    QTest::addRow("empty frame") << hello() + QByteArray(4, '\0') << "a frame's length is out of bounds";
    // The frame's own length is right here; the text inside claims 2147483647 bytes where 3
    // follow.
    QTest::addRow("text past its frame") << hello() + frame(FrameType::Problem, text("abc", 0x7fffffff))
                                         << "a frame whose fields do not fill it";
    QTest::addRow("bytes left in a frame")
        << hello() + frame(FrameType::Done, text("") + "x") << "a frame whose fields do not fill it";
    QTest::addRow("unknown type") << hello() + frame(FrameType(99), "") << "a frame of no known type";
    QTest::addRow("no greeting") << frame(FrameType::Done, text("")) << "no greeting first";
    QTest::addRow("second greeting") << hello() + hello() << "a second greeting";
    QTest::addRow("piece outside a message")
        << hello() + frame(FrameType::Piece, text("To") + text("a@b.c") + char(1) + text("") + text(""))
        << "a piece outside a message";
    QTest::addRow("done inside a message")
        << hello() + begun + frame(FrameType::Done, text("")) << "a frame inside a message";
    // Read as a little-endian number, the last four bytes are 65537, with no entries behind them.
    QTest::addRow("trait list over its bound")
        << hello() + frame(FrameType::Message, text("#1") + QByteArray(8, '\0') + text("") + text("") + char(0) +
                                                   text("") + QByteArray("\x01\x00\x01\x00", 4))
        << "a frame whose fields do not fill it";
    QTest::addRow("flag not 0 or 1") << hello() + begun +
                                            frame(FrameType::Piece,
                                                  text("To") + text("a@b.c") + char(7) + text("") + text(""))
                                     << "a frame whose fields do not fill it";
}

void TestReaderWorkers::decoderRefusesWhatBreaksTheProtocol()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, error);

    extract::sandbox::FrameDecoder decoder;
    std::vector<extract::sandbox::FrameDecoder::Event> events;
    QVERIFY(!decoder.feed(std::string_view(bytes.constData(), bytes.size()), events));
    QCOMPARE(QString::fromStdString(decoder.error()), error);
    // Refused for good: nothing more is taken.
    QVERIFY(!decoder.feed(std::string_view(hello().constData(), hello().size()), events));
}

void TestReaderWorkers::decoderReadsFramesSplitAnywhere()
{
    using extract::sandbox::FrameType;
    extract::sandbox::FrameWriter writer;
    writer.hello({"", "cannot load x", true, ""});
    people::MessageTraits traits;
    traits.automated = true;
    traits.listId = "list.example.com";
    traits.listPost = {"list@example.com"};
    traits.bounces = {{"gone@example.com", "5.1.1"}};
    // 5000000123 is above 4294967295, so a value cut to 32 bits on either side would be noticed.
    writer.message("#1", 42, "Mon, 1 Jan 2024", "", traits, 5000000123);
    writer.piece({"To", "ann@example.com", true, "Ann", "to"});
    // The length is given because a plain literal would end at the zero byte: 3 + 1 + 6 = 10
    // bytes.
    writer.piece({"body", std::string("nul\0inside", 10), false, "", ""});
    writer.messageEnd();
    writer.problem("#2: damaged");
    writer.done("");
    const std::string bytes = writer.buffer();

    // With step 1 even a frame's four-byte length arrives in four calls. 3 and 7 shift the cuts
    // through the frames, and the last step passes the buffer whole.
    for (const std::size_t step : {std::size_t(1), std::size_t(3), std::size_t(7), bytes.size()}) {
        extract::sandbox::FrameDecoder decoder;
        std::vector<extract::sandbox::FrameDecoder::Event> events;
        for (std::size_t at = 0; at < bytes.size(); at += step)
            QVERIFY(decoder.feed(std::string_view(bytes).substr(at, step), events));
        // Seven frames make four events: the start of the message, its two pieces and its end come
        // out as one MessageEnd event that carries the whole message.
        QCOMPARE(events.size(), std::size_t(4));
        QCOMPARE(events[0].type, FrameType::Hello);
        QCOMPARE(events[0].hello.archiveError, std::string("cannot load x"));
        QVERIFY(events[0].hello.filtered);
        QCOMPARE(events[1].type, FrameType::MessageEnd);
        const extract::sandbox::Message& m = events[1].message;
        QCOMPARE(m.name, std::string("#1"));
        QCOMPARE(m.fileTime, std::uint64_t(42));
        QCOMPARE(m.next, std::uint64_t(5000000123));
        QCOMPARE(m.dateHeader, std::string("Mon, 1 Jan 2024"));
        QVERIFY(m.traits.automated);
        QCOMPARE(m.traits.listId, std::string("list.example.com"));
        QCOMPARE(m.traits.listPost, std::vector<std::string>{"list@example.com"});
        QVERIFY(m.traits.listServices.empty());
        QCOMPARE(m.traits.bounces.size(), std::size_t(1));
        QCOMPARE(m.traits.bounces[0].status, std::string("5.1.1"));
        QCOMPARE(m.pieces.size(), std::size_t(2));
        QCOMPARE(m.pieces[0].name, std::string("Ann"));
        QCOMPARE(m.pieces[0].role, std::string("to"));
        QVERIFY(m.pieces[0].structured);
        QCOMPARE(m.pieces[1].text, std::string("nul\0inside", 10));
        QCOMPARE(events[2].text, std::string("#2: damaged"));
        QCOMPARE(events[3].type, FrameType::Done);
        QVERIFY(!decoder.pending());
    }
}

QTEST_GUILESS_MAIN(TestReaderWorkers)
#include "TestReaderWorkers.moc"
