#pragma once

#include <QString>

namespace platform {

/// True exactly when the last-modified time of the path can be read.
bool IsExistingFile(const QString& path);

/// An existing regular file that is neither hidden (a name starting with ".") nor on a kernel pseudo
/// filesystem: what counts as an ordinary file when looking for optional files.
bool IsOrdinaryFile(const QString& path);

} // namespace platform
