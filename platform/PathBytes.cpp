#include "platform/PathBytes.h"

#include <algorithm>

namespace platform {

namespace {

constexpr char16_t EscapeBase = 0xDC00;

/// A character PathFromBytes made for a byte: U+DC80 to U+DCFF on its own, not the second half of a pair (those
/// stand for real characters above U+FFFF).
bool isEscapedByte(QStringView text, qsizetype i)
{
    const char16_t c = text[i].unicode();
    return c >= EscapeBase + 0x80 && c <= EscapeBase + 0xFF && (i == 0 || !text[i - 1].isHighSurrogate());
}

/// The length of the valid UTF-8 sequence starting at i, or 0 when it is not one (overlong forms, surrogates and
/// code points above U+10FFFF included).
int validSequence(const QByteArray& bytes, qsizetype i)
{
    const auto at = [&](qsizetype k) { return k < bytes.size() ? uchar(bytes[k]) : 0u; };
    const auto follows = [&](qsizetype k) { return (at(k) & 0xC0) == 0x80; };
    const uint b = at(i);
    if (b < 0x80)
        return 1;
    if (b >= 0xC2 && b <= 0xDF)
        return follows(i + 1) ? 2 : 0;
    if (b >= 0xE0 && b <= 0xEF) {
        const uint b1 = at(i + 1);
        if (!follows(i + 1) || !follows(i + 2) || (b == 0xE0 && b1 < 0xA0) || (b == 0xED && b1 >= 0xA0))
            return 0;
        return 3;
    }
    if (b >= 0xF0 && b <= 0xF4) {
        const uint b1 = at(i + 1);
        if (!follows(i + 1) || !follows(i + 2) || !follows(i + 3) || (b == 0xF0 && b1 < 0x90) ||
            (b == 0xF4 && b1 >= 0x90))
            return 0;
        return 4;
    }
    return 0;
}

} // namespace

QString PathFromBytes(const QByteArray& bytes)
{
    QString text;
    text.reserve(bytes.size());
    qsizetype run = 0; // start of the valid stretch not yet appended
    qsizetype i = 0;
    while (i < bytes.size()) {
        const int length = validSequence(bytes, i);
        if (length > 0) {
            i += length;
            continue;
        }
        text += QString::fromUtf8(bytes.constData() + run, i - run);
        text += QChar(char16_t(EscapeBase + uchar(bytes[i])));
        run = ++i;
    }
    if (run == 0)
        return QString::fromUtf8(bytes);
    text += QString::fromUtf8(bytes.constData() + run, bytes.size() - run);
    return text;
}

bool HoldsByteCharacters(const QString& path)
{
    for (qsizetype i = 0; i < path.size(); ++i) {
        if (isEscapedByte(path, i))
            return true;
    }
    return false;
}

QByteArray PathBytes(const QString& path)
{
    if (!HoldsByteCharacters(path))
        return path.toUtf8();
    QByteArray bytes;
    bytes.reserve(path.size() * 2);
    qsizetype run = 0;
    for (qsizetype i = 0; i < path.size(); ++i) {
        const char16_t c = path[i].unicode();
        if (!isEscapedByte(path, i))
            continue;
        bytes += QStringView(path).sliced(run, i - run).toUtf8();
        bytes += char(c - EscapeBase);
        run = i + 1;
    }
    bytes += QStringView(path).sliced(run).toUtf8();
    return bytes;
}

QString PrintablePath(const QString& path)
{
    QString printable;
    printable.reserve(path.size());
    for (qsizetype i = 0; i < path.size(); ++i) {
        const QChar c = path[i];
        const char16_t u = c.unicode();
        if (IsControlCharacter(u))
            printable += QStringLiteral("\\x%1").arg(uint(u), 2, 16, QLatin1Char('0'));
        else if (isEscapedByte(path, i))
            printable += QStringLiteral("\\x%1").arg(uint(u - EscapeBase), 2, 16, QLatin1Char('0'));
        else
            printable += c;
    }
    return printable;
}

QString ListedPath(const QString& path)
{
    const auto needsEscape = [](char16_t u) { return IsControlCharacter(u) || u == u'\\'; };
    if (std::none_of(path.cbegin(), path.cend(), [&](QChar c) { return needsEscape(c.unicode()); }))
        return path;
    QString listed;
    listed.reserve(path.size() + 8);
    for (const QChar c : path) {
        const char16_t u = c.unicode();
        if (!needsEscape(u)) {
            listed += c;
            continue;
        }
        switch (u) {
        case u'\t':
            listed += QLatin1String("\\t");
            break;
        case u'\n':
            listed += QLatin1String("\\n");
            break;
        case u'\r':
            listed += QLatin1String("\\r");
            break;
        case u'\\':
            listed += QLatin1String("\\\\");
            break;
        default:
            // C1 characters take two bytes in UTF-8: both are written, so each escape is one byte of the path.
            if (u >= 0x80)
                listed += QLatin1String("\\xc2");
            listed += QStringLiteral("\\x%1").arg(uint(u), 2, 16, QLatin1Char('0'));
        }
    }
    return listed;
}

} // namespace platform
