/*
 * Turns text into a quoted JSON string, deciding for each UTF-16 unit whether to escape, replace
 * or encode it as UTF-8.
 */
#include "cli/JsonText.h"

namespace cli {

bool StandsForByte(const QString& text, qsizetype i)
{
    const char16_t c = text[i].unicode();
    // A low half right after a high half belongs to a pair, so it stands for no byte.
    return c >= 0xDC80 && c <= 0xDCFF && (i == 0 || !text[i - 1].isHighSurrogate());
}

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
        } else if (StandsForByte(text, i)) {
            if (bytes == ByteCharacters::Escaped) {
                out += "\\udc";
                out += Hex[(u >> 4) & 15];
                out += Hex[u & 15];
            } else {
                out += "\xEF\xBF\xBD";
            }
        } else if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            out += QStringView(text).mid(i, 2).toUtf8();
            // Skips the low half, which was encoded together with the high one.
            ++i;
        } else if (c.isSurrogate()) {
            out += "\xEF\xBF\xBD"; // half a pair: no character at all
        } else {
            out += QStringView(text).mid(i, 1).toUtf8();
        }
    }
    out += '"';
}

} // namespace cli
