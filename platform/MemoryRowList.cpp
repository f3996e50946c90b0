/*
 * Keeps a list's rows and columns in memory, a row being its cell texts and a check mark. Rows are
 * not tied to the columns: a row may hold fewer cells than there are columns, reading a cell past
 * its end gives an empty string, and writing one lengthens the row.
 */
#include "platform/MemoryRowList.h"

#include <utility>

namespace platform {

int MemoryRowList::rowCount() const
{
    return int(m_rows.size());
}

QString MemoryRowList::text(int row, int column) const
{
    const QStringList& cells = m_rows.at(size_t(row)).cells;
    return column < cells.size() ? cells.at(column) : QString();
}

int MemoryRowList::cellCount(int row) const
{
    return int(m_rows.at(size_t(row)).cells.size());
}

bool MemoryRowList::isChecked(int row) const
{
    return m_rows.at(size_t(row)).checked;
}

void MemoryRowList::appendRow(const QStringList& cells)
{
    // A new row starts out checked.
    m_rows.push_back({cells, true});
}

void MemoryRowList::setText(int row, int column, const QString& text)
{
    QStringList& cells = m_rows.at(size_t(row)).cells;
    // Setting column 3 of a one-cell row appends three empty cells, the last of which then takes
    // the text.
    while (cells.size() <= column)
        cells.append(QString());
    cells[column] = text;
}

void MemoryRowList::removeRow(int row)
{
    m_rows.erase(m_rows.begin() + row);
}

void MemoryRowList::removeRows(const QList<int>& ascendingRows)
{
    // One compaction pass instead of one erase per row.
    std::vector<bool> drop(m_rows.size(), false);
    // Marking before moving makes a row listed twice count once.
    for (int row : ascendingRows)
        drop.at(size_t(row)) = true;
    // kept never passes i, so no row is overwritten before it has been looked at. Dropping row 1
    // of three moves row 2 into slot 1, and resize() cuts off the leftover slot.
    size_t kept = 0;
    for (size_t i = 0; i < m_rows.size(); ++i) {
        if (!drop[i])
            m_rows[kept++] = std::move(m_rows[i]);
    }
    m_rows.resize(kept);
}

void MemoryRowList::clearRows()
{
    m_rows.clear();
}

int MemoryRowList::columnCount() const
{
    return int(m_columns.size());
}

QString MemoryRowList::columnTitle(int column) const
{
    return m_columns.at(column).title;
}

int MemoryRowList::columnWidth(int column) const
{
    return m_columns.at(column).widthTwips;
}

void MemoryRowList::addColumn(const QString& title, int widthTwips)
{
    m_columns.append({title, widthTwips});
}

void MemoryRowList::setColumnWidth(int column, int widthTwips)
{
    m_columns[column].widthTwips = widthTwips;
}

void MemoryRowList::clearColumns()
{
    m_columns.clear();
}

void MemoryRowList::setChecked(int row, bool checked)
{
    m_rows.at(size_t(row)).checked = checked;
}

} // namespace platform
