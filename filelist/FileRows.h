#pragma once

#include <QString>
#include <QStringList>
#include <functional>

namespace inputs {
class FolderSearch;
} // namespace inputs

namespace platform {
class Dialogs;
class RowList;
} // namespace platform

namespace filelist {

/// Searches the tree below the folder (inputs::FolderSearch::forEachTreeFile) and appends every accepted file
/// that matches the pattern to the rows, in search order. Entries already in the list are not looked at: a listed
/// file is appended again.
void AddTreeFiles(inputs::FolderSearch& search, const QString& folder, const QString& pattern, platform::RowList& rows);

/// A search of its own over one folder tree (AddTreeFiles), as for a folder dropped on the list. Returns what it
/// left out (inputs::FolderSearch::leftOut).
QStringList AddFolderTreeFiles(const QString& folder,
                               const QString& pattern,
                               platform::RowList& rows,
                               const std::function<void()>& yield);

/// Appends the entries of the list file at path to the list. A missing file gives the box "File not found" and
/// adds nothing; a file that cannot be read throws platform::Failure.
void ReadListFile(platform::RowList& list, const QString& path, platform::Dialogs& dialogs);

} // namespace filelist
