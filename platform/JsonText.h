#pragma once

#include <QByteArray>
#include <QStringView>

namespace platform {

/// What becomes of half a surrogate pair without its other half: the characters PathFromBytes makes for bytes
/// that are not valid UTF-8 are such halves.
enum class LoneHalves
{
    Replaced, ///< U+FFFD: valid UTF-8 for any reader
    Escaped,  ///< \udXXX: a reader that keeps lone halves (Qt's) gets the same characters back
};

/// A JSON string (quotes included) for text from mail, the same escapes Qt's JSON writer uses, and every control
/// character a terminal may act on (C0, DEL, C1) escaped too, so a line can be shown as it is.
void AppendJsonString(QByteArray& out, QStringView text, LoneHalves halves = LoneHalves::Replaced);

} // namespace platform
