#include "results/ContactFormats.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

namespace results {

namespace {

QString isoDate(const QDateTime& date)
{
    return date.isValid() ? date.toUTC().toString(Qt::ISODate) : QString();
}

/// One CSV field: quoted when it holds a separator, a quote or a line break. A field that a spreadsheet would
/// take for a formula (=, +, -, @ first) gets an apostrophe in front, which spreadsheets read as "this is text".
QByteArray csvField(const QString& value)
{
    QString text = value;
    if (!text.isEmpty() &&
        (text.front() == u'=' || text.front() == u'+' || text.front() == u'-' || text.front() == u'@'))
        text.prepend(u'\'');
    if (text.contains(u',') || text.contains(u'"') || text.contains(u'\r') || text.contains(u'\n'))
        text = QLatin1Char('"') + QString(text).replace(QLatin1String("\""), QLatin1String("\"\"")) + QLatin1Char('"');
    return text.toUtf8();
}

/// A vCard text value with backslash, comma, semicolon and line breaks escaped.
QString vcardText(const QString& value)
{
    QString out;
    out.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value[i];
        if (c == u'\\' || c == u',' || c == u';') {
            out += u'\\';
            out += c;
        } else if (c == u'\r' || c == u'\n') {
            out += QLatin1String("\\n");
            if (c == u'\r' && i + 1 < value.size() && value[i + 1] == u'\n')
                ++i;
        } else {
            out += c;
        }
    }
    return out;
}

/// One content line folded into lines of at most 75 octets, never inside a UTF-8 sequence.
QByteArray folded(const QString& line)
{
    constexpr qsizetype MaxOctets = 75;
    const QByteArray bytes = line.toUtf8();
    QByteArray out;
    qsizetype start = 0;
    qsizetype room = MaxOctets;
    while (bytes.size() - start > room) {
        qsizetype end = start + room;
        // Continuation bytes are 10xxxxxx: step back to the start of the character.
        while (end > start && (static_cast<unsigned char>(bytes[end]) & 0xC0) == 0x80)
            --end;
        out += bytes.mid(start, end - start) + "\r\n ";
        start = end;
        room = MaxOctets - 1;
    }
    out += bytes.mid(start) + "\r\n";
    return out;
}

/// Family and given names when the name splits plainly: "Given Family", "Given Middle Family" or
/// "Family, Given", letters only (hyphens, apostrophes and dots inside).
std::optional<std::pair<QString, QString>> splitName(const QString& name)
{
    static const QRegularExpression Word(QStringLiteral("^\\p{L}[\\p{L}\\p{M}'.-]*$"));
    const auto plainWords = [](const QStringList& words) {
        for (const QString& word : words) {
            if (!Word.match(word).hasMatch())
                return false;
        }
        return !words.isEmpty();
    };
    const QStringList parts = name.split(u',');
    if (parts.size() == 2) {
        const QStringList family = parts.at(0).simplified().split(u' ', Qt::SkipEmptyParts);
        const QStringList given = parts.at(1).simplified().split(u' ', Qt::SkipEmptyParts);
        if (family.size() == 1 && given.size() >= 1 && given.size() <= 2 && plainWords(family) && plainWords(given))
            return std::pair(family.front(), given.join(u' '));
        return std::nullopt;
    }
    if (parts.size() != 1)
        return std::nullopt;
    QStringList words = name.simplified().split(u' ', Qt::SkipEmptyParts);
    if (words.size() < 2 || words.size() > 3 || !plainWords(words))
        return std::nullopt;
    const QString family = words.takeLast();
    return std::pair(family, words.join(u' '));
}

QByteArray vcard(const extract::Contact& contact)
{
    QByteArray card = "BEGIN:VCARD\r\nVERSION:4.0\r\n";
    const QString name = contact.name.isEmpty() ? contact.address : contact.name;
    card += folded(QStringLiteral("FN:") + vcardText(name));
    if (!contact.name.isEmpty()) {
        if (const auto split = splitName(contact.name))
            card += folded(QStringLiteral("N:%1;%2;;;").arg(vcardText(split->first), vcardText(split->second)));
    }
    card += folded(QStringLiteral("EMAIL:") + vcardText(contact.address));
    card += "END:VCARD\r\n";
    return card;
}

QByteArray jsonLine(const extract::Contact& contact)
{
    QJsonObject object;
    object.insert(QStringLiteral("name"), contact.name);
    object.insert(QStringLiteral("address"), contact.address);
    object.insert(QStringLiteral("messages"), contact.messages);
    object.insert(QStringLiteral("first"), contact.first.isValid() ? QJsonValue(isoDate(contact.first)) : QJsonValue());
    object.insert(QStringLiteral("last"), contact.last.isValid() ? QJsonValue(isoDate(contact.last)) : QJsonValue());
    object.insert(QStringLiteral("roles"), QJsonArray::fromStringList(contact.roles));
    return QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
}

bool isAtom(QChar c)
{
    static const QString Symbols = QStringLiteral("!#$%&'*+-/=?^_`{|}~");
    return (c.unicode() < 0x80 && c.isLetterOrNumber()) || Symbols.contains(c) ||
           (c.unicode() >= 0x80 && (c.isLetterOrNumber() || c.isMark()));
}

} // namespace

std::optional<ContactFormat> ContactFormatNamed(const QString& name)
{
    static const std::pair<const char*, ContactFormat> Names[] = {{"csv", ContactFormat::Csv},
                                                                  {"vcard", ContactFormat::VCard},
                                                                  {"json", ContactFormat::Json},
                                                                  {"mutt", ContactFormat::Mutt},
                                                                  {"plain", ContactFormat::Plain}};
    for (const auto& [text, format] : Names) {
        if (name.compare(QLatin1String(text), Qt::CaseInsensitive) == 0)
            return format;
    }
    return std::nullopt;
}

QString NameAndAddress(const QString& name, const QString& address)
{
    // A line holds one person: line breaks in a name become spaces.
    const QString shown = QString(name).replace(u'\r', u' ').replace(u'\n', u' ').simplified();
    if (shown.isEmpty())
        return address;
    bool atoms = true;
    for (QChar c : shown) {
        if (c != u' ' && !isAtom(c)) {
            atoms = false;
            break;
        }
    }
    if (atoms)
        return shown + QLatin1String(" <") + address + u'>';
    QString quoted = shown;
    quoted.replace(QLatin1String("\\"), QLatin1String("\\\\")).replace(QLatin1String("\""), QLatin1String("\\\""));
    return QLatin1Char('"') + quoted + QLatin1String("\" <") + address + u'>';
}

QByteArray ContactWriter::header() const
{
    return m_format == ContactFormat::Csv ? QByteArray("name,address,messages,first,last,roles\r\n") : QByteArray();
}

QString ContactWriter::muttKey(const extract::Contact& contact)
{
    // Keys are lower-case ASCII letters, digits, dots, hyphens and underscores: from the name when it has
    // such letters, else from the address's local part; a repeat gets -2, -3, ...
    const auto keyOf = [](const QString& text) {
        QString key;
        for (QChar c : text.normalized(QString::NormalizationForm_KD).toLower()) {
            if ((c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'_' || c == u'-')
                key += c;
            else if ((c == u' ' || c == u'.') && !key.isEmpty() && !key.endsWith(u'.'))
                key += u'.';
        }
        while (key.endsWith(u'.'))
            key.chop(1);
        return key;
    };
    QString base = keyOf(contact.name);
    if (base.isEmpty())
        base = keyOf(contact.address.left(contact.address.lastIndexOf(u'@')));
    if (base.isEmpty())
        base = QStringLiteral("contact");
    QString key = base;
    for (int n = 2; m_keys.contains(key); ++n)
        key = base + u'-' + QString::number(n);
    m_keys.insert(key);
    return key;
}

QByteArray ContactWriter::record(const extract::Contact& contact)
{
    switch (m_format) {
    case ContactFormat::Csv:
        return csvField(contact.name) + ',' + csvField(contact.address) + ',' + QByteArray::number(contact.messages) +
               ',' + isoDate(contact.first).toUtf8() + ',' + isoDate(contact.last).toUtf8() + ',' +
               csvField(contact.roles.join(u';')) + "\r\n";
    case ContactFormat::VCard:
        return vcard(contact);
    case ContactFormat::Json:
        return jsonLine(contact);
    case ContactFormat::Mutt:
        return (QStringLiteral("alias ") + muttKey(contact) + u' ' + NameAndAddress(contact.name, contact.address))
                   .toUtf8() +
               '\n';
    case ContactFormat::Plain:
        return NameAndAddress(contact.name, contact.address).toUtf8() + '\n';
    }
    return {};
}

QByteArray ContactsText(const std::vector<extract::Contact>& contacts, ContactFormat format)
{
    ContactWriter writer(format);
    QByteArray text = writer.header();
    for (const extract::Contact& contact : contacts)
        text += writer.record(contact);
    return text;
}

} // namespace results
