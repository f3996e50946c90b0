#include "app/Form1.h"
#include "cli/CliOptions.h"
#include "platform/RowList.h"
#include "tests/extract/MessageFixtures.h"
#include "tests/results/SheetReader.h"
#include "tests/support/TestForm.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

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

private:
    QTemporaryDir m_temp;
    QStringList m_messages;
    testing::SheetReader m_reader;
};

namespace {

struct CliRun
{
    int status = -1;
    QByteArray output;
    QString errors;
};

CliRun runCli(const QStringList& arguments)
{
    QProcess process;
    process.start(QStringLiteral(ADDROVEX_CLI), arguments);
    CliRun run;
    if (!process.waitForFinished(60000))
        return run;
    run.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.output = process.readAllStandardOutput();
    run.errors = QString::fromUtf8(process.readAllStandardError());
    return run;
}

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

} // namespace

void TestCliResultFiles::initTestCase()
{
    QVERIFY(m_temp.isValid());
    qputenv("TEMP", QFile::encodeName(m_temp.path()));
    const QString root = m_temp.filePath(QStringLiteral("in"));
    m_messages = {
        testing::WriteMessage(root + QStringLiteral("/a=1.msg"),
                              testing::MessageHeaders("Ann <ann@example.com>", "bob@example.org"), ""),
        testing::WriteMessage(root + QStringLiteral("/Grüße.msg"),
                              testing::MessageHeaders("carol@example.net", "ann@example.com"), ""),
    };
    QVERIFY(!m_messages.contains(QString()));
}

void TestCliResultFiles::parse_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QString>("output");
    QTest::addColumn<QString>("xlsx");
    // clang-format off
    QTest::addRow("both")          << QStringList{"--output", "r.txt", "--xlsx=r.xlsx", "a.msg"} << "" << "r.txt" << "r.xlsx";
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
        testing::control<QCheckBox>(form, "Check14")->setChecked(withSource);
        testing::control<QCheckBox>(form, "Check2")->setChecked(everyPart);
        for (const QString& path : std::as_const(m_messages))
            form.fileRows().appendRow({path});
        testing::control<QPushButton>(form, "PushButton13")->click();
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
    if (sheet.first().size() == 3)
        arguments << QStringLiteral("--thorough") << QStringLiteral("--show-field");
    const CliRun run = runCli(arguments + m_messages);
    QCOMPARE(run.status, 0);
    QCOMPARE(run.output, QByteArray());
    QCOMPARE(m_reader.cells(book), sheet);
}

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
    QCOMPARE(QDir(out.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             QStringList{QStringLiteral("results.txt")});
}

QTEST_MAIN(TestCliResultFiles)
#include "TestCliResultFiles.moc"
