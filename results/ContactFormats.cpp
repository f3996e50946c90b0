#include "results/ContactFormats.h"

#include "platform/JsonText.h"
#include "platform/PathBytes.h"

#include <QRegularExpression>
#include <algorithm>

namespace results {

namespace {

QString isoDate(const QDateTime& date)
{
    return date.isValid() ? date.toUTC().toString(Qt::ISODate) : QString();
}

/// Line breaks as one space each (CR LF as one), for formats that hold a person on one line.
QString onOneLine(const QString& text)
{
    QString line = text;
    line.replace(QLatin1String("\r\n"), QLatin1String(" ")).replace(u'\r', u' ').replace(u'\n', u' ');
    return line;
}

/// The text with every control character (C0, DEL, C1) replaced by U+FFFD, but TAB and the line breaks, which
/// each format handles itself: an escape sequence from a message must not reach a terminal that shows the file.
QString withoutControls(const QString& text)
{
    const auto isControl = [](QChar c) {
        const char16_t u = c.unicode();
        return platform::IsControlCharacter(u) && u != u'\t' && u != u'\r' && u != u'\n';
    };
    if (std::none_of(text.cbegin(), text.cend(), isControl))
        return text;
    QString clean = text;
    for (QChar& c : clean) {
        if (isControl(c))
            c = QChar::ReplacementCharacter;
    }
    return clean;
}

bool startsLikeFormula(const QString& text)
{
    return !text.isEmpty() &&
           (text.front() == u'=' || text.front() == u'+' || text.front() == u'-' || text.front() == u'@');
}

/// One CSV field: quoted when it holds a separator, a quote or a line break, or starts like a formula (a
/// spreadsheet that reads quoted fields as text then keeps it).
QByteArray csvField(const QString& text)
{
    if (startsLikeFormula(text) || text.contains(u',') || text.contains(u'"') || text.contains(u'\r') ||
        text.contains(u'\n'))
        return (QLatin1Char('"') + QString(text).replace(QLatin1String("\""), QLatin1String("\"\"")) + QLatin1Char('"'))
            .toUtf8();
    return text.toUtf8();
}

/// A CSV field of free text, on one line. A text that a spreadsheet would take for a formula (=, +, -, @ first)
/// gets an apostrophe in front, which spreadsheets read as "this is text".
QByteArray csvTextField(const QString& value)
{
    QString text = withoutControls(onOneLine(value));
    if (startsLikeFormula(text))
        text.prepend(u'\'');
    return csvField(text);
}

/// A vCard text value with backslash, comma, semicolon and line breaks escaped.
QString vcardText(const QString& text)
{
    const QString value = withoutControls(text);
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

QByteArray jsonLine(const extract::Contact& contact, bool withMarks)
{
    // Keys in the order Qt's own writer sorts them; lone halves of surrogate pairs escaped as it escapes them.
    const auto text = [](QByteArray& out, const QString& value) {
        platform::AppendJsonString(out, value, platform::LoneHalves::Escaped);
    };
    const auto date = [&](QByteArray& out, const QDateTime& value) {
        if (value.isValid())
            text(out, isoDate(value));
        else
            out += "null";
    };
    QByteArray line = "{\"address\":";
    text(line, contact.address);
    if (withMarks) {
        line += ",\"bounced\":";
        if (contact.marks.bounced) {
            line += "{\"date\":";
            date(line, contact.marks.bounced->date);
            line += ",\"status\":";
            text(line, contact.marks.bounced->status);
            line += '}';
        } else {
            line += "null";
        }
    }
    line += ",\"first\":";
    date(line, contact.first);
    if (withMarks) {
        line += ",\"kind\":";
        text(line, extract::kindName(contact.marks.kind));
    }
    line += ",\"last\":";
    date(line, contact.last);
    if (withMarks)
        line += contact.marks.me ? ",\"me\":true" : ",\"me\":false";
    line += ",\"messages\":" + QByteArray::number(contact.messages) + ",\"name\":";
    text(line, contact.name);
    line += ",\"roles\":[";
    for (qsizetype i = 0; i < contact.roles.size(); ++i) {
        if (i > 0)
            line += ',';
        text(line, contact.roles.at(i));
    }
    return line + "]}\n";
}

bool isAtom(QChar c)
{
    static const QString Symbols = QStringLiteral("!#$%&'*+-/=?^_`{|}~");
    return (c.unicode() < 0x80 && c.isLetterOrNumber()) || Symbols.contains(c) ||
           (c.unicode() >= 0x80 && (c.isLetterOrNumber() || c.isMark()));
}

/// An alias's addresses as mutt's configuration parser takes them literally. It runs backquoted commands and
/// expands $VARIABLES even inside quotes, ends a command at ";" and the line at "#", takes "\" for its own
/// escape and a single quote for the start of a quoted string: each of these gets a backslash, which makes the
/// next character a literal one. Double quotes pass through (a quoted name's \" comes out whole), and letters
/// are never escaped: \n and the like stand for control characters.
QString muttEscaped(const QString& addresses)
{
    static const QString Special = QStringLiteral("\\`$#;'");
    QString escaped;
    escaped.reserve(addresses.size() + 8);
    for (QChar c : addresses) {
        if (Special.contains(c))
            escaped += u'\\';
        escaped += c;
    }
    return escaped;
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
    const QString shown = withoutControls(QString(name).replace(u'\r', u' ').replace(u'\n', u' ')).simplified();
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
    if (m_format != ContactFormat::Csv)
        return {};
    return m_withMarks ? QByteArray("name,address,messages,first,last,roles,kind,bounced,bounce_status,me\r\n")
                       : QByteArray("name,address,messages,first,last,roles\r\n");
}

QString ContactWriter::muttKey(const extract::Contact& contact)
{
    // Keys are lower-case ASCII letters, digits, dots, hyphens and underscores: from the name when it has
    // such letters, else from the address's local part; a repeat gets -2, -3, ...
    const auto keyOf = [](const QString& text) {
        QString key;
        for (QChar c : text.normalized(QString::NormalizationForm_KD).toLower()) {
            // Not a hyphen first: mutt would take the key for an option ("-group").
            if ((c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'_' || (c == u'-' && !key.isEmpty()))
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
    case ContactFormat::Csv: {
        // The address as it is: changed, it would be another person's.
        QByteArray row = csvTextField(contact.name) + ',' + csvField(withoutControls(contact.address)) + ',' +
                         QByteArray::number(contact.messages) + ',' + isoDate(contact.first).toUtf8() + ',' +
                         isoDate(contact.last).toUtf8() + ',' + csvTextField(contact.roles.join(u';'));
        if (m_withMarks) {
            const auto& bounced = contact.marks.bounced;
            // A bounce without a date still says "bounced": "yes" stands in for the date.
            const QString when = !bounced                  ? QString()
                                 : bounced->date.isValid() ? isoDate(bounced->date)
                                                           : QStringLiteral("yes");
            row += ',' + extract::kindName(contact.marks.kind).toUtf8() + ',' + when.toUtf8() + ',' +
                   (bounced ? bounced->status.toUtf8() : QByteArray()) + ',' + (contact.marks.me ? "true" : "false");
        }
        return row + "\r\n";
    }
    case ContactFormat::VCard:
        return vcard(contact);
    case ContactFormat::Json:
        return jsonLine(contact, m_withMarks);
    case ContactFormat::Mutt:
        return (QStringLiteral("alias ") + muttKey(contact) + u' ' +
                muttEscaped(NameAndAddress(contact.name, withoutControls(contact.address))))
                   .toUtf8() +
               '\n';
    case ContactFormat::Plain:
        return NameAndAddress(contact.name, withoutControls(contact.address)).toUtf8() + '\n';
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
