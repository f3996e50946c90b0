#pragma once

#include <QString>
#include <QStringList>
#include <functional>

namespace platform {
class Dialogs;
class RowList;
} // namespace platform

namespace filelist {

/// A search of its own over one folder tree (inputs::FolderSearch::forEachTreeFile), as for a folder dropped on
/// the list: every accepted file that matches the pattern is appended to the rows, in search order. Entries already
/// in the list are not looked at: a listed file is appended again. Returns what the search left out
/// (inputs::FolderSearch::leftOut).
QStringList AddFolderTreeFiles(const QString& folder,
                               const QString& pattern,
                               platform::RowList& rows,
                               const std::function<void()>& yield);

/// Appends the entries of the list file at path to the list. A missing file gives the box "File not found" and
/// adds nothing; a file that cannot be read throws platform::Failure.
void ReadListFile(platform::RowList& list, const QString& path, platform::Dialogs& dialogs);

} // namespace filelist
