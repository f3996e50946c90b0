#include "results/ContactFormats.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace {

/// The awkward names every format must carry through: separators, quotes, line breaks, escapes, other scripts
/// and what spreadsheets take for formulas.
const QStringList& awkwardNames()
{
    static const QStringList names = {
        QStringLiteral("Lee, Bo"),      QStringLiteral("Bo \"The Boss\" Ray"),
        QStringLiteral("Two\r\nLines"), QStringLiteral("Semi;Colon"),
        QStringLiteral("Back\\Slash"),  QStringLiteral("José Müller-Łukasz 管理者"),
        QStringLiteral("=1+2"),         QStringLiteral("+49 Desk"),
        QStringLiteral("-Minus"),       QStringLiteral("@home"),
        QStringLiteral("Ann Lee"),      QString(),
        QString(200, QChar(u'é')),
    };
    return names;
}

std::vector<extract::Contact> awkwardContacts()
{
    std::vector<extract::Contact> contacts;
    int n = 0;
    for (const QString& name : awkwardNames()) {
        extract::Contact c;
        c.name = name;
        c.address = QStringLiteral("p%1@example.org").arg(++n);
        c.messages = n;
        c.first = QDateTime(QDate(2020, 1, n), QTime(8, 30), Qt::UTC);
        c.last = QDateTime(QDate(2024, 2, n), QTime(9, 45, 5), Qt::UTC);
        c.roles = QStringList{QStringLiteral("from"), QStringLiteral("cc")};
        contacts.push_back(c);
    }
    return contacts;
}

/// Runs the system's Python (with Debian's modules) on a script; its standard output as JSON.
QJsonDocument python(const QString& script, const QStringList& arguments)
{
    QProcess process;
    process.start(QStringLiteral("/usr/bin/python3"), QStringList{QStringLiteral("-c"), script} + arguments);
    if (!process.waitForFinished(60000) || process.exitCode() != 0) {
        qWarning() << process.readAllStandardError();
        return {};
    }
    return QJsonDocument::fromJson(process.readAllStandardOutput());
}

QString writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return {};
    return path;
}

const char* const ReadCsv = R"(
import csv, json, sys
with open(sys.argv[1], newline='', encoding='utf-8') as f:
    print(json.dumps(list(csv.reader(f))))
)";

} // namespace

// The contact file formats: each read back by an independent reader.
class TestContactFormats : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void csvByPython();
    void csvBySpreadsheet();
    void vcardByParser();
    void vcardFolding();
    void json();
    void plain_data();
    void plain();
    void muttKeys();
    void formatNames();

private:
    QTemporaryDir m_dir;
};

void TestContactFormats::initTestCase()
{
    QVERIFY(m_dir.isValid());
}

void TestContactFormats::csvByPython()
{
    const auto contacts = awkwardContacts();
    const QString path =
        writeFile(m_dir.filePath("c.csv"), results::ContactsText(contacts, results::ContactFormat::Csv));
    const QJsonArray rows = python(QLatin1String(ReadCsv), {path}).array();
    QCOMPARE(rows.size(), qsizetype(contacts.size() + 1));
    QCOMPARE(rows.at(0).toVariant().toStringList(),
             (QStringList{"name", "address", "messages", "first", "last", "roles"}));
    for (size_t i = 0; i < contacts.size(); ++i) {
        const QStringList row = rows.at(qsizetype(i + 1)).toVariant().toStringList();
        const QString& name = contacts[i].name;
        // What a spreadsheet would take for a formula carries the apostrophe that marks text.
        const bool formulaLike = !name.isEmpty() && QStringLiteral("=+-@").contains(name.front());
        QCOMPARE(row.value(0), formulaLike ? u'\'' + name : name);
        QCOMPARE(row.value(1), contacts[i].address);
        QCOMPARE(row.value(2), QString::number(contacts[i].messages));
        QCOMPARE(row.value(3), contacts[i].first.toString(Qt::ISODate));
        QVERIFY(row.value(4).endsWith(u'Z'));
        QCOMPARE(row.value(5), QStringLiteral("from;cc"));
    }
}

void TestContactFormats::csvBySpreadsheet()
{
    // Gnumeric's importer reads the file as a spreadsheet would; its own export then shows every cell's value.
    const QString ssconvert = QStandardPaths::findExecutable(QStringLiteral("ssconvert"));
    if (ssconvert.isEmpty())
        QSKIP("ssconvert (gnumeric) is not installed");
    const auto contacts = awkwardContacts();
    const QString in = writeFile(m_dir.filePath("s.csv"), results::ContactsText(contacts, results::ContactFormat::Csv));
    const QString out = m_dir.filePath("s-out.csv");
    QProcess process;
    process.start(ssconvert, {in, out});
    QVERIFY(process.waitForFinished(60000));
    QCOMPARE(process.exitCode(), 0);
    const QJsonArray rows = python(QLatin1String(ReadCsv), {out}).array();
    QCOMPARE(rows.size(), qsizetype(contacts.size() + 1));
    for (size_t i = 0; i < contacts.size(); ++i) {
        const QStringList row = rows.at(qsizetype(i + 1)).toVariant().toStringList();
        QCOMPARE(row.value(0), contacts[i].name);
        QCOMPARE(row.value(1), contacts[i].address);
        QCOMPARE(row.value(2), QString::number(contacts[i].messages));
    }
}

void TestContactFormats::vcardByParser()
{
    const auto contacts = awkwardContacts();
    const QString path =
        writeFile(m_dir.filePath("c.vcf"), results::ContactsText(contacts, results::ContactFormat::VCard));
    const char* const script = R"(
import json, sys, vobject
out = []
with open(sys.argv[1], encoding='utf-8', newline='') as f:
    for card in vobject.readComponents(f.read()):
        n = card.contents.get('n')
        out.append({'version': card.version.value, 'fn': card.fn.value, 'email': card.email.value,
                    'n': [n[0].value.family, n[0].value.given] if n else None})
print(json.dumps(out))
)";
    const QJsonArray cards = python(QLatin1String(script), {path}).array();
    QCOMPARE(cards.size(), qsizetype(contacts.size()));
    for (size_t i = 0; i < contacts.size(); ++i) {
        const QJsonObject card = cards.at(qsizetype(i)).toObject();
        const extract::Contact& c = contacts[i];
        QCOMPARE(card.value("version").toString(), QStringLiteral("4.0"));
        QCOMPARE(card.value("fn").toString(),
                 c.name.isEmpty() ? c.address : QString(c.name).replace(QLatin1String("\r\n"), QLatin1String("\n")));
        QCOMPARE(card.value("email").toString(), c.address);
    }
    // N only where the name splits plainly.
    QCOMPARE(cards.at(0).toObject().value("n").toVariant().toStringList(), (QStringList{"Lee", "Bo"}));
    QCOMPARE(cards.at(10).toObject().value("n").toVariant().toStringList(), (QStringList{"Lee", "Ann"}));
    QVERIFY(cards.at(1).toObject().value("n").isNull());
    QVERIFY(cards.at(6).toObject().value("n").isNull());
}

void TestContactFormats::vcardFolding()
{
    extract::Contact c;
    c.name = QString(200, QChar(u'é'));
    c.address = QStringLiteral("long@example.org");
    const QByteArray card = results::ContactsText({c}, results::ContactFormat::VCard);
    const QList<QByteArray> lines = card.split('\n');
    QVERIFY(card.endsWith("END:VCARD\r\n"));
    int continuations = 0;
    for (QByteArray line : lines) {
        if (line.isEmpty())
            continue;
        QVERIFY(line.endsWith('\r'));
        line.chop(1);
        QVERIFY2(line.size() <= 75, line.constData());
        // No line starts or ends inside a two-octet character.
        QVERIFY(QString::fromUtf8(line).toUtf8() == line);
        continuations += line.startsWith(' ') ? 1 : 0;
    }
    // 3 + 400 octets at most 75 a line (74 after the first).
    QCOMPARE(continuations, 5);
    // Unfolding gives the value back.
    QByteArray unfolded = card;
    unfolded.replace("\r\n ", "");
    QVERIFY(unfolded.contains("FN:" + c.name.toUtf8() + "\r\n"));
}

void TestContactFormats::json()
{
    const auto contacts = awkwardContacts();
    const QList<QByteArray> lines = results::ContactsText(contacts, results::ContactFormat::Json).split('\n');
    QCOMPARE(lines.size(), qsizetype(contacts.size() + 1));
    QVERIFY(lines.last().isEmpty());
    for (size_t i = 0; i < contacts.size(); ++i) {
        QJsonParseError error;
        const QJsonObject o = QJsonDocument::fromJson(lines.at(qsizetype(i)), &error).object();
        QCOMPARE(error.error, QJsonParseError::NoError);
        QCOMPARE(o.value("name").toString(), contacts[i].name);
        QCOMPARE(o.value("address").toString(), contacts[i].address);
        QCOMPARE(o.value("messages").toInt(), contacts[i].messages);
        QCOMPARE(o.value("first").toString(), contacts[i].first.toString(Qt::ISODate));
        QCOMPARE(o.value("roles").toVariant().toStringList(), contacts[i].roles);
    }
    extract::Contact undated;
    undated.address = QStringLiteral("u@example.org");
    const QJsonObject o =
        QJsonDocument::fromJson(results::ContactsText({undated}, results::ContactFormat::Json)).object();
    QVERIFY(o.value("first").isNull());
    QVERIFY(o.value("last").isNull());
}

void TestContactFormats::plain_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("line");
    QTest::newRow("atoms") << "Ann Lee"
                           << "Ann Lee <a@x.org>";
    QTest::newRow("non-ASCII letters") << "José Müller"
                                       << "José Müller <a@x.org>";
    QTest::newRow("comma") << "Lee, Ann"
                           << "\"Lee, Ann\" <a@x.org>";
    QTest::newRow("dot") << "Ann B. Lee"
                         << "\"Ann B. Lee\" <a@x.org>";
    QTest::newRow("quote and backslash") << "Ann \"A\\B\" Lee"
                                         << "\"Ann \\\"A\\\\B\\\" Lee\" <a@x.org>";
    QTest::newRow("semicolon") << "Ann;Lee"
                               << "\"Ann;Lee\" <a@x.org>";
    QTest::newRow("line break") << "Ann\r\nLee"
                                << "Ann Lee <a@x.org>";
    QTest::newRow("none") << ""
                          << "a@x.org";
}

void TestContactFormats::plain()
{
    QFETCH(QString, name);
    QFETCH(QString, line);
    extract::Contact c;
    c.name = name;
    c.address = QStringLiteral("a@x.org");
    QCOMPARE(QString::fromUtf8(results::ContactsText({c}, results::ContactFormat::Plain)), line + u'\n');
}

void TestContactFormats::muttKeys()
{
    std::vector<extract::Contact> contacts(5);
    contacts[0].name = QStringLiteral("José Müller");
    contacts[0].address = QStringLiteral("jm@x.org");
    contacts[1].name = QStringLiteral("jose muller");
    contacts[1].address = QStringLiteral("jm2@x.org");
    contacts[2].name = QStringLiteral("管理者");
    contacts[2].address = QStringLiteral("admin+ops@x.org");
    contacts[3].address = QStringLiteral("José.M@x.org");
    contacts[4].name = QStringLiteral("Lee, \"Bo\"");
    contacts[4].address = QStringLiteral("bo@x.org");
    QCOMPARE(QString::fromUtf8(results::ContactsText(contacts, results::ContactFormat::Mutt)),
             QStringLiteral("alias jose.muller José Müller <jm@x.org>\n"
                            "alias jose.muller-2 jose muller <jm2@x.org>\n"
                            "alias adminops 管理者 <admin+ops@x.org>\n"
                            "alias jose.m José.M@x.org\n"
                            "alias lee.bo \"Lee, \\\"Bo\\\"\" <bo@x.org>\n"));
}

void TestContactFormats::formatNames()
{
    QCOMPARE(results::ContactFormatNamed("vCard"), results::ContactFormat::VCard);
    QCOMPARE(results::ContactFormatNamed("csv"), results::ContactFormat::Csv);
    QVERIFY(!results::ContactFormatNamed("ldif"));
}

QTEST_GUILESS_MAIN(TestContactFormats)
#include "TestContactFormats.moc"
