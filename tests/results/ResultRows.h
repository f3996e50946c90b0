#pragma once

#include "platform/MemoryRowList.h"

#include <QList>
#include <QStringList>

// Results lists for the tests: rows as lists of cells, the two layouts' column titles, and conversions.
namespace testing {

using Rows = QList<QStringList>;

inline const QStringList OneColumn{QStringLiteral("Results")};
inline const QStringList TwoColumns{QStringLiteral("Source Filename"), QStringLiteral("Extraction Results")};

/// A list with these columns and rows; the rows named in unchecked carry no check mark.
inline platform::MemoryRowList makeList(const QStringList& titles, const Rows& rows, const QList<int>& unchecked = {})
{
    platform::MemoryRowList list;
    for (const QString& title : titles)
        list.addColumn(title, 1000);
    for (const QStringList& cells : rows)
        list.appendRow(cells);
    for (int row : unchecked)
        list.setChecked(row, false);
    return list;
}

/// Every row's cells, as far as the row has them.
inline Rows rowsOf(const platform::RowList& list)
{
    Rows rows;
    for (int r = 0; r < list.rowCount(); ++r) {
        QStringList cells;
        for (int c = 0; c < list.cellCount(r); ++c)
            cells.append(list.text(r, c));
        rows.append(cells);
    }
    return rows;
}

} // namespace testing
