#pragma once

#include <QByteArray>
#include <QString>

namespace platform {

/// C0, DEL and C1: the characters a terminal may act on, which text from mail must not bring to one raw.
constexpr bool IsControlCharacter(char16_t c)
{
    return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

/// A file name as the file system stores it, as text. Bytes that are not valid UTF-8 become the characters
/// U+DC80 to U+DCFF (one per byte), so PathBytes gives the very same bytes back: such a name can still be opened,
/// where Qt's own decoding would have put U+FFFD in their place and lost them.
QString PathFromBytes(const QByteArray& bytes);

/// The bytes to open a path with: UTF-8, each U+DC80 to U+DCFF given back as the byte it stands for.
QByteArray PathBytes(const QString& path);

/// Whether the path holds characters PathFromBytes made for bytes that are not valid UTF-8.
bool HoldsByteCharacters(const QString& path);

/// The path for messages: every control character (a raw CR, ESC, ...) and every byte that is not valid UTF-8
/// written as \xNN, so neither can move a terminal's cursor or hide text.
QString PrintablePath(const QString& path);

/// The path as a field of a tab-separated line that no name can forge or split: TAB, LF, CR and "\" written as
/// \t, \n, \r and \\, every other control character as \xNN per byte of its UTF-8 form (ESC as \x1b, U+0085 as
/// \xc2\x85). Everything else stays as it is, bytes that are not valid UTF-8 too, so undoing the escapes gives
/// the path's bytes back.
QString ListedPath(const QString& path);

} // namespace platform
