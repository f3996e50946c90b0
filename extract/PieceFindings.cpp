#include "extract/PieceFindings.h"

#include "extract/ThoroughHarvest.h"
#include "reading/people/Pieces.h"

#include <algorithm>

namespace extract {

namespace {

bool sameAddress(const QString& name, const QString& address)
{
    return name.compare(address, Qt::CaseInsensitive) == 0 ||
           name.compare(QLatin1Char('<') + address + QLatin1Char('>'), Qt::CaseInsensitive) == 0;
}

/// A name without the quotes around it (Outlook writes 'Name'); runs of white space become one space.
QString unquotedName(const QString& name)
{
    QString out = name.simplified();
    while (out.size() >= 2 &&
           ((out.front() == u'\'' && out.back() == u'\'') || (out.front() == u'"' && out.back() == u'"')))
        out = out.mid(1, out.size() - 2).trimmed();
    return out;
}

/// A display name without its quoting: surrounding quotes go, backslash escapes are undone, runs of white space
/// become one space.
QString plainName(QStringView text)
{
    QString out;
    bool escaped = false;
    for (QChar c : text) {
        if (escaped) {
            out += c;
            escaped = false;
        } else if (c == u'\\') {
            escaped = true;
        } else if (c != u'"') {
            out += c;
        }
    }
    return unquotedName(out);
}

/// The name one mailbox of a header field carries: the phrase before "<address>", else a comment after the
/// address; a group's "Name:" never counts.
QString mailboxName(QStringView mailbox)
{
    int depth = 0;
    bool quoted = false;
    qsizetype angle = -1;
    qsizetype groupEnd = 0;
    qsizetype commentStart = -1;
    qsizetype commentEnd = -1;
    for (qsizetype i = 0; i < mailbox.size(); ++i) {
        const QChar c = mailbox[i];
        if (quoted) {
            if (c == u'\\')
                ++i;
            else if (c == u'"')
                quoted = false;
        } else if (c == u'"' && depth == 0) {
            quoted = true;
        } else if (c == u'(') {
            if (depth++ == 0 && commentStart < 0)
                commentStart = i + 1;
        } else if (c == u')' && depth > 0) {
            if (--depth == 0 && commentEnd < 0)
                commentEnd = i;
        } else if (depth == 0 && c == u':' && angle < 0) {
            groupEnd = i + 1;
        } else if (depth == 0 && c == u'<' && angle < 0) {
            angle = i;
        }
    }
    if (angle >= 0)
        return plainName(mailbox.mid(groupEnd, angle - groupEnd));
    if (commentStart >= 0 && commentEnd > commentStart)
        return plainName(mailbox.mid(commentStart, commentEnd - commentStart));
    return {};
}

} // namespace

std::vector<std::pair<QString, QString>> namedAddressesInField(const QString& value)
{
    // Mailboxes are split at commas and semicolons outside quotes, comments and brackets; a part without "@"
    // belongs to the next one (a decoded "Smith, John" phrase).
    std::vector<std::pair<QString, QString>> result;
    const QStringView text(value);
    qsizetype start = 0;
    int depth = 0;
    bool quoted = false;
    bool inAngle = false;
    const auto flush = [&](qsizetype end, bool last) {
        const QStringView mailbox = text.mid(start, end - start);
        if (!last && !mailbox.contains(u'@'))
            return;
        const QStringList addresses = addressesInPiece(mailbox.toString(), false);
        const QString name = addresses.isEmpty() ? QString() : mailboxName(mailbox);
        for (const QString& address : addresses)
            result.emplace_back(address, sameAddress(name, address) ? QString() : name);
        start = end + 1;
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (quoted) {
            if (c == u'\\')
                ++i;
            else if (c == u'"')
                quoted = false;
        } else if (c == u'"') {
            quoted = true;
        } else if (c == u'(') {
            ++depth;
        } else if (c == u')' && depth > 0) {
            --depth;
        } else if (c == u'<') {
            inAngle = true;
        } else if (c == u'>') {
            inAngle = false;
        } else if ((c == u',' || c == u';') && depth == 0 && !inAngle) {
            flush(i, false);
        }
    }
    flush(text.size(), true);
    return result;
}

QString roleOfField(QStringView field, const QString& recipientType)
{
    if (field.startsWith(u"embedded/"))
        field = field.mid(9);
    struct Role
    {
        const char16_t* field;
        const char* role;
    };
    static const Role Roles[] = {
        {u"from", "from"},
        {u"resent-from", "from"},
        {u"to", "to"},
        {u"resent-to", "to"},
        {u"cc", "cc"},
        {u"resent-cc", "cc"},
        {u"bcc", "bcc"},
        {u"resent-bcc", "bcc"},
        {u"reply-to", "reply-to"},
        {u"reply-to-entry", "reply-to"},
        {u"sender", "sender"},
        {u"resent-sender", "sender"},
        {u"received-by", "received-by"},
        {u"received-representing", "received-by"},
        {u"disposition-notification-to", "notify"},
        {u"contact", "contact"},
        {u"list-member", "list-member"},
        {u"body", "body"},
        {u"html", "body"},
        {u"rtf", "body"},
    };
    if (field == u"recipient")
        return recipientType.isEmpty() ? QStringLiteral("to") : recipientType;
    // An ASCII name (every name the readers give) is compared without Unicode case folding, which showed in
    // profiles of the thorough harvest: ASCII letters fold only to each other, and only a name beyond ASCII can
    // fold onto one of these (a long s onto "s").
    const bool ascii = std::all_of(field.begin(), field.end(), [](QChar c) { return c.unicode() < 0x80; });
    for (const Role& role : Roles) {
        const QStringView name(role.field);
        if (ascii ? std::equal(field.begin(), field.end(), name.begin(), name.end(),
                               [](QChar a, QChar b) {
                                   const auto lower = [](char16_t c) {
                                       return c >= u'A' && c <= u'Z' ? char16_t(c + (u'a' - u'A')) : c;
                                   };
                                   return lower(a.unicode()) == b.unicode();
                               })
                  : field.compare(name, Qt::CaseInsensitive) == 0)
            return QLatin1String(role.role);
    }
    return field.toString().toLower();
}

QDateTime messageDate(quint64 fileTime, const QString& dateHeader)
{
    // FILETIME counts 100 ns steps from 1601; Unix time starts 11,644,473,600 s later.
    constexpr qint64 EpochOffsetMs = 11644473600000LL;
    if (fileTime != 0)
        return QDateTime::fromMSecsSinceEpoch(qint64(fileTime / 10000) - EpochOffsetMs, Qt::UTC);
    QString text = dateHeader.simplified();
    // A trailing comment such as "(UTC)" is not part of the date.
    if (text.endsWith(u')')) {
        if (const qsizetype open = text.lastIndexOf(u'('); open > 0)
            text = text.left(open).trimmed();
    }
    const QDateTime date = QDateTime::fromString(text, Qt::RFC2822Date);
    return date.isValid() ? date.toUTC() : QDateTime();
}

void appendFound(const std::vector<people::Piece>& pieces, std::vector<Found>& found)
{
    for (const people::Piece& piece : pieces) {
        // Every address holds an "@", and UTF-8 spells it only as that byte: a piece without one has nothing to
        // convert or search.
        if (piece.text.find('@') == std::string::npos)
            continue;
        const QString field = QString::fromStdString(piece.source);
        const QString role = roleOfField(field, QString::fromStdString(piece.role));
        const QString text = QString::fromUtf8(piece.text);
        if (piece.structured) {
            const QString name = unquotedName(QString::fromUtf8(piece.name));
            for (QString& address : addressesInPiece(text, true)) {
                QString shown = sameAddress(name, address) ? QString() : name;
                found.push_back({std::move(address), field, std::move(shown), role});
            }
        } else if (role == u"body") {
            for (QString& address : addressesInPiece(text, false))
                found.push_back({std::move(address), field, {}, role});
        } else {
            for (auto& [address, name] : namedAddressesInField(text))
                found.push_back({std::move(address), field, std::move(name), role});
        }
    }
}

} // namespace extract
