// The window's full reading with a reading worker that faults on a marked message: the run goes on, every good
// message's addresses are listed, and the box of files that could not be read names the bad one. The window finds
// its worker beside the program, so this test copies itself into an installed layout with the test build's
// worker (never installed) and runs there.
#include "app/Form1.h"
#include "platform/RowList.h"
#include "tests/support/TestForm.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>

namespace {

// Set only for the copy that runs inside the layout. main tells the two processes apart by it;
// without it the copy would copy itself again.
constexpr char InLayout[] = "ADDROVEX_TEST_IN_INSTALLED_LAYOUT";

// A short write counts as a failure, just like a file that cannot be opened.
bool write(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// The empty line after Subject ends the headers; what follows it is the body.
QByteArray message(const QByteArray& from, const QByteArray& to, const QByteArray& body)
{
    return "From: " + from + "\r\nTo: " + to + "\r\nSubject: Hi\r\n\r\n" + body + "\r\n";
}

/// Copies this program, the readers and the faulting worker into an installed layout and runs the tests there;
/// their exit status.
int runInLayout(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    // Deletes the whole layout when this function returns, so the child process must have ended by
    // then.
    QTemporaryDir dir;
    const QString libraries = dir.filePath(QStringLiteral("prefix/" ADDROVEX_MODULE_INSTALL_DIR));
    const QString program = dir.filePath(QStringLiteral("prefix/bin/TestWindowReaderWorkers"));
    // The && chain stops at the first failing step, and ready then stays false through the copies
    // below.
    bool ready = dir.isValid() && QDir().mkpath(dir.filePath(QStringLiteral("prefix/bin"))) &&
                 QDir().mkpath(libraries) && QFile::copy(QCoreApplication::applicationFilePath(), program);
    for (const char* name : {"addrovex-mail.so", "addrovex-pst.so"})
        ready = ready && QFile::copy(QStringLiteral(ADDROVEX_MODULES "/") + QLatin1String(name),
                                     libraries + QLatin1Char('/') + QLatin1String(name));
    // Whatever the test build calls its worker, the copy is named addrovex-reader, and its owner
    // may read and execute it.
    ready = ready &&
            QFile::copy(QStringLiteral(ADDROVEX_TEST_READER), libraries + QStringLiteral("/addrovex-reader")) &&
            QFile::setPermissions(libraries + QStringLiteral("/addrovex-reader"),
                                  QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    if (!ready) {
        std::fprintf(stderr, "cannot make the installed layout in %s\n", qPrintable(dir.path()));
        return 1;
    }
    QProcess run;
    // The child's output goes straight to this process's streams, so its test report appears as
    // usual.
    run.setProcessChannelMode(QProcess::ForwardedChannels);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QLatin1String(InLayout), QStringLiteral("1"));
    run.setProcessEnvironment(environment);
    // mid(1) drops the program name, so test names and options given to this process reach the
    // copy.
    run.start(program, QCoreApplication::arguments().mid(1));
    if (!run.waitForFinished(120000)) {
        std::fprintf(stderr, "the tests did not end within two minutes\n");
        run.kill();
        // kill does not wait for the end; this second wait does, before run and dir are destroyed.
        run.waitForFinished();
        return 1;
    }
    // The exit code means nothing after a crash, so a crash is reported as 1.
    return run.exitStatus() == QProcess::NormalExit ? run.exitCode() : 1;
}

} // namespace

class TestWindowReaderWorkers : public QObject
{
    Q_OBJECT
private slots:
    void faultingMessageIsNamedAndTheRunGoesOn_data();
    void faultingMessageIsNamedAndTheRunGoesOn();
};

// Positions 0, 17 and 39 put good messages after, around and before the bad one.
void TestWindowReaderWorkers::faultingMessageIsNamedAndTheRunGoesOn_data()
{
    QTest::addColumn<int>("at"); ///< the bad message among forty
    QTest::addRow("first") << 0;
    QTest::addRow("among others") << 17;
    QTest::addRow("last") << 39;
}

void TestWindowReaderWorkers::faultingMessageIsNamedAndTheRunGoesOn()
{
    QFETCH(int, at);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QStringList files;
    QStringList expected;
    QString bad;
    for (int i = 0; i < 40; ++i) {
        // Two digits with a leading zero, 00.eml to 39.eml, so that order by name equals order by
        // number.
        const QString path = dir.filePath(QStringLiteral("%1.eml").arg(i, 2, 10, QLatin1Char('0')));
        const QByteArray from = "from" + QByteArray::number(i) + "@example.com";
        const QByteArray to = i == at ? QByteArray("bad@example.com") : "to" + QByteArray::number(i) + "@example.com";
        QVERIFY(write(path, message(from, to, i == at ? "ADDROVEX-TEST-FAULT" : "Hello")));
        if (i == at) {
            bad = path;
        } else {
            // Sender, then recipient, in file order: the 39 good messages give 78 rows. Neither
            // address of the bad message is expected.
            expected << QString::fromLatin1(from) << QString::fromLatin1(to);
        }
        files << path;
    }

    testing::TestForm t;
    app::Form1& form = t.build();
    testing::control<QCheckBox>(form, "Check2")->setChecked(true);
    for (const QString& path : files)
        form.fileRows().appendRow({path});
    t.dialogs.clear();
    // The rows are read as soon as click returns, so the whole run has to finish within it.
    testing::control<QPushButton>(form, "PushButton13")->click();

    QStringList shown;
    for (int row = 0; row < form.resultRows().rowCount(); ++row)
        shown << form.resultRows().text(row, 0);
    QCOMPARE(shown, expected);
    const QStringList boxes = t.dialogs.messages();
    const QString named =
        QStringLiteral("1 file could not be read:\n") + bad + QStringLiteral(": the mail reader stopped (SIGSEGV)");
    // The list must hold an entry equal to the whole text, path and signal name included; other
    // boxes may stand beside it and are printed on failure.
    QVERIFY2(boxes.contains(named), qPrintable(boxes.join(QStringLiteral("\n--\n"))));
}

int main(int argc, char** argv)
{
    // The outer process leaves here with the copy's exit status. runInLayout makes its own
    // QCoreApplication, and a process may have only one application object, so the QApplication is
    // made after this branch.
    if (!qEnvironmentVariableIsSet(InLayout))
        return runInLayout(argc, argv);
    QApplication application(argc, argv);
    TestWindowReaderWorkers tests;
    return QTest::qExec(&tests, argc, argv);
}

#include "TestWindowReaderWorkers.moc"
