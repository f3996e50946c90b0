#include "cli/JsonRows.h"

#include "platform/PathBytes.h"

#include <cstdio>

namespace cli {

namespace {

/// A character PathFromBytes made for a byte that is not valid UTF-8 (U+DC80 to U+DCFF, not after a high half).
bool standsForByte(const QString& text, qsizetype i)
{
    const char16_t c = text[i].unicode();
    return c >= 0xDC80 && c <= 0xDCFF && (i == 0 || !text[i - 1].isHighSurrogate());
}

bool holdsByteCharacters(const QString& text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (standsForByte(text, i))
            return true;
    }
    return false;
}

void appendField(QByteArray& out, const char* name, const QString& text)
{
    out += ",\"";
    out += name;
    out += "\":";
    AppendJsonString(out, text);
}

} // namespace

void AppendJsonString(QByteArray& out, const QString& text, ByteCharacters bytes)
{
    static const char Hex[] = "0123456789abcdef";
    out += '"';
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        const char16_t u = c.unicode();
        if (u == u'"' || u == u'\\') {
            out += '\\';
            out += char(u);
        } else if (u < 0x20 || (u >= 0x7F && u <= 0x9F)) {
            out += "\\u00";
            out += Hex[u >> 4];
            out += Hex[u & 15];
        } else if (standsForByte(text, i)) {
            if (bytes == ByteCharacters::Escaped) {
                out += "\\udc";
                out += Hex[(u >> 4) & 15];
                out += Hex[u & 15];
            } else {
                out += "\xEF\xBF\xBD";
            }
        } else if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            out += QStringView(text).mid(i, 2).toUtf8();
            ++i;
        } else if (c.isSurrogate()) {
            out += "\xEF\xBF\xBD"; // half a pair: no character at all
        } else {
            out += QStringView(text).mid(i, 1).toUtf8();
        }
    }
    out += '"';
}

QByteArray JsonRows::row(const extract::MessageFindings& message, const extract::Found& found, bool thorough)
{
    QByteArray line = "{\"address\":";
    AppendJsonString(line, found.address);
    appendField(line, "source", message.source);
    if (holdsByteCharacters(message.source))
        line += ",\"source_bytes\":\"" + platform::PathBytes(message.source).toBase64() + '"';
    if (thorough) {
        appendField(line, "field", found.field);
        appendField(line, "name", found.name);
        line += ",\"date\":";
        if (message.date.isValid())
            AppendJsonString(line, message.date.toUTC().toString(Qt::ISODate));
        else
            line += "null";
    }
    line += '}';
    return line;
}

void JsonRows::add(const QString& source, const QString& address, const QString& field)
{
    extract::MessageFindings message;
    message.source = source;
    addFound(message, {address, field});
}

void JsonRows::addFound(const extract::MessageFindings& message, const extract::Found& found)
{
    const QByteArray line = row(message, found, m_thorough) + m_rowEnd;
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
}

void JsonRows::finish()
{
    std::fflush(stdout);
}

} // namespace cli
