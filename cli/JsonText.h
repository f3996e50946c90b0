#pragma once

#include <QByteArray>
#include <QString>

namespace cli {

/// Whether the character at i stands for a byte of a name that is not valid UTF-8 (U+DC80 to U+DCFF, as
/// platform::PathFromBytes makes them; not the second half of a pair).
bool StandsForByte(const QString& text, qsizetype i);

/// What becomes of the characters that stand for bytes of a name that is not valid UTF-8 (platform::PathFromBytes).
enum class ByteCharacters
{
    Replaced, ///< U+FFFD: valid UTF-8 for any reader
    Escaped,  ///< \udcXX: a reader that keeps lone halves of pairs (Qt's) gets the same characters back
};

/// A JSON string for text from mail: `"` and `\` escaped, every control character (C0, DEL, C1) as \u00XX, so a
/// line can be shown on a terminal as it is.
void AppendJsonString(QByteArray& out, const QString& text, ByteCharacters bytes = ByteCharacters::Replaced);

} // namespace cli
