#pragma once

#include "inputs/FileAttributes.h"
#include "inputs/FolderListing.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <utility>

namespace inputs {

/// Folder attribute values whose folders are not searched (directory + system + hidden, and the same on a link).
constexpr int UnsearchedFolder = Directory | System | Hidden;
constexpr int UnsearchedLinkedFolder = UnsearchedFolder | ReparsePoint;
/// A writable hidden file: the one file attribute value a folder search leaves out.
constexpr int SkippedHiddenFile = Archive | Hidden;

/// True when a folder name holds a control character (below 32, or 127 to 159) or a "?", or cannot be written
/// in the locale's encoding.
bool IsUnsafeFolderName(const QString& name);
/// The same for a name as the file system stores it. Bytes that are not valid UTF-8 do not make it unsafe: the
/// name is kept byte for byte (platform::PathFromBytes) and opens again.
bool IsUnsafeFolderName(const QByteArray& rawName);

/// The folder list of a new search: the folder with a trailing "/" (a root "/" gets no second one).
QStringList startFolderList(const QString& folder);

/// One search of a folder tree. Folders come out breadth-first and each folder's subfolders in name order. A
/// folder reached a second time (same device and inode, through a symbolic link) is not taken again, so a link
/// loop cannot keep the search going.
class FolderSearch
{
public:
    /// yield lets the window's pending events run; it is called once per folder and once per subfolder.
    explicit FolderSearch(std::function<void()> yield = {}, SystemMounts mounts = SystemMounts::current());

    /// Extends the folder list with its usable subfolders, level by level (all levels when recurse is set). A
    /// folder whose subfolders are denied is removed together with its files; a folder that cannot be read at
    /// all throws platform::Failure, and the list then holds only what it held before (minus denied folders).
    void CollectSubfolders(QStringList& folders, bool recurse);

    /// Whether a folder's subfolders are read: not when its attribute value is exactly 22 or 1046, unless it is
    /// the root folder. Throws platform::Failure when the folder does not exist.
    bool isSearched(const QString& folder) const;

    /// Whether a file found by ListFolderFiles in the folder (which ends with "/") goes into the list: its name
    /// does not start with "~", it can be opened, and its attribute value is not exactly 34.
    bool isAcceptedFile(const QString& folder, const QString& name) const;

    /// ListFolderFiles for one folder of the search (a Maildir's folders as forEachTreeFile takes them); what it
    /// leaves out goes into leftOut().
    QStringList folderFiles(const QString& folder, const QString& pattern);

    /// Searches the tree below the folder and hands each accepted file that matches the pattern to found as soon
    /// as it is accepted, folder by folder in search order. A search whose patterns name *.eml takes every file of
    /// a Maildir's cur/ and new/ folders and none of its tmp/.
    void forEachTreeFile(const QString& folder,
                         const QString& pattern,
                         const std::function<void(const QString& path)>& found,
                         RegularFiles regular = RegularFiles::Opened);

    /// What this search could not take, as "path: reason", in the order met: folders that could not be read or
    /// whose names are not searched, and matching files that cannot be opened (FIFOs, devices, files that may not
    /// be read, paths too long). Names the rules leave out on purpose ("~" names, writable hidden files) are not
    /// in it.
    const QStringList& leftOut() const;
    /// Yields when the window has not had a turn for a while. Used between the folders of the listing, where a
    /// turn after every folder would also make the list lay out all its rows again each time.
    void yieldNowAndThen();

    const SystemMounts& mounts() const;

private:
    /// The pattern a folder's files are listed with; nothing when none of them is taken.
    std::optional<QString> patternIn(const QString& folder, const QString& pattern) const;
    QStringList readLevel(QStringList& level);
    void yield();
    /// False when the folder was seen before in this search, or cannot be looked at (then it is named in leftOut).
    bool markVisited(const QString& folder);

    std::function<void()> m_yield;
    QElapsedTimer m_sinceYield;
    SystemMounts m_mounts;
    QSet<std::pair<dev_t, ino_t>> m_visited;
    QStringList m_leftOut;
};

} // namespace inputs
