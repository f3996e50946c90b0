#include "extract/Engine.h"
#include "extract/MailKinds.h"
#include "extract/PieceFindings.h"
#include "extract/Readers.h"
#include "inputs/MailFileNames.h"
#include "reading/pst/PstFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

struct Row
{
    QString source, address, field;
};

class Collect : public extract::ResultSink
{
public:
    std::vector<Row> rows;
    std::function<void()> afterAdd;
    void add(const QString& source, const QString& address, const QString& field) override
    {
        rows.push_back({source, address, field});
        if (afterAdd)
            afterAdd();
    }
};

QStringList lines(const std::vector<Row>& rows)
{
    QStringList out;
    for (const auto& r : rows)
        out << r.source + " | " + r.address + " | " + r.field;
    return out;
}

QString corpus()
{
    return QDir(QStringLiteral(PST_CORPUS)).absolutePath();
}

} // namespace

// Archives in the extraction run's thorough reading: every message as ARCHIVE//Folder/#N beside the .msg files,
// damaged items as problems of their own, and a run that stops ends the archive's reading.
class TestPstEngine : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void patterns();
    void archiveMessages_data();
    void archiveMessages();
    void problems();
    void stop();

private:
    void needCorpus();
    QTemporaryDir m_dir;
};

void TestPstEngine::initTestCase()
{
    QVERIFY(m_dir.isValid());
}

void TestPstEngine::needCorpus()
{
    if (!QDir(corpus()).exists())
        QSKIP(qPrintable(QStringLiteral("no real archives at %1 (the shared corpus is missing)").arg(corpus())));
}

void TestPstEngine::patterns()
{
    QVERIFY(inputs::messageFilePatterns(true).contains("*.pst"));
    QVERIFY(inputs::messageFilePatterns(true).contains("*.ost"));
    QVERIFY(!inputs::messageFilePatterns(false).contains("*.pst"));
}

void TestPstEngine::archiveMessages_data()
{
    QTest::addColumn<QString>("file");
    QTest::newRow("contacts and a distribution list") << "java-libpst/dist-list.pst";
    QTest::newRow("24 folders") << "go-pst/support.pst";
    QTest::newRow("offline store, upper-case name") << "groupdocs-parser/sample.ost";
}

// The run's rows are the archive reader's addresses in message order, each under its message's name, each once.
void TestPstEngine::archiveMessages()
{
    QFETCH(QString, file);
    needCorpus();
    // An upper-case extension is an archive too.
    QString path = corpus() + '/' + file;
    if (file.endsWith(".ost")) {
        const QString upper = m_dir.filePath("SAMPLE.OST");
        QFile::remove(upper);
        QVERIFY(QFile::copy(path, upper));
        path = upper;
    }

    std::vector<Row> expected;
    QSet<QString> seen;
    QCOMPARE(pst::readArchive(
                 QFile::encodeName(path).toStdString(),
                 [&](pst::ArchiveMessage&& m) {
                     std::vector<extract::Found> found;
                     extract::appendFound(m.pieces, found);
                     for (const auto& f : found) {
                         if (!seen.contains(f.address.toLower())) {
                             seen.insert(f.address.toLower());
                             expected.push_back({path + "//" + QString::fromStdString(m.name), f.address, f.field});
                         }
                     }
                 },
                 {}),
             std::string());
    QVERIFY(!expected.empty());

    extract::EngineSettings settings;
    settings.read = extract::thoroughReader();
    settings.threads = 2;
    Collect sink;
    const auto summary = extract::extractAll({path}, settings, sink);
    QCOMPARE(summary.problems, 0);
    QCOMPARE(lines(sink.rows), lines(expected));
}

// An unreadable archive is one problem under its path; a damaged item one under its own name, and the rest of its
// archive and the next input are read.
void TestPstEngine::problems()
{
    needCorpus();
    const QString notArchive = m_dir.filePath("notes.pst");
    {
        QFile f(notArchive);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("plain text, ann@example.com\n");
    }
    QByteArray bytes;
    {
        QFile f(corpus() + "/pst2john/2003_no-encryption_quickbrownfox.from-xz.pst");
        QVERIFY(f.open(QIODevice::ReadOnly));
        bytes = f.readAll();
    }
    // Breaks the heap signature of the block that holds one message's subject (see TestPstFile::damagedItem).
    const QString subject = QStringLiteral("FW: Welcome to Microsoft Outlook 2000!");
    const qsizetype at = bytes.indexOf(QByteArray(reinterpret_cast<const char*>(subject.utf16()), subject.size() * 2));
    QVERIFY(at > 0);
    qsizetype block = at - at % 64;
    while (block >= 0 && !(quint8(bytes[block + 2]) == 0xEC && quint8(bytes[block + 3]) == 0xBC))
        block -= 64;
    QVERIFY(block >= 0);
    bytes[block + 2] = 0;
    const QString damaged = m_dir.filePath("damaged.pst");
    {
        QFile f(damaged);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    const QString last = corpus() + "/java-libpst/dist-list.pst";

    QStringList problems;
    extract::EngineSettings settings;
    settings.read = extract::thoroughReader();
    settings.threads = 2;
    settings.problem = [&](const QString& p) { problems << p; };
    Collect sink;
    const auto summary = extract::extractAll({notArchive, damaged, last}, settings, sink);
    QCOMPARE(problems.size(), 2);
    QVERIFY2(problems[0].startsWith(notArchive + ": not a readable .pst or .ost archive"), qPrintable(problems[0]));
    QVERIFY2(problems[1].startsWith(damaged + "//Top of Personal Folders/Deleted Items/#"), qPrintable(problems[1]));
    QCOMPARE(summary.problems, 2);
    // One for the unreadable file, 76 for the damaged archive (one of them its problem), 4 for the last.
    QCOMPARE(summary.messages, qint64(1 + 76 + 4));
    QVERIFY(!sink.rows.empty());
    QVERIFY(sink.rows.back().source.startsWith(last + "//"));
}

// Stopping after the first address ends the run inside the archive.
void TestPstEngine::stop()
{
    needCorpus();
    std::atomic<bool> stopFlag{false};
    extract::EngineSettings settings;
    settings.read = extract::thoroughReader();
    settings.stop = &stopFlag;
    Collect sink;
    sink.afterAdd = [&] { stopFlag = true; };
    const QString path = corpus() + "/go-pst/support.pst";
    const auto summary = extract::extractAll({path, path}, settings, sink);
    QVERIFY(summary.stopped);
    QCOMPARE(summary.messages, qint64(1));
    QVERIFY(sink.rows.size() >= 1);
}

QTEST_GUILESS_MAIN(TestPstEngine)
#include "TestPstEngine.moc"
