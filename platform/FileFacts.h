#pragma once

#include <QString>

namespace platform {

/// True exactly when the last-modified time of the path can be read.
bool IsExistingFile(const QString& path);

/// An existing regular file that is neither hidden (a name starting with ".") nor on a kernel pseudo
/// filesystem: what counts as an ordinary file when looking for optional files.
bool IsOrdinaryFile(const QString& path);

/// True when the folder is a Maildir: it holds the folders cur, new and tmp.
bool IsMaildir(const QString& folder);

/// What a folder is to a Maildir around it: its delivered messages (cur/, new/: every file is one message, whatever
/// its name), the messages still being delivered (tmp/), or neither.
enum class MaildirPart
{
    None,
    Messages,
    Delivering
};
MaildirPart MaildirPartOf(const QString& folder);

} // namespace platform
