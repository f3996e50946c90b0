/*
 * Has files written by CfbBuilder listed by a Python script and compares that listing with one
 * computed here. initTestCase finds an interpreter that can import olefile, and skips the tests if
 * there is none. Each data row then picks a format version and a least number of FAT sectors; the
 * built bytes go through a temporary file to the script, whose printed lines must match in text
 * and order.
 */
#include "CfbBuilder.h"

#include <QCryptographicHash>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace cfbtest;

namespace {

// Lists every stream as "path size sha1" and every storage as "path/", read by olefile, an
// independent reader, so the writer and our reader cannot share a misreading of the format.
const char* const kListing = R"(
import sys, hashlib, olefile
ole = olefile.OleFileIO(sys.argv[1], raise_defects=olefile.DEFECT_INCORRECT)
for entry in sorted(ole.listdir(streams=True, storages=True)):
    path = '/'.join(entry)
    if ole.get_type(path) == olefile.STGTY_STORAGE:
        print(path + '/')
    else:
        data = ole.openstream(path).read()
        print(path, len(data), hashlib.sha1(data).hexdigest())
)";

// Gives the first candidate that starts, ends normally within 20 seconds and imports olefile, or
// an empty string if none does.
QString olefilePython()
{
    // Debian's python3-olefile installs for the system interpreter; another python3 may come first on PATH.
    for (const QString& candidate : {QStringLiteral("/usr/bin/python3"), QStringLiteral("python3")}) {
        QProcess probe;
        probe.start(candidate, {"-c", "import olefile"});
        if (probe.waitForFinished(20000) && probe.exitStatus() == QProcess::NormalExit && probe.exitCode() == 0) {
            return candidate;
        }
    }
    return {};
}

// Must match the script's print for a stream to the letter: path, size and lower-case SHA-1, with
// single spaces between them.
QString line(const QString& path, const std::vector<std::uint8_t>& data)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data.data()), static_cast<qsizetype>(data.size()));
    return QStringLiteral("%1 %2 %3")
        .arg(path)
        .arg(data.size())
        .arg(QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha1).toHex()));
}

// The bytes repeat only every 251 positions, which fits no sector size, so swapped sectors change
// the hash. Seed 4 starts with 4, 35, 66.
std::vector<std::uint8_t> pattern(std::size_t size, int seed)
{
    std::vector<std::uint8_t> data(size);
    for (std::size_t i = 0; i < size; ++i) {
        data[i] = static_cast<std::uint8_t>((i * 31 + static_cast<std::size_t>(seed)) % 251);
    }
    return data;
}

} // namespace

class TestCfbBuilder : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void readByOlefile_data();
    void readByOlefile();

private:
    QString m_python;
};

void TestCfbBuilder::initTestCase()
{
    m_python = olefilePython();
    if (m_python.isEmpty()) {
        QSKIP("python3 with olefile (Debian package python3-olefile) is not installed; scripts/deps test installs it");
    }
}

void TestCfbBuilder::readByOlefile_data()
{
    QTest::addColumn<int>("version");
    QTest::addColumn<unsigned>("minFatSectors");
    QTest::addRow("v3") << 3 << 0u;
    QTest::addRow("v4") << 4 << 0u;
    // The header lists 109 FAT sectors and a 512-byte DIFAT sector 127 more, 236 together, so 240
    // needs two DIFAT sectors.
    QTest::addRow("v3 with DIFAT sectors") << 3 << 240u;
    // 110 is one more than the header can list.
    QTest::addRow("v4 with a DIFAT sector") << 4 << 110u;
}

void TestCfbBuilder::readByOlefile()
{
    QFETCH(int, version);
    QFETCH(unsigned, minFatSectors);
    const Written file =
        CfbBuilder({.version = version, .minFatSectors = minFatSectors})
            .add(Element::stream("Tiny", pattern(1, 1)))
            .add(Element::stream("Under cutoff", pattern(4095, 2)))
            .add(Element::stream("At cutoff", pattern(4096, 3)))
            .add(Element::stream("Empty", {}))
            .add(Element::storage("Outer", {Element::stream("Mini", pattern(300, 4)),
                                            Element::storage("Inner", {Element::stream("Big", pattern(70000, 5))}),
                                            Element::storage("Bare")}))
            .build();
    QTemporaryDir dir;
    const QString path = dir.filePath("written.cfb");
    {
        // The scope closes the file, which flushes it, before Python opens it.
        QFile out(path);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(reinterpret_cast<const char*>(file.bytes.data()), static_cast<qsizetype>(file.bytes.size()));
    }
    QProcess python;
    python.start(m_python, {"-c", kListing, path});
    QVERIFY(python.waitForFinished(30000));
    QVERIFY2(python.exitCode() == 0, python.readAllStandardError().constData());

    // The script sorts lists of path parts, so a storage comes directly before its contents:
    // Outer, Outer/Bare, Outer/Inner, Outer/Inner/Big.
    const QStringList expected{
        line("At cutoff", pattern(4096, 3)),
        line("Empty", {}),
        "Outer/",
        "Outer/Bare/",
        "Outer/Inner/",
        line("Outer/Inner/Big", pattern(70000, 5)),
        line("Outer/Mini", pattern(300, 4)),
        line("Tiny", pattern(1, 1)),
        line("Under cutoff", pattern(4095, 2)),
    };
    // The last printed newline would otherwise give an empty extra part.
    QCOMPARE(QString::fromUtf8(python.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts), expected);
}

// The blocking waits on QProcess need no event loop, so no application object is made.
QTEST_APPLESS_MAIN(TestCfbBuilder)
#include "TestCfbBuilder.moc"
