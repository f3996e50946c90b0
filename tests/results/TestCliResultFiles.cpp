/*
 * Tests the command-line program's --output and --xlsx by running it on two small messages written
 * once for all tests, while option parsing is called directly. The text file is compared with the
 * one a real window saves, and the workbook is read back through SheetReader. The remaining tests
 * cover the ways a save can go wrong: a folder that does not exist, device nodes and FIFOs as
 * targets, targets that are also inputs, control characters in names, and signals in mid-run. They
 * check the exit status as well as what is left on disk, since stray scratch files count as a
 * failure.
 */
#include "app/Form1.h"
#include "cli/CliOptions.h"
#include "platform/RowList.h"
#include "tests/extract/MessageFixtures.h"
#include "tests/results/SheetReader.h"
#include "tests/support/ProgramRun.h"
#include "tests/support/TestForm.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

using Rows = QList<QStringList>;

class TestCliResultFiles : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void parse_data();
    void parse();
    void textFileAsWindowSavesIt_data();
    void textFileAsWindowSavesIt();
    void workbook_data();
    void workbook();
    void failedWriteKeepsOldFile();
    void deviceTargets_data();
    void deviceTargets();
    void targetThatIsAnInput_data();
    void targetThatIsAnInput();
    void hostileNamesInWorkbook();
    void interruptedWorkbookLeavesNothing_data();
    void interruptedWorkbookLeavesNothing();

private:
    QTemporaryDir m_temp;
    // Paths of the two messages, in the order given to the program. The expected results depend on
    // that order: the first gives ann and bob, the second carol, with ann as a repeat.
    QStringList m_messages;
    testing::SheetReader m_reader;
};

namespace {

using CliRun = testing::ProgramRun;

CliRun runCli(const QStringList& arguments)
{
    return testing::RunProgram(QStringLiteral(ADDROVEX_CLI), arguments);
}

// A missing or unreadable file gives a marker text, so that it differs from an empty file in
// comparisons.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

} // namespace

void TestCliResultFiles::initTestCase()
{
    QVERIFY(m_temp.isValid());
    // Set before any program is started, as child processes take over this process's environment
    // unless they are given another.
    qputenv("TEMP", QFile::encodeName(m_temp.path()));
    const QString root = m_temp.filePath(QStringLiteral("in"));
    // One name holds an equals sign and the other non-ASCII letters, so both also pass through the
    // argument list, the text file and the workbook.
    m_messages = {
        testing::WriteMessage(root + QStringLiteral("/a=1.msg"),
                              testing::MessageHeaders("Ann <ann@example.com>", "bob@example.org"), ""),
        testing::WriteMessage(root + QStringLiteral("/Grüße.msg"),
                              testing::MessageHeaders("carol@example.net", "ann@example.com"), ""),
    };
    // An empty path in the list counts as a message that could not be written, which would make
    // all later tests pointless.
    QVERIFY(!m_messages.contains(QString()));
}

// A row with an error text expects parsing to fail with exactly that text, and its file columns
// are then not looked at. In the other rows an empty file column means that the option was not
// given.
void TestCliResultFiles::parse_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QString>("output");
    QTest::addColumn<QString>("xlsx");
    // clang-format off
    QTest::addRow("both")          << QStringList{"--output", "r.txt", "--xlsx=r.xlsx", "a.msg"} << "" << "r.txt" << "r.xlsx";
    // An equals sign with nothing after it is a value, though an empty one, and so gets a
    // different complaint from an option that ends the argument list.
    QTest::addRow("empty name")    << QStringList{"--output=", "a.msg"} << "--output and --xlsx need a FILE name" << "" << "";
    QTest::addRow("no name")       << QStringList{"a.msg", "--xlsx"} << "option --xlsx needs FILE" << "" << "";
    QTest::addRow("with field")    << QStringList{"--thorough", "--show-field", "--xlsx", "r.xlsx", "a.msg"}
                                   << "--show-field with --output or --xlsx needs --with-source, as in the window" << "" << "";
    QTest::addRow("field, source") << QStringList{"--thorough", "--show-field", "--with-source", "--output=r.txt", "a.msg"}
                                   << "" << "r.txt" << "";
    // clang-format on
}

void TestCliResultFiles::parse()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, error);
    QFETCH(QString, output);
    QFETCH(QString, xlsx);
    const cli::ParseResult result = cli::ParseArguments(arguments);
    QCOMPARE(result.error, error);
    if (error.isEmpty()) {
        // An option that is absent compares as an empty string, which is how the data rows write
        // it.
        QCOMPARE(result.options.outputFile.value_or(QString()), output);
        QCOMPARE(result.options.xlsxFile.value_or(QString()), xlsx);
    }
}

void TestCliResultFiles::textFileAsWindowSavesIt_data()
{
    QTest::addColumn<bool>("withSource");
    QTest::addColumn<bool>("everyPart");
    QTest::addRow("addresses") << false << false;
    QTest::addRow("with source") << true << false;
    QTest::addRow("every part") << false << true;
    QTest::addRow("every part with source") << true << true;
}

// The window is driven first and the program is then run with the matching options; the two files
// must agree byte for byte. In two of the cases the text is also compared with a literal, so that
// a change to the layout shows even when both sides change together.
void TestCliResultFiles::textFileAsWindowSavesIt()
{
    QFETCH(bool, withSource);
    QFETCH(bool, everyPart);
    QTemporaryDir out;
    const QString fromWindow = out.filePath(QStringLiteral("window.txt"));
    QString clipboard;
    {
        testing::TestForm t;
        app::Form1& form = t.build();
        // These two boxes are the counterparts of --with-source and --thorough below. The window
        // needs no third setting for the field column, whereas the program takes --show-field for
        // it.
        testing::control<QCheckBox>(form, "Check14")->setChecked(withSource);
        testing::control<QCheckBox>(form, "Check2")->setChecked(everyPart);
        for (const QString& path : std::as_const(m_messages))
            form.fileRows().appendRow({path});
        testing::control<QPushButton>(form, "PushButton13")->click();
        // The path must be queued before the button is clicked, because click() runs directly
        // connected slots before it returns.
        t.dialogs.savePaths.enqueue(fromWindow);
        testing::control<QPushButton>(form, "PushButton6")->click();
        testing::control<QPushButton>(form, "PushButton18")->click();
        clipboard = t.desktop.clipboard;
    }
    const QString fromCli = out.filePath(QStringLiteral("cli.txt"));
    QStringList arguments{QStringLiteral("--output"), fromCli};
    if (withSource)
        arguments.append(QStringLiteral("--with-source"));
    if (everyPart)
        arguments.append(QStringLiteral("--thorough"));
    // Added only in this combination, as the parser refuses --show-field with a result file unless
    // --with-source is there too.
    if (everyPart && withSource)
        arguments.append(QStringLiteral("--show-field"));
    const CliRun run = runCli(arguments + m_messages);
    QCOMPARE(run.status, 0);
    QCOMPARE(run.output, QByteArray()); // the results went into the file
    QCOMPARE(readAll(fromCli), readAll(fromWindow));
    if (everyPart && withSource) {
        // Every column in both layouts: the file with its header line, the clipboard without it or the last tab.
        const QString a = m_messages.at(0);
        const QString b = m_messages.at(1);
        // Sources are padded to the longest one. Both messages lie in the same folder, so a=1.msg
        // with 7 characters gets 2 spaces to match the 9 of Grüße.msg.
        const QString pad(b.size() - a.size(), QLatin1Char(' '));
        const QString expected = QStringLiteral("Source Filename%1\tExtraction Results\tFound In\t\r\n")
                                     .arg(QString(b.size() - 15, QLatin1Char(' '))) +
                                 a + pad + QStringLiteral("\tann@example.com   \tFrom    \t\r\n") + a + pad +
                                 QStringLiteral("\tbob@example.org   \tTo      \t\r\n") + b +
                                 QStringLiteral("\tcarol@example.net \tFrom    \t\r\n");
        QCOMPARE(QString::fromUtf8(readAll(fromCli)), expected);
        const QString copied = a + pad + QStringLiteral("\tann@example.com  \tFrom\r\n") + a + pad +
                               QStringLiteral("\tbob@example.org  \tTo\r\n") + b +
                               QStringLiteral("\tcarol@example.net\tFrom\r\n");
        QCOMPARE(clipboard, copied);
    }
    if (!withSource) {
        // Written out, so that a fault on both sides does not go unseen.
        QCOMPARE(readAll(fromCli), QByteArray("Results          \t\r\nann@example.com  \t\r\nbob@example.org  \t\r\n"
                                              "carol@example.net\t\r\n"));
    }
}

// In the expected cells <a> and <b> stand for the paths of the first and second message;
// workbook() puts the real ones in before comparing.
void TestCliResultFiles::workbook_data()
{
    QTest::addColumn<bool>("withSource");
    QTest::addColumn<Rows>("sheet");
    QTest::addRow("addresses") << false
                               << Rows{{"Results"}, {"ann@example.com"}, {"bob@example.org"}, {"carol@example.net"}};
    QTest::addRow("with source") << true
                                 << Rows{{"Source Filename", "Extraction Results"},
                                         {"<a>", "ann@example.com"},
                                         {"<a>", "bob@example.org"},
                                         {"<b>", "carol@example.net"}};
    QTest::addRow("every part with source") << true
                                            << Rows{{"Source Filename", "Extraction Results", "Found In"},
                                                    {"<a>", "ann@example.com", "From"},
                                                    {"<a>", "bob@example.org", "To"},
                                                    {"<b>", "carol@example.net", "From"}};
}

void TestCliResultFiles::workbook()
{
    QFETCH(bool, withSource);
    QFETCH(Rows, sheet);
    if (!m_reader.canReadCells())
        QSKIP("ssconvert (Debian package gnumeric) is needed to read workbooks back");
    for (QStringList& row : sheet) {
        row.replaceInStrings(QStringLiteral("<a>"), m_messages.at(0));
        row.replaceInStrings(QStringLiteral("<b>"), m_messages.at(1));
    }
    QTemporaryDir out;
    const QString book = out.filePath(QStringLiteral("results.xlsx"));
    QStringList arguments{QStringLiteral("--xlsx"), book};
    if (withSource)
        arguments.append(QStringLiteral("--with-source"));
    // The expected title row decides the options: a third column appears only when the field is
    // asked for, so the data needs no flag of its own.
    if (sheet.first().size() == 3)
        arguments << QStringLiteral("--thorough") << QStringLiteral("--show-field");
    const CliRun run = runCli(arguments + m_messages);
    QCOMPARE(run.status, 0);
    QCOMPARE(run.output, QByteArray());
    QCOMPARE(m_reader.cells(book), sheet);
}

// Two saves in one run, of which the second must fail because its folder does not exist. The first
// must still replace the earlier content, and the run as a whole reports status 3.
void TestCliResultFiles::failedWriteKeepsOldFile()
{
    QTemporaryDir out;
    const QString text = out.filePath(QStringLiteral("results.txt"));
    {
        QFile old(text);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("old");
    }
    const QString gone = out.filePath(QStringLiteral("gone/results.xlsx"));
    const CliRun run = runCli(QStringList{"--output", text, "--xlsx", gone} + m_messages);
    QCOMPARE(run.status, 3);
    QVERIFY2(run.errors.contains(QStringLiteral("addrovex-cli: Cannot write ") + gone), qPrintable(run.errors));
    // The text file could be written; the workbook could not, and left nothing behind.
    QVERIFY(readAll(text).startsWith("Results"));
    // Hidden entries are listed too, so a scratch file with a leading dot would be noticed.
    QCOMPARE(QDir(out.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             QStringList{QStringLiteral("results.txt")});
}

// Each target is tried with both options. A null device and a FIFO with a reader accept the
// results; for the others the run must end with status 3 instead of hanging or reporting success.
void TestCliResultFiles::deviceTargets_data()
{
    QTest::addColumn<QString>("option");
    QTest::addColumn<QString>("node"); // "null", "full", "block", "fifo" (read by cat) or "fifo without reader"
    QTest::addColumn<int>("status");
    for (const char* option : {"--output", "--xlsx"}) {
        QTest::addRow("%s to a null device", option) << option << "null" << 0;
        QTest::addRow("%s to a full device", option) << option << "full" << 3;
        QTest::addRow("%s to a block device", option) << option << "block" << 3;
        QTest::addRow("%s to a FIFO", option) << option << "fifo" << 0;
        QTest::addRow("%s to a FIFO nobody reads", option) << option << "fifo without reader" << 3;
    }
}

// Saves to a target that is no regular file. Whatever the outcome, the node must still be there
// with its type unchanged: a save that writes a new file and renames it over the target would turn
// the node into a regular file.
void TestCliResultFiles::deviceTargets()
{
    QFETCH(QString, option);
    QFETCH(QString, node);
    QFETCH(int, status);
    const bool fifo = node.startsWith(QLatin1String("fifo"));
    // mkfifo works for an ordinary user and mknod for devices does not, so the FIFO rows run
    // without root and only the device rows are skipped.
    if (!fifo && geteuid() != 0)
        QSKIP("making device nodes needs root");
    QTemporaryDir out;
    const QString target = out.filePath(QStringLiteral("target"));
    const QByteArray name = QFile::encodeName(target);
    mode_t type = S_IFCHR;
    if (fifo) {
        type = S_IFIFO;
        QCOMPARE(::mkfifo(name.constData(), 0600), 0);
    } else if (node == QLatin1String("block")) {
        type = S_IFBLK;
        QCOMPARE(::mknod(name.constData(), S_IFBLK | 0600, makedev(7, 200)), 0);
    } else {
        // On Linux, character device 1:3 is the null device, which swallows what is written, and
        // 1:7 is the full device, where writes fail for lack of space.
        QCOMPARE(::mknod(name.constData(), S_IFCHR | 0600, makedev(1, node == QLatin1String("null") ? 3 : 7)), 0);
    }
    QProcess reader;
    if (node == QLatin1String("fifo")) {
        reader.start(QStringLiteral("cat"), {target});
        QVERIFY(reader.waitForStarted());
        // cat opens the FIFO after it started; the save must find a reader there.
        for (int i = 0; i < 100 && QDir(QStringLiteral("/proc/%1/fd").arg(reader.processId())).count() < 6; ++i)
            QTest::qWait(20);
    }

    const CliRun run = runCli(QStringList{option, target} + m_messages);
    // QVERIFY2 rather than QCOMPARE, so that a wrong status shows the program's own error text.
    QVERIFY2(run.status == status, qPrintable(run.errors));
    struct stat facts
    {
    };
    // lstat looks at the entry itself, so a link put in the target's place would also be noticed.
    QCOMPARE(::lstat(name.constData(), &facts), 0);
    QCOMPARE(facts.st_mode & S_IFMT, type);
    // QDir leaves FIFOs and device nodes out of a listing unless System is given; without it the
    // target itself would be missing here.
    QCOMPARE(QDir(out.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System),
             QStringList{QStringLiteral("target")});
    if (node == QLatin1String("fifo")) {
        // cat ends once the writing side is closed, so this wait also shows that the program let
        // go of the FIFO.
        QVERIFY(reader.waitForFinished(10000));
        const QByteArray received = reader.readAllStandardOutput();
        // A workbook is a ZIP archive and starts with the bytes PK; the text file starts with its
        // title line.
        QVERIFY(option == QLatin1String("--xlsx") ? received.startsWith("PK") : received.startsWith("Results"));
    }
}

// Words in braces are placeholders that the test replaces with paths, since the files are made
// anew for each row.
void TestCliResultFiles::targetThatIsAnInput_data()
{
    QTest::addColumn<QStringList>("options"); // {input} is the first message, {list} the list file
    QTest::addColumn<QString>("complaint");
    QTest::addRow("--output is a message") << QStringList{"--output", "{input}"} << "--output names an input";
    QTest::addRow("--xlsx is a message") << QStringList{"--xlsx", "{input}"} << "--xlsx names an input";
    QTest::addRow("--output is a link to a message") << QStringList{"--output", "{link}"} << "--output names an input";
    QTest::addRow("--output is the list file") << QStringList{"--output", "{list}"} << "--output names an input";
    QTest::addRow("both name one existing file")
        << QStringList{"--output", "{other}", "--xlsx", "{other}"} << "--output and --xlsx name the same file";
    QTest::addRow("both name one new file")
        << QStringList{"--output", "{new}", "--xlsx", "{dotted new}"} << "--output and --xlsx name the same file";
}

// Each row names a target that clashes with an input or with the other target. The program must
// refuse with status 2, print no results and leave the inputs byte for byte as they were.
void TestCliResultFiles::targetThatIsAnInput()
{
    QFETCH(QStringList, options);
    QFETCH(QString, complaint);
    QTemporaryDir out;
    const QString list = out.filePath(QStringLiteral("list.txt"));
    const QString other = out.filePath(QStringLiteral("other.txt"));
    const QString link = out.filePath(QStringLiteral("link.msg"));
    QVERIFY(QFile::link(m_messages.first(), link));
    // Both files hold the path of the second message. This makes the list file a usable input, so
    // that the refusal cannot come from a faulty list.
    for (const QString& path : {list, other}) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QFile::encodeName(m_messages.last()) + '\n');
    }
    // The last two entries are spellings of one path, with and without "/./". Neither exists yet,
    // so the program cannot find them equal by comparing existing files.
    const QMap<QString, QString> names{{"{input}", m_messages.first()},
                                       {"{link}", link},
                                       {"{list}", list},
                                       {"{other}", other},
                                       {"{new}", out.filePath(QStringLiteral("new.txt"))},
                                       {"{dotted new}", out.path() + QStringLiteral("/./new.txt")}};
    QStringList arguments;
    // An argument that is no placeholder, such as --output, is its own default and passes through
    // unchanged.
    for (const QString& option : options)
        arguments.append(names.value(option, option));
    const QByteArray inputBefore = readAll(m_messages.first());
    const QByteArray listBefore = readAll(list);

    // The first message is given by name and the second through the list file, so that both kinds
    // of input are present in each row.
    const CliRun run = runCli(arguments + m_messages.mid(0, 1) + QStringList{QLatin1Char('@') + list});
    QCOMPARE(run.status, 2);
    QVERIFY2(run.errors.contains(complaint), qPrintable(run.errors));
    QCOMPARE(run.output, QByteArray());
    QCOMPARE(readAll(m_messages.first()), inputBefore);
    QCOMPARE(readAll(list), listBefore);
    // The clash has to be found before either target is created.
    QVERIFY(!QFileInfo::exists(names["{new}"]));
}

void TestCliResultFiles::hostileNamesInWorkbook()
{
    // Control characters may not stand in XML: a workbook of sources named with them is still one that a
    // spreadsheet opens, and shows each source as the text file lists it.
    if (!m_reader.canReadCells())
        QSKIP("ssconvert (Debian package gnumeric) is needed to read workbooks back");
    QTemporaryDir out;
    const QString folder = out.filePath(QStringLiteral("in"));
    QVERIFY(QDir().mkpath(folder));
    // Escape, bell, tab, line feed and the C1 control U+009B. The characters after the hex
    // escapes, a bracket and a space, also end them: a letter from a to f there would be read as a
    // further digit.
    const QString name = QStringLiteral("esc\x1b[2J bel\x07 tab\tline\nC1\u009b.msg");
    QVERIFY(QFile::copy(m_messages.at(0), folder + u'/' + name));
    const QString book = out.filePath(QStringLiteral("results.xlsx"));
    // The folder is given rather than the file, so the odd name reaches the program from the
    // directory and not from its arguments.
    const CliRun run = runCli({QStringLiteral("--with-source"), QStringLiteral("--xlsx"), book, folder});
    QCOMPARE(run.status, 0);
    // The doubled backslashes make this the visible text a reader sees, such as \x1b in four
    // characters. Tab and line feed have short forms, and U+009B appears as its two UTF-8 bytes,
    // c2 and 9b.
    const QString listed = folder + QStringLiteral("/esc\\x1b[2J bel\\x07 tab\\tline\\nC1\\xc2\\x9b.msg");
    QCOMPARE(
        m_reader.cells(book),
        (Rows{{"Source Filename", "Extraction Results"}, {listed, "ann@example.com"}, {listed, "bob@example.org"}}));
}

// With fileStarted false the signal is sent as soon as a scratch folder exists; with true it waits
// until that folder holds a file, so that a half-written workbook has to be cleaned up.
void TestCliResultFiles::interruptedWorkbookLeavesNothing_data()
{
    QTest::addColumn<int>("signal");
    QTest::addColumn<bool>("fileStarted");
    QTest::addRow("SIGINT while filling") << SIGINT << false;
    QTest::addRow("SIGTERM while writing the file") << SIGTERM << true;
    QTest::addRow("SIGHUP while filling") << SIGHUP << false;
}

// Starts a long run, sends it a signal while the workbook is being built, and then expects three
// empty folders: the two for temporary files and the one for the result.
void TestCliResultFiles::interruptedWorkbookLeavesNothing()
{
    QFETCH(int, signal);
    QFETCH(bool, fileStarted);
    // Enough distinct addresses that building their workbook takes a while.
    constexpr int Addresses = 200000;
    QTemporaryDir work;
    QVERIFY(work.isValid());
    const QString mail = work.filePath(QStringLiteral("many.eml"));
    {
        QFile file(mail);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QByteArray text = "From: a@example.com\r\nTo: b@example.com\r\nSubject: many\r\n\r\n";
        for (int i = 0; i < Addresses; ++i)
            text += "p" + QByteArray::number(i) + "@example.org\r\n";
        QVERIFY(file.write(text) == text.size());
    }
    const QString temp = work.filePath(QStringLiteral("tmp"));
    const QString converterTemp = work.filePath(QStringLiteral("temp"));
    const QString out = work.filePath(QStringLiteral("out"));
    for (const QString& folder : {temp, converterTemp, out})
        QVERIFY(QDir().mkpath(folder));
    QCOMPARE(::chmod(QFile::encodeName(temp).constData(), 0700), 0);

    QProcess process;
    // Both temporary folders belong to this run alone. Anything found in them afterwards was
    // therefore left by the program, and a folder appearing in the first one shows that building
    // has begun.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TMPDIR"), temp);
    environment.insert(QStringLiteral("TEMP"), converterTemp);
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(ADDROVEX_CLI), {QStringLiteral("--thorough"), QStringLiteral("--quiet"),
                                                 QStringLiteral("--xlsx"), out + QStringLiteral("/many.xlsx"), mail});
    QVERIFY(process.waitForStarted());
    // Waits for the scratch folder, and the workbook file in it when asked, then interrupts the run.
    const QDir tempDir(temp);
    bool building = false;
    // waitForFinished(1) is both the pause between two looks and the check that the run is still
    // going. If the run ends first, the loop stops with building still false and the test fails
    // below instead of signalling a process that is gone.
    while (!building && !process.waitForFinished(1)) {
        const QStringList folders = tempDir.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        building = !folders.isEmpty() &&
                   (!fileStarted || !QDir(tempDir.filePath(folders.first())).entryList(QDir::Files).isEmpty());
    }
    QVERIFY2(building, "the run ended before it was interrupted: give it more addresses");
    QCOMPARE(::kill(pid_t(process.processId()), signal), 0);
    QVERIFY(process.waitForFinished(60000));
    // On Unix, Qt reports CrashExit when a signal ended the process. The program must therefore
    // clean up and still die by the signal, not exit with a status of its own.
    QCOMPARE(process.exitStatus(), QProcess::CrashExit);
    // Hidden and system entries are included, so that dot files, sockets and dangling links count
    // as leftovers too.
    const auto left = [](const QString& folder) {
        return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    };
    QCOMPARE(left(temp), QStringList());
    QCOMPARE(left(out), QStringList());
    QCOMPARE(left(converterTemp), QStringList());
}

// The comparison with the window needs widgets, so this takes QTEST_MAIN, which sets up an
// application object, and not the variant without a GUI.
QTEST_MAIN(TestCliResultFiles)
#include "TestCliResultFiles.moc"
