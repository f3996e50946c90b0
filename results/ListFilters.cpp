/*
 * Drops the rows of a list according to whether one cell holds a filter text. The four public
 * functions share one pass and differ only in the column they test (0 or 1) and in whether a match
 * removes the row or keeps it.
 */
#include "results/ListFilters.h"

#include "platform/RowList.h"

#include <QList>

namespace results {

namespace {

void removeRows(platform::RowList& list, int column, const QString& text, bool removeWhenFound)
{
    // Lowering the filter text once gives the same result as lowering it for every row.
    const QString needle = text.toLower();
    // Rows are only noted here, so the row numbers stay valid while the list is still being read.
    QList<int> doomed;
    const int n = list.rowCount();
    for (int row = 0; row < n; ++row) {
        const bool found = list.text(row, column).toLower().contains(needle, Qt::CaseSensitive);
        // With removeWhenFound false, a row lacking the text gives false == false and goes. An
        // empty text is found in every cell.
        if (found == removeWhenFound)
            doomed.append(row);
    }
    if (!doomed.isEmpty())
        list.removeRows(doomed);
}

} // namespace

void RemoveItemsContaining(platform::RowList& list, const QString& text)
{
    removeRows(list, 0, text, true);
}

void RemoveItemsNotContaining(platform::RowList& list, const QString& text)
{
    removeRows(list, 0, text, false);
}

void RemoveItemsWithSubItemContaining(platform::RowList& list, const QString& text)
{
    removeRows(list, 1, text, true);
}

void RemoveItemsWithSubItemNotContaining(platform::RowList& list, const QString& text)
{
    removeRows(list, 1, text, false);
}

} // namespace results
