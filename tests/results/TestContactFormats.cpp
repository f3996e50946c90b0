/*
 * Writes lists of contacts with results::ContactsText in five formats and has other programs read
 * the text back: Python's csv, json and email modules, vobject, Gnumeric's ssconvert and mutt. Two
 * sets of contacts feed the tests, one with awkward names and one with control characters, shell
 * syntax and formula-like text. A typical test writes the text into a shared temporary directory,
 * runs a reader on it, gets the result as JSON and compares it with the contacts by index. The
 * expected value is the contact's own value after the changes that format makes, such as a line
 * break turned into a space. Tests that need ssconvert or mutt are skipped where the program is
 * not installed.
 */
#include "results/ContactFormats.h"

#include <QDir>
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
    // The order matters: vcardByParser picks names by index (0, 1, 6 and 10), so a new name
    // belongs at the end. The empty one makes the formats do without a name, and the last, 200
    // two-octet letters, is too long for one vCard line.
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

// One contact for each awkward name, in the same order. The counter n, from 1 to 13 here, makes
// address, message count and dates differ from row to row, so a swapped or shifted row shows up in
// the comparisons.
std::vector<extract::Contact> awkwardContacts()
{
    std::vector<extract::Contact> contacts;
    int n = 0;
    for (const QString& name : awkwardNames()) {
        extract::Contact c;
        c.name = name;
        c.address = QStringLiteral("p%1@example.org").arg(++n);
        c.messages = n;
        // n is also the day of the month, and February 2024 below has 29 days, so a list of more
        // than 29 names would give invalid dates.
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
    // A script that can't start, runs longer than a minute or ends with an error gives a null
    // document. Its array() is empty, so callers notice the failure when they compare the number
    // of rows; the script's own error text goes to the test log.
    if (!process.waitForFinished(60000) || process.exitCode() != 0) {
        qWarning() << process.readAllStandardError();
        return {};
    }
    return QJsonDocument::fromJson(process.readAllStandardOutput());
}

// Gives back the path so that the call can stand inside an expression, or a null string when the
// file can't be opened or written in full. The local QFile closes the file on return, so its
// content is on hand before another program opens it.
QString writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return {};
    return path;
}

/// A name as the one-line formats write it: CR LF as one space.
QString oneLine(const QString& name)
{
    // The copy is needed because replace() changes the string in place. A lone CR or LF stays as
    // it is, which is enough for the awkward names; tests with the other set replace each of the
    // two on its own.
    return QString(name).replace(QLatin1String("\r\n"), QLatin1String(" "));
}

/// People whose names and addresses come from an attacker: terminal escapes, what mutt runs or expands, and
/// addresses that start like a formula (all of them valid addresses).
std::vector<extract::Contact> hostileContacts()
{
    const std::pair<QString, QString> people[] = {
        {QStringLiteral("\x1b]0;title\x07\x1b[2J"), QStringLiteral("esc@example.org")},
        {QStringLiteral("Bell\x07 C1\u009b31m Del\x7f Nul") + QChar(0), QStringLiteral("c1@example.org")},
        {QStringLiteral("Tab\tName"), QStringLiteral("tab@example.org")},
        {QStringLiteral("Lone\rCR and\nLF"), QStringLiteral("breaks@example.org")},
        {QStringLiteral("`touch owned`"), QStringLiteral("tick@example.org")},
        {QStringLiteral("$HOME ${IFS} $(touch owned)"), QStringLiteral("dollar@example.org")},
        {QStringLiteral("Bob # x"), QStringLiteral("hash@example.org")},
        {QStringLiteral("Back\\Slash \"q\" It's; \\"), QStringLiteral("quotes@example.org")},
        {QStringLiteral("-group"), QStringLiteral("group@example.org")},
        {QStringLiteral("Ann"), QStringLiteral("`touch${IFS}owned`@evil.example")},
        {QString(), QStringLiteral("$HOME@example.org")},
        {QString(), QStringLiteral("a#b'c@example.org")},
        {QString(), QStringLiteral("{x}|~^!%&*+/=?@example.org")},
        {QStringLiteral("Formula"), QStringLiteral("=1+2@evil.example")},
        {QStringLiteral("=HYPERLINK(1)"), QStringLiteral("=cmd|'/Ccalc'!A0&@evil.example")},
        {QStringLiteral("+Plus"), QStringLiteral("+1@example.org")},
        {QStringLiteral("-Minus"), QStringLiteral("-bob@example.org")},
        {QStringLiteral("@At"), QStringLiteral("=1&@example.org")},
    };
    std::vector<extract::Contact> contacts;
    // The first and last dates stay unset, so these contacts also take the formats through people
    // without dates.
    for (const auto& [name, address] : people) {
        extract::Contact c;
        c.name = name;
        c.address = address;
        c.messages = 1;
        c.roles = QStringList{QStringLiteral("from")};
        contacts.push_back(c);
    }
    return contacts;
}

/// A name as the files other than JSON hold it: every control character but TAB and the line breaks replaced.
QString controlsReplaced(const QString& name)
{
    QString clean = name;
    // Replaces one for one, so the length stays the same: BEL (U+0007), DEL (U+007F) and U+009B
    // each become one U+FFFD. TAB, CR and LF stay, because each format treats them in its own way
    // and the tests adjust them afterwards.
    for (QChar& c : clean) {
        const char16_t u = c.unicode();
        if ((u < 0x20 && u != u'\t' && u != u'\r' && u != u'\n') || (u >= 0x7F && u <= 0x9F))
            c = QChar::ReplacementCharacter;
    }
    return clean;
}

/// The control characters in the bytes of a file, but those of its own line ends (and TAB where allowed).
QString rawControls(const QByteArray& bytes, bool tabAllowed, bool crlf)
{
    QString found;
    // The check works on decoded text, not on bytes: U+009B takes two bytes in UTF-8, while bytes
    // from 0x80 to 0x9F also occur inside ordinary letters.
    const QString text = QString::fromUtf8(bytes);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t u = text[i].unicode();
        // With crlf set, LF counts as a line end only right after CR, and CR only right before LF;
        // a lone one falls through to the last check and is reported. Without crlf, each LF is
        // accepted and each CR reported.
        if (u == u'\n' && (!crlf || (i > 0 && text[i - 1] == u'\r')))
            continue;
        if (u == u'\r' && crlf && i + 1 < text.size() && text[i + 1] == u'\n')
            continue;
        if (u == u'\t' && tabAllowed)
            continue;
        // An entry reads like "U+001b at 12; ", the position counted in UTF-16 units of the
        // decoded text. An empty result means that nothing was found.
        if (u < 0x20 || (u >= 0x7F && u <= 0x9F))
            found += QStringLiteral("U+%1 at %2; ").arg(uint(u), 4, 16, QLatin1Char('0')).arg(i);
    }
    return found;
}

// Prints the rows as an array of arrays of strings, header included. newline='' hands line breaks
// to the csv module untouched, so a break inside a quoted field would come back as written.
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
    // Qt Test pairs a slot with its _data slot by name: plain() runs once for each row that
    // plain_data() adds, and noRawControls() works the same way.
    void plain_data();
    void plain();
    void muttKeys();
    void noRawControls_data();
    void noRawControls();
    void hostileCsv();
    void hostileCsvBySpreadsheet();
    void hostileVcard();
    void hostileJson();
    void hostileMutt();
    void formatNames();

private:
    /// The contacts as CSV, through the spreadsheet's import and export, read back row by row; false when the
    /// spreadsheet failed.
    bool throughSpreadsheet(const QString& ssconvert,
                            const std::vector<extract::Contact>& contacts,
                            const QString& name,
                            QJsonArray& rows);

    // Shared by the tests and removed with the object. Each test uses file names of its own
    // (c.csv, s.csv, hostile.csv and so on), so none reads what another has written.
    QTemporaryDir m_dir;
};

void TestContactFormats::initTestCase()
{
    // A failure in initTestCase makes Qt Test skip the other tests, so they can rely on the
    // directory.
    QVERIFY(m_dir.isValid());
}

void TestContactFormats::csvByPython()
{
    const auto contacts = awkwardContacts();
    const QString path =
        writeFile(m_dir.filePath("c.csv"), results::ContactsText(contacts, results::ContactFormat::Csv));
    const QJsonArray rows = python(QLatin1String(ReadCsv), {path}).array();
    // One row more than there are contacts, for the header; contact i is therefore row i + 1
    // below. This check also catches a failed script, which gives no rows.
    QCOMPARE(rows.size(), qsizetype(contacts.size() + 1));
    QCOMPARE(rows.at(0).toVariant().toStringList(),
             (QStringList{"name", "address", "messages", "first", "last", "roles"}));
    for (size_t i = 0; i < contacts.size(); ++i) {
        const QStringList row = rows.at(qsizetype(i + 1)).toVariant().toStringList();
        const QString& name = contacts[i].name;
        // What a spreadsheet would take for a formula carries the apostrophe that marks text; a line break
        // becomes a space.
        const bool formulaLike = !name.isEmpty() && QStringLiteral("=+-@").contains(name.front());
        // "=1+2" has to read back as "'=1+2" and "-Minus" as "'-Minus", while "Two\r\nLines"
        // becomes "Two Lines". The isEmpty() test above comes first because front() needs a
        // character to return.
        QCOMPARE(row.value(0), oneLine(formulaLike ? u'\'' + name : name));
        QCOMPARE(row.value(1), contacts[i].address);
        QCOMPARE(row.value(2), QString::number(contacts[i].messages));
        // The dates are in UTC, so the ISO text ends in Z: 2020-01-01T08:30:00Z for the first
        // contact.
        QCOMPARE(row.value(3), contacts[i].first.toString(Qt::ISODate));
        QVERIFY(row.value(4).endsWith(u'Z'));
        QCOMPARE(row.value(5), QStringLiteral("from;cc"));
    }
}

// Returns a bool rather than checking here, since QVERIFY and QCOMPARE leave a test with a plain
// return. True says that ssconvert succeeded; if reading its output fails, rows is empty and the
// caller's size check fails.
bool TestContactFormats::throughSpreadsheet(const QString& ssconvert,
                                            const std::vector<extract::Contact>& contacts,
                                            const QString& name,
                                            QJsonArray& rows)
{
    // name is the stem of both files in the shared directory, so each caller needs a different
    // one: "s" gives s.csv and s-out.csv.
    const QString in =
        writeFile(m_dir.filePath(name + ".csv"), results::ContactsText(contacts, results::ContactFormat::Csv));
    const QString out = m_dir.filePath(name + "-out.csv");
    QProcess process;
    // ssconvert picks the importer and the exporter by file extension, hence .csv on both names.
    process.start(ssconvert, {in, out});
    if (!process.waitForFinished(60000) || process.exitCode() != 0)
        return false;
    rows = python(QLatin1String(ReadCsv), {out}).array();
    return true;
}

void TestContactFormats::csvBySpreadsheet()
{
    // Gnumeric's importer reads the file as a spreadsheet would; its own export then shows every cell's value.
    const QString ssconvert = QStandardPaths::findExecutable(QStringLiteral("ssconvert"));
    if (ssconvert.isEmpty())
        QSKIP("ssconvert (gnumeric) is not installed");
    const auto contacts = awkwardContacts();
    QJsonArray rows;
    QVERIFY(throughSpreadsheet(ssconvert, contacts, QStringLiteral("s"), rows));
    QCOMPARE(rows.size(), qsizetype(contacts.size() + 1));
    for (size_t i = 0; i < contacts.size(); ++i) {
        const QStringList row = rows.at(qsizetype(i + 1)).toVariant().toStringList();
        // Unlike in csvByPython, no apostrophe is expected: the spreadsheet takes it as the mark
        // for text and drops it from the value, so "'=1+2" in the file comes out as "=1+2" again.
        QCOMPARE(row.value(0), oneLine(contacts[i].name));
        QCOMPARE(row.value(1), contacts[i].address);
        QCOMPARE(row.value(2), QString::number(contacts[i].messages));
    }
}

void TestContactFormats::vcardByParser()
{
    const auto contacts = awkwardContacts();
    const QString path =
        writeFile(m_dir.filePath("c.vcf"), results::ContactsText(contacts, results::ContactFormat::VCard));
    // vobject unfolds the lines and undoes the escapes, so the values can be compared with the
    // contacts directly. A card without N gets None, which arrives here as a JSON null.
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
        // A vCard must have an FN, so a contact without a name shows its address there. A line
        // break in a name survives as an escaped one, and the parser returns it as a single LF.
        QCOMPARE(card.value("fn").toString(),
                 c.name.isEmpty() ? c.address : QString(c.name).replace(QLatin1String("\r\n"), QLatin1String("\n")));
        QCOMPARE(card.value("email").toString(), c.address);
    }
    // N only where the name splits plainly.
    QCOMPARE(cards.at(0).toObject().value("n").toVariant().toStringList(), (QStringList{"Lee", "Bo"}));
    // Family name first: both "Lee, Bo" and "Ann Lee" have Lee as family name, once from before
    // the comma and once from the last word.
    QCOMPARE(cards.at(10).toObject().value("n").toVariant().toStringList(), (QStringList{"Lee", "Ann"}));
    // isNull() is false for a value that isn't there, so these two checks also fail if the card
    // itself was not read. The names are the one with quotes and "=1+2".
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
    // Lines that start with a space continue the one before. "FN:" and 36 letters fill the first
    // line with 75 octets; each further line has its space and up to 37 letters (74 octets). The
    // 328 octets left need five such lines, four full ones and one with 32, so the total of 5 also
    // shows that no other line is folded.
    int continuations = 0;
    // A copy, because the CR is cut off before measuring: the limit of 75 octets doesn't count the
    // line end. The empty piece after the last LF is skipped.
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
    // Exactly one space goes with each CRLF, since the fold added just that one; a space belonging
    // to the value would stay.
    unfolded.replace("\r\n ", "");
    QVERIFY(unfolded.contains("FN:" + c.name.toUtf8() + "\r\n"));
}

void TestContactFormats::json()
{
    const auto contacts = awkwardContacts();
    const QList<QByteArray> lines = results::ContactsText(contacts, results::ContactFormat::Json).split('\n');
    // One object a line, each ended by LF, so the split leaves an empty piece at the end: 14
    // pieces for 13 contacts.
    QCOMPARE(lines.size(), qsizetype(contacts.size() + 1));
    QVERIFY(lines.last().isEmpty());
    for (size_t i = 0; i < contacts.size(); ++i) {
        QJsonParseError error;
        const QJsonObject o = QJsonDocument::fromJson(lines.at(qsizetype(i)), &error).object();
        QCOMPARE(error.error, QJsonParseError::NoError);
        // The name is compared unchanged: JSON adds no apostrophe and keeps CR LF, unlike the
        // formats meant for spreadsheets and mail programs.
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
    // The keys must be there with the value null. A key left out would give an undefined value,
    // for which isNull() is false.
    QVERIFY(o.value("first").isNull());
    QVERIFY(o.value("last").isNull());
}

// A name made of plain words stays bare, letters outside ASCII included; one with a character that
// is special in mail headers is put in quotes.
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
    // A dot is not allowed in a bare word of a mail header, so the whole name is quoted.
    QTest::newRow("dot") << "Ann B. Lee"
                         << "\"Ann B. Lee\" <a@x.org>";
    // Inside the quotes a backslash goes before each quote and each backslash: Ann "A\B" Lee is
    // written as "Ann \"A\\B\" Lee".
    QTest::newRow("quote and backslash") << "Ann \"A\\B\" Lee"
                                         << "\"Ann \\\"A\\\\B\\\" Lee\" <a@x.org>";
    QTest::newRow("semicolon") << "Ann;Lee"
                               << "\"Ann;Lee\" <a@x.org>";
    QTest::newRow("line break") << "Ann\r\nLee"
                                << "Ann Lee <a@x.org>";
    // Without a name the address stands alone, without angle brackets.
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
    // (A backslash gets mutt's own backslash in front; hostileMutt has mutt read them.)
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
    // The keys come from the name in lower case, accents removed and words joined by dots. The
    // second contact would get jose.muller again and so ends in -2. 管理者 leaves nothing usable, so
    // the key comes from the part of the address before the @, without its plus sign; the nameless
    // contact is treated likewise. The last line holds two backslashes before each inner quote:
    // mutt's reading of the file uses up one, and the other is left to escape the quote in the
    // address.
    QCOMPARE(QString::fromUtf8(results::ContactsText(contacts, results::ContactFormat::Mutt)),
             QStringLiteral("alias jose.muller José Müller <jm@x.org>\n"
                            "alias jose.muller-2 jose muller <jm2@x.org>\n"
                            "alias adminops 管理者 <admin+ops@x.org>\n"
                            "alias jose.m José.M@x.org\n"
                            "alias lee.bo \"Lee, \\\\\"Bo\\\\\"\" <bo@x.org>\n"));
}

void TestContactFormats::noRawControls_data()
{
    QTest::addColumn<results::ContactFormat>("format");
    QTest::addColumn<bool>("tabAllowed");
    QTest::addColumn<bool>("crlf");
    // The last two columns are the arguments of rawControls: CSV and vCard may hold a TAB and end
    // lines with CRLF, the other three end them with LF and may hold neither TAB nor CR.
    QTest::addRow("csv") << results::ContactFormat::Csv << true << true;
    QTest::addRow("vcard") << results::ContactFormat::VCard << true << true;
    QTest::addRow("json") << results::ContactFormat::Json << false << false;
    QTest::addRow("mutt") << results::ContactFormat::Mutt << false << false;
    QTest::addRow("plain") << results::ContactFormat::Plain << false << false;
}

void TestContactFormats::noRawControls()
{
    QFETCH(results::ContactFormat, format);
    QFETCH(bool, tabAllowed);
    QFETCH(bool, crlf);
    const auto contacts = hostileContacts();
    const QByteArray text = results::ContactsText(contacts, format);
    // Comparing with an empty string, rather than checking for one, makes a failure print the
    // characters found and their positions.
    QCOMPARE(rawControls(text, tabAllowed, crlf), QString());
    // One record a line in the line formats: no name can add one.
    if (format == results::ContactFormat::Json || format == results::ContactFormat::Mutt ||
        format == results::ContactFormat::Plain)
        QCOMPARE(text.count('\n'), qsizetype(contacts.size()));
    // One CRLF for each contact and one for the header, 19 for the 18 contacts. Cards take several
    // lines each, so vCard has no such count.
    if (format == results::ContactFormat::Csv)
        QCOMPARE(text.count("\r\n"), qsizetype(contacts.size() + 1));
}

void TestContactFormats::hostileCsv()
{
    const auto contacts = hostileContacts();
    const QString path =
        writeFile(m_dir.filePath("hostile.csv"), results::ContactsText(contacts, results::ContactFormat::Csv));
    const QJsonArray rows = python(QLatin1String(ReadCsv), {path}).array();
    QCOMPARE(rows.size(), qsizetype(contacts.size() + 1));
    for (size_t i = 0; i < contacts.size(); ++i) {
        const QStringList row = rows.at(qsizetype(i + 1)).toVariant().toStringList();
        // Here CR and LF also occur alone, and each becomes a space: "Lone\rCR and\nLF" is
        // expected as "Lone CR and LF".
        const QString name = controlsReplaced(contacts[i].name).replace(u'\r', u' ').replace(u'\n', u' ');
        const bool formulaLike = !name.isEmpty() && QStringLiteral("=+-@").contains(name.front());
        QCOMPARE(row.value(0), formulaLike ? u'\'' + name : name);
        // The address is the person's: never changed, whatever it starts with.
        QCOMPARE(row.value(1), contacts[i].address);
        // All six columns are there although these contacts have no dates; a comma or quote that
        // split a field would change the number.
        QCOMPARE(row.size(), 6);
    }
}

void TestContactFormats::hostileCsvBySpreadsheet()
{
    // Gnumeric evaluates a quoted "=1+2" as well: what keeps these addresses text is the "@domain" that ends
    // every address, which no formula can hold. Its export shows each cell's value, never a computed one.
    const QString ssconvert = QStandardPaths::findExecutable(QStringLiteral("ssconvert"));
    if (ssconvert.isEmpty())
        QSKIP("ssconvert (gnumeric) is not installed");
    const auto contacts = hostileContacts();
    QJsonArray rows;
    QVERIFY(throughSpreadsheet(ssconvert, contacts, QStringLiteral("hostile-s"), rows));
    QCOMPARE(rows.size(), qsizetype(contacts.size() + 1));
    for (size_t i = 0; i < contacts.size(); ++i) {
        const QStringList row = rows.at(qsizetype(i + 1)).toVariant().toStringList();
        // The names come back without the apostrophe, and "=HYPERLINK(1)" as that very text rather
        // than as the result of a formula.
        QCOMPARE(row.value(0), controlsReplaced(contacts[i].name).replace(u'\r', u' ').replace(u'\n', u' '));
        QCOMPARE(row.value(1), contacts[i].address);
    }
}

void TestContactFormats::hostileVcard()
{
    const auto contacts = hostileContacts();
    const QString path =
        writeFile(m_dir.filePath("hostile.vcf"), results::ContactsText(contacts, results::ContactFormat::VCard));
    const char* const script = R"(
import json, sys, vobject
with open(sys.argv[1], encoding='utf-8', newline='') as f:
    print(json.dumps([[c.fn.value, c.email.value] for c in vobject.readComponents(f.read())]))
)";
    const QJsonArray cards = python(QLatin1String(script), {path}).array();
    QCOMPARE(cards.size(), qsizetype(contacts.size()));
    for (size_t i = 0; i < contacts.size(); ++i) {
        const extract::Contact& c = contacts[i];
        const QStringList card = cards.at(qsizetype(i)).toVariant().toStringList();
        // A lone CR is expected as LF, because vCard has a single escape for a line break,
        // whichever kind it was.
        QCOMPARE(card.value(0), c.name.isEmpty() ? c.address : controlsReplaced(c.name).replace(u'\r', u'\n'));
        QCOMPARE(card.value(1), c.address);
    }
}

void TestContactFormats::hostileJson()
{
    // Every value comes back exactly, the control characters included: JSON escapes them all. A broken UTF-16
    // name (a lone surrogate) still makes a valid line.
    auto contacts = hostileContacts();
    extract::Contact broken;
    broken.name = QStringLiteral("half ") + QChar(0xD800) + QStringLiteral(" pair");
    broken.address = QStringLiteral("half@example.org");
    // Appended last on purpose: the loop below stops one short of the end, and this contact gets a
    // check of its own.
    contacts.push_back(broken);
    const QString path =
        writeFile(m_dir.filePath("hostile.jsonl"), results::ContactsText(contacts, results::ContactFormat::Json));
    // Read as bytes, the file is split at LF alone, and the strict decoding stops the script at
    // the first invalid UTF-8. The result is then empty and the size check fails.
    const char* const script = R"(
import json, sys
with open(sys.argv[1], 'rb') as f:
    print(json.dumps([json.loads(line.decode('utf-8', 'strict')) for line in f]))
)";
    const QJsonArray objects = python(QLatin1String(script), {path}).array();
    QCOMPARE(objects.size(), qsizetype(contacts.size()));
    for (size_t i = 0; i + 1 < contacts.size(); ++i) {
        const QJsonObject o = objects.at(qsizetype(i)).toObject();
        QCOMPARE(o.value("name").toString(), contacts[i].name);
        QCOMPARE(o.value("address").toString(), contacts[i].address);
    }
    // The start of the name is enough: the test leaves open what stands in place of the lone
    // surrogate, as long as the line can be read.
    QVERIFY(objects.last().toObject().value("name").toString().startsWith(QStringLiteral("half ")));
}

void TestContactFormats::hostileMutt()
{
    // Mutt itself reads the alias file in a sandboxed home: no command may run, and each alias must expand to
    // exactly the name and address written (compared by Python's address parser).
    const QString mutt = QStandardPaths::findExecutable(QStringLiteral("mutt"));
    if (mutt.isEmpty())
        QSKIP("mutt is not installed (Debian package mutt)");
    QTemporaryDir sandbox;
    QVERIFY(sandbox.isValid());
    QVERIFY(QDir(sandbox.path()).mkpath(QStringLiteral("home")));
    const auto contacts = hostileContacts();
    const QByteArray aliases = results::ContactsText(contacts, results::ContactFormat::Mutt);
    const QString file = writeFile(sandbox.filePath("aliases"), aliases);
    QVERIFY(!file.isEmpty());
    QStringList keys;
    // Each line has the form "alias key recipient", so the second word is the key. Taking the keys
    // from the output, not working them out again, keeps this test free of the rules that muttKeys
    // checks.
    for (const QByteArray& line : aliases.split('\n')) {
        if (!line.isEmpty())
            keys.append(QString::fromUtf8(line.split(' ').value(1)));
    }
    QCOMPARE(keys.size(), qsizetype(contacts.size()));
    // The alias command of mutt knows an option called -group, so a key of that name would be read
    // as the option.
    QVERIFY(!keys.contains(QStringLiteral("-group")));

    // Replaces the inherited environment completely: the user's own settings can't change the
    // outcome, and $HOME, if expanded, would give a path in the sandbox and fail the comparison.
    // The UTF-8 locale lets names outside ASCII through.
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("HOME"), sandbox.filePath("home"));
    environment.insert(QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin"));
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    environment.insert(QStringLiteral("TERM"), QStringLiteral("dumb"));
    QStringList expansions;
    for (const QString& key : std::as_const(keys)) {
        QProcess process;
        process.setProcessEnvironment(environment);
        process.setWorkingDirectory(sandbox.path());
        // -n skips the system's configuration, -F reads the alias file as the user's configuration
        // and -A prints what the key expands to, then exits. The file is thus read once for each
        // key.
        process.start(mutt, {QStringLiteral("-n"), QStringLiteral("-F"), file, QStringLiteral("-A"), key});
        QVERIFY(process.waitForFinished(30000));
        QCOMPARE(process.exitCode(), 0);
        // chopped(1) takes off the line end that mutt prints after the address.
        expansions.append(QString::fromUtf8(process.readAllStandardOutput()).chopped(1));
    }
    // The names and addresses with "touch owned" would create this file in the working directory,
    // which is the sandbox, if mutt ran them.
    QVERIFY2(!QFile::exists(sandbox.filePath("owned")), "mutt ran a command from the alias file");
    QVERIFY(QDir(sandbox.filePath("home")).isEmpty());

    const char* const script = R"(
import email.utils, json, sys
print(json.dumps([list(email.utils.parseaddr(line)) for line in sys.argv[1:]]))
)";
    const QJsonArray parsed = python(QLatin1String(script), expansions).array();
    QCOMPARE(parsed.size(), qsizetype(contacts.size()));
    for (size_t i = 0; i < contacts.size(); ++i) {
        const QStringList pair = parsed.at(qsizetype(i)).toVariant().toStringList();
        // simplified() turns a TAB into a space and joins runs of spaces, so "Tab\tName" is
        // expected as "Tab Name" here, while CSV and vCard keep the TAB.
        const QString name = controlsReplaced(contacts[i].name).replace(u'\r', u' ').replace(u'\n', u' ').simplified();
        QCOMPARE(pair.value(0), name);
        QCOMPARE(pair.value(1), contacts[i].address);
    }
}

// Names are looked up as a user would type them; an unknown one gives an empty result, which tests
// false, rather than some default format.
void TestContactFormats::formatNames()
{
    QCOMPARE(results::ContactFormatNamed("vCard"), results::ContactFormat::VCard);
    QCOMPARE(results::ContactFormatNamed("csv"), results::ContactFormat::Csv);
    QVERIFY(!results::ContactFormatNamed("ldif"));
}

// Runs the tests on a QCoreApplication, so no display is needed. The moc output is included below
// because the class is declared in a .cpp file, and Qt Test finds the slots through it.
QTEST_GUILESS_MAIN(TestContactFormats)
#include "TestContactFormats.moc"
