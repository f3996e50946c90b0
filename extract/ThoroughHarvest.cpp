#include "extract/ThoroughHarvest.h"

#include <algorithm>

namespace extract {

namespace {

constexpr qsizetype MaxLocal = 64;
constexpr qsizetype MaxAddress = 254;
constexpr qsizetype MaxLabel = 63;

bool isAsciiAlnum(char16_t c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9');
}

/// A letter or a combining mark beyond ASCII (an accent written as a second character belongs to its letter).
bool isWideLetter(QChar c)
{
    return c.unicode() >= 0x80 && (c.isLetter() || c.isMark());
}

bool isAtextSymbol(char16_t c)
{
    switch (c) {
    case u'!':
    case u'#':
    case u'$':
    case u'%':
    case u'&':
    case u'\'':
    case u'*':
    case u'+':
    case u'/':
    case u'=':
    case u'?':
    case u'^':
    case u'_':
    case u'`':
    case u'{':
    case u'|':
    case u'}':
    case u'~':
    case u'-':
        return true;
    default:
        return false;
    }
}

bool isAtext(QChar c)
{
    return isAsciiAlnum(c.unicode()) || isAtextSymbol(c.unicode()) || isWideLetter(c);
}

bool isLabelCharacter(QChar c)
{
    return isAsciiAlnum(c.unicode()) || c == u'-' || isWideLetter(c);
}

bool validLocal(QStringView local)
{
    if (local.isEmpty() || local.size() > MaxLocal || local.front() == u'.' || local.back() == u'.')
        return false;
    for (qsizetype i = 0; i < local.size(); ++i) {
        const QChar c = local[i];
        if (c == u'.') {
            if (local[i - 1] == u'.')
                return false;
        } else if (!isAtext(c)) {
            return false;
        }
    }
    return true;
}

bool validDomain(QStringView domain)
{
    int labels = 0;
    qsizetype start = 0;
    while (start <= domain.size()) {
        qsizetype end = domain.indexOf(u'.', start);
        if (end < 0)
            end = domain.size();
        const QStringView label = domain.mid(start, end - start);
        if (label.isEmpty() || label.size() > MaxLabel || label.front() == u'-' || label.back() == u'-')
            return false;
        for (QChar c : label) {
            if (!isLabelCharacter(c))
                return false;
        }
        ++labels;
        if (end == domain.size()) {
            // The top-level label: letters only, at least two.
            if (label.size() < 2)
                return false;
            for (QChar c : label) {
                if (!(c.isLetter() || (c.unicode() >= 0x80 && c.isMark())))
                    return false;
            }
            break;
        }
        start = end + 1;
    }
    return labels >= 2;
}

QStringView trimmedValue(QStringView value)
{
    value = value.trimmed();
    // Display forms of one address: <a@b.c>, 'a@b.c', "a@b.c".
    while (value.size() >= 2 &&
           ((value.front() == u'<' && value.back() == u'>') || (value.front() == u'\'' && value.back() == u'\'') ||
            (value.front() == u'"' && value.back() == u'"')))
        value = value.mid(1, value.size() - 2).trimmed();
    if (value.startsWith(u"mailto:", Qt::CaseInsensitive))
        value = value.mid(7);
    return value;
}

/// The address around the "@" at `at` in free text, and where the search goes on; an empty view when none.
QStringView addressAround(QStringView text, qsizetype at, qsizetype& resume)
{
    // The domain: label characters and dots after the "@"; a final dot or hyphen ends a sentence or a dash.
    qsizetype end = at + 1;
    while (end < text.size() && (isLabelCharacter(text[end]) || text[end] == u'.'))
        ++end;
    resume = end;
    while (end > at + 1 && (text[end - 1] == u'.' || text[end - 1] == u'-'))
        --end;
    QStringView domain = text.mid(at + 1, end - at - 1);
    if (const qsizetype gap = domain.indexOf(u".."); gap >= 0)
        domain = domain.left(gap);

    // The local part: atext and dots before the "@", back to the nearest double dot. In running text "=", "?",
    // "&" and "/" separate a link's query or path from the address inside it: ?to=bob@..., &email=bob@...
    // (Each character is scanned back from one "@" at most: "@" itself ends every scan.)
    qsizetype start = at;
    while (start > 0) {
        const QChar c = text[start - 1];
        if (!(isAtext(c) || c == u'.') || c == u'=' || c == u'?' || c == u'&' || c == u'/')
            break;
        if (c == u'.' && start - 1 > 0 && text[start - 2] == u'.')
            break;
        --start;
    }
    // Punctuation that opens a word is a quote or a bracket, not the address: 'bob@..., {bob@..., --bob@...
    // A single hyphen that opens it is the address's own (mail allows it, and lists hold such addresses).
    const qsizetype wordStart = start;
    while (start < at && !(isAsciiAlnum(text[start].unicode()) || text[start] == u'_' || isWideLetter(text[start])))
        ++start;
    if (start == wordStart + 1 && text[wordStart] == u'-')
        start = wordStart;
    const QStringView local = text.mid(start, at - start);
    if (!validLocal(local) || !validDomain(domain) || local.size() + 1 + domain.size() > MaxAddress)
        return {};
    return text.mid(start, at - start + 1 + domain.size());
}

bool isFieldName(QStringView line)
{
    // "Name:" at the start of a line, as a header block quoted in a body writes it.
    const QStringView t = line.trimmed();
    const qsizetype colon = t.indexOf(u':');
    if (colon <= 0)
        return false;
    for (QChar c : t.left(colon)) {
        if (!(isAsciiAlnum(c.unicode()) || c == u'-'))
            return false;
    }
    return true;
}

bool isIdentifierField(QStringView line)
{
    static const char16_t* const Names[] = {u"message-id:", u"resent-message-id:", u"in-reply-to:", u"references:",
                                            u"content-id:"};
    const QStringView t = line.trimmed();
    for (const char16_t* name : Names) {
        if (t.startsWith(QStringView(name), Qt::CaseInsensitive))
            return true;
    }
    return false;
}

/// Only white space and <bracketed> tokens: a line that continues the field above it.
bool onlyBracketed(QStringView text)
{
    bool inside = false;
    for (QChar c : text) {
        if (c == u'<')
            inside = true;
        else if (c == u'>')
            inside = false;
        else if (!inside && !c.isSpace())
            return false;
    }
    return true;
}

/// True when the text at `at` stands in a message identifier field of a header block quoted in free text
/// (Message-ID, References, ...), found through the lines that continue that field.
/// Where the line that holds `pos` starts, looking back at most a header line's length; -1 when it is longer.
qsizetype lineStartBefore(QStringView text, qsizetype pos)
{
    constexpr qsizetype MaxLine = 998;
    const qsizetype from = std::max<qsizetype>(0, pos - MaxLine);
    const qsizetype newline = text.mid(from, pos - from).lastIndexOf(u'\n');
    if (newline >= 0)
        return from + newline + 1;
    return from == 0 ? 0 : -1;
}

/// True when the text at `at` stands in a message identifier field of a header block quoted in free text
/// (Message-ID, References, ...), found through the lines that continue that field. Only header-length lines
/// are looked at, so a long text with many addresses costs no more than a short one per address.
bool inIdentifierField(QStringView text, qsizetype at)
{
    constexpr int MaxLines = 64;
    qsizetype lineStart = lineStartBefore(text, at);
    qsizetype lineEnd = at;
    for (int line = 0; line < MaxLines && lineStart >= 0; ++line) {
        const QStringView before = text.mid(lineStart, lineEnd - lineStart);
        if (isFieldName(before))
            return isIdentifierField(before);
        const qsizetype lastBracket = before.lastIndexOf(u'<');
        if (lineStart == 0 || !onlyBracketed(line == 0 && lastBracket >= 0 ? before.left(lastBracket) : before))
            return false;
        lineEnd = lineStart - 1;
        lineStart = lineStartBefore(text, lineEnd);
    }
    return false;
}

} // namespace

bool isThoroughAddress(QStringView word)
{
    const qsizetype at = word.lastIndexOf(u'@');
    return at > 0 && word.size() <= MaxAddress && validLocal(word.left(at)) && validDomain(word.mid(at + 1));
}

QStringList addressesInPiece(const QString& text, bool structured)
{
    QStringList addresses;
    if (structured) {
        const QStringView value = trimmedValue(text);
        if (isThoroughAddress(value))
            addresses.append(value.toString());
        return addresses;
    }
    const QStringView view(text);
    qsizetype from = 0;
    while (true) {
        const qsizetype at = view.indexOf(u'@', from);
        if (at < 0)
            break;
        qsizetype resume = at + 1;
        const QStringView address = addressAround(view, at, resume);
        if (!address.isEmpty() && !inIdentifierField(view, at))
            addresses.append(address.toString());
        // The next "@" may start a new address right after this domain (a@b.cc@d.ee finds both or neither).
        from = address.isEmpty() ? at + 1 : std::max(resume, at + 1);
    }
    return addresses;
}

QString thoroughAddressKey(const QString& address)
{
    // Qt folds one character to one; the one full folding that addresses meet is the German sharp s.
    QString key = address.toCaseFolded();
    if (key.contains(QChar(0x00DF)))
        key.replace(QChar(0x00DF), QLatin1String("ss"));
    return key;
}

} // namespace extract
