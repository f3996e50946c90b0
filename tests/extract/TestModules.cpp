/*
 * Runs the built command-line program as a child process and judges it by exit status, output,
 * error text and the libraries it loaded. One set of fixtures is written before the tests, and the
 * rows name them by marks that are turned into paths just before a run. Some tests run the program
 * where it was built, with the loader's trace on; others copy it into a temporary prefix where
 * libraries are left out or swapped, and check that the error names the right cause.
 */
#include "MessageFixtures.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>

// The mail readers and the workbook writer are libraries of the program's own, loaded only by the inputs and
// outputs that need them, and the mail readers only by the reading workers, never by the program itself: the
// dynamic loader's own account of the files the program opened tells which were (a worker is given no more of
// the environment than the locale, so its own loading is not in that account).
namespace {

struct Run
{
    // Stays -1 when the program could not be started, crashed or ran out of time, so it matches
    // neither of the exit codes 0 and 1 the rows ask for.
    int status = -1;
    QString out;
    QString errors;
    QStringList files; ///< every file the dynamic loader opened, with LD_DEBUG=files
};

// Waits for the program to end and collects both of its streams. With traceFiles the loader writes
// its trace to standard error, so errors then holds that trace mixed with the program's own
// messages; tests that compare errors exactly must leave it off.
Run run(const QString& program, const QStringList& arguments, bool traceFiles = false)
{
    QProcess process;
    if (traceFiles) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("LD_DEBUG"), QStringLiteral("files"));
        process.setProcessEnvironment(environment);
    }
    process.start(program, arguments);
    Run result;
    // After 60 seconds, or if the start failed, the default result goes back with empty texts. A
    // process still running is killed when the QProcess is destroyed.
    if (!process.waitForFinished(60000))
        return result;
    result.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = QString::fromUtf8(process.readAllStandardOutput());
    result.errors = QString::fromUtf8(process.readAllStandardError());
    // Takes the name up to the next space: "file=libz.so.1 [0]; needed by" gives "libz.so.1". The
    // loader mentions a file more than once, so the list may hold duplicates.
    static const QRegularExpression opened(QStringLiteral(R"(\bfile=(\S+))"));
    for (auto match = opened.globalMatch(result.errors); match.hasNext();)
        result.files << match.next().captured(1);
    return result;
}

// A substring is enough, because the trace gives full paths and version suffixes: "libgmime" is
// found in a name such as "libgmime-3.0.so.0".
bool anyNames(const QStringList& files, const QString& name)
{
    return std::any_of(files.begin(), files.end(), [&](const QString& file) { return file.contains(name); });
}

// Names looked for in every traced run, whether expected or not. A library the program must load
// only on demand belongs here, or loading it too early goes unnoticed.
const QStringList Everything{"addrovex-mail.so", "addrovex-pst.so", "addrovex-xlsx.so",
                             "libgmime",         "libpff",          "libxlsxwriter"};

} // namespace

class TestModules : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void loadsOnlyWhatTheRunNeeds_data();
    void loadsOnlyWhatTheRunNeeds();
    void messagesNeedNoLibrary();
    void missingLibraryIsNamed_data();
    void missingLibraryIsNamed();
    void missingFileIsNotBlamedOnTheLibrary_data();
    void missingFileIsNotBlamedOnTheLibrary();

private:
    /// Replaces the {msg}, {eml}, {pst} and {dir} marks with the fixture paths.
    QStringList arguments(const QStringList& marked) const;

    // Shared by all tests and rows, so a file one run leaves here is still there for the next.
    QTemporaryDir m_dir;
    QString m_msg;
};

void TestModules::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_msg = testing::WriteMessage(m_dir.filePath(QStringLiteral("one.msg")),
                                  testing::MessageHeaders("ann@example.com", "bob@example.org"), "Hi");
    QVERIFY(!m_msg.isEmpty());
    // Kept in a folder of its own, so that the row reading a whole folder meets neither the mail
    // file nor the broken archive.
    QVERIFY(!testing::WriteMessage(m_dir.filePath(QStringLiteral("messages/two.msg")),
                                   testing::MessageHeaders("erin@example.com", "bob@example.org"), "Hi")
                 .isEmpty());
    QFile eml(m_dir.filePath(QStringLiteral("one.eml")));
    QVERIFY(eml.open(QIODevice::WriteOnly));
    eml.write("From: carol@example.net\r\nTo: dave@example.com\r\nSubject: Hi\r\n\r\nHello\r\n");
    eml.close();
    QFile pst(m_dir.filePath(QStringLiteral("broken.pst")));
    QVERIFY(pst.open(QIODevice::WriteOnly));
    pst.write("no archive at all");
}

QStringList TestModules::arguments(const QStringList& marked) const
{
    QStringList result;
    // Each argument is copied because replace() changes the string in place, while the marked list
    // must stay as the row gave it.
    for (QString argument : marked)
        result << argument.replace(QStringLiteral("{msg}"), m_msg)
                      .replace(QStringLiteral("{eml}"), m_dir.filePath(QStringLiteral("one.eml")))
                      .replace(QStringLiteral("{pst}"), m_dir.filePath(QStringLiteral("broken.pst")))
                      .replace(QStringLiteral("{dir}"), m_dir.path());
    return result;
}

void TestModules::loadsOnlyWhatTheRunNeeds_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QStringList>("loaded");
    QTest::addColumn<int>("status");

    QTest::addRow("messages") << QStringList{"{msg}"} << QStringList{} << 0;
    QTest::addRow("messages, every part") << QStringList{"--thorough", "{msg}"} << QStringList{} << 0;
    QTest::addRow("messages, one program each") << QStringList{"--isolated", "{msg}"} << QStringList{} << 0;
    QTest::addRow("contacts of messages") << QStringList{"--contacts", "{msg}"} << QStringList{} << 0;
    QTest::addRow("folder, every part") << QStringList{"--thorough", "{dir}/messages"} << QStringList{} << 0;
    QTest::addRow("mail file") << QStringList{"--thorough", "{msg}", "{eml}"} << QStringList{} << 0;
    // The archive is plain text, so the run must fail with status 1, yet the program itself still
    // loads no archive library.
    QTest::addRow("archive") << QStringList{"--thorough", "{pst}"} << QStringList{} << 1;
    // Writing the workbook happens in the program itself, so here the writer and the library under
    // it must show up in the trace.
    QTest::addRow("workbook") << QStringList{"--xlsx", "{dir}/out.xlsx", "{msg}"}
                              << QStringList{"addrovex-xlsx.so", "libxlsxwriter"} << 0;
}

void TestModules::loadsOnlyWhatTheRunNeeds()
{
    QFETCH(QStringList, args);
    QFETCH(QStringList, loaded);
    QFETCH(int, status);

    const Run result = run(QStringLiteral(ADDROVEX_CLI), arguments(args), true);
    QCOMPARE(result.status, status);
    // Proves that the trace works at all: with an empty list, the rows that expect nothing to be
    // loaded would pass without testing anything.
    QVERIFY2(anyNames(result.files, QStringLiteral("libQt6Core")), qPrintable(result.errors.left(2000)));
    // Compares both ways: an expected library must have been opened, and one that is not expected
    // must not.
    for (const QString& name : Everything)
        QVERIFY2(anyNames(result.files, name) == loaded.contains(name), qPrintable(name));
    // The files were read all the same, in a worker.
    if (args.contains(QStringLiteral("{eml}")))
        QVERIFY2(result.out.endsWith(QStringLiteral("carol@example.net\ndave@example.com\n")), qPrintable(result.out));
    // args still holds the marks, so they tell which inputs the row used. The message is searched
    // for within the errors, since the trace is there too.
    if (args.contains(QStringLiteral("{pst}")))
        QVERIFY2(result.errors.contains(QStringLiteral("broken.pst: not a readable .pst or .ost archive")),
                 qPrintable(result.errors.right(2000)));
}

void TestModules::messagesNeedNoLibrary()
{
    // A copy of the program with no library folder beside it still reads messages in full.
    QTemporaryDir prefix;
    QVERIFY(prefix.isValid());
    QVERIFY(QDir().mkpath(prefix.filePath(QStringLiteral("bin"))));
    const QString program = prefix.filePath(QStringLiteral("bin/addrovex-cli"));
    // QFile::copy carries the permissions over, so the copy can be run.
    QVERIFY(QFile::copy(QStringLiteral(ADDROVEX_CLI), program));

    for (const QStringList& options : {QStringList{}, QStringList{"--thorough"}}) {
        const Run result = run(program, options + QStringList{m_msg});
        QCOMPARE(result.status, 0);
        QCOMPARE(result.out, QStringLiteral("ann@example.com\nbob@example.org\n"));
        // Nothing at all may be reported, not even a warning about the absent folder. This works
        // only because the run is not traced.
        QCOMPARE(result.errors, QString());
    }
}

void TestModules::missingLibraryIsNamed_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("missing");
    QTest::addColumn<QString>("planted"); ///< a library of the build put in the missing one's place, if any
    QTest::addColumn<QString>("reason");
    QTest::addColumn<QStringList>("sameStatusAs"); ///< a run that fails the same way for another cause
    QTest::addColumn<QString>("out");

    // Comparison run for the reading rows: one input that cannot be read, followed by a good
    // message.
    const QStringList unreadable{"--thorough", "{dir}/none.msg", "{msg}"};
    QTest::addRow("mail reader") << QStringList{"--thorough", "{eml}", "{msg}"} << "addrovex-mail.so" << QString()
                                 << "cannot open shared object file" << unreadable
                                 << "ann@example.com\nbob@example.org\n";
    QTest::addRow("archive reader") << QStringList{"--thorough", "{pst}", "{msg}"} << "addrovex-pst.so" << QString()
                                    << "cannot open shared object file" << unreadable
                                    << "ann@example.com\nbob@example.org\n";
    // Here no addresses are expected on standard output, unlike the reading rows, where the
    // message after the failed input is still listed.
    QTest::addRow("workbook writer") << QStringList{"--xlsx", "{dir}/out.xlsx", "{msg}"} << "addrovex-xlsx.so"
                                     << QString() << "cannot open shared object file"
                                     << QStringList{"--xlsx", "{dir}/no folder/out.xlsx", "{msg}"} << QString();
    // The worker is a program, not a library, so the reason is that of a failed start instead of a
    // failed load.
    QTest::addRow("reading worker") << QStringList{"--thorough", "{eml}", "{msg}"} << "addrovex-reader" << QString()
                                    << "No such file or directory" << unreadable
                                    << "ann@example.com\nbob@example.org\n";
    // A library left from another build, without the entry this program asks for.
    QTest::addRow("stale mail reader") << QStringList{"--thorough", "{eml}", "{msg}"} << "addrovex-mail.so"
                                       << "addrovex-xlsx.so"
                                       << "undefined symbol: addrovex_mail_module_5" << unreadable
                                       << "ann@example.com\nbob@example.org\n";
}

void TestModules::missingLibraryIsNamed()
{
    QFETCH(QStringList, args);
    QFETCH(QString, missing);
    QFETCH(QString, planted);
    QFETCH(QString, reason);
    QFETCH(QStringList, sameStatusAs);
    QFETCH(QString, out);

    // An earlier run may have left a workbook in the shared folder, which would make the last
    // check below fail.
    QFile::remove(m_dir.filePath(QStringLiteral("out.xlsx")));
    // An installed layout (bin/ and the library folder) holding every library but the one missing.
    QTemporaryDir prefix;
    QVERIFY(prefix.isValid());
    const QString libraries = prefix.filePath(QStringLiteral(ADDROVEX_MODULE_INSTALL_DIR));
    QVERIFY(QDir().mkpath(prefix.filePath(QStringLiteral("bin"))) && QDir().mkpath(libraries));
    const QString program = prefix.filePath(QStringLiteral("bin/addrovex-cli"));
    QVERIFY(QFile::copy(QStringLiteral(ADDROVEX_CLI), program));
    for (const QString name : {"addrovex-mail.so", "addrovex-pst.so", "addrovex-xlsx.so", "addrovex-reader"}) {
        if (name != missing)
            QVERIFY(QFile::copy(QStringLiteral(ADDROVEX_MODULES "/") + name, libraries + '/' + name));
    }
    // QFile::copy does not overwrite, but the loop above skipped this name, so its place is free.
    if (!planted.isEmpty())
        QVERIFY(QFile::copy(QStringLiteral(ADDROVEX_MODULES "/") + planted, libraries + '/' + missing));

    const Run result = run(program, arguments(args));
    // Libraries are loaded and the worker is started, so the name's ending picks the verb of the
    // expected message.
    const QString verb = missing.endsWith(QStringLiteral(".so")) ? QStringLiteral("load") : QStringLiteral("start");
    // For the first row this gives "cannot load", the library folder, "/addrovex-mail.so: cannot
    // open shared object file". Passing all four texts in one arg() call keeps a percent sign in a
    // path from being taken for a place marker.
    const QString named = QStringLiteral("cannot %1 %2/%3: %4").arg(verb, libraries, missing, reason);
    QVERIFY2(result.errors.contains(named), qPrintable(result.errors));
    // One line in all: the cause is reported once, with no further message after it.
    QCOMPARE(result.errors.count(QLatin1Char('\n')), 1);
    QCOMPARE(result.status, run(program, arguments(sameStatusAs)).status);
    // Without this, two runs that both ended with 0 would satisfy the comparison above.
    QVERIFY(result.status != 0);
    QCOMPARE(result.out, out);
    QVERIFY(!QFile::exists(m_dir.filePath(QStringLiteral("out.xlsx"))));
}

void TestModules::missingFileIsNotBlamedOnTheLibrary_data()
{
    QTest::addColumn<QString>("name");
    // The endings cover mail files and archives, one of them in capitals.
    QTest::newRow(".eml") << "none.eml";
    QTest::newRow(".mbox") << "none.mbox";
    QTest::newRow(".pst") << "none.pst";
    QTest::newRow(".OST") << "none.OST";
}

void TestModules::missingFileIsNotBlamedOnTheLibrary()
{
    QFETCH(QString, name);
    // A copy of the program without its libraries: a file that is not there is missing, as a message would be.
    QTemporaryDir prefix;
    QVERIFY(prefix.isValid());
    QVERIFY(QDir().mkpath(prefix.filePath(QStringLiteral("bin"))));
    const QString program = prefix.filePath(QStringLiteral("bin/addrovex-cli"));
    QVERIFY(QFile::copy(QStringLiteral(ADDROVEX_CLI), program));

    // Sets the standard for the rest: what the program says, returns and prints when a message
    // file is absent.
    const Run message = run(program, arguments({"--thorough", "{dir}/none.msg", "{msg}"}));
    QVERIFY2(message.errors.contains(QStringLiteral("none.msg: No such file or directory")),
             qPrintable(message.errors));
    const Run result = run(program, arguments({"--thorough", "{dir}/" + name, "{msg}"}));
    // The whole error text must match once the name is swapped, so any added word about a library
    // fails the test. The copy is needed because replace() works in place and message is const.
    QCOMPARE(result.errors, QString(message.errors).replace(QStringLiteral("none.msg"), name));
    QCOMPARE(result.status, message.status);
    QCOMPARE(result.out, message.out);
}

// Sets up a QCoreApplication for the child processes, with no need for a display.
QTEST_GUILESS_MAIN(TestModules)
#include "TestModules.moc"
