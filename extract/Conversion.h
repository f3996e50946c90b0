#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace extract {

/// What RunAndWait returns when the program cannot be started: the base of its negative error values.
constexpr int RunFailedBase = -2147221504;

/// The text of one message: the carried converter is written to the private converter folder as
/// MSGToTXT.exe, run on the message with the output file MSGToTXT.txt beside it, and deleted again.
/// Empty text when the converter left no output file, "empty file" when it left an empty one.
/// yield runs before the converter is written and while it runs. Throws platform::Failure when the
/// converter cannot be written or its output cannot be read. rejection, when given, is set to why there is no
/// text as this one run found it: the converter's line on standard error, or why the message could not be handed
/// to it; empty when neither says.
QString
ConvertMsgToText(const QString& messagePath, const std::function<void()>& yield = {}, QString* rejection = nullptr);

/// ConvertMsgToText with the given converter program image. A converter that cannot be started at all is
/// reported (platform::Failure) rather than taken for a message without text.
QString convertWithConverter(const QByteArray& converterImage,
                             const QString& messagePath,
                             const std::function<void()>& yield = {},
                             QString* rejection = nullptr);

/// Starts the program with the arguments (no shell: no character of them is interpreted) and waits for it to
/// end, running yield at least every 50 ms meanwhile. Returns the exit code, or RunFailedBase plus the reason
/// when it cannot be started.
int RunAndWait(const QString& program, const QStringList& arguments, const std::function<void()>& yield = {});

/// A text file as the converter's output is read: empty when it does not exist, "empty file" when it has no
/// bytes, otherwise decoded by textFromBytes. Throws platform::Failure when it cannot be opened.
QString ReadTextFile(const QString& path);

/// Bytes as text: UTF-16 little-endian, byte-order mark kept, when the first byte is 255 or 254; otherwise one
/// character per byte (Latin-1 stands for the single-byte code page).
QString textFromBytes(const QByteArray& bytes);

/// The text a conversion gives for the converter's output: nothing written is empty text, an empty output
/// is "empty file".
QString textFromConverterOutput(const std::optional<QByteArray>& output);

/// Writes the bytes to the file, replacing it; yield runs first. Throws platform::Failure.
void WriteFileBytes(const QByteArray& bytes, const QString& path, const std::function<void()>& yield = {});

/// Deletes one file; every failure is ignored.
void DeleteFileQuietly(const QString& path);

} // namespace extract
