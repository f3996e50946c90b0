#pragma once

#include "inputs/FolderListing.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

namespace inputs {

/// The message files named by the command line's PATH arguments, in order, and the inputs that could not be
/// read at all.
struct ExpandedInputs
{
    QStringList messages;
    QStringList problems; ///< "path: reason", one per unreadable input
};

/// Expands each argument: a folder gives its files that match folderPatterns (";" between several; "*.msg" by
/// default) as "Add All MSG Files In Folder" lists them (breadth first, by name, "~" names and unopenable files
/// left out); "@FILE" gives the paths listed in FILE, one per line, each expanded the same way; anything else is
/// taken as a message path.
ExpandedInputs expandInputs(const QStringList& arguments, const QString& folderPatterns = QStringLiteral("*.msg"));

/// The arguments with their list files read, in order: paths (messages or folders still to search) and problems.
struct PlannedInputs
{
    enum class Kind
    {
        Path,   ///< a message or a folder: told apart when expanded, off the thread that plans
        Problem ///< a list file that could not be read, a list line holding a NUL: "path: reason"
    };
    struct Entry
    {
        QString text;
        Kind kind;
    };
    std::vector<Entry> entries;
};

/// The first, quick half of expandInputs: reads the list files. Touches none of the paths.
PlannedInputs planInputs(const QStringList& arguments);

/// planInputs entry by entry: each goes to entry as soon as it is read; entry returns false to stop.
void planEachInput(const QStringList& arguments, const std::function<bool(PlannedInputs::Entry&& entry)>& entry);

/// Whether path names a folder (following links), as expandPlanned tells them apart.
bool isFolder(const QString& path);

/// Whether expandPlanned with NamedMessages::HandedOn hands path on as a message by its name alone.
bool handedOnByName(const QString& path, const QString& folderPatterns);

/// Whether expandPlanned looks at every path to tell folders from messages, or hands on a path whose name
/// matches the folder patterns as it is, for a reader that searches such a path itself when it is a folder
/// (cli::ReadingFoldersToo).
enum class NamedMessages
{
    Examined,
    HandedOn
};

/// The second half: searches the folders, handing each message path to message and each input left out to
/// problem as soon as they are known, in expandInputs' order (a folder's problems after its messages). With
/// RegularFiles::Trusted a regular file found in a folder is not opened first: a file that cannot be opened is
/// then the reader's problem, in its place.
void expandPlanned(const PlannedInputs& planned,
                   const QString& folderPatterns,
                   const std::function<void(const QString& path)>& message,
                   const std::function<void(const QString& problem)>& problem,
                   NamedMessages named = NamedMessages::Examined,
                   RegularFiles regular = RegularFiles::Opened);

} // namespace inputs
