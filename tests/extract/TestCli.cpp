/*
 * Checks the command-line program from outside, mostly by comparing it with the window: both get
 * the same paths, and their rows have to match line for line. windowRunShowing() drives the form
 * in this process, while runCli() starts the built program and collects status, rows and errors.
 * initTestCase() prepares a temporary folder of messages, mail files and lists that the later
 * tests share. Other tests make their own folders for links, FIFOs, unreadable files and file
 * names with control characters.
 */
#include "CfbBuilder.h"
#include "MessageFixtures.h"
#include "app/Form1.h"
#include "cli/CliOptions.h"
#include "extract/ExtractActions.h"
#include "inputs/MailFileNames.h"
#include "inputs/PathArguments.h"
#include "platform/RowList.h"
#include "tests/support/TestForm.h"

#include <QCheckBox>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A status of -1 means that the program did not finish in time or crashed. It differs from 0, 1
// and 2, which the tests expect of a finished run.
struct CliRun
{
    int status = -1;
    QStringList lines;
    QString errors;
};

/// A list file of the paths, one per line, each ended by LF.
bool writeListFile(const QString& list, const QStringList& paths)
{
    QFile file(list);
    // encodeName() gives the bytes the file system uses for the names. A path that itself holds a
    // line break would become two entries, so such names have to reach the program another way.
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(QFile::encodeName(paths.join(QLatin1Char('\n')) + QLatin1Char('\n'))) > 0;
}

CliRun runCli(const QStringList& arguments, const QString& temp = {})
{
    QProcess process;
    // Only the child's TEMP is replaced. Without a temp argument it inherits the value that
    // initTestCase() sets for this process.
    if (!temp.isEmpty()) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("TEMP"), temp);
        process.setProcessEnvironment(environment);
    }
    process.start(QStringLiteral(ADDROVEX_CLI), arguments);
    CliRun run;
    if (!process.waitForFinished(60000))
        return run;
    run.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    // The empty part after the last line feed is dropped. Decoding as UTF-8 loses bytes that are
    // not UTF-8, so the tests on such names start their own QProcess and compare raw output.
    run.lines = QString::fromUtf8(process.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    run.errors = QString::fromUtf8(process.readAllStandardError());
    return run;
}

struct WindowRun
{
    QStringList lines;    ///< one per row, as the command line prints them
    QStringList messages; ///< the boxes the run showed
};

/// The window's results for the paths, one line per row as the command line prints them (with every column).
WindowRun windowRunShowing(const QStringList& paths, bool withSource, bool readEveryPart = false)
{
    testing::TestForm t;
    app::Form1& form = t.build();
    // Check14 turns on the source column, Check2 the reading of every part, and PushButton13
    // starts the run. They stand for --with-source and --thorough in cliArguments().
    testing::control<QCheckBox>(form, "Check14")->setChecked(withSource);
    testing::control<QCheckBox>(form, "Check2")->setChecked(readEveryPart);
    for (const QString& path : paths)
        form.fileRows().appendRow({path});
    // The run takes place inside click(), which returns when it has ended. The rows and boxes can
    // therefore be read straight after it.
    testing::control<QPushButton>(form, "PushButton13")->click();
    WindowRun run;
    const platform::RowList& rows = form.resultRows();
    for (int row = 0; row < rows.rowCount(); ++row) {
        QStringList cells;
        for (int column = 0; column < rows.columnCount(); ++column)
            cells.append(rows.text(row, column));
        run.lines.append(cells.join(QLatin1Char('\t')));
    }
    run.messages = t.dialogs.messages();
    return run;
}

QStringList windowRun(const QStringList& paths, bool withSource, bool readEveryPart = false)
{
    return windowRunShowing(paths, withSource, readEveryPart).lines;
}

/// The command line's arguments for the window's options.
QStringList cliArguments(bool withSource, bool readEveryPart)
{
    // The part an address came from is a third column that the window has when both options are
    // on. The command line needs --show-field for it, so that option is added for this pair only.
    QStringList arguments;
    if (readEveryPart)
        arguments.append(QStringLiteral("--thorough"));
    if (withSource)
        arguments.append(QStringLiteral("--with-source"));
    if (withSource && readEveryPart)
        arguments.append(QStringLiteral("--show-field"));
    return arguments;
}

} // namespace

// Qt Test runs the slots in the order they are declared, and the tests share one temporary folder.
// A file that one test leaves in "messages" or "mail" is there for the later ones, so new fixtures
// belong in a folder of their own unless every user of the shared one can bear them.
class TestCli : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void parse_data();
    void parse();
    void helpNamesEveryKindOfInput();
    void sameAsWindow_data();
    void sameAsWindow();
    void sameAsWindowOnCorpus_data();
    void sameAsWindowOnCorpus();
    void windowReadsEveryPart_data();
    void windowReadsEveryPart();
    void windowNamesUnreadableFilesOnce();
    void listFileSameAsWindow();
    void closingStopsFullRun();
    void folderAndListFile();
    void folderSameAsListFile_data();
    void folderSameAsListFile();
    void folderWithLinkLoopAndFifo();
    void folderNamedLikeMessage_data();
    void folderNamedLikeMessage();
    void exitStatus_data();
    void exitStatus();
    void progressOnlyOnTerminal();
    void isolatedLeavesNothingBehind();
    void leftOutAndByteNames_data();
    void leftOutAndByteNames();
    void listLinesAndEscapes();
    void hostileSourceNames_data();
    void hostileSourceNames();
    void rowsCarryNoControls();
    void fifoNamedDirectly_data();
    void fifoNamedDirectly();

private:
    QTemporaryDir m_temp;
    QStringList m_fixtures; ///< in list order: two sharing an address, one missing, one not a message
    QString m_embedding;    ///< a message with a Cc and an embedded message
};

void TestCli::initTestCase()
{
    QVERIFY(m_temp.isValid());
    // Set before anything runs, so that the form in this process and each program started from it
    // put their temporary files below m_temp.
    qputenv("TEMP", QFile::encodeName(m_temp.path()));
    const QString root = m_temp.filePath(QStringLiteral("messages"));
    // Indexes into this list are used throughout. Entry 0 gives four addresses, as dave@example
    // has no dot in its domain; entry 1 repeats two of them in other letter case and adds erin and
    // frank; entry 4 adds grace. Entry 2 is only a path: nothing is ever written there. Changing a
    // text here changes the expected rows of several tests.
    m_fixtures = {
        testing::WriteMessage(root + QStringLiteral("/first one.msg"),
                              testing::MessageHeaders("Ann <Ann@Example.com>", "bob@example.org; carol@example.net"),
                              "Write to sales@example.com. Or to dave@example"),
        testing::WriteMessage(root + QStringLiteral("/sub/second.msg"),
                              testing::MessageHeaders("ann@example.com", "Erin <erin@example.com>"),
                              "CC: SALES@example.com, frank@example.org"),
        root + QStringLiteral("/missing.msg"),
        testing::WriteNotAMessage(root + QStringLiteral("/sub/text.msg")),
        testing::WriteMessage(root + QStringLiteral("/sub/deeper/third.MSG"),
                              testing::MessageHeaders("grace@example.com", "ann@EXAMPLE.com"), ""),
    };
    // WriteMessage() and WriteNotAMessage() return an empty string on failure, so one look at the
    // list covers all the writes.
    QVERIFY(!m_fixtures.contains(QString()));

    cfbtest::MsgBuilder embedding;
    // The Cc line can simply be appended because MessageHeaders() ends with a line break.
    embedding.headers(testing::MessageHeaders("ivan@example.com", "judy@example.com") + "Cc: Ken <KEN@example.org>\r\n")
        .body("Forwarded below.")
        .embedded(cfbtest::MsgBuilder()
                      .headers(testing::MessageHeaders("inner@example.net", "ann@example.com"))
                      .body("Reach me at inner.alt@example.net."));
    m_embedding = m_temp.filePath(QStringLiteral("embedding.msg"));
    QVERIFY(embedding.save(QFile::encodeName(m_embedding).toStdString()));

    // A mail file beside messages, and a folder named like one that holds a message.
    const QString mail = m_temp.filePath(QStringLiteral("mail"));
    // A folder whose name ends like a mail file. exitStatus() checks that it is searched as a
    // folder and not refused as an .eml file.
    QVERIFY(QDir().mkpath(mail + QStringLiteral("/folder.eml")));
    QFile eml(mail + QStringLiteral("/one.eml"));
    QVERIFY(eml.open(QIODevice::WriteOnly));
    eml.write("From: Lena <lena@example.com>\r\nTo: mike@example.com\r\nSubject: hi\r\n\r\nHello.\r\n");
    eml.close();
    QVERIFY(QFile::copy(m_fixtures.at(1), mail + QStringLiteral("/folder.eml/inside.msg")));
    // A Maildir holding that message under a name without a suffix, and a template that is a .msg message.
    for (const char* part : {"/Maildir/cur", "/Maildir/new", "/Maildir/tmp"})
        QVERIFY(QDir().mkpath(mail + QLatin1String(part)));
    // The file name has no suffix to go by, so only a run that knows the Maildir layout finds this
    // mail.
    QVERIFY(
        QFile::copy(mail + QStringLiteral("/one.eml"), mail + QStringLiteral("/Maildir/cur/1700000001.M1P1.host:2,S")));
    QVERIFY(QFile::copy(m_fixtures.at(0), mail + QStringLiteral("/template.oft")));
    // The order matters: a readable message, a missing one, then the .eml file. The row "listed
    // after messages" expects the run to be refused for the .eml without the missing file being
    // named.
    QVERIFY(writeListFile(mail + QStringLiteral("/then-eml.txt"),
                          {m_fixtures.at(0), m_fixtures.at(2), mail + QStringLiteral("/one.eml")}));
    QVERIFY(writeListFile(mail + QStringLiteral("/messages.txt"), {m_fixtures.at(0), m_fixtures.at(2)}));
}

void TestCli::parse_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QStringList>("paths");
    QTest::addColumn<bool>("withSource");
    QTest::addColumn<bool>("isolated");
    // clang-format off
    QTest::addRow("paths")        << QStringList{"a.msg", "dir"} << "" << QStringList{"a.msg", "dir"} << false << false;
    QTest::addRow("options")      << QStringList{"--with-source", "a", "--isolated"} << "" << QStringList{"a"} << true << true;
    // After "--" a word that looks like an option is a path.
    QTest::addRow("end of options") << QStringList{"--", "--isolated"} << "" << QStringList{"--isolated"} << false << false;
    // The parser hands "@list.txt" on as it is; the file is not opened at this stage.
    QTest::addRow("list file")    << QStringList{"@list.txt"} << "" << QStringList{"@list.txt"} << false << false;
    QTest::addRow("no path")      << QStringList{"--isolated"} << "no PATH given" << QStringList{} << false << true;
    QTest::addRow("unknown")      << QStringList{"--fast", "a"} << "unknown option --fast" << QStringList{} << false << false;
    QTest::addRow("flag value")   << QStringList{"--isolated=1", "a"} << "option --isolated takes no value" << QStringList{} << false << false;
    // clang-format on
}

void TestCli::parse()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, error);
    QFETCH(QStringList, paths);
    QFETCH(bool, withSource);
    QFETCH(bool, isolated);
    const cli::ParseResult result = cli::ParseArguments(arguments);
    QCOMPARE(result.error, error);
    // Paths and flags are compared only for accepted arguments. The values in the rows with an
    // error are there to fill the columns.
    if (error.isEmpty()) {
        QCOMPARE(result.options.paths, paths);
        QCOMPARE(result.options.withSource, withSource);
        QCOMPARE(result.options.isolated, isolated);
    }
}

void TestCli::helpNamesEveryKindOfInput()
{
    // Every kind a folder search of the thorough reading collects, so that an archive's reader is no surprise.
    const QString help = cli::UsageText();
    // The patterns come from the same function that the folder searches in these tests use, so a
    // new kind of file fails here until the help text names it.
    for (const QString& pattern : inputs::messageFilePatterns(true))
        QVERIFY2(help.contains(pattern), qPrintable(pattern));
    QVERIFY(help.contains(QStringLiteral("With --thorough or --contacts a PATH may also be")));
}

void TestCli::sameAsWindow_data()
{
    QTest::addColumn<bool>("withSource");
    QTest::addColumn<bool>("isolated");
    QTest::addRow("addresses") << false << false;
    QTest::addRow("with source") << true << false;
    QTest::addRow("isolated with source") << true << true;
}

// Gives the same fixtures to the window and to the command line and expects equal rows in equal
// order. The fixed list further down then guards against both being wrong in the same way.
void TestCli::sameAsWindow()
{
    QFETCH(bool, withSource);
    QFETCH(bool, isolated);
    const QStringList window = windowRun(m_fixtures, withSource);
    QStringList arguments = m_fixtures;
    if (withSource)
        arguments.prepend(QStringLiteral("--with-source"));
    if (isolated)
        arguments.prepend(QStringLiteral("--isolated"));
    const CliRun cli = runCli(arguments);
    QCOMPARE(cli.lines, window);
    // Written out, so that a fault on both sides does not go unseen.
    const QStringList expected = {"Ann@Example.com",  "bob@example.org",   "carol@example.net", "sales@example.com",
                                  "erin@example.com", "frank@example.org", "grace@example.com"};
    QStringList addresses = cli.lines;
    if (withSource) {
        for (QString& line : addresses)
            line = line.section(QLatin1Char('\t'), 1);
        QCOMPARE(cli.lines.at(4).section(QLatin1Char('\t'), 0, 0), m_fixtures.at(1));
    }
    QCOMPARE(addresses, expected);
}

void TestCli::sameAsWindowOnCorpus_data()
{
    QTest::addColumn<bool>("readEveryPart");
    QTest::addRow("converter text") << false;
    QTest::addRow("every part") << true;
}

void TestCli::sameAsWindowOnCorpus()
{
    QFETCH(bool, readEveryPart);
    const QString corpus = qEnvironmentVariable("ADDROVEX_SHARED_CORPUS");
    // The corpus is optional: without the environment variable, or with a folder that does not
    // exist, the test is skipped, not failed.
    if (corpus.isEmpty() || !QDir(corpus).exists())
        QSKIP("the real-world corpus is not there (ADDROVEX_SHARED_CORPUS)");
    QStringList paths;
    QDirIterator it(corpus, {QStringLiteral("*.msg")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        paths.append(it.next());
    // A directory iterator promises no order. Sorting makes the run repeatable, and both sides get
    // the same sequence.
    paths.sort();
    const QString list = m_temp.filePath(QStringLiteral("corpus.txt"));
    QVERIFY(writeListFile(list, paths));
    // The paths travel in a list file, so their number is not bound by the length limit of a
    // command line.
    const CliRun cli = runCli(cliArguments(true, readEveryPart) << QLatin1Char('@') + list);
    // Two empty results would compare equal, so the output has to hold something first.
    QVERIFY(!cli.lines.isEmpty());
    QCOMPARE(cli.lines, windowRun(paths, true, readEveryPart));
}

void TestCli::windowReadsEveryPart_data()
{
    QTest::addColumn<QList<int>>("fixtures"); // indexes into m_fixtures; -1 is the embedding message
    QTest::addColumn<bool>("withSource");
    QTest::addColumn<QStringList>("addresses");
    // clang-format off
    QTest::addRow("one message")
        << QList<int>{0} << false
        << QStringList{"Ann@Example.com", "bob@example.org", "carol@example.net", "sales@example.com"};
    QTest::addRow("two sharing an address in other letter case")
        << QList<int>{0, 1} << true
        << QStringList{"Ann@Example.com", "bob@example.org", "carol@example.net", "sales@example.com",
                       "erin@example.com", "frank@example.org"};
    QTest::addRow("an embedded message")
        << QList<int>{-1} << true
        << QStringList{"ivan@example.com", "judy@example.com", "KEN@example.org", "inner@example.net",
                       "ann@example.com", "inner.alt@example.net"};
    QTest::addRow("a message the reader rejects")
        << QList<int>{3, 4} << false
        << QStringList{"grace@example.com", "ann@EXAMPLE.com"};
    // clang-format on
}

void TestCli::windowReadsEveryPart()
{
    QFETCH(QList<int>, fixtures);
    QFETCH(bool, withSource);
    QFETCH(QStringList, addresses);
    QStringList paths;
    for (int index : fixtures)
        paths.append(index < 0 ? m_embedding : m_fixtures.at(index));
    const QStringList window = windowRun(paths, withSource, true);
    const CliRun cli = runCli(cliArguments(withSource, true) + paths);
    QCOMPARE(window, cli.lines);
    QStringList found;
    // With sources the path is column 0 and the address column 1; without them the address is
    // column 0.
    for (const QString& line : window)
        found.append(line.section(QLatin1Char('\t'), withSource ? 1 : 0, withSource ? 1 : 0));
    QCOMPARE(found, addresses);
    if (withSource && fixtures == QList<int>{-1}) {
        // The third column names the part each address came from.
        QCOMPARE(window.at(2).section(QLatin1Char('\t'), 2), QStringLiteral("Cc"));
        QCOMPARE(window.at(3).section(QLatin1Char('\t'), 2), QStringLiteral("embedded/From"));
    }
}

void TestCli::windowNamesUnreadableFilesOnce()
{
    // Every file that could not be read is named in one box at the end, before "Done".
    QStringList paths = {m_fixtures.at(2), m_fixtures.at(3), m_fixtures.at(0)};
    // Two of the three files fail, one because it is missing and one because it is no message. The
    // readable one comes last, which shows that the run went on after both failures.
    const WindowRun run = windowRunShowing(paths, false, true);
    QCOMPARE(run.messages.size(), 2);
    const QStringList box = run.messages.at(0).split(QLatin1Char('\n'));
    QCOMPARE(box.at(0), QStringLiteral("2 files could not be read:"));
    QVERIFY2(box.at(1).startsWith(m_fixtures.at(2) + QStringLiteral(": ")), qPrintable(box.at(1)));
    QVERIFY2(box.at(2).startsWith(m_fixtures.at(3) + QStringLiteral(": not a readable message: ")),
             qPrintable(box.at(2)));
    QCOMPARE(run.messages.at(1), QStringLiteral("Done"));
    // The four rows are the addresses of the one readable message.
    QCOMPARE(run.lines.size(), 4);

    QStringList many;
    for (int i = 1; i <= 23; ++i)
        many.append(QStringLiteral("m%1.msg: gone").arg(i));
    // The box lists at most 20 problems. With 23 there are 22 lines: the heading, m1 to m20 at
    // indexes 1 to 20, and a last line for the 3 left out.
    const QStringList text = extract::ExtractActions::problemsText(many).split(QLatin1Char('\n'));
    QCOMPARE(text.size(), 22);
    QCOMPARE(text.first(), QStringLiteral("23 files could not be read:"));
    QCOMPARE(text.at(20), QStringLiteral("m20.msg: gone"));
    QCOMPARE(text.last(), QStringLiteral("and 3 more"));
}

void TestCli::closingStopsFullRun()
{
    // Closing the window mid-run stops the engine's threads before the program ends: nothing is left running.
    testing::TestForm t;
    app::Form1& form = t.build();
    form.show();
    testing::control<QCheckBox>(form, "Check2")->setChecked(true);
    // 20000 rows alternate between two readable messages, which makes the run long enough to be
    // closed partway.
    for (int i = 0; i < 20000; ++i)
        form.fileRows().appendRow({m_fixtures.at(i % 2)});
    // Closed as soon as the first rows have come, well before the last of the messages.
    bool closed = false;
    QTimer poll;
    // The timer fires while click() below is still at work, since the run lets events through. The
    // flag keeps the form from being closed a second time once close() has succeeded.
    QObject::connect(&poll, &QTimer::timeout, &form, [&] {
        if (!closed && form.resultRows().rowCount() > 0)
            closed = form.close();
    });
    poll.start(5);
    testing::control<QPushButton>(form, "PushButton13")->click();
    QVERIFY(closed);
    QVERIFY(t.ended);
    // The "Done" box belongs to a run that reached its end, so a run cut short must not show it.
    QVERIFY(!t.dialogs.messages().contains(QStringLiteral("Done")));
    QVERIFY(form.resultRows().rowCount() > 0);
}

void TestCli::listFileSameAsWindow()
{
    // Both programs decode a list file alike: byte-order mark, CR, CR LF and LF line ends, Latin-1 names.
    const QString root = m_temp.filePath(QStringLiteral("listed"));
    const QStringList names = {QStringLiteral("a.msg"), QStringLiteral("b.msg"), QStringLiteral("caf\u00e9.msg"),
                               QStringLiteral("d.msg")};
    QStringList paths;
    for (const QString& name : names) {
        paths.append(root + QLatin1Char('/') + name);
        const std::string from = "sender" + std::to_string(paths.size()) + "@example.com";
        QVERIFY(!testing::WriteMessage(paths.last(), testing::MessageHeaders(from, "team@example.com"), "").isEmpty());
    }
    for (const QByteArray& bom : {QByteArray(), QByteArray("\xEF\xBB\xBF")}) {
        // The two passes differ in encoding as well: without a mark the names are written as
        // Latin-1, with it as UTF-8. The third name has an é, a single byte E9 in the first pass
        // and two bytes in the second.
        const bool latin1 = bom.isEmpty();
        const auto encode = [&](const QString& path) { return latin1 ? path.toLatin1() : path.toUtf8(); };
        const QString list = m_temp.filePath(QStringLiteral("mixed.txt"));
        QFile file(list);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // Each path ends in a different way: CR, CR LF, then LF twice. A reader that knew only LF
        // would take the first three paths for one.
        file.write(bom + encode(paths.at(0)) + "\r" + encode(paths.at(1)) + "\r\n" + encode(paths.at(2)) + "\n" +
                   encode(paths.at(3)) + "\n");
        file.close();

        testing::TestForm t;
        app::Form1& form = t.build();
        // The answer to the file dialog has to be queued before the button is clicked, because the
        // dialog opens within click().
        t.dialogs.openSelections.enqueue({list});
        testing::control<QPushButton>(form, "PushButton21")->click();
        QStringList windowPaths = form.fileRows().texts();
        windowPaths.removeAll(QString());

        const CliRun cli = runCli({QStringLiteral("--with-source"), QLatin1Char('@') + list});
        QStringList cliPaths;
        for (const QString& line : cli.lines) {
            const QString source = line.section(QLatin1Char('\t'), 0, 0);
            // A message has one row for each new address, so equal sources that follow each other
            // are folded into one.
            if (cliPaths.isEmpty() || cliPaths.last() != source)
                cliPaths.append(source);
        }
        QCOMPARE(windowPaths, paths);
        QCOMPARE(cli.status, 0);
        QCOMPARE(cliPaths, paths);
    }
}

void TestCli::folderAndListFile()
{
    // A folder gives its own messages first, then each level below it; names starting with "~" are skipped.
    const QString root = m_temp.filePath(QStringLiteral("messages"));
    // This file is no message. If the search did not skip it, its name would turn up on standard
    // error, which is checked below.
    QVERIFY(!testing::WriteNotAMessage(root + QStringLiteral("/sub/~lock.msg")).isEmpty());
    const CliRun folder = runCli({QStringLiteral("--with-source"), root});
    QStringList sources;
    for (const QString& line : folder.lines) {
        const QString source = line.section(QLatin1Char('\t'), 0, 0);
        if (sources.isEmpty() || sources.last() != source)
            sources.append(source);
    }
    // The file directly in the folder comes first, then the one in sub, then the one in
    // sub/deeper. The file that is no message gives no row.
    QCOMPARE(sources, (QStringList{m_fixtures.at(0), m_fixtures.at(1), m_fixtures.at(4)}));
    QCOMPARE(folder.status, 1); // sub/text.msg is no message
    QVERIFY(folder.errors.contains(m_fixtures.at(3)));
    QVERIFY(!folder.errors.contains(QStringLiteral("~lock")));

    const QString list = m_temp.filePath(QStringLiteral("list.txt"));
    QFile file(list);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The blank line between the two names has to be ignored, and the order is that of the list:
    // the second message comes before the first.
    file.write(QFile::encodeName(m_fixtures.at(1) + "\r\n\r\n" + m_fixtures.at(0) + "\n"));
    file.close();
    const CliRun listed = runCli({QLatin1Char('@') + list});
    QCOMPARE(listed.status, 0);
    QCOMPARE(listed.lines, windowRun({m_fixtures.at(1), m_fixtures.at(0)}, false));
}

void TestCli::folderSameAsListFile_data()
{
    // A folder's search runs while the workers read what it found first: many small messages over several levels
    // (with messages that cannot be read among them) must still come out exactly as from the finished list.
    const QString many = m_temp.filePath(QStringLiteral("many"));
    // The folder is filled only if it is not there yet, as copying again would not overwrite the
    // files.
    if (!QDir(many).exists()) {
        const QStringList levels = {QString(), QStringLiteral("/b"), QStringLiteral("/A/c"), QStringLiteral("/b/D")};
        for (int i = 0; i < 160; ++i) {
            // Index 2 is left out because that fixture has no file to copy. For i = 7 the source
            // is fixture 4, the level /b/D, the prefix m and the suffix msg, giving /b/D/m007.msg;
            // for i = 0 the result is /M000.MSG. A quarter of the 160 files are no messages.
            const QString& source = m_fixtures.at(QList<int>{0, 1, 3, 4}.at(i % 4));
            const QString name =
                QStringLiteral("%1/%2%3.%4")
                    .arg(levels.at(i % levels.size()), i % 3 ? QStringLiteral("m") : QStringLiteral("M"))
                    .arg(i, 3, 10, QLatin1Char('0'))
                    .arg(i % 5 ? QStringLiteral("msg") : QStringLiteral("MSG"));
            QDir().mkpath(QFileInfo(many + name).path());
            QFile::copy(source, many + name);
        }
    }
    const QString corpus = qEnvironmentVariable("ADDROVEX_SHARED_CORPUS");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QStringList>("options");
    QTest::addRow("fixtures") << many << QStringList{};
    QTest::addRow("fixtures with source") << many << QStringList{QStringLiteral("--with-source")};
    QTest::addRow("fixtures thorough") << many << QStringList{QStringLiteral("-st"), QStringLiteral("--show-field")};
    // If the variable is not set, the folder is an empty string, and folderSameAsListFile() skips
    // the row.
    QTest::addRow("corpus") << corpus << QStringList{QStringLiteral("--with-source")};
    QTest::addRow("corpus thorough") << corpus << QStringList{QStringLiteral("-st"), QStringLiteral("--show-field")};
}

void TestCli::folderSameAsListFile()
{
    QFETCH(QString, folder);
    QFETCH(QStringList, options);
    if (folder.isEmpty() || !QDir(folder).exists())
        QSKIP("the real-world corpus is not there (ADDROVEX_SHARED_CORPUS)");
    // "-st" joins -s and -t, with source and thorough. A thorough run reads more kinds of file, so
    // the reference search needs the matching patterns.
    const QString patterns =
        inputs::messageFilePatterns(options.contains(QStringLiteral("-st"))).join(QLatin1Char(';'));
    // expandInputs() completes the search before any file is read. Its list gives the order that
    // the program, searching and reading at once, has to reproduce.
    const inputs::ExpandedInputs expanded = inputs::expandInputs({folder}, patterns);
    // Guards against a comparison that would pass because the search found next to nothing.
    QVERIFY(expanded.messages.size() > 20);
    const QString list = m_temp.filePath(QStringLiteral("searched.txt"));
    QVERIFY(writeListFile(list, expanded.messages));

    const CliRun listed = runCli(options + QStringList{QLatin1Char('@') + list});
    const CliRun searched = runCli(options + QStringList{folder});
    QVERIFY(!listed.lines.isEmpty());
    QCOMPARE(searched.lines, listed.lines);
    QCOMPARE(searched.status, listed.status);
    QStringList searchedErrors = searched.errors.split(QLatin1Char('\n'));
    QStringList listedErrors = listed.errors.split(QLatin1Char('\n'));
    QCOMPARE(searchedErrors.size(), listedErrors.size());
    // Rows must match in order, but problems only as a set: they are sorted because the two runs
    // may report them at different moments.
    searchedErrors.sort();
    listedErrors.sort();
    QCOMPARE(searchedErrors, listedErrors);
}

void TestCli::folderWithLinkLoopAndFifo()
{
    // The folder search of the window: a link back up the tree is not followed twice, a FIFO is never opened.
    const QString root = m_temp.filePath(QStringLiteral("loop"));
    QVERIFY(QDir().mkpath(root + QStringLiteral("/inner")));
    QVERIFY(QFile::copy(m_fixtures.at(0), root + QStringLiteral("/inner/one.msg")));
    // "back" points to the top folder. If it were followed again, pipe.msg would be found a second
    // time under inner/back, and the exact comparison of the errors would fail.
    QVERIFY(QFile::link(root, root + QStringLiteral("/inner/back")));
    // Opening a FIFO for reading blocks until somebody writes to it. A program that tried would
    // hang, and runCli() would give up with status -1.
    QCOMPARE(::mkfifo(QFile::encodeName(root + QStringLiteral("/pipe.msg")).constData(), 0600), 0);
    const CliRun run = runCli({QStringLiteral("--with-source"), root});
    // The FIFO is a candidate the search leaves out: it is named, and the run does not end as if all were read.
    QCOMPARE(run.status, 1);
    QCOMPARE(run.errors,
             QStringLiteral("addrovex-cli: cannot read ") + root + QStringLiteral("/pipe.msg: not a regular file\n"));
    QVERIFY(!run.lines.isEmpty());
    for (const QString& line : run.lines)
        QCOMPARE(line.section(QLatin1Char('\t'), 0, 0), root + QStringLiteral("/inner/one.msg"));
}

void TestCli::folderNamedLikeMessage_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addRow("in-process") << QStringList{};
    QTest::addRow("isolated") << QStringList{"--isolated"};
    QTest::addRow("thorough") << QStringList{"--thorough", "--show-field"};
}

void TestCli::folderNamedLikeMessage()
{
    // A listed path named like a message is handed to the workers unexamined: one that is a folder must still be
    // searched, in its place, with what it leaves out named, exactly as its files listed one by one.
    QFETCH(QStringList, options);
    // Each row gets a folder of its own, because the files of the row before are still in m_temp
    // and mkfifo() fails on a path that exists.
    const QString root = m_temp.filePath(QStringLiteral("named-") + QString::fromLatin1(QTest::currentDataTag()));
    const QString box = root + QStringLiteral("/box.msg");
    QVERIFY(QDir().mkpath(box + QStringLiteral("/sub")));
    QVERIFY(QFile::copy(m_fixtures.at(1), box + QStringLiteral("/one.msg")));
    QVERIFY(QFile::copy(m_fixtures.at(3), box + QStringLiteral("/two.msg"))); // no message
    QVERIFY(QFile::copy(m_fixtures.at(4), box + QStringLiteral("/sub/three.msg")));
    QCOMPARE(::mkfifo(QFile::encodeName(box + QStringLiteral("/pipe.msg")).constData(), 0600), 0);
    const QString patterns =
        inputs::messageFilePatterns(options.contains(QStringLiteral("--thorough"))).join(QLatin1Char(';'));
    const inputs::ExpandedInputs expanded = inputs::expandInputs({box}, patterns);
    // The three are one.msg, two.msg and sub/three.msg. The search goes by name, so two.msg counts
    // although it cannot be read as a message; the one problem is the FIFO.
    QCOMPARE(expanded.messages.size(), 3);
    QCOMPARE(expanded.problems.size(), 1);

    const QString named = root + QStringLiteral("/named.txt");
    const QString each = root + QStringLiteral("/each.txt");
    // The folder stands between two messages, so its rows must come out in the middle. The second
    // list has its files in that same place, one by one.
    QVERIFY(writeListFile(named, {m_fixtures.at(0), box, m_fixtures.at(4)}));
    QVERIFY(writeListFile(each, QStringList{m_fixtures.at(0)} + expanded.messages + QStringList{m_fixtures.at(4)}));

    options.append(QStringLiteral("--with-source"));
    const CliRun listed = runCli(options + QStringList{QLatin1Char('@') + named});
    const CliRun expected = runCli(options + QStringList{QLatin1Char('@') + each});
    QVERIFY(!expected.lines.isEmpty());
    QCOMPARE(listed.lines, expected.lines);
    QCOMPARE(listed.status, 1);
    // The same problems as the files listed one by one (two.msg is no message), and the FIFO the search left out;
    // never the folder itself as an unreadable message.
    QStringList listedErrors = listed.errors.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QStringList expectedErrors = expected.errors.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // The list of single files does not contain the FIFO, so its message is added by hand, with
    // the prefix that the program puts before each problem.
    expectedErrors.append(QStringLiteral("addrovex-cli: cannot read ") + expanded.problems.first());
    listedErrors.sort();
    expectedErrors.sort();
    QCOMPARE(listedErrors, expectedErrors);
}

void TestCli::leftOutAndByteNames_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addRow("in-process") << QStringList{};
    QTest::addRow("isolated") << QStringList{"--isolated"};
    QTest::addRow("thorough") << QStringList{"--thorough"};
}

void TestCli::leftOutAndByteNames()
{
    QFETCH(QStringList, options);
    const QString root = m_temp.filePath(QStringLiteral("left-out-") + QString::fromLatin1(QTest::currentDataTag()));
    QVERIFY(QDir().mkpath(root));
    const QByteArray rawRoot = QFile::encodeName(root);
    // A message whose name is not valid UTF-8, one that may not be read, and a FIFO.
    const QByteArray latin1 = rawRoot + "/caf\xE9.msg";
    // A hard link gives the message a second name made of raw bytes. A QString cannot be relied on
    // to carry the lone byte E9, so link() is called with the bytes directly.
    QCOMPARE(::link(QFile::encodeName(m_fixtures.at(4)).constData(), latin1.constData()), 0);
    QVERIFY(QFile::copy(m_fixtures.at(0), root + QStringLiteral("/closed.msg")));
    // With mode 0 the file is still found by the search, but an ordinary user cannot open it.
    QCOMPARE(::chmod(QFile::encodeName(root + QStringLiteral("/closed.msg")).constData(), 0), 0);
    QCOMPARE(::mkfifo((rawRoot + "/pipe.msg").constData(), 0600), 0);
    const bool root_ = geteuid() == 0; // root reads a file whatever its mode

    QProcess process;
    // Started directly and not through runCli(), whose decoding as UTF-8 would replace the byte E9
    // in the output.
    process.start(QStringLiteral(ADDROVEX_CLI), options + QStringList{QStringLiteral("--with-source"), root});
    QVERIFY(process.waitForFinished(60000));
    const QByteArray output = process.readAllStandardOutput();
    const QString errors = QString::fromUtf8(process.readAllStandardError());
    QCOMPARE(process.exitCode(), 1);
    QVERIFY2(errors.contains(root + QStringLiteral("/pipe.msg: not a regular file")), qPrintable(errors));
    // Compares two truth values: the refusal must be reported for an ordinary user and must be
    // absent for root, who can read the file anyway.
    QCOMPARE(errors.contains(root + QStringLiteral("/closed.msg: Permission denied")), !root_);
    // The byte name is read, printed with its own bytes, and never shown raw on standard error.
    QVERIFY2(output.contains(latin1 + "\tgrace@example.com\n"), output.constData());
    QVERIFY(!errors.contains(QStringLiteral("caf")));
    ::unlink(latin1.constData()); // Qt's own clean-up cannot name it
}

void TestCli::listLinesAndEscapes()
{
    const QString list = m_temp.filePath(QStringLiteral("escapes.txt"));
    {
        // The inner block closes the file at its end, so that the list is fully written before the
        // program reads it.
        QFile file(list);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QFile::encodeName(m_fixtures.at(0)) + "\n");
        // The length is given because of the NUL: 10 bytes before it, the NUL, "b.msg" and the
        // line feed make 17.
        file.write(QByteArray("/no/such/a\0b.msg\n", 17));
        file.write("/no/such/\x1b[2Jclear.msg\n");
    }
    // A raw CR ends a list line, so that path comes as an argument.
    const CliRun run = runCli({QLatin1Char('@') + list, QStringLiteral("/no/such/over\rwritten.msg")});
    QCOMPARE(run.status, 1);
    QVERIFY(!run.lines.isEmpty());
    QVERIFY2(run.errors.contains(list + QStringLiteral(": line 2 holds a NUL character")), qPrintable(run.errors));
    QVERIFY2(run.errors.contains(QStringLiteral("/no/such/over\\x0dwritten.msg: No such file")),
             qPrintable(run.errors));
    // Control characters in a path are shown as \x and two hex digits, so a name can neither clear
    // the terminal nor overwrite the line it is printed on.
    QVERIFY2(run.errors.contains(QStringLiteral("/no/such/\\x1b[2Jclear.msg")), qPrintable(run.errors));
    QVERIFY(!run.errors.contains(QLatin1Char('\r')));
    QVERIFY(!run.errors.contains(QChar(0x1B)));
    // The entry with the NUL must be refused whole. Cut off at the NUL it would be reported as the
    // path /no/such/a.
    QVERIFY(!run.errors.contains(QStringLiteral("/no/such/a:")));
}

// Each row pairs a file name with the form in which it must be listed. Tab, line feed and carriage
// return become \t, \n and \r, a backslash is doubled, and other control characters become \x and
// two hex digits for each byte.
void TestCli::hostileSourceNames_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QByteArray>("listed");
    // clang-format off
    QTest::addRow("tab")           << QByteArray("tab\tforged@evil.example.msg") << QByteArray("tab\\tforged@evil.example.msg");
    QTest::addRow("line breaks")   << QByteArray("a\nforged@evil.example\tb\r.msg") << QByteArray("a\\nforged@evil.example\\tb\\r.msg");
    // Without the doubling, a name that really holds a backslash and a t could not be told from
    // one that holds a tab.
    QTest::addRow("backslash")     << QByteArray("back\\slash\\t.msg") << QByteArray("back\\\\slash\\\\t.msg");
    QTest::addRow("escapes")       << QByteArray("esc\x1b]0;t\x07\x1b[2J.msg") << QByteArray("esc\\x1b]0;t\\x07\\x1b[2J.msg");
    // U+009B is a control character stored as the two bytes C2 9B, and each byte is escaped on its
    // own. The literals are split because the 3 that follows would be read as a further hex digit.
    QTest::addRow("DEL and C1")    << QByteArray("del\x7f c1\xc2\x9b" "31m.msg") << QByteArray("del\\x7f c1\\xc2\\x9b" "31m.msg");
    // The byte E9 is not valid UTF-8 here, but it is no control character either, so it stays as
    // it is while the tab beside it is escaped.
    QTest::addRow("bytes and tab") << QByteArray("caf\xe9\t.msg") << QByteArray("caf\xe9\\t.msg");
    QTest::addRow("plain")         << QByteArray("Grüße an alle.msg") << QByteArray("Grüße an alle.msg");
    QTest::addRow("bytes only")    << QByteArray("caf\xe9.msg") << QByteArray("caf\xe9.msg");
    // clang-format on
}

void TestCli::hostileSourceNames()
{
    // A crafted file name must not forge a (source, address) row or split one: every way of listing results
    // with their sources escapes it alike, standard output, the text file and a merge of partial files.
    QFETCH(QByteArray, name);
    QFETCH(QByteArray, listed);
    const QString root = m_temp.filePath(QStringLiteral("hostile-") + QString::fromLatin1(QTest::currentDataTag()));
    QVERIFY(QDir().mkpath(root));
    const QByteArray rawRoot = QFile::encodeName(root);
    const QByteArray path = rawRoot + '/' + name;
    QCOMPARE(::link(QFile::encodeName(m_fixtures.at(4)).constData(), path.constData()), 0);
    // The guard also runs when a failed comparison leaves the function early, so the link is
    // removed in either case.
    const auto removeLink = qScopeGuard([&] { ::unlink(path.constData()); }); // Qt's clean-up cannot name all
    // The linked message has two addresses, so the escaped source must appear twice, each time
    // followed by exactly one real tab.
    const QByteArray expected =
        rawRoot + '/' + listed + "\tgrace@example.com\n" + rawRoot + '/' + listed + "\tann@EXAMPLE.com\n";

    // Any exit code other than 0 is turned into the text "failed", which equals none of the
    // expected outputs.
    const auto run = [](const QStringList& arguments) {
        QProcess process;
        process.start(QStringLiteral(ADDROVEX_CLI), arguments);
        process.waitForFinished(60000);
        return process.exitCode() == 0 ? process.readAllStandardOutput() : QByteArray("failed");
    };
    QCOMPARE(run({QStringLiteral("--with-source"), root}), expected);
    QCOMPARE(run({QStringLiteral("--with-source"), QStringLiteral("--isolated"), root}), expected);
    const QByteArray thorough = run({QStringLiteral("-st"), QStringLiteral("--show-field"), root});
    QCOMPARE(thorough, rawRoot + '/' + listed + "\tgrace@example.com\tFrom\n" + rawRoot + '/' + listed +
                           "\tann@EXAMPLE.com\tTo\n");

    const QString partial = root + QStringLiteral("/part.jsonl");
    // With --partial the results go to the file, so standard output has to stay empty. The shard
    // 0/1 is the only one, and the merge below must give the complete rows again.
    QCOMPARE(run({QStringLiteral("--shard"), QStringLiteral("0/1"), QStringLiteral("--partial"), partial, root}),
             QByteArray());
    // (A partial file holds names as JSON text: one that is not UTF-8 does not come back byte for byte.)
    if (QString::fromUtf8(name).toUtf8() == name)
        QCOMPARE(run({QStringLiteral("--merge"), QStringLiteral("--with-source"), partial}), expected);

    // The text file: its header line and two rows, the source as standard output lists it (a name that is not
    // UTF-8 stays as the text file has always written it).
    const QString text = root + QStringLiteral("/results.txt");
    QCOMPARE(run({QStringLiteral("--with-source"), QStringLiteral("--output"), text, root}), QByteArray());
    QFile file(text);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The header and two rows, each ended by a line feed, split into four parts, the last of them
    // empty.
    const QList<QByteArray> lines = file.readAll().split('\n');
    QCOMPARE(lines.size(), 4);
    QVERIFY(lines.last().isEmpty());
    // A line is source, tab, address, tab, CR. Two tabs and no further CR show that nothing in the
    // name added a column or broke the line.
    for (qsizetype i = 0; i < 3; ++i) {
        QVERIFY(lines.at(i).endsWith("\t\r"));
        QCOMPARE(lines.at(i).count('\t'), 2);
        QVERIFY(!lines.at(i).chopped(1).contains('\r'));
    }
    // The name is compared only if its listed form is valid UTF-8, by checking that it survives
    // decoding and encoding unchanged.
    if (QString::fromUtf8(listed).toUtf8() == listed)
        QCOMPARE(lines.at(1).split('\t').first().trimmed(), rawRoot + '/' + listed);

    // Undoing the escapes gives the file's own bytes back (Python's reading of C escapes).
    const char* const script = R"(
import codecs, sys
field = sys.stdin.buffer.read().split(b'\t')[0]
sys.stdout.buffer.write(codecs.escape_decode(field)[0])
)";
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QLatin1String(script)});
    // The whole expected output is sent; the script uses only what stands before the first tab.
    // That tab is the separator, because a tab within the name is escaped.
    python.write(expected);
    // The script reads until the end of its input, so it would wait forever if the channel stayed
    // open.
    python.closeWriteChannel();
    QVERIFY(python.waitForFinished(30000));
    QCOMPARE(python.readAllStandardOutput(), path);
}

void TestCli::rowsCarryNoControls()
{
    // What a message names cannot bring a control character into a row: neither an address nor the part it
    // came from holds one, whatever the names, addresses and bodies around them hold.
    const QString root = m_temp.filePath(QStringLiteral("controls"));
    QVERIFY(QDir().mkpath(root));
    // Control characters are put in different places: in a quoted name, inside addresses, in an
    // encoded word where =1B=5B31m stands for an escape sequence, and as the raw byte 9B before an
    // address.
    const std::string headers = testing::MessageHeaders("\"\x1b]0;title\x07\x1b[2J\" <ann\x1b@example.com>",
                                                        "=?utf-8?q?Bob=1B=5B31m?= <bob@example.org>, \x9b"
                                                        "31mcarol@example.net") +
                                "Cc: dave\x7f@example.org, erin@exa\x1bmple.com, Kim\x1b[0m <kim@example.com>\r\n";
    // The body adds escape sequences right against the addresses, and the characters U+0085 and
    // U+009B as UTF-8 within and after them.
    const std::string body = "Write to \x1b[1mfrank@example.org\x1b[0m or grace\x07@example.com\x1b.\r\n"
                             "Or h\xc2\x85ugo@example.com, ivan@example.com\xc2\x9b.\r\n";
    const QString msg = testing::WriteMessage(root + QStringLiteral("/controls.msg"), headers, body);
    QVERIFY(!msg.isEmpty());
    QFile eml(root + QStringLiteral("/controls.eml"));
    QVERIFY(eml.open(QIODevice::WriteOnly));
    // The headers already end with a line break, so one more makes the blank line that separates
    // them from the body. The .eml thus holds the same text as the .msg.
    eml.write(QByteArray::fromStdString(headers + "\r\n" + body));
    eml.close();

    struct Run
    {
        QStringList arguments;
        int tabs;
    };
    // The number is how many tabs a row must have: one between source and address, two when the
    // part is shown as well. The last run adds the mail file and the message with an embedded one.
    const Run runs[] = {{{QStringLiteral("-s"), msg}, 1},
                        {{QStringLiteral("-s"), QStringLiteral("--isolated"), msg}, 1},
                        {{QStringLiteral("-st"), QStringLiteral("--show-field"), msg, eml.fileName(), m_embedding}, 2}};
    for (const Run& run : runs) {
        QProcess process;
        process.start(QStringLiteral(ADDROVEX_CLI), run.arguments);
        QVERIFY(process.waitForFinished(60000));
        const QByteArray output = process.readAllStandardOutput();
        // The loops below would pass on empty output, so there has to be some.
        QVERIFY2(!output.isEmpty(), qPrintable(run.arguments.join(u' ')));
        // Tab and line feed are allowed because they separate columns and rows; the count further
        // down makes sure that no extra tab got in.
        for (const char c : output)
            QVERIFY2((uchar(c) >= 0x20 && uchar(c) != 0x7F) || c == '\t' || c == '\n', output.constData());
        // Checked on the decoded text, because in UTF-8 the characters U+0080 to U+009F consist of
        // bytes that pass the check above, such as C2 9B.
        QVERIFY2(!QString::fromUtf8(output).contains(QRegularExpression(QStringLiteral("[\\x{80}-\\x{9f}]"))),
                 output.constData());
        for (const QByteArray& line : output.split('\n')) {
            if (!line.isEmpty())
                QCOMPARE(line.count('\t'), run.tabs);
        }
    }
}

void TestCli::fifoNamedDirectly_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addRow("in-process") << QStringList{};
    QTest::addRow("isolated") << QStringList{"--isolated"};
    QTest::addRow("thorough") << QStringList{"--thorough"};
}

void TestCli::fifoNamedDirectly()
{
    QFETCH(QStringList, options);
    const QString fifo = m_temp.filePath(QStringLiteral("named.msg"));
    // All rows use the same path, and mkfifo() fails if the FIFO of the row before is still there.
    QFile::remove(fifo);
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // The message after the FIFO shows that the run goes on: it still prints rows while the status
    // is 1.
    const CliRun run = runCli(options + QStringList{fifo, m_fixtures.at(0)});
    QCOMPARE(run.status, 1);
    QCOMPARE(run.errors,
             QStringLiteral("addrovex-cli: cannot read ") + fifo + QStringLiteral(": not a regular file\n"));
    QVERIFY(!run.lines.isEmpty());
}

// The rows show three statuses: 0 when everything was read, 1 when some input could not be read
// while the rest was still printed, and 2 when the arguments are refused and nothing is printed.
void TestCli::exitStatus_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("printed");     ///< an address that must be printed; nothing at all when empty
    QTest::addColumn<QStringList>("named");   ///< on standard error, in this order; nothing at all when empty
    QTest::addColumn<QStringList>("unnamed"); ///< not on standard error
    const QString root = m_temp.filePath(QStringLiteral("messages"));
    const QString missing = root + QStringLiteral("/missing.msg");
    const QString mail = m_temp.filePath(QStringLiteral("mail"));
    const QString eml = mail + QStringLiteral("/one.eml");
    const QString refusal = QStringLiteral(": .eml, .emlx, mbox, .pst and .ost files are read with --thorough");
    // No test creates this file, so "@" followed by it always names a list that cannot be read.
    const QString noList = mail + QStringLiteral("/no-list.txt");
    // clang-format off
    QTest::addRow("all read")         << QStringList{root + "/first one.msg"} << 0 << "ann@example.com" << QStringList{} << QStringList{};
    QTest::addRow("missing file")     << QStringList{missing, root + "/first one.msg"} << 1 << "ann@example.com" << QStringList{missing} << QStringList{};
    QTest::addRow("not a message")    << QStringList{root + "/sub/text.msg"} << 1 << "" << QStringList{root + "/sub/text.msg"} << QStringList{};
    QTest::addRow("missing list")     << QStringList{"@" + noList} << 1 << "" << QStringList{noList} << QStringList{};
    // A list file that cannot be read is named before the problems of the messages read.
    QTest::addRow("missing list first") << QStringList{"@" + mail + "/messages.txt", "@" + noList} << 1 << "ann@example.com" << QStringList{noList, missing} << QStringList{};
    QTest::addRow("isolated missing") << QStringList{"--isolated", missing} << 1 << "" << QStringList{missing} << QStringList{};
    QTest::addRow("no path")          << QStringList{} << 2 << "" << QStringList{"no PATH given"} << QStringList{};
    QTest::addRow("unknown option")   << QStringList{"--bogus", root} << 2 << "" << QStringList{"unknown option --bogus"} << QStringList{};
    // Mail files other than messages are read with --thorough only: the run refuses them before printing
    // anything, although the workers may have read the messages listed before.
    QTest::addRow("mail file")        << QStringList{eml} << 2 << "" << QStringList{eml + refusal} << QStringList{};
    // The file does not exist, yet the answer is the refusal and not a missing file: the suffix
    // alone decides.
    QTest::addRow("missing mail file") << QStringList{mail + "/gone.mbox"} << 2 << "" << QStringList{"gone.mbox" + refusal} << QStringList{};
    QTest::addRow("listed after messages") << QStringList{"@" + mail + "/then-eml.txt"} << 2 << "" << QStringList{eml + refusal} << QStringList{missing};
    QTest::addRow("after a folder")   << QStringList{root, eml} << 2 << "" << QStringList{eml + refusal} << QStringList{missing};
    // The refusal wins over the list that cannot be read, which must not be named at all.
    QTest::addRow("after a missing list") << QStringList{"@" + noList, eml} << 2 << "" << QStringList{eml + refusal} << QStringList{noList};
    QTest::addRow("folder named like one") << QStringList{mail + "/folder.eml"} << 0 << "erin@example.com" << QStringList{} << QStringList{};
    QTest::addRow("mail file, thorough") << QStringList{"--thorough", eml} << 0 << "lena@example.com" << QStringList{} << QStringList{};
    QTest::addRow("Maildir, thorough") << QStringList{"--thorough", mail + "/Maildir"} << 0 << "lena@example.com" << QStringList{} << QStringList{};
    // A plain run searches the folder but knows no Maildir. The file without a suffix is not a
    // candidate, so nothing is printed and the status is still 0.
    QTest::addRow("Maildir, plain run") << QStringList{mail + "/Maildir"} << 0 << "" << QStringList{} << QStringList{};
    QTest::addRow("template")         << QStringList{mail + "/template.oft"} << 0 << "ann@example.com" << QStringList{} << QStringList{};
    QTest::addRow("template, thorough") << QStringList{"-t", mail + "/template.oft"} << 0 << "ann@example.com" << QStringList{} << QStringList{};
    // clang-format on
}

void TestCli::exitStatus()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, status);
    QFETCH(QString, printed);
    QFETCH(QStringList, named);
    QFETCH(QStringList, unnamed);
    const CliRun run = runCli(arguments);
    QCOMPARE(run.status, status);
    if (printed.isEmpty())
        QCOMPARE(run.lines, QStringList());
    else
        QVERIFY2(run.lines.contains(printed, Qt::CaseInsensitive), qPrintable(run.lines.join(QLatin1Char(' '))));
    if (named.isEmpty())
        QVERIFY2(run.errors.isEmpty(), qPrintable(run.errors));
    qsizetype from = 0;
    for (const QString& text : named) {
        // Each search starts where the text before was found, which checks the order as well. A
        // text that is missing gives -1, and the check stops the test before that value is used
        // again.
        from = run.errors.indexOf(text, from);
        QVERIFY2(from >= 0, qPrintable(text + QStringLiteral(" not named in order: ") + run.errors));
    }
    for (const QString& text : unnamed)
        QVERIFY2(!run.errors.contains(text), qPrintable(run.errors));
}

void TestCli::progressOnlyOnTerminal()
{
    const QString message = m_fixtures.at(0);
    // Through a pipe, standard error must stay empty after a run without problems, so that scripts
    // do not find progress lines among the errors.
    const CliRun piped = runCli({message});
    QVERIFY2(piped.errors.isEmpty(), qPrintable(piped.errors));

    // util-linux's script gives the program a terminal for its standard error.
    const QString script = QStandardPaths::findExecutable(QStringLiteral("script"));
    if (script.isEmpty())
        QSKIP("script (util-linux) is not installed");
    QProcess process;
    // The order of the redirections counts: standard error is first sent to the terminal that
    // standard output still is, and only then is standard output discarded. With -e, script
    // returns the exit code of the command; its transcript goes to /dev/null.
    process.start(script, {QStringLiteral("-qec"),
                           QStringLiteral("'%1' '%2' 2>&1 >/dev/null").arg(QStringLiteral(ADDROVEX_CLI), message),
                           QStringLiteral("/dev/null")});
    QVERIFY(process.waitForFinished(60000));
    QCOMPARE(process.exitCode(), 0);
    QVERIFY2(process.readAllStandardOutput().contains("[1/1] 0% " + QFile::encodeName(message)), "no progress line");
}

void TestCli::isolatedLeavesNothingBehind()
{
    const QString temp = m_temp.filePath(QStringLiteral("cli-temp"));
    QVERIFY(QDir().mkpath(temp));
    // The folder is new and is the TEMP of this run alone, so whatever is found in it afterwards
    // was left by the run.
    const CliRun run = runCli({QStringLiteral("--isolated"), m_fixtures.at(0), m_fixtures.at(1)}, temp);
    QCOMPARE(run.status, 0);
    QVERIFY(!run.lines.isEmpty());
    // Hidden entries are listed too, so a leftover file whose name starts with a dot is also
    // noticed.
    QCOMPARE(QDir(temp).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
}

// The window tests build real widgets, which need the application object that QTEST_MAIN creates.
QTEST_MAIN(TestCli)
#include "TestCli.moc"
