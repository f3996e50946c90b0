/*
 * Checks that a run divided into shards and merged again gives the output, errors and exit status
 * of one undivided run, and that damaged, mismatched or forged partial files are refused with
 * nothing printed or written. Tests start the program through runCli, keep shard results as .jsonl
 * files below one temporary folder and hand them to --merge. initTestCase must run first: it
 * writes the messages that m_inputs names. The option parser and the progress text are also called
 * directly, and the progress line is watched through a pseudo-terminal.
 */
#include "MessageFixtures.h"
#include "cli/CliOptions.h"
#include "cli/ProgressLine.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <climits>
#include <fcntl.h>
#include <pty.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// POSIX leaves this declaration to the program. It is passed to posix_spawn so that the child sees
// the TEMP value set in initTestCase.
extern char** environ;

namespace {

// A run that timed out, did not start or was ended by a signal has status -1.
struct Run
{
    int status = -1;
    QByteArray out;
    QByteArray errors;
};

// Waits up to five minutes. On a timeout the default Run comes back and the QProcess destructor
// kills the program. An empty folder leaves the working directory as it is.
Run run(const QString& program, const QStringList& arguments, const QString& folder = {})
{
    QProcess process;
    if (!folder.isEmpty())
        process.setWorkingDirectory(folder);
    process.start(program, arguments);
    Run result;
    if (!process.waitForFinished(300000))
        return result;
    result.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = process.readAllStandardOutput();
    result.errors = process.readAllStandardError();
    return result;
}

Run runCli(const QStringList& arguments)
{
    return run(QStringLiteral(ADDROVEX_CLI), arguments);
}

// A missing file gives a text of its own, so it does not compare equal to an empty one. Two
// missing files do compare equal, which is why parallelOverCorpus also counts lines.
QByteArray contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(missing)");
}

/// A workbook's parts, each as name and bytes, with the creation time every workbook carries taken out.
QByteArray workbookParts(const QString& path)
{
    // Comparing the unpacked parts in archive order leaves out the times and the compression in
    // the ZIP container. In docProps/core.xml the pattern takes each created or modified tag with
    // its text up to the next angle bracket, so that two workbooks made seconds apart compare
    // equal.
    const Run listed = run(QStringLiteral("python3"),
                           {QStringLiteral("-c"),
                            QStringLiteral("import re, sys, zipfile\n"
                                           "z = zipfile.ZipFile(sys.argv[1])\n"
                                           "for n in z.namelist():\n"
                                           "    d = z.read(n)\n"
                                           "    if n == 'docProps/core.xml':\n"
                                           "        d = re.sub(rb'<dcterms:(created|modified)[^<]*<', b'<', d)\n"
                                           "    sys.stdout.buffer.write(n.encode() + b'\\n' + d + b'\\n')\n"),
                            path});
    return listed.status == 0 ? listed.out : QByteArray("(unreadable) ") + listed.errors;
}

/// The program's standard error through a pseudo-terminal of the given width, as a terminal would receive it.
QByteArray stderrOnTerminal(const QStringList& arguments, int width, int& status)
{
    // status is set once the program was started; if the terminal or the process cannot be made,
    // it keeps the caller's value and the result is empty.
    int master = -1;
    int slave = -1;
    winsize size{};
    size.ws_row = 24;
    size.ws_col = ushort(width);
    if (openpty(&master, &slave, nullptr, nullptr, &size) != 0)
        return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The actions run in the child in this order: standard error becomes the terminal first, then
    // the original descriptors can be closed. Standard output goes to /dev/null, so that just
    // standard error reaches the terminal.
    posix_spawn_file_actions_adddup2(&actions, slave, STDERR_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclose(&actions, master);
    posix_spawn_file_actions_addclose(&actions, slave);
    // owned keeps the argument bytes alive until posix_spawn returns. The pointers are taken after
    // its last push_back, and the null at the end is how argv is terminated.
    std::vector<QByteArray> owned{QByteArray(ADDROVEX_CLI)};
    for (const QString& argument : arguments)
        owned.push_back(QFile::encodeName(argument));
    std::vector<char*> argv;
    for (QByteArray& a : owned)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t child = 0;
    const int spawned = posix_spawn(&child, ADDROVEX_CLI, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent's copy must go before the reading starts: while it is open the terminal still has
    // a writer, read() would not end, and the test would hang.
    close(slave);
    QByteArray received;
    if (spawned == 0) {
        char buffer[4096];
        // Reading the master ends with EIO once the program has closed its side.
        for (ssize_t n = 0; (n = read(master, buffer, sizeof buffer)) > 0;)
            received.append(buffer, n);
        // The child is collected after its output has been drained. The other way round, a program
        // blocked on a full terminal buffer could not exit.
        int raw = 0;
        waitpid(child, &raw, 0);
        status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    }
    close(master);
    return received;
}

} // namespace

class TestShards : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void parse_data();
    void parse();
    void usageErrorIsOneLine();
    void shardsMergedAsOneRun_data();
    void shardsMergedAsOneRun();
    void parallelOverCorpus_data();
    void parallelOverCorpus();
    void mergeRefused_data();
    void mergeRefused();
    void mergeForged_data();
    void mergeForged();
    void partialNotWritten();
    void largeMailFileSplitAmongOthers_data();
    void largeMailFileSplitAmongOthers();
    void resumedAfterCut_data();
    void resumedAfterCut();
    void resumeRefused_data();
    void resumeRefused();
    void progressText_data();
    void progressText();
    void progressOnTerminal();

private:
    /// Runs the shards of the inputs one after another; their partial files.
    QStringList makeShards(const QString& name, int count, const QStringList& reading, const QStringList& inputs);
    /// Copies of three shards of m_inputs read the given way, made once per reading.
    QStringList shardCopies(const QString& name, const QStringList& reading);

    QTemporaryDir m_temp;
    QStringList m_inputs; ///< fixtures with shared addresses, a missing file, a non-message and an unreadable list
    QHash<QString, QStringList> m_pristine; ///< three shards of m_inputs by the reading's options
};

void TestShards::initTestCase()
{
    QVERIFY(m_temp.isValid());
    qputenv("TEMP", QFile::encodeName(m_temp.path()));
    const QString root = m_temp.filePath(QStringLiteral("messages"));
    // Later messages repeat earlier addresses in other spellings: only the first spelling may come out, whichever
    // shard read it.
    QStringList written;
    for (int i = 0; i < 7; ++i) {
        const std::string n = std::to_string(i);
        written.append(testing::WriteMessage(
            root + QStringLiteral("/m%1.msg").arg(i),
            testing::MessageHeaders("Person" + n + " <person" + n + "@example.com>",
                                    i > 0 ? "PERSON" + std::to_string(i - 1) + "@Example.com" : "first@example.org"),
            "Ask shared@example.net or SHARED@example.net" + std::string(i % 2 ? " or odd@example.org" : "")));
    }
    written.append(testing::WriteNotAMessage(root + QStringLiteral("/zz-text.msg")));
    // A failed write gives an empty path, so one check covers them all.
    QVERIFY(!written.contains(QString()));
    // The folder gives eight inputs, m0 to m6 and zz-text, at positions 0 to 7; the missing file
    // is position 8. The list that cannot be read adds no position.
    m_inputs = {root, root + QStringLiteral("/missing.msg"), QStringLiteral("@") + root + QStringLiteral("/no-list")};
}

// Shard i writes name-i.jsonl, and the result is in shard order, so a caller can damage
// files.at(1) and know that it is shard 1. The reading options go before the shard options and the
// inputs last.
QStringList
TestShards::makeShards(const QString& name, int count, const QStringList& reading, const QStringList& inputs)
{
    QStringList files;
    for (int i = 0; i < count; ++i) {
        const QString file = m_temp.filePath(QStringLiteral("%1-%2.jsonl").arg(name).arg(i));
        // The exit status is not looked at: a shard can end with 1 for an unreadable input and
        // still leave a complete partial file. A shard that wrote nothing is found by the merge.
        runCli(reading +
               QStringList{QStringLiteral("--shard"), QStringLiteral("%1/%2").arg(i).arg(count),
                           QStringLiteral("--partial"), file} +
               inputs);
        files.append(file);
    }
    return files;
}

void TestShards::parse_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("error");
    // A letter that is absent is checked too: its option must be off. A value with a slash, such
    // as 3/8, is the expected shard index and count.
    QTest::addColumn<QString>("check"); // what the parse must have set: a few letters standing for options
    // clang-format off
    QTest::addRow("short options")   << QStringList{"-s", "-t", "-q", "a"} << "" << "stq";
    QTest::addRow("bundled")         << QStringList{"-stq", "a"} << "" << "stq";
    QTest::addRow("-o FILE")         << QStringList{"-o", "out.txt", "a"} << "" << "o";
    QTest::addRow("-so FILE")        << QStringList{"-so", "out.txt", "a"} << "" << "so";
    QTest::addRow("-o joined")       << QStringList{"-oout.txt", "a"} << "" << "o";
    QTest::addRow("lone dash path")  << QStringList{"-"} << "" << "";
    QTest::addRow("unknown short")   << QStringList{"-x", "a"} << "unknown option -x" << "";
    QTest::addRow("-o without FILE") << QStringList{"a", "-o"} << "option -o needs FILE" << "";
    QTest::addRow("shard")           << QStringList{"--shard", "3/8", "--partial", "p", "a"} << "" << "3/8";
    QTest::addRow("shard only")      << QStringList{"--shard", "0/2", "a"} << "--shard needs --partial FILE" << "";
    // The index counts from 0, so the last of eight shards is 7/8.
    QTest::addRow("shard too high")  << QStringList{"--shard=8/8", "--partial", "p", "a"} << "--shard needs I/N" << "";
    QTest::addRow("shard no slash")  << QStringList{"--shard", "3", "--partial", "p", "a"} << "--shard needs I/N" << "";
    // A partial file holds findings before they are made into results, so options for the results
    // belong to the merge.
    QTest::addRow("partial, output") << QStringList{"--partial", "p", "-o", "x", "a"} << "give them to --merge" << "";
    QTest::addRow("partial, merge")  << QStringList{"--partial", "p", "--merge", "a"} << "give one of them" << "";
    QTest::addRow("merge, no files") << QStringList{"--merge", "-s"} << "--merge needs the partial FILEs" << "";
    QTest::addRow("merge field")     << QStringList{"--merge", "--show-field", "p"} << "" << "m";
    QTest::addRow("resume")          << QStringList{"--partial", "p", "--resume", "a"} << "" << "r";
    QTest::addRow("resume only")     << QStringList{"--resume", "a"} << "--resume needs --partial FILE" << "";
    // clang-format on
}

void TestShards::parse()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, error);
    QFETCH(QString, check);
    const cli::ParseResult result = cli::ParseArguments(arguments);
    if (!error.isEmpty()) {
        // Rows hold the part of the message that tells the cases apart. After an error the options
        // are not examined.
        QVERIFY2(result.error.contains(error), qPrintable(result.error));
        return;
    }
    QCOMPARE(result.error, QString());
    const cli::CliOptions& o = result.options;
    QCOMPARE(o.withSource, check.contains(QLatin1Char('s')));
    QCOMPARE(o.thorough, check.contains(QLatin1Char('t')));
    QCOMPARE(o.quiet, check.contains(QLatin1Char('q')));
    QCOMPARE(o.outputFile.value_or(QString()),
             check.contains(QLatin1Char('o')) ? QStringLiteral("out.txt") : QString());
    QCOMPARE(o.merge, check.contains(QLatin1Char('m')));
    QCOMPARE(o.resume, check.contains(QLatin1Char('r')));
    // Without --shard the run is shard 0 of 1, that is, undivided.
    QCOMPARE(QStringLiteral("%1/%2").arg(o.shardIndex).arg(o.shardCount),
             check.contains(QLatin1Char('/')) ? check : QStringLiteral("0/1"));
}

// A usage error goes to standard error with status 2 and leaves standard output empty; help that
// was asked for goes to standard output with status 0.
void TestShards::usageErrorIsOneLine()
{
    const Run bad = runCli({QStringLiteral("--bogus"), m_inputs.front()});
    QCOMPARE(bad.status, 2);
    QVERIFY(bad.out.isEmpty());
    QCOMPARE(bad.errors, QByteArray("addrovex-cli: unknown option --bogus\n"
                                    "Try 'addrovex-cli --help' for more information.\n"));
    const Run help = runCli({QStringLiteral("-h")});
    QCOMPARE(help.status, 0);
    // The blanks matter: --merge has no short form and is indented by six, to line up with the
    // long names of options that have one.
    QVERIFY(help.out.contains("  -o, --output FILE"));
    QVERIFY(help.out.contains("      --merge"));
}

void TestShards::shardsMergedAsOneRun_data()
{
    // Options that decide how messages are read go to the shards, those that shape the output go
    // to the merge. The undivided run gets both.
    QTest::addColumn<QStringList>("reading");
    QTest::addColumn<QStringList>("results");
    QTest::addColumn<int>("shards");
    // clang-format off
    QTest::addRow("default")          << QStringList{} << QStringList{} << 3;
    QTest::addRow("with source")      << QStringList{} << QStringList{"-s"} << 4;
    QTest::addRow("one shard")        << QStringList{} << QStringList{} << 1;
    // Nine inputs on twelve shards leave three shards with nothing to read; their files must still
    // merge.
    QTest::addRow("more than inputs") << QStringList{} << QStringList{} << 12;
    QTest::addRow("thorough, field")  << QStringList{"-t"} << QStringList{"-s", "--show-field"} << 3;
    QTest::addRow("isolated")         << QStringList{"--isolated"} << QStringList{} << 2;
    QTest::addRow("contacts")         << QStringList{"-t"} << QStringList{"--contacts", "--format", "csv"} << 3;
    // clang-format on
}

void TestShards::shardsMergedAsOneRun()
{
    QFETCH(QStringList, reading);
    QFETCH(QStringList, results);
    QFETCH(int, shards);
    const Run single = runCli(reading + results + m_inputs);
    // The missing file makes 1 the right status. Without the check for output below, two empty
    // results would pass as equal.
    QCOMPARE(single.status, 1);
    QVERIFY(!single.out.isEmpty());
    const QStringList files = makeShards(QString::fromLatin1(QTest::currentDataTag()), shards, reading, m_inputs);
    // The shards may come in any order.
    QStringList given = files;
    std::reverse(given.begin(), given.end());
    const Run merged = runCli(QStringList{QStringLiteral("--merge")} + results + given);
    QCOMPARE(merged.out, single.out);
    // Each shard is given the same unreadable list, yet its error must appear in the merge as
    // often as in the undivided run.
    QCOMPARE(merged.errors, single.errors);
    QCOMPARE(merged.status, single.status);
}

void TestShards::parallelOverCorpus_data()
{
    QTest::addColumn<QStringList>("reading");
    QTest::addColumn<QStringList>("results");
    QTest::addColumn<bool>("files");
    // clang-format off
    QTest::addRow("default")                  << QStringList{} << QStringList{} << false;
    QTest::addRow("thorough")                 << QStringList{"--thorough"} << QStringList{} << false;
    QTest::addRow("with source, show field")  << QStringList{"--thorough"} << QStringList{"--with-source", "--show-field"} << false;
    QTest::addRow("output and xlsx")          << QStringList{} << QStringList{"--with-source"} << true;
    QTest::addRow("thorough output and xlsx") << QStringList{"-t"} << QStringList{} << true;
    QTest::addRow("contacts as csv")          << QStringList{"--thorough"} << QStringList{"--contacts", "--format", "csv"} << false;
    // clang-format on
}

void TestShards::parallelOverCorpus()
{
    QFETCH(QStringList, reading);
    QFETCH(QStringList, results);
    QFETCH(bool, files);
    const QString corpus = qEnvironmentVariable("ADDROVEX_SHARED_CORPUS");
    if (corpus.isEmpty() || !QDir(corpus).exists())
        QSKIP("the real-world corpus is not there (ADDROVEX_SHARED_CORPUS)");
    const QString parallel = QStandardPaths::findExecutable(QStringLiteral("parallel"));
    if (parallel.isEmpty())
        QSKIP("GNU parallel is not installed (Debian package parallel)");

    // parallel hands its command to a shell: a folder name without blanks needs no quoting.
    const QString folder =
        m_temp.filePath(QStringLiteral("corpus-") +
                        QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('-')));
    QVERIFY(QDir().mkpath(folder));
    // Each name gets its own pair of files in the row's folder, so the undivided and the merged
    // results can be compared afterwards.
    auto outputs = [&](const QString& name) {
        return files
                   ? QStringList{QStringLiteral("--output"),
                                 folder + QStringLiteral("/") + name + QStringLiteral(".txt"), QStringLiteral("--xlsx"),
                                 folder + QStringLiteral("/") + name + QStringLiteral(".xlsx")}
                   : QStringList{};
    };
    const Run single = runCli(reading + results + outputs(QStringLiteral("single")) + QStringList{corpus});
    QVERIFY2(single.status == 0 || single.status == 1, single.errors.constData());

    // Five shards on three local job slots, as on a cluster with one slot per host.
    QStringList shardRun{QStringLiteral("--will-cite"), QStringLiteral("-j3"), QStringLiteral("--halt"),
                         QStringLiteral("never"), QStringLiteral(ADDROVEX_CLI)};
    shardRun += reading;
    // parallel puts each argument after ::: in place of the braces: 0 gives --shard 0/5 and
    // part-0.jsonl.
    shardRun += QStringList{QStringLiteral("--shard"),
                            QStringLiteral("{}/5"),
                            QStringLiteral("--partial"),
                            folder + QStringLiteral("/part-{}.jsonl"),
                            corpus,
                            QStringLiteral(":::")};
    for (int i = 0; i < 5; ++i)
        shardRun.append(QString::number(i));
    const Run sharded = run(parallel, shardRun, folder);
    // parallel's status counts the shards that met an unreadable input (status 1); 3 means a file was not written.
    QVERIFY2(sharded.status >= 0 && sharded.status <= 5, sharded.errors.constData());
    // The corpus's unreadable messages are named with their paths, which may hold any word ("partial" too).
    const QByteArray ownErrors = QByteArray(sharded.errors).replace(QFile::encodeName(corpus), "CORPUS");
    QVERIFY2(!ownErrors.contains(": Try") && !ownErrors.contains("partial"), sharded.errors.constData());
    QStringList parts;
    for (int i = 0; i < 5; ++i)
        parts.append(folder + QStringLiteral("/part-%1.jsonl").arg(i));
    const Run merged =
        runCli(QStringList{QStringLiteral("--merge")} + results + outputs(QStringLiteral("merged")) + parts);

    QCOMPARE(merged.status, single.status);
    QCOMPARE(merged.out, single.out);
    QCOMPARE(merged.errors, single.errors);
    if (files) {
        QVERIFY(single.out.isEmpty());
        QCOMPARE(contents(folder + QStringLiteral("/merged.txt")), contents(folder + QStringLiteral("/single.txt")));
        // Two missing or empty files would compare equal too; more than ten lines show that there
        // was something to compare.
        QVERIFY(contents(folder + QStringLiteral("/single.txt")).count('\n') > 10);
        QCOMPARE(workbookParts(folder + QStringLiteral("/merged.xlsx")),
                 workbookParts(folder + QStringLiteral("/single.xlsx")));
    } else {
        QVERIFY(single.out.count('\n') > 10);
    }
}

void TestShards::mergeRefused_data()
{
    // damage names a branch in mergeRefused; error is a part of the message expected.
    QTest::addColumn<QString>("damage");
    QTest::addColumn<QString>("error");
    // clang-format off
    QTest::addRow("missing shard")        << "missing"   << "shard 1/3 is missing";
    // Shards are named by their index from 0, so 1/3 and 2/3 are the second and third.
    QTest::addRow("two missing")          << "only one"  << "2 shards are missing: 1/3, 2/3";
    QTest::addRow("shard twice")          << "twice"     << "are both shard 2/3";
    QTest::addRow("other input list")     << "other"     << "are shards of different input lists";
    QTest::addRow("other shard count")    << "count"     << "are not shards of one run";
    QTest::addRow("thorough and default") << "thorough"  << "but";
    QTest::addRow("cut in a line")        << "cut"       << "is incomplete or damaged (cut short?): run its command again with --resume";
    QTest::addRow("closing line lost")    << "last line" << "is incomplete or damaged (cut short?): run its command again with --resume";
    QTest::addRow("a line changed")       << "changed"   << "is incomplete or damaged (cut short?): run its command again with --resume";
    QTest::addRow("not a partial file")   << "text"      << "is not a partial result file";
    // The changed format number breaks the digest as well, so this row also shows that the format
    // is judged before the digest.
    QTest::addRow("newer format")         << "newer"     << "is in partial format 3, newer than this program reads";
    QTest::addRow("no such file")         << "gone"      << "cannot read ";
    QTest::addRow("thorough asked")       << "ask"       << "the partial files were not made with --thorough";
    // clang-format on
}

void TestShards::mergeRefused()
{
    QFETCH(QString, damage);
    QFETCH(QString, error);
    const QString tag = QStringLiteral("refused-") + QString::fromLatin1(QTest::currentDataTag()).replace(' ', '-');
    QStringList files = makeShards(tag, 3, {}, m_inputs);
    QStringList extra;
    // The bytes are read before the file is opened, which empties it. QVERIFY returns from the
    // lambda alone, but the test still counts as failed.
    auto rewrite = [](const QString& path, const std::function<QByteArray(QByteArray)>& change) {
        QByteArray bytes = contents(path);
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(change(bytes));
    };
    if (damage == QLatin1String("missing")) {
        files.removeAt(1);
    } else if (damage == QLatin1String("only one")) {
        files = files.mid(0, 1);
    } else if (damage == QLatin1String("twice")) {
        files.append(files.at(2));
    } else if (damage == QLatin1String("other")) {
        // Still shard 1 of 3, but made from a shorter input list, so the list is what tells the
        // files apart.
        files.replace(1, makeShards(tag + QStringLiteral("-other"), 3, {}, m_inputs.mid(0, 2)).at(1));
    } else if (damage == QLatin1String("count")) {
        files.replace(1, makeShards(tag + QStringLiteral("-count"), 4, {}, m_inputs).at(1));
    } else if (damage == QLatin1String("thorough")) {
        files.replace(1, makeShards(tag + QStringLiteral("-thorough"), 3, {QStringLiteral("-t")}, m_inputs).at(1));
    } else if (damage == QLatin1String("cut")) {
        rewrite(files.at(0), [](QByteArray b) { return b.left(b.size() * 2 / 3); });
    } else if (damage == QLatin1String("last line")) {
        // Searching from the last but one byte skips the final line feed. For ab, line feed, cd,
        // line feed (6 bytes) the search starts at 4 and finds 2, so the first 3 bytes stay.
        rewrite(files.at(2), [](QByteArray b) { return b.left(b.lastIndexOf('\n', b.size() - 2) + 1); });
    } else if (damage == QLatin1String("changed")) {
        // Same length and still valid JSON, so it takes the digest in the closing line to show the
        // change.
        rewrite(files.at(0), [](QByteArray b) { return b.replace("person0@example.com", "person9@example.com"); });
    } else if (damage == QLatin1String("text")) {
        rewrite(files.at(1), [](QByteArray) { return QByteArray("one@example.com\n"); });
    } else if (damage == QLatin1String("newer")) {
        rewrite(files.at(1),
                [](QByteArray b) { return b.replace("{\"addrovex-partial\":2,", "{\"addrovex-partial\":3,"); });
    } else if (damage == QLatin1String("gone")) {
        QVERIFY(QFile::remove(files.at(2)));
    } else if (damage == QLatin1String("ask")) {
        extra = {QStringLiteral("--thorough")};
    }
    const QString output = m_temp.filePath(tag + QStringLiteral(".txt"));
    const QString workbook = m_temp.filePath(tag + QStringLiteral(".xlsx"));
    const Run merged = runCli(
        QStringList{QStringLiteral("--merge"), QStringLiteral("-o"), output, QStringLiteral("--xlsx"), workbook} +
        extra + files);
    // A refused merge has to leave no trace: no output, no text file and no workbook, though both
    // were asked for.
    QCOMPARE(merged.status, 2);
    QVERIFY(merged.out.isEmpty());
    QVERIFY2(merged.errors.startsWith("addrovex-cli: ") && merged.errors.contains(error.toUtf8()),
             merged.errors.constData());
    QVERIFY2(merged.errors.count('\n') <= 2, merged.errors.constData());
    QVERIFY(!QFile::exists(output));
    QVERIFY(!QFile::exists(workbook));
    // Printed results are refused alike, before the first line.
    const Run printed = runCli(QStringList{QStringLiteral("--merge")} + extra + files);
    QCOMPARE(printed.status, 2);
    QVERIFY(printed.out.isEmpty());
}

QStringList TestShards::shardCopies(const QString& name, const QStringList& reading)
{
    // The key keeps a blank between options; the file name leaves it out, giving pristine-0.jsonl
    // for the default reading and pristine-t-0.jsonl for -t. Making the shards once for a reading
    // saves three runs of the program in each further row.
    const QString key = reading.join(QLatin1Char(' '));
    if (!m_pristine.contains(key))
        m_pristine.insert(key, makeShards(QStringLiteral("pristine") + reading.join(QString()), 3, reading, m_inputs));
    QStringList copies;
    for (const QString& file : m_pristine.value(key)) {
        const QString copy = m_temp.filePath(name + QStringLiteral("-") + QFileInfo(file).fileName());
        // QFile::copy does not overwrite. The test changes the copies; the originals are copied
        // again for later rows.
        QFile::remove(copy);
        if (!QFile::copy(file, copy))
            return {};
        copies.append(copy);
    }
    return copies;
}

void TestShards::mergeForged_data()
{
    // Partial files as a hostile sender may make them: most are resealed (the closing line's count and digest
    // made to fit), so only the checks of what the lines say can refuse them. The shards of m_inputs hold
    // positions 0, 3, 6 (lines 2 to 4 of the first file), 1, 4, 7 and 2, 5, 8 (the missing file: no addresses)
    // of nine inputs. %1 stands for the forged file, %o for an --output file.
    QTest::addColumn<QStringList>("reading");
    QTest::addColumn<QString>("forge"); // reseal, replace, prepend, append, fifo, device, folder or long
    QTest::addColumn<int>("file");      // the one forged; -1 for every one
    QTest::addColumn<int>("given");     // how many of the three are given to the merge
    QTest::addColumn<QByteArray>("from");
    QTest::addColumn<QByteArray>("to");
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("error"); // the one line on standard error; none when the merge goes through
    const QStringList thorough{QStringLiteral("-t")};
    // The missing file's line has an empty found list, which this replaces with an entry that is
    // no address. It stands at the end of the last file, so a merge that printed while reading
    // would already have printed lines.
    const QByteArray bad = "\"found\":[{\"address\":\"forged\"}]}";
    QStringList missing;
    // Ten missing shards are named, then dots. With three files given these are 3 to 12; with
    // shard 0 alone they are 1 and 2 and the first eight of this list, 3 to 10.
    for (int i = 3; i < 13; ++i)
        missing.append(QStringLiteral("%1/2147483647").arg(i));
    // clang-format off
    QTest::addRow("shard count 2^31-1") << QStringList{} << "reseal" << -1 << 3 << QByteArray("\"shards\":3") << QByteArray("\"shards\":2147483647") << QStringList{} << 2
        << "3 partial files given for 2147483647 shards: 2147483644 shards are missing: " + missing.join(", ") + ", ...";
    QTest::addRow("it alone")           << QStringList{} << "reseal" << 0 << 1 << QByteArray("\"shards\":3") << QByteArray("\"shards\":2147483647") << QStringList{} << 2
        << "1 partial file given for 2147483647 shards: 2147483646 shards are missing: 1/2147483647, 2/2147483647, " + missing.mid(0, 8).join(", ") + ", ...";
    // Positions 0 to 8 all lie below the larger count and the three files agree on it, so nothing
    // contradicts them and the merge goes through with the ordinary result.
    QTest::addRow("input count 10^15")  << QStringList{} << "reseal" << -1 << 3 << QByteArray("\"inputs\":9") << QByteArray("\"inputs\":1000000000000000") << QStringList{} << 1 << "";
    QTest::addRow("input count too low") << QStringList{} << "reseal" << -1 << 3 << QByteArray("\"inputs\":9") << QByteArray("\"inputs\":2") << QStringList{} << 2
        << "%1 is damaged: line 3 has position 3, beyond the 2 inputs";
    // Position p belongs to shard p mod 3. 5 mod 3 is 2, and this is the file of shard 1.
    QTest::addRow("other shard's position") << QStringList{} << "reseal" << 1 << 3 << QByteArray("{\"p\":4,") << QByteArray("{\"p\":5,") << QStringList{} << 2
        << "%1 is damaged: line 3 has position 5, which is not one of shard 1/3";
    // 0 does belong to shard 0, so just the order gives it away.
    QTest::addRow("out of order")       << QStringList{} << "reseal" << 0 << 3 << QByteArray("{\"p\":6,") << QByteArray("{\"p\":0,") << QStringList{} << 2
        << "%1 is damaged: line 4 has position 0 after 3: its messages are out of order";
    QTest::addRow("negative position")  << QStringList{} << "reseal" << 0 << 3 << QByteArray("{\"p\":3,") << QByteArray("{\"p\":-3,") << QStringList{} << 2
        << "%1 is damaged: line 3 has no position";
    QTest::addRow("position as text")   << QStringList{} << "reseal" << 0 << 3 << QByteArray("{\"p\":3,") << QByteArray("{\"p\":\"3\",") << QStringList{} << 2
        << "%1 is damaged: line 3 has no position";
    QTest::addRow("line no object")     << QStringList{} << "reseal" << 0 << 3 << QByteArray("{\"p\":3,") << QByteArray("[\"p\",3,") << QStringList{} << 2
        << "%1 is damaged: line 3 is no JSON object";
    QTest::addRow("header field text")  << QStringList{} << "reseal" << 0 << 3 << QByteArray("\"shard\":0") << QByteArray("\"shard\":\"0\"") << QStringList{} << 2
        << "%1 is damaged: its header has no shard index below its count";
    QTest::addRow("date no time")       << QStringList{} << "reseal" << 0 << 3 << QByteArray("\"found\":") << QByteArray("\"date\":\"yesterday\",\"found\":") << QStringList{} << 2
        << "%1 is damaged: line 2 has a date that is no time";
    QTest::addRow("late damaged line")  << QStringList{} << "reseal" << 2 << 3 << QByteArray("\"found\":[]}") << bad << QStringList{"-s"} << 2
        << "%1 is damaged: line 4 has an address this reading does not find";
    // The doubled backslash puts a JSON escape into the file: the line stays one line there, and
    // the line feed appears when the address is decoded. Printed, it would add a line of its own
    // to the results.
    QTest::addRow("LF in address")      << QStringList{} << "reseal" << 0 << 3 << QByteArray("\"address\":\"person0@example.com\"") << QByteArray("\"address\":\"person0@example.com\\nforged\\tx@example.com\"") << QStringList{} << 2
        << "%1 is damaged: line 2 has an address this reading does not find";
    QTest::addRow("TAB in address")     << thorough << "reseal" << 0 << 3 << QByteArray("\"address\":\"person0@example.com\"") << QByteArray("\"address\":\"person0@example.com\\tforged\"") << QStringList{"-s"} << 2
        << "%1 is damaged: line 2 has an address this reading does not find";
    QTest::addRow("TAB in role")        << thorough << "reseal" << 0 << 3 << QByteArray("\"role\":\"from\"") << QByteArray("\"role\":\"from\\tforged\"") << QStringList{"--show-field"} << 2
        << "%1 is damaged: line 2 has an address with a control character in its field or role";
    // Sources are not asked for, so the changed name does not reach the output and the result
    // equals that of the untouched files.
    QTest::addRow("TAB in source")      << QStringList{} << "reseal" << 0 << 3 << QByteArray("m0.msg\"") << QByteArray("m\\t0.msg\"") << QStringList{} << 1 << "";
    QTest::addRow("line after closing") << QStringList{} << "append" << 0 << 3 << QByteArray() << QByteArray("{\"p\":9}\n") << QStringList{} << 2
        << "%1 is damaged: something follows its closing line 5";
    QTest::addRow("CRLF")               << QStringList{} << "replace" << 1 << 3 << QByteArray("\n") << QByteArray("\r\n") << QStringList{} << 2
        << "%1 has CRLF line ends (was it converted as text?): make that shard again";
    QTest::addRow("byte-order mark")    << QStringList{} << "prepend" << 1 << 3 << QByteArray() << QByteArray("\xEF\xBB\xBF") << QStringList{} << 2
        << "%1 starts with a byte-order mark (was it saved by a text editor?): make that shard again";
    QTest::addRow("FIFO")               << QStringList{} << "fifo" << 1 << 3 << QByteArray() << QByteArray() << QStringList{} << 2 << "cannot read %1: not a regular file";
    QTest::addRow("device")             << QStringList{} << "device" << 1 << 3 << QByteArray() << QByteArray() << QStringList{} << 2 << "cannot read %1: not a regular file";
    QTest::addRow("folder")             << QStringList{} << "folder" << 1 << 3 << QByteArray() << QByteArray() << QStringList{} << 2 << "cannot read %1: not a regular file";
    // The long forge writes 65 MiB of one letter after the header, just over the limit and without
    // a line feed.
    QTest::addRow("line over 64 MiB")   << QStringList{} << "long" << 1 << 3 << QByteArray() << QByteArray() << QStringList{} << 2
        << "%1 is damaged: line 2 is longer than 64 MiB";
    QTest::addRow("contacts, damaged")  << thorough << "reseal" << 2 << 3 << QByteArray("\"found\":[]}") << bad << QStringList{"--contacts"} << 2
        << "%1 is damaged: line 4 has an address this reading does not find";
    QTest::addRow("contacts to a file") << thorough << "reseal" << 2 << 3 << QByteArray("\"found\":[]}") << bad << QStringList{"--contacts", "--format", "vcard", "--output", "%o"} << 2
        << "%1 is damaged: line 4 has an address this reading does not find";
    // Not resealed: this time the digest is what fails, and the output file must still not appear.
    QTest::addRow("contacts, cut")      << thorough << "replace" << 0 << 3 << QByteArray("person0@") << QByteArray("person9@") << QStringList{"--contacts", "--output", "%o"} << 2
        << "%1 is incomplete or damaged (cut short?): run its command again with --resume";
    // clang-format on
}

void TestShards::mergeForged()
{
    QFETCH(QStringList, reading);
    QFETCH(QString, forge);
    QFETCH(int, file);
    QFETCH(int, given);
    QFETCH(QByteArray, from);
    QFETCH(QByteArray, to);
    QFETCH(QStringList, options);
    QFETCH(int, status);
    QFETCH(QString, error);
    const QString tag = QStringLiteral("forged-") + QString::fromLatin1(QTest::currentDataTag()).replace(' ', '-');
    QStringList files = shardCopies(tag, reading);
    QCOMPARE(files.size(), 3);
    const QString output = m_temp.filePath(tag + QStringLiteral(".out"));
    options.replaceInStrings(QStringLiteral("%o"), output);
    // What a merge of the untouched files gives: a forged file the merge accepts must give the same.
    const Run untouched = runCli(QStringList{QStringLiteral("--merge")} + options + files);
    // The untouched merge may have written here; the file has to go, or the check at the end would
    // find it.
    QFile::remove(output);

    for (int i = 0; i < 3; ++i) {
        if (file >= 0 && i != file)
            continue;
        QByteArray bytes = contents(files.at(i));
        // Guards against a forge that does nothing: if the program comes to write its lines
        // differently, from is not found and the row fails here instead of testing an unchanged
        // file.
        QVERIFY2(forge == QLatin1String("fifo") || forge == QLatin1String("device") ||
                     forge == QLatin1String("folder") || forge == QLatin1String("long") || from.isEmpty() ||
                     bytes.contains(from),
                 from.constData());
        if (forge == QLatin1String("reseal")) {
            // The closing line again, fitting the changed lines before it.
            bytes.replace(from, to);
            // Drops the old closing line and keeps the line feed before it.
            bytes.truncate(bytes.lastIndexOf('\n', bytes.size() - 2) + 1);
            // The right side is worked out before it is appended, so count and digest cover just
            // the lines before the closing one. A header and three messages are 4 line feeds,
            // hence 4 - 1 = 3 messages.
            bytes += "{\"end\":{\"messages\":" + QByteArray::number(bytes.count('\n') - 1) + ",\"sha256\":\"" +
                     QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex() + "\"}}\n";
        } else if (forge == QLatin1String("replace")) {
            bytes.replace(from, to);
        } else if (forge == QLatin1String("prepend")) {
            bytes.prepend(to);
        } else if (forge == QLatin1String("append")) {
            bytes.append(to);
        } else if (forge == QLatin1String("long")) {
            // A header, then a line of 65 MiB without a line feed.
            bytes = bytes.left(bytes.indexOf('\n') + 1) + QByteArray(65 << 20, 'x');
        }
        // The path must be free before a FIFO or a folder can be made there.
        QVERIFY(QFile::remove(files.at(i)));
        if (forge == QLatin1String("fifo")) {
            // Opening a FIFO that has no writer blocks, so the merge has to look at the kind of
            // file first; a hang would end as status -1 after run()'s time limit.
            QCOMPARE(mkfifo(QFile::encodeName(files.at(i)).constData(), 0600), 0);
        } else if (forge == QLatin1String("device")) {
            // The list entry changes, so the expected error names /dev/zero too. Reading it would
            // not come to an end.
            files.replace(i, QStringLiteral("/dev/zero"));
        } else if (forge == QLatin1String("folder")) {
            QVERIFY(QDir().mkpath(files.at(i)));
        } else {
            QFile forged(files.at(i));
            QVERIFY(forged.open(QIODevice::WriteOnly));
            QCOMPARE(forged.write(bytes), bytes.size());
        }
    }
    const Run merged = runCli(QStringList{QStringLiteral("--merge")} + options + files.mid(0, given));
    QCOMPARE(merged.status, status);
    // A status other than 2 means that the merge accepts the files. Output and errors must then be
    // those of the untouched ones.
    if (status != 2) {
        QCOMPARE(merged.out, untouched.out);
        QCOMPARE(merged.errors, untouched.errors);
        QCOMPARE(untouched.status, status);
        return;
    }
    // Nothing printed, nothing written: every line of every file is checked first.
    QCOMPARE(merged.out, QByteArray());
    // When all three files were changed, file is -1 and the first one is named in the error.
    QCOMPARE(QString::fromUtf8(merged.errors),
             QStringLiteral("addrovex-cli: ") +
                 QString(error).replace(QStringLiteral("%1"), files.at(std::max(file, 0))) + QStringLiteral("\n"));
    QVERIFY(!QFile::exists(output));
}

void TestShards::partialNotWritten()
{
    const QString target = m_temp.filePath(QStringLiteral("no-such-folder/part.jsonl"));
    const Run shard = runCli(
        {QStringLiteral("--shard"), QStringLiteral("1/2"), QStringLiteral("--partial"), target, m_inputs.front()});
    // Status 3 stands for a file that could not be written, apart from 1 for unreadable inputs and
    // 2 for refused arguments or partial files.
    QCOMPARE(shard.status, 3);
    QVERIFY2(shard.errors.startsWith("addrovex-cli: " + QFile::encodeName(target)), shard.errors.constData());
    QCOMPARE(shard.errors.count('\n'), 1);
    QVERIFY(!QFile::exists(target));
}

void TestShards::largeMailFileSplitAmongOthers_data()
{
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<bool>("split");
    // 268435456 bytes is split, 268435455 is not: the rows stand on both sides of the limit.
    QTest::addRow("256 MiB") << (qint64(256) << 20) << true;
    QTest::addRow("a byte less") << (qint64(256) << 20) - 1 << false;
}

void TestShards::largeMailFileSplitAmongOthers()
{
    // An mbox of 256 MiB or more is split among all shards even beside other inputs; a smaller one goes to one
    // shard whole. The mbox is sparse: one message at its start, one at its end, nothing but zeros between.
    QFETCH(qint64, bytes);
    QFETCH(bool, split);
    const QString folder = m_temp.filePath(QStringLiteral("large-%1").arg(bytes));
    QVERIFY(QDir().mkpath(folder));
    const QString mbox = folder + QStringLiteral("/big.mbox");
    const QByteArray first = "From a@example.com Mon Jan  1 10:00:00 2024\nFrom: ann@example.com\nTo: bob@example.com\n"
                             "Content-Type: application/octet-stream\n\n";
    // The leading line feed ends the run of zeros, so that the separator begins a line and is
    // recognized as one.
    const QByteArray last = "\nFrom c@example.com Mon Jan  1 10:00:00 2024\nFrom: cy@example.com\n"
                            "To: dee@example.com\n\nhi\n";
    {
        QFile file(mbox);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(file.write(first) == first.size());
        // Seeking past the end leaves a hole that reads as zeros and takes hardly any disk space.
        // Starting last.size() bytes before the end makes the file exactly bytes long.
        QVERIFY(file.seek(bytes - last.size()) && file.write(last) == last.size());
    }
    QCOMPARE(QFileInfo(mbox).size(), bytes);
    const QString small = folder + QStringLiteral("/small.eml");
    {
        QFile file(small);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("From: eve@example.com\nTo: fay@example.com\n\nhi\n");
    }
    const QStringList reading{QStringLiteral("-t")};
    const QStringList inputs{mbox, small};
    const QStringList files = makeShards(QString::fromLatin1(QTest::currentDataTag()), 2, reading, inputs);
    // The mbox's messages in each shard's file: the split one's second message is read by the second shard.
    QList<int> messages;
    // The source of a message inside the mbox holds big.mbox//#, so its count is the number of the
    // mbox's messages in that shard.
    for (const QString& file : files)
        messages.append(int(contents(file).count("big.mbox//#")));
    // Unsplit, the mbox is input 0 and goes to shard 0 with both messages; small.eml is input 1
    // and goes to shard 1.
    QCOMPARE(messages, split ? (QList<int>{1, 1}) : (QList<int>{2, 0}));
    QCOMPARE(contents(files.front()).contains("\"split\":[{"), split);
    const Run single = runCli(reading + QStringList{QStringLiteral("-s")} + inputs);
    const Run merged = runCli(QStringList{QStringLiteral("--merge"), QStringLiteral("-s")} + files);
    // cy stands behind the zeros. Without this check two runs that both missed the message would
    // agree.
    QVERIFY(single.out.contains("cy@example.com"));
    QCOMPARE(merged.out, single.out);
    QCOMPARE(merged.errors, single.errors);
    QCOMPARE(merged.status, single.status);
}

void TestShards::resumedAfterCut_data()
{
    QTest::addColumn<int>("cut"); // bytes kept of the complete file; negative: counted from its end
    QTest::addRow("nothing written") << 0;
    QTest::addRow("inside the header") << 20;
    // Written as in mergeForged, the closing line has 99 bytes with a one-digit count, so 300
    // bytes from the end lies before it.
    QTest::addRow("inside a message line") << -300;
    // Not one byte less: -1 is a mark for dropping the whole closing line. INT_MAX is the mark for
    // an uncut file.
    QTest::addRow("before the closing line") << -1;
    QTest::addRow("complete") << INT_MAX;
}

// A file cut short anywhere (the run was stopped, the disk filled) is taken up by --resume: what it holds of
// the shard's batches is kept, the rest read again, and the file ends as an uninterrupted run's does. A complete
// file is left as it is.
void TestShards::resumedAfterCut()
{
    QFETCH(int, cut);
    const QStringList shard{QStringLiteral("--shard"), QStringLiteral("1/2"), QStringLiteral("--partial")};
    const QString whole = m_temp.filePath(QStringLiteral("resume-whole.jsonl"));
    QCOMPARE(runCli(shard + QStringList{whole} + m_inputs).status, 1); // an input is missing
    const QByteArray complete = contents(whole);
    const QString file =
        m_temp.filePath(QStringLiteral("resume-%1.jsonl").arg(QTest::currentDataTag()).replace(' ', '-'));
    QFile cutShort(file);
    QVERIFY(cutShort.open(QIODevice::WriteOnly));
    const qsizetype lastLine = complete.lastIndexOf('\n', complete.size() - 2) + 1;
    // The marks are tested before the general negative case. With 2000 bytes, -300 keeps 1700 and
    // 20 keeps 20.
    const qsizetype kept = cut == INT_MAX ? complete.size()
                           : cut == -1    ? lastLine
                           : cut < 0      ? complete.size() + cut
                                          : cut;
    cutShort.write(complete.left(kept));
    cutShort.close();
    if (cut != INT_MAX) {
        const Run refused = runCli({QStringLiteral("--merge"), file});
        QCOMPARE(refused.status, 2);
    }
    // For the complete file the time is compared below: equal content alone would not show whether
    // the file had been written again.
    const QDateTime before = QFileInfo(file).lastModified();
    const Run resumed = runCli(shard + QStringList{file, QStringLiteral("--resume")} + m_inputs);
    QCOMPARE(resumed.status, 1);
    QCOMPARE(contents(file), complete);
    if (cut == INT_MAX)
        QCOMPARE(QFileInfo(file).lastModified(), before);
}

void TestShards::resumeRefused_data()
{
    // Options of the run whose file is then offered to shard 1/2; empty where bytes are written
    // instead.
    QTest::addColumn<QStringList>("made");
    QTest::addColumn<QByteArray>("bytes"); // instead of a run's file, when not empty
    QTest::addRow("another shard") << QStringList{QStringLiteral("--shard"), QStringLiteral("0/2")} << QByteArray();
    QTest::addRow("another reading") << QStringList{QStringLiteral("--shard"), QStringLiteral("1/2"),
                                                    QStringLiteral("--thorough")}
                                     << QByteArray();
    QTest::addRow("no partial file") << QStringList() << QByteArray("results I keep\n");
}

// --resume goes on with the file of the same command only: another's is neither cut nor appended to.
void TestShards::resumeRefused()
{
    QFETCH(QStringList, made);
    QFETCH(QByteArray, bytes);
    const QString file =
        m_temp.filePath(QStringLiteral("refused-%1.jsonl").arg(QTest::currentDataTag()).replace(' ', '-'));
    if (bytes.isEmpty()) {
        runCli(made + QStringList{QStringLiteral("--partial"), file} + m_inputs);
        QFile cutShort(file);
        QVERIFY(cutShort.open(QIODevice::ReadWrite));
        // The end is cut off so that the file looks like one worth resuming. bytes keeps what is
        // left, which is what the refused run must leave in place.
        bytes = cutShort.readAll();
        bytes.chop(10);
        QVERIFY(cutShort.resize(bytes.size()));
    } else {
        QFile other(file);
        QVERIFY(other.open(QIODevice::WriteOnly));
        other.write(bytes);
    }
    const Run resumed = runCli(QStringList{QStringLiteral("--shard"), QStringLiteral("1/2"),
                                           QStringLiteral("--partial"), file, QStringLiteral("--resume")} +
                               m_inputs);
    QCOMPARE(resumed.status, 3);
    QVERIFY2(resumed.errors.contains("it was not made by this command"), resumed.errors.constData());
    QCOMPARE(contents(file), bytes);
}

void TestShards::progressText_data()
{
    QTest::addColumn<int>("number");
    QTest::addColumn<qint64>("messages");
    QTest::addColumn<double>("seconds");
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("width");
    QTest::addColumn<QString>("expected");
    const QString longPath = QStringLiteral("/srv/mail/archive-2019/department/inbox/message-000123.msg");
    const QString widePath = QString::fromUtf8("/郵件/郵件/郵件/郵件/郵件/a.msg"); // two columns a letter
    // clang-format off
    QTest::addRow("fits")           << 1 << qint64(0) << 0.1 << "/a/b.msg" << 80 << "[1/200] 0% /a/b.msg";
    // Message 101 has begun, so 100 of 200 are done: 50%. 100 messages in 2 s are 50 a second, and
    // the 100 left take 2 s more.
    QTest::addRow("rate and left")  << 101 << qint64(100) << 2.0 << "/a/b.msg" << 80 << "[101/200] 50% 50 msg/s 0:02 left /a/b.msg";
    // One message in 20 s is 0.05 a second, shown as 0, but the time left is worked out unrounded:
    // 199 times 20 s is 3980 s, or 1:06:20.
    QTest::addRow("hours left")     << 2 << qint64(1) << 20.0 << "x" << 80 << "[2/200] 0% 0 msg/s 1:06:20 left x";
    // Width 40 allows 39 columns. The 11 before the path leave 28: 12 letters, 3 dots and 13
    // letters.
    QTest::addRow("middle cut")     << 1 << qint64(0) << 0.1 << longPath << 40 << "[1/200] 0% /srv/mail/ar...ge-000123.msg";
    // 18 columns are left for the path and 17 are used (6, 3 and 8), since another letter of two
    // columns would not fit.
    QTest::addRow("wide letters")   << 1 << qint64(0) << 0.1 << widePath << 30 << QString::fromUtf8("[1/200] 0% /郵件/...件/a.msg");
    QTest::addRow("newline in name") << 1 << qint64(0) << 0.1 << "/a\nb.msg" << 80 << "[1/200] 0% /a?b.msg";
    // 11 columns: the line is cut at its end, in the middle of the percentage.
    QTest::addRow("very narrow")    << 101 << qint64(100) << 2.0 << longPath << 12 << "[101/200] 5";
    // 2 columns are left after the percentage, too few for dots, so the path is just cut.
    QTest::addRow("room for none")  << 1 << qint64(0) << 0.1 << longPath << 14 << "[1/200] 0% /s";
    // clang-format on
}

void TestShards::progressText()
{
    QFETCH(int, number);
    QFETCH(qint64, messages);
    QFETCH(double, seconds);
    QFETCH(QString, path);
    QFETCH(int, width);
    QFETCH(QString, expected);
    const QString text = cli::ProgressText(number, 200, messages, seconds, path, width);
    QCOMPARE(text, expected);
    // The last column stays free, because a terminal can wrap once it is filled and a carriage
    // return would then not reach the line's start.
    QVERIFY(cli::TerminalColumns(text) <= width - 1);
}

void TestShards::progressOnTerminal()
{
    // Long paths on a narrow terminal, and an unreadable input in the middle.
    const QString folder = m_temp.filePath(QStringLiteral("a-rather-long-folder-name-for-a-narrow-terminal"));
    QStringList inputs;
    for (int i = 0; i < 30; ++i) {
        const QString path = folder + QStringLiteral("/message-with-a-long-name-%1.msg").arg(i);
        QVERIFY(!testing::WriteMessage(path, testing::MessageHeaders("a@example.com", "b@example.com"), "").isEmpty());
        inputs.append(path);
        // The missing file follows message 15, which makes 31 inputs and puts progress on both
        // sides of the error.
        if (i == 15)
            inputs.append(folder + QStringLiteral("/missing.msg"));
    }
    constexpr int Width = 40;
    int status = -1;
    // Results into a file: the inputs are all listed before the run, so the count is known from the first line
    // (a printing run counts them as the listing finds them).
    const QStringList toFile{QStringLiteral("-o"), m_temp.filePath(QStringLiteral("progress-results.txt"))};
    const QByteArray shown = stderrOnTerminal(toFile + inputs, Width, status);
    QCOMPARE(status, 1);

    // Every piece between carriage returns and line ends is what stood on one screen line.
    QStringList progress;
    int errorAt = -1;
    int index = 0;
    for (QByteArray piece : shown.split('\n')) {
        for (QByteArray part : piece.split('\r')) {
            // The sequence clears from the cursor to the end of the line; what is left of a part
            // is text.
            part.replace("\033[K", "");
            if (part.isEmpty())
                continue;
            const QString text = QString::fromUtf8(part);
            if (text.startsWith(QLatin1String("addrovex-cli: cannot read "))) {
                QVERIFY2(text.contains(QLatin1String("missing.msg")), qPrintable(text));
                errorAt = index;
            } else {
                QVERIFY2(text.startsWith(QLatin1Char('[')), qPrintable(text));
                QVERIFY2(cli::TerminalColumns(text) < Width, qPrintable(text));
                // The paths are longer than the terminal is wide, so a line without dots was not
                // shortened in the middle.
                QVERIFY2(text.contains(QLatin1String("...")), qPrintable(text));
                progress.append(text);
            }
            ++index;
        }
    }
    // index counts the non-empty parts. Above 0 means that a progress line came before the error,
    // and below index - 1 that one came after it.
    QVERIFY2(errorAt > 0, shown.constData());
    QVERIFY2(errorAt < index - 1, "the progress line was not drawn again below the error line");
    QVERIFY2(progress.front().startsWith(QLatin1String("[1/31] ")), qPrintable(progress.front()));
    QVERIFY(shown.endsWith("\r\033[K")); // the line is taken away at the end

    // Without -o the results go to standard output, which is /dev/null here, so what is received
    // is the errors alone.
    const QByteArray quiet = stderrOnTerminal(QStringList{QStringLiteral("-q")} + inputs, Width, status);
    QCOMPARE(status, 1);
    QVERIFY2(!quiet.contains('[') && quiet.contains("missing.msg"), quiet.constData());
}

QTEST_GUILESS_MAIN(TestShards)
#include "TestShards.moc"
