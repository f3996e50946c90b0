/*
 * Runs the command-line program as a separate process and checks its machine-readable output: JSON
 * rows and rows ended by a null byte. Most expectations are comparisons between two runs, such as
 * JSON against text, merged shards against one run, or null bytes against line feeds; fixed values
 * cover names, dates and usage errors. initTestCase() writes a folder of messages and a mailbox
 * file, which the other tests only read.
 */
#include "MessageFixtures.h"
#include "tests/support/ProgramRun.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStringDecoder>
#include <QTemporaryDir>
#include <QTest>
#include <fcntl.h>
#include <unistd.h>

namespace {

using CliRun = testing::ProgramRun;

// ADDROVEX_CLI has to be defined by the build as a string literal with the path of the program.
CliRun runCli(const QStringList& arguments)
{
    return testing::RunProgram(QStringLiteral(ADDROVEX_CLI), arguments);
}

/// The rows of a JSON run as the text output prints them with --with-source (and --show-field): the source as
/// text output writes it is checked elsewhere, so both sides compare the source as JSON gives it.
QStringList jsonAsText(const QByteArray& out, bool thorough, QString* failure)
{
    QStringList rows;
    // The output ends with a line feed, so the split leaves an empty last piece that is not a row.
    for (const QByteArray& line : out.split('\n')) {
        if (line.isEmpty())
            continue;
        QJsonParseError error{};
        const QJsonDocument document = QJsonDocument::fromJson(line, &error);
        if (error.error != QJsonParseError::NoError || !document.isObject()) {
            *failure = QStringLiteral("not a JSON object: ") + QString::fromUtf8(line);
            // An empty list is also what no output gives, so the caller must look at failure
            // before the rows. QVERIFY cannot be used here, because it returns without a value.
            return {};
        }
        const QJsonObject row = document.object();
        // Source, TAB, address: the layout of a text row with --with-source. A missing member
        // reads as an empty string and shows up as a difference in the comparison.
        QString text =
            row.value(QLatin1String("source")).toString() + u'\t' + row.value(QLatin1String("address")).toString();
        if (thorough) {
            // Asks for the members, not their values: a date may be null, but a thorough row must
            // still carry it.
            if (!row.contains(QLatin1String("name")) || !row.contains(QLatin1String("date"))) {
                *failure = QStringLiteral("no name or date: ") + QString::fromUtf8(line);
                return {};
            }
            text += u'\t' + row.value(QLatin1String("field")).toString();
        }
        rows.append(text);
    }
    return rows;
}

bool isValidUtf8(const QByteArray& bytes)
{
    // Stateless makes a character cut off at the end of the bytes an error; otherwise the decoder
    // would keep it and wait for more input.
    QStringDecoder decode(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // Calling the decoder only prepares the work. The conversion happens when the result is stored
    // in a QString, so without this variable hasError() would have nothing to report.
    const QString text = decode(bytes);
    return !decode.hasError();
}

} // namespace

class TestJsonRows : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void sameRowsAsText_data();
    void sameRowsAsText();
    void mergedRows();
    void awkwardNames();
    void datesAndNames();
    void nullEndedRows_data();
    void nullEndedRows();
    void usage_data();
    void usage();

private:
    QTemporaryDir m_temp;
    // Folder with two messages, one of them in a subfolder, so a run on it also covers the folder
    // search. Set in initTestCase().
    QString m_messages;
    // Folder with the one mailbox file box.mbox, which holds two mails.
    QString m_mail;
};

void TestJsonRows::initTestCase()
{
    QVERIFY(m_temp.isValid());
    m_messages = m_temp.filePath(QStringLiteral("messages"));
    // No folder is made for the messages beforehand, so WriteMessage() is relied on to create it;
    // an empty path back counts as failure.
    QVERIFY(!testing::WriteMessage(m_messages + QStringLiteral("/one.msg"),
                                   testing::MessageHeaders("Ann <ann@example.com>", "bob@example.org"),
                                   "Write to sales@example.com.")
                 .isEmpty());
    QVERIFY(!testing::WriteMessage(m_messages + QStringLiteral("/sub/two.msg"),
                                   testing::MessageHeaders("carol@example.net", "ann@example.com"), "")
                 .isEmpty());
    m_mail = m_temp.filePath(QStringLiteral("mail"));
    QVERIFY(QDir().mkpath(m_mail));
    QFile mbox(m_mail + QStringLiteral("/box.mbox"));
    QVERIFY(mbox.open(QIODevice::WriteOnly));
    // The first mail has a sender name and a date with a time zone. The second has no date, a
    // quoted name with a comma and an address in its body. The file is flushed and closed when
    // mbox goes out of scope.
    mbox.write("From x\nFrom: Dora Dee <dora@example.com>\nDate: Tue, 4 Mar 2014 14:05:09 +0100\n\nhi\n\n"
               "From y\nTo: \"Eve, E.\" <eve@example.com>\n\nsee frank@example.org\n");
}

void TestJsonRows::sameRowsAsText_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<bool>("thorough");
    QTest::addColumn<QStringList>("paths"); // MESSAGES and MAIL stand for the fixture folders
    QTest::newRow("default run") << QStringList{} << false << QStringList{"MESSAGES"};
    QTest::newRow("isolated") << QStringList{"--isolated"} << false << QStringList{"MESSAGES"};
    QTest::newRow("thorough") << QStringList{"--thorough"} << true << QStringList{"MESSAGES", "MAIL"};
    // The corpus rows are added only where its msg folder exists, so the test also works without
    // it.
    const QString corpus = QStringLiteral(ADDROVEX_SHARED_CORPUS);
    if (QDir(corpus + QStringLiteral("/msg")).exists()) {
        QTest::newRow("corpus") << QStringList{} << false << QStringList{corpus + QStringLiteral("/msg")};
        QTest::newRow("corpus, thorough")
            << QStringList{"--thorough"} << true
            << QStringList{corpus + QStringLiteral("/msg"), corpus + QStringLiteral("/eml"),
                           corpus + QStringLiteral("/mbox")};
    }
}

void TestJsonRows::sameRowsAsText()
{
    QFETCH(QStringList, options);
    QFETCH(bool, thorough);
    QFETCH(QStringList, paths);
    paths.replaceInStrings(QStringLiteral("MESSAGES"), m_messages).replaceInStrings(QStringLiteral("MAIL"), m_mail);
    // JSON rows name their source unasked, while text rows need --with-source, and --show-field
    // for the column that jsonAsText() adds in thorough mode.
    QStringList textOptions = options + QStringList{QStringLiteral("--with-source")};
    if (thorough)
        textOptions.append(QStringLiteral("--show-field"));
    const CliRun text = runCli(textOptions + paths);
    const CliRun json = runCli(options + QStringList{QStringLiteral("--format"), QStringLiteral("json")} + paths);
    QCOMPARE(json.status, text.status);
    // The output format must not change the exit status or a single message on the error stream.
    QCOMPARE(json.errors, text.errors);
    QVERIFY(isValidUtf8(json.output));
    QString failure;
    const QStringList rows = jsonAsText(json.output, thorough, &failure);
    // Comes before the row checks, since a parse failure returns an empty list and would otherwise
    // be reported as missing rows.
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    // Two empty lists would be equal, so the comparison below means something only if there are
    // rows.
    QVERIFY(!rows.isEmpty());
    // Order counts too: both formats must print the rows in the same sequence.
    QCOMPARE(rows, QString::fromUtf8(text.output).split(u'\n', Qt::SkipEmptyParts));
}

void TestJsonRows::mergedRows()
{
    // Shards merged print the same JSON rows as one run, dates and names included.
    const QStringList inputs{QStringLiteral("-t"), m_messages, m_mail + QStringLiteral("/box.mbox")};
    // Collects the partial files in shard order, part0.jsonl and part1.jsonl, for the merge below.
    QStringList parts;
    for (int shard = 0; shard < 2; ++shard) {
        parts << m_temp.filePath(QStringLiteral("part%1.jsonl").arg(shard));
        // Shards are numbered from 0, so the two runs are 0/2 and 1/2. Both get the full inputs,
        // and the program picks its share.
        const CliRun made = runCli(QStringList{QStringLiteral("--shard"), QStringLiteral("%1/2").arg(shard),
                                               QStringLiteral("--partial"), parts.last()} +
                                   inputs);
        QCOMPARE(made.status, 0);
    }
    const QStringList json{QStringLiteral("--format"), QStringLiteral("json")};
    const CliRun one = runCli(json + inputs);
    // The merge is given only the partial files, so everything a JSON row shows has to be stored
    // in them.
    const CliRun merged = runCli(QStringList{QStringLiteral("--merge")} + json + parts);
    QCOMPARE(merged.status, 0);
    QVERIFY(!one.output.isEmpty());
    // Compared as bytes, so the order of rows and of the members within a row must agree as well.
    QCOMPARE(merged.output, one.output);
}

void TestJsonRows::awkwardNames()
{
    // A file name with a TAB, a line feed, a backslash and a byte that is not UTF-8: one valid JSON row, the
    // name readable, its bytes exact.
    // Found by the folder search, which keeps the name's bytes: an argument would pass through a decoding here.
    QVERIFY(QDir().mkpath(m_temp.filePath(QStringLiteral("odd"))));
    // Put together as bytes, because 0xFF is not valid UTF-8 and would not survive in a QString.
    // The dot after it is no hex digit and so ends the escape.
    const QByteArray raw = QFile::encodeName(m_temp.path()) + "/odd/odd\tna\nme\\\xff.eml";
    // Opened with the system call for the same reason: QFile takes its name as a QString.
    const int fd = ::open(raw.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    QVERIFY(fd >= 0);
    const QByteArray message = "From: gina@example.com\n\nhello\n";
    QCOMPARE(::write(fd, message.constData(), size_t(message.size())), ssize_t(message.size()));
    ::close(fd);
    const CliRun run = runCli({QStringLiteral("-t"), QStringLiteral("--format"), QStringLiteral("json"),
                               m_temp.filePath(QStringLiteral("odd"))});
    ::unlink(raw.constData());
    // The file is already removed at this point, so a failing check cannot leave it for another
    // test.
    QCOMPARE(run.status, 0);
    QVERIFY(isValidUtf8(run.output));
    const QList<QByteArray> lines = run.output.split('\n');
    // A line feed from the file name printed as it is would break the row in two and give three
    // pieces here.
    QCOMPARE(lines.size(), 2); // one row and the empty rest after its line feed
    const QJsonObject row = QJsonDocument::fromJson(lines.front()).object();
    QCOMPARE(row.value(QLatin1String("address")).toString(), QStringLiteral("gina@example.com"));
    // TAB, line feed and backslash come back unchanged from their JSON escapes; only the byte that
    // cannot be decoded is shown as the replacement character.
    QCOMPARE(row.value(QLatin1String("source")).toString(), m_temp.path() + QStringLiteral("/odd/odd\tna\nme\\") +
                                                                QChar(QChar::ReplacementCharacter) +
                                                                QStringLiteral(".eml"));
    // The readable name has lost the 0xFF, so the exact path travels beside it in Base64 and a
    // reader can still open the file.
    QCOMPARE(QByteArray::fromBase64(row.value(QLatin1String("source_bytes")).toString().toLatin1()), raw);
}

void TestJsonRows::datesAndNames()
{
    const CliRun run = runCli({QStringLiteral("-t"), QStringLiteral("--format"), QStringLiteral("json"),
                               m_mail + QStringLiteral("/box.mbox")});
    QCOMPARE(run.status, 0);
    QStringList rows;
    for (const QByteArray& line : run.output.split('\n')) {
        if (line.isEmpty())
            continue;
        const QJsonObject row = QJsonDocument::fromJson(line).object();
        // The exact bytes are added only for a name that cannot be decoded; here source says it
        // all.
        QVERIFY(!row.contains(QLatin1String("source_bytes")));
        // isNull() is true for an explicit null but not for a missing member, which would give an
        // empty text and fail the comparison.
        rows << row.value(QLatin1String("address")).toString() + u'|' + row.value(QLatin1String("name")).toString() +
                    u'|' +
                    (row.value(QLatin1String("date")).isNull() ? QStringLiteral("null")
                                                               : row.value(QLatin1String("date")).toString());
    }
    // 14:05:09 at +0100 is 13:05:09 in UTC. The comma inside the quotes does not split Eve's name,
    // and the address from the body has neither a name nor, without a Date header, a date.
    QCOMPARE(rows, (QStringList{"dora@example.com|Dora Dee|2014-03-04T13:05:09Z", "eve@example.com|Eve, E.|null",
                                "frank@example.org||null"}));
}

void TestJsonRows::nullEndedRows_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::newRow("text") << QStringList{"-s"};
    QTest::newRow("thorough text") << QStringList{"-st", "--show-field"};
    QTest::newRow("json") << QStringList{"--format", "json"};
}

void TestJsonRows::nullEndedRows()
{
    QFETCH(QStringList, options);
    // The plain run prints while it searches its folders; the others read the mail file too.
    const bool plain = !options.contains(QStringLiteral("-st")) && !options.contains(QStringLiteral("json"));
    // Here -t comes with the paths, so the json row runs in thorough mode too, and -st is simply
    // given it a second time.
    const QStringList paths = plain
                                  ? QStringList{m_messages}
                                  : QStringList{QStringLiteral("-t"), m_messages, m_mail + QStringLiteral("/box.mbox")};
    const CliRun lines = runCli(options + paths);
    const CliRun nulls = runCli(options + QStringList{QStringLiteral("--null")} + paths);
    QCOMPARE(nulls.status, lines.status);
    // Holds because no path or address in the fixture contains a line feed; such a name would be
    // printed as part of its row.
    QVERIFY(!nulls.output.contains('\n'));
    // The last row is ended as well, not just separated from the one before it. This also rules
    // out empty output.
    QVERIFY(nulls.output.endsWith('\0'));
    QByteArray asLines = nulls.output;
    asLines.replace('\0', '\n');
    // With the terminators exchanged the bytes must be the same, so --null changes nothing else in
    // a row.
    QCOMPARE(asLines, lines.output);
}

void TestJsonRows::usage_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("error");
    QTest::newRow("another format without --contacts")
        << QStringList{"--format", "csv", "x.msg"}
        << "--format (but for json), --personal, --after and --min-messages go with --contacts";
    QTest::newRow("json rows into a file")
        << QStringList{"--format", "json", "--output", "out.txt", "x.msg"}
        << "--format json prints the rows: it cannot go with --output, --xlsx or --partial";
    // Uses the short form -0, while the message names the option by its long form.
    QTest::newRow("null with contacts")
        << QStringList{"--contacts", "-0", "x.msg"}
        << "--null ends printed rows: it cannot go with --contacts, --output, --xlsx or --partial";
}

void TestJsonRows::usage()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, error);
    const CliRun run = runCli(arguments);
    // Status 2 stands for wrong usage. The options are refused before any row is printed, so it
    // does not matter that no x.msg is prepared.
    QCOMPARE(run.status, 2);
    QVERIFY(run.output.isEmpty());
    // Only the start is compared, as more text may follow; the line feed makes sure that the
    // message itself ends there.
    QVERIFY2(run.errors.startsWith(QStringLiteral("addrovex-cli: ") + error + u'\n'), qPrintable(run.errors));
}

// Provides an application object without a user interface, so the test runs on a machine with no
// display.
QTEST_GUILESS_MAIN(TestJsonRows)
#include "TestJsonRows.moc"
