#include "extract/ThoroughHarvest.h"
#include "reading/people/Decoders.h"
#include "reading/pst/PstFile.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <map>

namespace {

struct Reading
{
    std::string error;
    std::vector<pst::ArchiveMessage> messages;
    std::vector<std::string> problems;
};

Reading read(const QString& path)
{
    Reading r;
    r.error = pst::readArchive(
        QFile::encodeName(path).toStdString(), [&](pst::ArchiveMessage&& m) { r.messages.push_back(std::move(m)); },
        [&](const std::string& problem) { r.problems.push_back(problem); });
    return r;
}

/// A reading's messages (name, where a resumed reading goes on, pieces) and problems, in the order they came.
QStringList events(const QString& path, const files::FilePart& part = {})
{
    QStringList out;
    const std::string error = pst::readArchive(
        QFile::encodeName(path).toStdString(),
        [&](pst::ArchiveMessage&& m) {
            out << QStringLiteral("%1 to %2: %3 pieces")
                       .arg(QString::fromStdString(m.name))
                       .arg(m.next)
                       .arg(m.pieces.size());
        },
        [&](const std::string& problem) { out << QString::fromStdString(problem); }, {}, part);
    if (!error.empty())
        out << QStringLiteral("error: ") + QString::fromStdString(error);
    return out;
}

QString corpus()
{
    return QDir(QStringLiteral(PST_CORPUS)).absolutePath();
}

/// The lower-case addresses of the pieces from these sources, each once, sorted.
QStringList addresses(const pst::ArchiveMessage& message, const std::function<bool(const std::string&)>& source)
{
    QSet<QString> found;
    for (const auto& piece : message.pieces) {
        if (!source(piece.source))
            continue;
        for (const auto& a : extract::addressesInPiece(QString::fromStdString(piece.text), piece.structured))
            found.insert(a.toLower());
    }
    QStringList list(found.begin(), found.end());
    list.sort();
    return list;
}

bool isHeaderField(const std::string& source)
{
    const auto& fields = people::peopleHeaderFields();
    return std::find(fields.begin(), fields.end(), source) != fields.end();
}

QStringList lowerSorted(const QJsonArray& array)
{
    QSet<QString> found;
    for (const auto& v : array)
        found.insert(v.toString().toLower());
    QStringList list(found.begin(), found.end());
    list.sort();
    return list;
}

std::string folderOf(const std::string& name)
{
    return name.substr(0, name.rfind('#'));
}

QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace

// The archive reader against real archives and an independent reading of them (pffexport's export, pypff with
// Python's e-mail package: bench/pst_oracle.py), and against damaged copies made here.
class TestPstFile : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void archives_data();
    void archives();
    void unreadable_data();
    void unreadable();
    void listMembers();
    void attachedMessage();
    void folderOrder_data();
    void folderOrder();
    void damagedItem();
    void truncatedCopy_data();
    void truncatedCopy();
    void parts_data();
    void parts();

private:
    void needCorpus();
    static QJsonObject oracle(const QString& path);
    QTemporaryDir m_dir;
};

void TestPstFile::initTestCase()
{
    QVERIFY(m_dir.isValid());
}

void TestPstFile::needCorpus()
{
    if (!QDir(corpus()).exists())
        QSKIP(qPrintable(QStringLiteral("no real archives at %1 (the shared corpus is missing)").arg(corpus())));
}

QJsonObject TestPstFile::oracle(const QString& path)
{
    QProcess process;
    process.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral(PST_ORACLE), QStringLiteral("--json"), path});
    if (!process.waitForFinished(120000) || process.exitCode() != 0)
        return {};
    return QJsonDocument::fromJson(process.readAllStandardOutput()).object();
}

void TestPstFile::archives_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("minimumMessages");
    QTest::newRow("ANSI, headers") << "pstsdk/sample2.pst" << 1;
    QTest::newRow("ANSI, an appointment") << "go-pst/32-bit.pst" << 1;
    QTest::newRow("ANSI, password set, many messages") << "pst2john/97_outlook_pass12345.pst" << 294;
    QTest::newRow("Unicode, 24 folders") << "go-pst/support.pst" << 17;
    QTest::newRow("Unicode, several bodies") << "apache-tika/tika-app_testPST.pst" << 7;
    QTest::newRow("Unicode, high encryption") << "pst2john/2003_high-encryption_quickquick.pst" << 36;
    QTest::newRow("offline store") << "groupdocs-parser/sample.ost" << 5;
    QTest::newRow("contacts and a distribution list") << "java-libpst/dist-list.pst" << 4;
    QTest::newRow("password set") << "java-libpst/passworded.pst" << 3;
    QTest::newRow("200 recipients") << "ruby-msg/200_recipients.pst" << 1;
    QTest::newRow("empty store") << "outlook-pst-rs/Empty.pst" << 0;
}

// Every message of a readable archive, folder by folder as many as pffexport writes, with the addresses of its
// transport headers, its SMTP recipients and a contact's addresses as the independent reading has them.
void TestPstFile::archives()
{
    QFETCH(QString, file);
    QFETCH(int, minimumMessages);
    needCorpus();
    const QString path = corpus() + '/' + file;
    const Reading r = read(path);
    QCOMPARE(QString::fromStdString(r.error), QString());
    QCOMPARE(r.problems.size(), size_t(0));
    QVERIFY(int(r.messages.size()) >= minimumMessages);

    const QJsonObject o = oracle(path);
    QVERIFY2(o.contains("folders"), "the independent reading did not run (needs pff-tools and python3-pypff)");
    QCOMPARE(o.value("error").toString(), QString());

    std::map<std::string, int> counts;
    std::map<std::string, const pst::ArchiveMessage*> byName;
    for (const auto& m : r.messages) {
        // Numbers run 1, 2, ... within each folder.
        QCOMPARE(m.name, folderOf(m.name) + "#" + std::to_string(++counts[folderOf(m.name)]));
        byName[m.name] = &m;
    }
    // pffexport leaves out items of kinds it does not know (free/busy data), never a folder's messages.
    const QJsonObject folders = o.value("folders").toObject();
    for (auto it = folders.begin(); it != folders.end(); ++it)
        QCOMPARE(counts[it.key().toStdString()], it.value().toInt());

    const auto compare = [&](const char* key, const std::function<bool(const std::string&)>& source, bool exact) {
        const QJsonObject expected = o.value(key).toObject();
        for (auto it = expected.begin(); it != expected.end(); ++it) {
            const auto found = byName.find(it.key().toStdString());
            QVERIFY2(found != byName.end(), qPrintable(it.key()));
            const QStringList mine = addresses(*found->second, source);
            const QStringList theirs = lowerSorted(it.value().toArray());
            if (exact) {
                QCOMPARE(mine, theirs);
            } else {
                for (const auto& a : theirs)
                    QVERIFY2(mine.contains(a), qPrintable(it.key() + ": " + a));
            }
        }
    };
    compare("headers", isHeaderField, true);
    // A recipient's SMTP form may come beside an Exchange address the export names instead.
    compare(
        "recipients", [](const std::string& s) { return s == "recipient"; }, false);
    compare(
        "contacts", [](const std::string& s) { return s == "contact"; }, true);
}

void TestPstFile::unreadable_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("reason");
    QTest::newRow("missing") << "missing.pst" << QByteArray() << "No such file or directory";
    QTest::newRow("empty file") << "empty.pst" << QByteArray("") << "unable to read file header";
    QTest::newRow("text") << "text.pst" << QByteArray("From: ann@example.com\r\n\r\nnot an archive\r\n")
                          << "unable to read file header";
    QTest::newRow("other signature") << "other.ost" << QByteArray(600, 'x') << "invalid file signature";
    // Real files that are no whole archive.
    QTest::newRow("header only") << "libpff/file_header.1.pst" << QByteArray() << "unable to read";
    QTest::newRow("cut in the header") << "jmcleodfoss-pstreader/truncated-in-header.pst" << QByteArray()
                                       << "unable to read";
    QTest::newRow("header checksum") << "pst-dedupe/promotions_spam.pst" << QByteArray() << "checksum";
    QTest::newRow("no root folder") << "pst-exp/header.pst" << QByteArray() << "no folders";
}

// A file that is no readable archive gives one error for the whole file and nothing else.
void TestPstFile::unreadable()
{
    QFETCH(QString, file);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, reason);
    QString path;
    if (file.contains('/')) {
        needCorpus();
        path = corpus() + '/' + file;
    } else {
        path = m_dir.filePath(file);
        if (!bytes.isNull())
            QVERIFY(writeFile(path, bytes));
    }
    const Reading r = read(path);
    QVERIFY2(QString::fromStdString(r.error).contains(reason), r.error.c_str());
    QVERIFY(r.messages.empty());
    QVERIFY(r.problems.empty());
}

// A distribution list gives each member written out in full, with its display name (read from the list's bytes),
// and a contact its e-mail address.
void TestPstFile::listMembers()
{
    needCorpus();
    const Reading r = read(corpus() + "/java-libpst/dist-list.pst");
    QCOMPARE(QString::fromStdString(r.error), QString());
    QStringList members, contacts;
    for (const auto& m : r.messages) {
        for (const auto& p : m.pieces) {
            const QString entry = QString::fromStdString(m.name + " | " + p.name + " | " + p.text);
            if (p.source == "list-member" && p.structured)
                members << entry;
            else if (p.source == "contact" && p.structured)
                contacts << entry;
        }
    }
    QCOMPARE(members, QStringList({"Top of Personal Folders/Contacts/#1 | contact name 1 | contact1@rjohnson.id.au",
                                   "Top of Personal Folders/Contacts/#1 | dist name 1 | dist1@rjohnson.id.au",
                                   "Top of Personal Folders/Contacts/#1 | dist name 2 | dist2@rjohnson.id.au"}));
    QCOMPARE(contacts, QStringList({"Top of Personal Folders/Contacts/#2 | contact name 1 | contact1@rjohnson.id.au"}));
}

// An attached message is read the same way, its sources marked "embedded/".
void TestPstFile::attachedMessage()
{
    needCorpus();
    const Reading r = read(corpus() + "/ruby-msg/msgInMsg.pst");
    QCOMPARE(QString::fromStdString(r.error), QString());
    QCOMPARE(r.messages.size(), size_t(1));
    QStringList sources;
    for (const auto& p : r.messages[0].pieces)
        sources << QString::fromStdString(p.source);
    QCOMPARE(sources, QStringList({"body", "rtf", "embedded/From", "embedded/To", "embedded/sender", "embedded/sender",
                                   "embedded/received-by", "embedded/recipient", "embedded/body", "embedded/rtf"}));
    const auto embeddedOnly = [](const std::string& s) { return s.rfind("embedded/", 0) == 0; };
    QCOMPARE(addresses(r.messages[0], embeddedOnly), QStringList({"xmailuser@xmailserver.test"}));
}

void TestPstFile::folderOrder_data()
{
    QTest::addColumn<QString>("file");
    QTest::newRow("24 folders") << "go-pst/support.pst";
    QTest::newRow("offline store, 38 folders") << "groupdocs-parser/sample.ost";
    QTest::newRow("26 folders") << "pst-dedupe/aspose_outlook.pst";
}

// Depth first, a folder's own messages before those of its sub-folders, each folder in one run; the same names
// from run to run.
void TestPstFile::folderOrder()
{
    QFETCH(QString, file);
    needCorpus();
    const Reading first = read(corpus() + '/' + file);
    const Reading second = read(corpus() + '/' + file);
    QCOMPARE(QString::fromStdString(first.error), QString());
    std::vector<std::string> runs;
    for (const auto& m : first.messages) {
        const std::string folder = folderOf(m.name);
        if (!runs.empty() && runs.back() == folder)
            continue;
        QVERIFY2(std::find(runs.begin(), runs.end(), folder) == runs.end(), folder.c_str());
        // A folder never comes after one of its own sub-folders.
        for (const auto& earlier : runs)
            QVERIFY2(earlier.rfind(folder, 0) != 0, (folder + " after its sub-folder " + earlier).c_str());
        runs.push_back(folder);
    }
    QVERIFY(runs.size() > 1);
    QCOMPARE(second.messages.size(), first.messages.size());
    for (size_t i = 0; i < first.messages.size(); ++i) {
        QCOMPARE(second.messages[i].name, first.messages[i].name);
        QCOMPARE(second.messages[i].pieces.size(), first.messages[i].pieces.size());
    }
}

// One item whose property block is damaged is reported by folder and number; every other message of the folder
// still comes, under its own number, with the same pieces.
void TestPstFile::damagedItem()
{
    needCorpus();
    // An archive stored without encryption, so that a message's bytes can be found by its subject.
    const QString original = corpus() + "/pst2john/2003_no-encryption_quickbrownfox.from-xz.pst";
    QByteArray bytes = fileBytes(original);
    QVERIFY(!bytes.isEmpty());
    const QString subject = QStringLiteral("FW: Welcome to Microsoft Outlook 2000!");
    const QByteArray subject16(reinterpret_cast<const char*>(subject.utf16()), subject.size() * 2);
    const qsizetype at = bytes.indexOf(subject16);
    QVERIFY(at > 0);
    // The property block holding it starts on a 64-byte boundary with the heap signature 0xEC and the property
    // list's 0xBC; breaking the signature leaves the block unreadable.
    qsizetype block = at - at % 64;
    while (block >= 0 && !(quint8(bytes[block + 2]) == 0xEC && quint8(bytes[block + 3]) == 0xBC))
        block -= 64;
    QVERIFY(block >= 0);
    bytes[block + 2] = 0;
    const QString damaged = m_dir.filePath("damaged.pst");
    QVERIFY(writeFile(damaged, bytes));

    const Reading before = read(original);
    const Reading after = read(damaged);
    QCOMPARE(QString::fromStdString(after.error), QString());
    QCOMPARE(after.problems.size(), size_t(1));
    const std::string& problem = after.problems[0];
    QVERIFY2(problem.rfind("Top of Personal Folders/Deleted Items/#", 0) == 0, problem.c_str());
    const std::string lost = problem.substr(0, problem.find(':'));
    QCOMPARE(after.messages.size() + 1, before.messages.size());
    size_t j = 0;
    for (const auto& m : before.messages) {
        if (m.name == lost)
            continue;
        QCOMPARE(after.messages[j].name, m.name);
        QCOMPARE(after.messages[j].pieces.size(), m.pieces.size());
        for (size_t k = 0; k < m.pieces.size(); ++k)
            QCOMPARE(after.messages[j].pieces[k].text, m.pieces[k].text);
        ++j;
    }
}

void TestPstFile::truncatedCopy_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("percent");
    QTest::newRow("ANSI, a quarter") << "pst2john/2k_outlook_qwerty1234.pst" << 25;
    QTest::newRow("ANSI, nine tenths") << "pst2john/2k_outlook_qwerty1234.pst" << 90;
    QTest::newRow("Unicode, half") << "go-pst/support.pst" << 50;
    QTest::newRow("Unicode, nine tenths") << "pst2john/2003_no-encryption_quickbrownfox.from-xz.pst" << 90;
}

// A copy cut short (the archive's indexes sit near its end) fails cleanly: a reason for the file or for its
// folders, and no message that the whole archive does not hold.
void TestPstFile::truncatedCopy()
{
    QFETCH(QString, file);
    QFETCH(int, percent);
    needCorpus();
    const QByteArray bytes = fileBytes(corpus() + '/' + file);
    QVERIFY(!bytes.isEmpty());
    const QString cut = m_dir.filePath(QStringLiteral("cut-%1.pst").arg(percent));
    QVERIFY(writeFile(cut, bytes.left(bytes.size() * percent / 100)));
    const Reading whole = read(corpus() + '/' + file);
    const Reading r = read(cut);
    QVERIFY(!r.error.empty() || !r.problems.empty());
    for (const auto& m : r.messages) {
        const auto same = std::find_if(whole.messages.begin(), whole.messages.end(),
                                       [&](const pst::ArchiveMessage& w) { return w.name == m.name; });
        QVERIFY2(same != whole.messages.end(), m.name.c_str());
    }
}

void TestPstFile::parts_data()
{
    QTest::addColumn<QString>("file");
    QTest::newRow("180 items") << "pst2john/97_outlook_qwerty12345.from-xz.pst";
    QTest::newRow("24 folders") << "go-pst/support.pst";
    QTest::newRow("offline store") << "groupdocs-parser/sample.ost";
    QTest::newRow("not an archive") << "README.md";
}

// The parts of an archive, read one by one, give the whole reading's messages and problems in its order, each
// once, under the same names; a reading resumed after a message goes on with the next.
void TestPstFile::parts()
{
    QFETCH(QString, file);
    needCorpus();
    const QString path = corpus() + '/' + file;
    const QStringList whole = events(path);
    QVERIFY(!whole.isEmpty());
    for (std::uint32_t count : {2u, 3u, 7u}) {
        QStringList joined;
        for (std::uint32_t index = 0; index < count; ++index)
            joined += events(path, {index, count});
        QCOMPARE(joined, whole);
    }
    for (qsizetype k = 0; k < whole.size(); k += 17) {
        const qsizetype to = whole.at(k).indexOf(QStringLiteral(" to "));
        if (to < 0)
            continue;
        const std::uint64_t next = whole.at(k).mid(to + 4).section(u':', 0, 0).toULongLong();
        QStringList rest = events(path, {0, 1, next});
        // What the walk says between this message and the next comes again with it.
        while (!rest.isEmpty() && !rest.front().contains(QStringLiteral(" to ")))
            rest.removeFirst();
        QStringList expected = whole.mid(k + 1);
        while (!expected.isEmpty() && !expected.front().contains(QStringLiteral(" to ")))
            expected.removeFirst();
        QCOMPARE(rest, expected);
    }
}

QTEST_GUILESS_MAIN(TestPstFile)
#include "TestPstFile.moc"
