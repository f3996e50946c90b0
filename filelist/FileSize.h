#pragma once

#include <QString>
#include <QStringList>

namespace filelist {

/// True when the path is an existing regular file that the program may open for reading. A folder, a missing
/// path, a FIFO, a socket or a device is not one: opening a FIFO would wait for a writer forever.
bool IsOpenableFile(const QString& path);

/// The names (not paths) of the openable files of one folder that match the pattern, hidden ones included and
/// subfolders left out, in name order. A folder that cannot be read gives an empty list.
QStringList ListFolderFiles(const QString& folder, const QString& pattern);

/// A directory-search pattern with "*" and "?", compared case-insensitively; "*.*" matches every name, even
/// one without a dot.
bool MatchesPattern(const QString& name, const QString& pattern);

/// Puts names into the order a Windows folder listing gives: by upper-cased UTF-16 code units. Names equal in
/// that order keep a fixed order among themselves.
void SortNames(QStringList& names);

} // namespace filelist
