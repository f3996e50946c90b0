#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace platform {

/// A report-style list as the logic sees it: rows of cells under titled columns. Rows and columns count
/// from 0 here; cell 0 is a row's text, cell c its sub-item c.
class RowList
{
public:
    virtual ~RowList() = default;

    virtual int rowCount() const = 0;
    /// The cell's text; empty when the row has no such cell.
    virtual QString text(int row, int column = 0) const = 0;
    /// How many cells the row holds: its text plus its sub-items.
    virtual int cellCount(int row) const = 0;
    /// Rows carry a check mark that exports honour.
    virtual bool isChecked(int row) const = 0;
    virtual void appendRow(const QStringList& cells) = 0;
    /// Sets (or adds) one cell of an existing row.
    virtual void setText(int row, int column, const QString& text) = 0;
    virtual void removeRow(int row) = 0;
    /// Removes the given rows, which come in ascending order, from the highest down.
    virtual void removeRows(const QList<int>& ascendingRows);
    virtual void clearRows() = 0;

    virtual int columnCount() const = 0;
    virtual QString columnTitle(int column) const = 0;
    /// Widths are kept in twips (15 to a pixel at 96 dpi).
    virtual int columnWidth(int column) const = 0;
    virtual void addColumn(const QString& title, int widthTwips) = 0;
    virtual void setColumnWidth(int column, int widthTwips) = 0;
    virtual void clearColumns() = 0;

    /// Every row's text (cell 0), in order.
    QStringList texts() const;
};

} // namespace platform
