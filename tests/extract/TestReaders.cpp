/*
 * Checks what a reading reports when a .msg file cannot be read, in-process and through the
 * isolated reader, down to the exact problem text. The tests write their input below one temporary
 * folder, read it and compare what comes back. initTestCase points TEMP at that folder before the
 * first isolated reading, which depends on it. The last test passes by the readers and calls
 * convertWithConverter with a shell script as the message.
 */
#include "MessageFixtures.h"
#include "extract/Conversion.h"
#include "extract/Readers.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <vector>

class TestReaders : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void unreadableInputs_data();
    void unreadableInputs();
    void rejectionIsThatOfTheBytesRead_data();
    void rejectionIsThatOfTheBytesRead();
    void isolatedRejectionIsTheConvertersOwn_data();
    void isolatedRejectionIsTheConvertersOwn();

private:
    QTemporaryDir m_temp;
};

void TestReaders::initTestCase()
{
    QVERIFY(m_temp.isValid());
    // The isolated reading writes its converter below TEMP.
    qputenv("TEMP", QFile::encodeName(m_temp.path()));
}

void TestReaders::unreadableInputs_data()
{
    QTest::addColumn<bool>("isolated");
    QTest::addColumn<QString>("input");
    // The two readers word a missing file and a folder differently, so the expected text goes with
    // the reader as well as with the input.
    QTest::addColumn<QString>("problem"); // after the path
    const QString notMessage = QStringLiteral(": not a readable message: The provided stream is not a valid IStorage");
    QTest::addRow("in-process, no message") << false << "text.msg" << notMessage;
    QTest::addRow("isolated, no message") << true << "text.msg" << notMessage;
    QTest::addRow("in-process, missing") << false << "missing.msg"
                                         << ": No such file or directory";
    QTest::addRow("isolated, missing") << true << "missing.msg"
                                       << ": No such file";
    QTest::addRow("in-process, folder") << false << "folder.msg"
                                        << ": not a regular file";
    QTest::addRow("isolated, folder") << true << "folder.msg"
                                      << ": not a readable message: not a regular file";
}

// A failed reading still delivers: exactly one MessageFindings that names the path and carries the
// problem, with no addresses in it.
void TestReaders::unreadableInputs()
{
    QFETCH(bool, isolated);
    QFETCH(QString, input);
    QFETCH(QString, problem);
    // Both inputs are made for each row, whichever it uses; missing.msg is the one that must not
    // be created.
    QVERIFY(!testing::WriteNotAMessage(m_temp.filePath(QStringLiteral("text.msg"))).isEmpty());
    QVERIFY(QDir(m_temp.path()).mkpath(QStringLiteral("folder.msg")));
    const QString path = m_temp.filePath(input);
    std::vector<extract::MessageFindings> delivered;
    const extract::InputReader read = isolated ? extract::isolatedReader() : extract::converterReader();
    read(path, [&](extract::MessageFindings&& findings) {
        delivered.push_back(std::move(findings));
        return true;
    });
    QCOMPARE(delivered.size(), size_t(1));
    QCOMPARE(delivered[0].source, path);
    QCOMPARE(delivered[0].problem, path + problem);
    QVERIFY(delivered[0].found.empty());
}

void TestReaders::rejectionIsThatOfTheBytesRead_data()
{
    QTest::addColumn<bool>("messageThere");
    QTest::addRow("path holds a message now") << true;
    QTest::addRow("path holds nothing now") << false;
}

void TestReaders::rejectionIsThatOfTheBytesRead()
{
    // Bytes read from a file that was replaced (or removed) since: reading it again would give no reason, or
    // another one.
    QFETCH(bool, messageThere);
    const QString path = m_temp.filePath(QStringLiteral("replaced.msg"));
    // The rows share this path, so what an earlier row wrote has to go before this row's state is
    // set up.
    QFile::remove(path);
    if (messageThere) {
        const std::string headers = testing::MessageHeaders("a@example.com", "b@example.com");
        QVERIFY(!testing::WriteMessage(path, headers, "Hello").isEmpty());
    }
    const std::string text = "This is plain text, not a message: c@example.com\r\n";
    // readConverted gets the path and the bytes apart. The address in the text must not turn up as
    // found, and the reason must be that of these bytes, whatever stands at the path.
    const extract::MessageFindings findings =
        extract::readConverted(path, cfb::Image(std::vector<std::uint8_t>(text.begin(), text.end())));
    QCOMPARE(findings.problem,
             path + QStringLiteral(": not a readable message: The provided stream is not a valid IStorage"));
    QVERIFY(findings.found.empty());
}

void TestReaders::isolatedRejectionIsTheConvertersOwn_data()
{
    QTest::addColumn<QByteArray>("script");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("rejection");
    QTest::addRow("no output") << QByteArray("echo 'RIZ2URE: said by the run that read it' >&2\nexit 1\n") << QString()
                               << "said by the run that read it";
    // The converter names the message by the descriptor it was handed; the system's reason alone is kept.
    QTest::addRow("unreadable message")
        << QByteArray("echo 'RIZ2URE: Cannot read message file \"/proc/self/fd/9\": Input/output error' >&2\nexit 1\n")
        << QString() << "Input/output error";
    // The script makes its first argument an empty file and still exits with 1. The result is then
    // the text empty file, with no separate rejection.
    QTest::addRow("empty output") << QByteArray(": > \"$1\"\necho 'RIZ2URE: The To value is empty' >&2\nexit 1\n")
                                  << "empty file" << QString();
}

void TestReaders::isolatedRejectionIsTheConvertersOwn()
{
    // A stand-in converter: the shell, which runs the "message" it is handed as its script. Its reason is one no
    // reading of that file in-process could give.
    QFETCH(QByteArray, script);
    QFETCH(QString, text);
    QFETCH(QString, rejection);
    QFile shell(QStringLiteral("/bin/sh"));
    if (!shell.open(QIODevice::ReadOnly))
        QSKIP("no /bin/sh to stand in for the converter");
    const QString path = m_temp.filePath(QStringLiteral("script.msg"));
    QFile message(path);
    QVERIFY(message.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(message.write(script), script.size());
    message.close();
    // Filled beforehand to show that the call sets the reason even when there is none to give: the
    // empty output row expects it cleared.
    QString reason = QStringLiteral("left from before");
    // The shell's own bytes are handed over as the converter program, and the script's path as the
    // message.
    QCOMPARE(extract::convertWithConverter(shell.readAll(), path, {}, &reason), text);
    QCOMPARE(reason, rejection);
}

QTEST_GUILESS_MAIN(TestReaders)
#include "TestReaders.moc"
