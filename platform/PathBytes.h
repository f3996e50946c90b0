#pragma once

#include <QByteArray>
#include <QString>

namespace platform {

/// A file name as the file system stores it, as text. Bytes that are not valid UTF-8 become the characters
/// U+DC80 to U+DCFF (one per byte), so PathBytes gives the very same bytes back: such a name can still be opened,
/// where Qt's own decoding would have put U+FFFD in their place and lost them.
QString PathFromBytes(const QByteArray& bytes);

/// The bytes to open a path with: UTF-8, each U+DC80 to U+DCFF given back as the byte it stands for.
QByteArray PathBytes(const QString& path);

/// The path for messages: every control character (a raw CR, ESC, ...) and every byte that is not valid UTF-8
/// written as \xNN, so neither can move a terminal's cursor or hide text.
QString PrintablePath(const QString& path);

} // namespace platform
