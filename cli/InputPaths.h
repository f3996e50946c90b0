#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

namespace cli {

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
ExpandedInputs ExpandInputs(const QStringList& arguments, const QString& folderPatterns = QStringLiteral("*.msg"));

/// The arguments with their list files read: message paths and folders still to search, in order.
struct PlannedInputs
{
    enum class Kind
    {
        Message,
        Folder,
        Problem ///< a list file that could not be read, a list line holding a NUL: "path: reason"
    };
    struct Entry
    {
        QString text;
        Kind kind;
    };
    std::vector<Entry> entries;
};

/// The first, quick half of ExpandInputs: reads the list files and tells folders from other paths.
PlannedInputs PlanInputs(const QStringList& arguments);

/// The second half: searches the folders, handing each message path to message and each input left out to
/// problem as soon as they are known, in ExpandInputs' order (a folder's problems after its messages).
void ExpandPlanned(const PlannedInputs& planned,
                   const QString& folderPatterns,
                   const std::function<void(const QString& path)>& message,
                   const std::function<void(const QString& problem)>& problem);

} // namespace cli
