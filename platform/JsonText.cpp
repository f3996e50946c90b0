/*
 * Appends text to a byte buffer as one quoted JSON string, copying stretches that need no escape
 * in one piece and writing the characters between them singly.
 */
#include "platform/JsonText.h"

#include "platform/PathBytes.h"

namespace platform {

void AppendJsonString(QByteArray& out, QStringView text, LoneHalves halves)
{
    static const char Hex[] = "0123456789abcdef";
    const auto escaped = [&](char16_t u) {
        out += "\\u";
        // Four hex digits, highest first: 0x1B comes out as 001b.
        for (int shift = 12; shift >= 0; shift -= 4)
            out += Hex[(u >> shift) & 15];
    };
    out += '"';
    qsizetype run = 0; // start of the characters not yet written, which need no escape
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t u = text[i].unicode();
        // A complete pair is stepped over as a unit and stays in the run, so toUtf8() gets both
        // halves together. Any surrogate that passes this test is a lone half.
        const bool pair = QChar::isHighSurrogate(u) && i + 1 < text.size() && text[i + 1].isLowSurrogate();
        if (pair) {
            ++i;
            continue;
        }
        if (u != u'"' && u != u'\\' && !IsControlCharacter(u) && !QChar::isSurrogate(u))
            continue;
        // The pending stretch must go out before the escape to keep the order; run then starts
        // after this character, which the switch writes.
        out += text.sliced(run, i - run).toUtf8();
        run = i + 1;
        switch (u) {
        case u'"':
            out += "\\\"";
            break;
        case u'\\':
            out += "\\\\";
            break;
        case u'\b':
            out += "\\b";
            break;
        case u'\f':
            out += "\\f";
            break;
        case u'\n':
            out += "\\n";
            break;
        case u'\r':
            out += "\\r";
            break;
        case u'\t':
            out += "\\t";
            break;
        default:
            if (QChar::isSurrogate(u) && halves == LoneHalves::Replaced)
                out += "\xEF\xBF\xBD";
            else
                escaped(u);
        }
    }
    out += text.sliced(run).toUtf8();
    out += '"';
}

} // namespace platform
