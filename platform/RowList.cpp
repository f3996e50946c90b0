/*
 * Builds shared list operations on the virtual row functions.
 */
#include "platform/RowList.h"

namespace platform {

void RowList::removeRows(const QList<int>& ascendingRows)
{
    // Highest first, so no removal shifts a row still to go: with {1, 3}, row 1 keeps its number.
    for (auto it = ascendingRows.crbegin(); it != ascendingRows.crend(); ++it)
        removeRow(*it);
}

QStringList RowList::texts() const
{
    QStringList result;
    const int n = rowCount();
    result.reserve(n);
    for (int row = 0; row < n; ++row)
        result.append(text(row));
    return result;
}

} // namespace platform
