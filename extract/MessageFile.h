#pragma once

#include "reading/cfb/Image.h"

#include <QString>
#include <optional>

namespace extract {

/// How readMessageFile gets at the bytes.
enum class MessageFileAccess
{
    Map,      ///< a read-only mapping: memory follows the pages the reader touches
    Read,     ///< read whole into memory
    Lazy,     ///< each block read when the reader first looks at it: only what is touched is copied or held
    Automatic ///< read small files whole, larger ones lazily (what measured fastest while bounding memory)
};

/// The bytes of one message file, for the in-process readers. The file is opened without blocking and must be
/// a regular file: a FIFO would wait for a writer forever, and a device has no end. Nothing, and problem says
/// why ("not a regular file", the system's error text), when it cannot be had. The path is turned into bytes
/// by platform::PathBytes, so names that are not valid UTF-8 open too.
std::optional<cfb::Image>
readMessageFile(const QString& path, QString& problem, MessageFileAccess access = MessageFileAccess::Automatic);

} // namespace extract
