#include "MessageFixtures.h"
#include "extract/Conversion.h"
#include "extract/ConverterFolder.h"
#include "extract/ConverterImage.h"
#include "platform/Failure.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <sys/stat.h>

class TestConversion : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void readTextFile_data();
    void readTextFile();
    void converterOutput_data();
    void converterOutput();
    void argumentsPassIntact_data();
    void argumentsPassIntact();
    void runAndWaitResults();
    void waitingYields();
    void privateFolder();
    void missingMessageGivesEmptyTextAndNoConverterLeft();
    void roundTrip_data();
    void roundTrip();
    void unwritableTemporaryFolderFails();
    void converterThatCannotStartFails();
    void programFolderChoice_data();
    void programFolderChoice();

private:
    QTemporaryDir m_temp;
    QString writeFile(const QString& name, const QByteArray& bytes);
};

void TestConversion::initTestCase()
{
    QVERIFY(m_temp.isValid());
    qputenv("TEMP", QFile::encodeName(m_temp.path()));
}

void TestConversion::cleanup()
{
    qputenv("TEMP", QFile::encodeName(m_temp.path()));
}

QString TestConversion::writeFile(const QString& name, const QByteArray& bytes)
{
    const QString path = m_temp.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return {};
    return path;
}

void TestConversion::readTextFile_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("expected");
    // clang-format off
    QTest::addRow("zero length")      << QByteArray("")                 << "empty file";
    QTest::addRow("single byte")      << QByteArray("To: a\xe9\r\n")    << QString::fromLatin1("To: a\xe9\r\n");
    QTest::addRow("UTF-8 as bytes")   << QByteArray("\xc3\xa9")         << QString::fromLatin1("\xc3\xa9");
    QTest::addRow("UTF-16 with mark") << QByteArray("\xff\xfe" "A\0b\0", 6) << QStringLiteral(u"\uFEFFAb");
    QTest::addRow("first byte 254")   << QByteArray("\xfe\xff\0A", 4)   << QStringLiteral(u"\uFFFE\u4100");
    QTest::addRow("odd last byte")    << QByteArray("\xff\xfe" "A\0b", 5) << QStringLiteral(u"\uFEFFA");
    // clang-format on
}

void TestConversion::readTextFile()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, expected);
    const QString path = writeFile(QStringLiteral("read.txt"), bytes);
    QVERIFY(!path.isEmpty());
    QCOMPARE(extract::ReadTextFile(path), expected);
    QCOMPARE(extract::ReadTextFile(m_temp.filePath(QStringLiteral("absent.txt"))), QString());
}

void TestConversion::converterOutput_data()
{
    QTest::addColumn<bool>("written");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("expected");
    QTest::addRow("no output") << false << QByteArray() << QString();
    QTest::addRow("empty output") << true << QByteArray() << QStringLiteral("empty file");
    QTest::addRow("text") << true << QByteArray("From: a@b.cd\r\n") << QStringLiteral("From: a@b.cd\r\n");
}

void TestConversion::converterOutput()
{
    QFETCH(bool, written);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, expected);
    QCOMPARE(extract::TextFromConverterOutput(written ? std::optional(bytes) : std::nullopt), expected);
}

void TestConversion::argumentsPassIntact_data()
{
    QTest::addColumn<QString>("argument");
    QTest::addRow("spaces") << QStringLiteral("/tmp/My Messages/a b.msg");
    QTest::addRow("quotes") << QStringLiteral("/tmp/say \"hi\" it's.msg");
    QTest::addRow("shell characters") << QStringLiteral("$(touch x); `id` | > & *.msg");
}

void TestConversion::argumentsPassIntact()
{
    QFETCH(QString, argument);
    const QString out = m_temp.filePath(QStringLiteral("argument.txt"));
    QFile::remove(out);
    const int code = extract::RunAndWait(
        QStringLiteral("/bin/sh"),
        {QStringLiteral("-c"), QStringLiteral("printf %s \"$1\" > \"$2\""), QStringLiteral("sh"), argument, out});
    QCOMPARE(code, 0);
    QFile file(out);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromUtf8(file.readAll()), argument);
}

void TestConversion::runAndWaitResults()
{
    QCOMPARE(extract::RunAndWait(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("exit 3")}), 3);
    const int missing = extract::RunAndWait(m_temp.filePath(QStringLiteral("no such program")), {});
    QVERIFY(missing < 0);
}

void TestConversion::waitingYields()
{
    int yields = 0;
    QCOMPARE(extract::RunAndWait(QStringLiteral("/bin/sleep"), {QStringLiteral("0.4")}, [&] { ++yields; }), 0);
    QVERIFY2(yields >= 2, qPrintable(QString::number(yields)));
}

void TestConversion::privateFolder()
{
    const QString folder = extract::ConverterFolder();
    QCOMPARE(QFileInfo(folder).absolutePath(), QFileInfo(m_temp.path()).absoluteFilePath());
    struct stat facts
    {
    };
    QCOMPARE(::stat(QFile::encodeName(folder).constData(), &facts), 0);
    QCOMPARE(facts.st_mode & 0777, 0700u);
    QCOMPARE(extract::ConverterFolder(), folder);
    extract::RemoveConverterFolders();
    QVERIFY(!QFileInfo::exists(folder));
    QVERIFY(extract::ConverterFolder() != folder);
}

void TestConversion::missingMessageGivesEmptyTextAndNoConverterLeft()
{
    QVERIFY(extract::ConverterImage().size() > 0);
    QCOMPARE(extract::ConvertMsgToText(m_temp.filePath(QStringLiteral("no such message.msg"))), QString());
    const QDir folder(extract::ConverterFolder());
    QVERIFY(!folder.exists(QStringLiteral("MSGToTXT.exe")));
    QVERIFY(!folder.exists(QStringLiteral("MSGToTXT.txt")));
}

void TestConversion::roundTrip_data()
{
    const std::string headers = testing::MessageHeaders("Ann <ann@example.com>", "bob@example.org");
    const QString text = QStringLiteral("From: Ann <ann@example.com>\r\nTo: bob@example.org\r\nSubject: Hi\r\n"
                                        "Date: Tue, 4 Mar 2014 2:05:09 PM\r\n\r\n");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("written"); // "message", "headerless" or "text"
    QTest::addColumn<QString>("expected");
    // clang-format off
    QTest::addRow("message")              << "a.msg" << "message" << text + QString::fromLatin1("Gr\xC3\xBC\xC3\x9F" "e\r\n");
    QTest::addRow("spaces and quotes")    << "My \"quoted\" folder/it's a message .msg" << "message"
                                          << text + QString::fromLatin1("Gr\xC3\xBC\xC3\x9F" "e\r\n");
    QTest::addRow("zero-length output")   << "b.msg" << "headerless" << "empty file";
    QTest::addRow("no output")            << "c.msg" << "text" << "";
    // clang-format on
}

void TestConversion::roundTrip()
{
    QFETCH(QString, name);
    QFETCH(QString, written);
    QFETCH(QString, expected);
    const std::string headers = testing::MessageHeaders("Ann <ann@example.com>", "bob@example.org");
    const QString path = m_temp.filePath(name);
    if (written == QLatin1String("text"))
        QVERIFY(!testing::WriteNotAMessage(path).isEmpty());
    else
        QVERIFY(!testing::WriteMessage(path, written == QLatin1String("message") ? headers : "", "Grüße").isEmpty());

    int yields = 0;
    QCOMPARE(extract::ConvertMsgToText(path, [&] { ++yields; }), expected);
    QVERIFY(yields >= 1);
    const QDir folder(extract::ConverterFolder());
    QVERIFY(!folder.exists(QStringLiteral("MSGToTXT.exe")));
    // The output stays until the next conversion; none is left when the converter wrote none.
    QCOMPARE(folder.exists(QStringLiteral("MSGToTXT.txt")), !expected.isEmpty());
}

void TestConversion::unwritableTemporaryFolderFails()
{
    // A file where the temporary folder should be: nothing can be created below it, even by root.
    const QString notAFolder = writeFile(QStringLiteral("not-a-folder"), "x");
    qputenv("TEMP", QFile::encodeName(notAFolder));
    QVERIFY_THROWS_EXCEPTION(platform::Failure, extract::ConvertMsgToText(QStringLiteral("a.msg")));
}

void TestConversion::converterThatCannotStartFails()
{
    // What a folder that does not let programs run gives too: no message text, but a failure to report.
    QVERIFY_THROWS_EXCEPTION(
        platform::Failure, extract::ConvertWithConverter("not a program\n", m_temp.filePath(QStringLiteral("a.msg"))));
    QVERIFY(!QDir(extract::ConverterFolder()).exists(QStringLiteral("MSGToTXT.exe")));
}

void TestConversion::programFolderChoice_data()
{
    QTest::addColumn<QStringList>("candidates");
    QTest::addColumn<QStringList>("noexec");
    QTest::addColumn<QString>("expected");
    QTest::addRow("temporary folder") << QStringList{"/t", "/run", "/cache"} << QStringList{} << "/t";
    QTest::addRow("noexec temporary") << QStringList{"/t", "/run", "/cache"} << QStringList{"/t"} << "/run";
    QTest::addRow("no runtime folder") << QStringList{"/t", "", "/cache"} << QStringList{"/t"} << "/cache";
    QTest::addRow("none allows") << QStringList{"/t", "/run"} << QStringList{"/t", "/run"} << "/t";
}

void TestConversion::programFolderChoice()
{
    QFETCH(QStringList, candidates);
    QFETCH(QStringList, noexec);
    QFETCH(QString, expected);
    QCOMPARE(extract::ChooseProgramFolder(candidates, [&](const QString& f) { return !noexec.contains(f); }), expected);
}

QTEST_GUILESS_MAIN(TestConversion)
#include "TestConversion.moc"
