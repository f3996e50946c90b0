#pragma once

#include <QString>
#include <QStringList>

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

} // namespace cli
