/*
 * Feeds each saved input to converter::ConvertToText and checks the time taken and the handles
 * left registered. The files in REGRESSIONS_DIR become the rows of one data-driven test, so a new
 * input needs no code, only a file in that folder.
 */
#include "converter/ConvertToText.h"
#include "converter/ReferenceManager.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTest>

// Inputs the fuzzer once found troublesome: each must now be read or rejected, quickly, with no
// handle left open.
class TestRegressions : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void readOrRejected_data();
    void readOrRejected();
};

namespace {

QStringList inputs()
{
    const QDir dir(QStringLiteral(REGRESSIONS_DIR));
    QStringList names = dir.entryList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
    names.removeAll(QStringLiteral("README.md"));
    return names;
}

} // namespace

void TestRegressions::initTestCase()
{
    // A skip in initTestCase() skips the whole class, so an empty folder does not count as a
    // failure.
    if (inputs().isEmpty()) {
        QSKIP("No fuzzer finds saved in " REGRESSIONS_DIR);
    }
}

void TestRegressions::readOrRejected_data()
{
    QTest::addColumn<QString>("path");
    for (const QString& name : inputs()) {
        // The name goes through "%s" because addRow() takes a format string, and a percent sign in
        // a file name would be read as one.
        QTest::addRow("%s", qPrintable(name)) << QDir(QStringLiteral(REGRESSIONS_DIR)).filePath(name);
    }
}

void TestRegressions::readOrRejected()
{
    QFETCH(QString, path);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    QElapsedTimer timer;
    timer.start();
    // The returned value is not looked at, since reading and rejecting are both accepted. The
    // timer starts after the file is read, so only the conversion counts.
    converter::ConvertToText(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
    QVERIFY2(timer.elapsed() < 5000, "a hang, not a slow machine: these inputs are a few kilobytes");
    QCOMPARE(converter::ReferenceManager::instance().count(), 0u);
}

QTEST_APPLESS_MAIN(TestRegressions)
#include "TestRegressions.moc"
