#pragma once

#include <QString>
#include <QStringList>
#include <functional>

namespace inputs {

/// True when the path is an existing regular file that the program may open for reading. A folder, a missing
/// path, a FIFO, a socket or a device is not one: opening a FIFO would wait for a writer forever.
bool IsOpenableFile(const QString& path);

/// The names (not paths) of the openable files of one folder that match the pattern, hidden ones included and
/// subfolders left out, in name order. A name that is not valid UTF-8 is kept as platform::PathFromBytes gives it,
/// so it opens through platform::PathBytes. A folder that cannot be read gives an empty list. With leftOut, every
/// matching entry that is not taken (a FIFO, a device, a file that may not be read, a path too long), and a
/// folder that cannot be read, is added to it as "path: reason".
QStringList ListFolderFiles(const QString& folder, const QString& pattern, QStringList* leftOut = nullptr);

/// Whether a folder listing opens each regular file it takes, to see that it may be read (what the window's list
/// holds must open), or takes it as its directory entry says, for a reader that names a file it cannot open in
/// the listing's own words. Anything else (a link, a FIFO, a device, an entry of unknown type) is looked at
/// either way: opening a device may do something.
enum class RegularFiles
{
    Opened,
    Trusted
};

/// ListFolderFiles, handing each name to found as soon as it has been checked, in the same order (what is left
/// out goes to leftOut in name order).
void forEachFolderFile(const QString& folder,
                       const QString& pattern,
                       QStringList* leftOut,
                       const std::function<void(const QString& name)>& found,
                       RegularFiles regular = RegularFiles::Opened);

/// Why a path is not an openable file ("not a regular file", the system's error text); empty when it is one.
QString whyNotOpenable(const QString& path);

/// A directory-search pattern with "*" and "?", compared case-insensitively; "*.*" matches every name, even
/// one without a dot. Several patterns separated by ";" match a name that any of them matches.
bool matchesPattern(const QString& name, const QString& pattern);

/// Puts names into the order a Windows folder listing gives: by upper-cased UTF-16 code units. Names equal in
/// that order keep a fixed order among themselves.
void sortNames(QStringList& names);

} // namespace inputs
