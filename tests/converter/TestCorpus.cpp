/*
 * Runs the converter program as a separate process on each .msg file of a corpus folder, then
 * repeats the conversion in this process and compares the two. The file list is gathered once,
 * becomes one data row per path, and feeds three counters that are printed at the end. Without a
 * corpus the whole test is skipped, not failed.
 */
#include "converter/ConvertToText.h"

#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

QString corpusFolder()
{
    // The environment variable wins over the folder beside the source tree.
    const QString fromEnvironment = qEnvironmentVariable("ADDROVEX_SHARED_CORPUS");
    if (!fromEnvironment.isEmpty()) {
        return fromEnvironment;
    }
    return QStringLiteral(ADDROVEX_SOURCE_DIR "/../shared/corpus/msg");
}

} // namespace

// Runs the real converter over every real-world message: each must end cleanly, in time, with one
// of the three outcomes, and the in-process conversion must give the same outcome byte for byte.
class TestCorpus : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void endsCleanly_data();
    void endsCleanly();
    void cleanupTestCase();

private:
    QStringList m_files;
    int m_text = 0;
    int m_empty = 0;
    int m_none = 0;
};

void TestCorpus::initTestCase()
{
    QDirIterator it(corpusFolder(), {"*.msg"}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        m_files << it.next();
    }
    // QDirIterator promises no order, so sorting keeps the rows in the same order from run to run.
    m_files.sort();
    if (m_files.isEmpty()) {
        // A skip in initTestCase skips the remaining test functions as well.
        QSKIP(qPrintable("No message corpus at " + corpusFolder() + " (set ADDROVEX_SHARED_CORPUS)"));
    }
}

void TestCorpus::endsCleanly_data()
{
    QTest::addColumn<QString>("path");
    for (const QString& path : m_files) {
        QTest::addRow("%s", qPrintable(QDir(corpusFolder()).relativeFilePath(path))) << path;
    }
}

void TestCorpus::endsCleanly()
{
    QFETCH(QString, path);
    // A new folder for each row, so an output file found later can only come from this run.
    QTemporaryDir dir;
    const QString outPath = dir.filePath("MSGToTXT.txt");
    QProcess process;
    process.start(QStringLiteral(RIZ2URE_PATH), {path, outPath});
    QVERIFY2(process.waitForFinished(10000), "the converter did not end within 10 s");
    // A crash shows here, not in the exit code, which means nothing after one.
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QVERIFY2(process.exitCode() == 0 || process.exitCode() == 1, qPrintable(QString::number(process.exitCode())));

    QFile output(outPath);
    QByteArray written; // null: no file
    if (output.exists()) {
        QVERIFY(output.open(QIODevice::ReadOnly));
        written = output.readAll();
        // readAll may return a null array for an empty file; null is reserved for a missing one.
        if (written.isNull()) {
            written = QByteArray("");
        }
    }
    if (process.exitCode() == 0) {
        QVERIFY(written.startsWith("From: "));
        QVERIFY(written.endsWith("\r\n"));
        ++m_text;
    } else {
        QVERIFY(written.isEmpty());
        // Exit code 1 covers both failure results, and only the presence of the file tells them
        // apart.
        ++(written.isNull() ? m_none : m_empty);
    }

    QFile message(path);
    QVERIFY(message.open(QIODevice::ReadOnly));
    const QByteArray bytes = message.readAll();
    const std::optional<std::string> inProcess =
        converter::ConvertToText(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
    QCOMPARE(inProcess.has_value(), !written.isNull());
    if (inProcess) {
        QCOMPARE(QByteArray::fromStdString(*inProcess), written);
    }
}

void TestCorpus::cleanupTestCase()
{
    qInfo("%d with text, %d empty output files, %d without output file", m_text, m_empty, m_none);
}

QTEST_APPLESS_MAIN(TestCorpus)
#include "TestCorpus.moc"
