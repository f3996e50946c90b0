/*
 * Builds one JSON object per finding and writes it to standard output with the chosen row end.
 * Both ways of adding a finding meet in addFound, so they give rows of the same shape.
 */
#include "cli/JsonRows.h"

#include "platform/JsonText.h"
#include "platform/PathBytes.h"

#include <cstdio>

namespace cli {

namespace {

// The leading comma means a member must already be in out; the name is written unescaped, so it
// must need no escaping.
void appendField(QByteArray& out, const char* name, const QString& text)
{
    out += ",\"";
    out += name;
    out += "\":";
    platform::AppendJsonString(out, text);
}

} // namespace

QByteArray JsonRows::row(const extract::MessageFindings& message, const extract::Found& found, bool thorough)
{
    QByteArray line = "{\"address\":";
    platform::AppendJsonString(line, found.address);
    appendField(line, "source", message.source);
    // Base64 holds no quotes or backslashes, so it goes in without escaping.
    if (platform::HoldsByteCharacters(message.source))
        line += ",\"source_bytes\":\"" + platform::PathBytes(message.source).toBase64() + '"';
    if (thorough) {
        appendField(line, "field", found.field);
        appendField(line, "name", found.name);
        line += ",\"date\":";
        if (message.date.isValid())
            platform::AppendJsonString(line, message.date.toUTC().toString(Qt::ISODate));
        else
            line += "null";
    }
    line += '}';
    return line;
}

void JsonRows::add(const QString& source, const QString& address, const QString& field)
{
    // This message has no date and the finding no name, so a thorough row shows null and "".
    extract::MessageFindings message;
    message.source = source;
    addFound(message, {address, field});
}

void JsonRows::addFound(const extract::MessageFindings& message, const extract::Found& found)
{
    const QByteArray line = row(message, found, m_thorough) + m_rowEnd;
    // Written by size, so a NUL row end is printed too.
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
}

void JsonRows::finish()
{
    std::fflush(stdout);
}

} // namespace cli
