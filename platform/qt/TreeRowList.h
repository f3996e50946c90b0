/*
 * Declares an adapter that lets code written against RowList work on the QTreeWidget handed to its
 * constructor.
 */
#pragma once

#include "platform/RowList.h"

class QTreeWidget;

namespace platform {

/// RowList over a report-style QTreeWidget: one top-level item per row.
class TreeRowList : public RowList
{
public:
    explicit TreeRowList(QTreeWidget* tree);

    int rowCount() const override;
    QString text(int row, int column = 0) const override;
    int cellCount(int row) const override;
    bool isChecked(int row) const override;
    void appendRow(const QStringList& cells) override;
    void setText(int row, int column, const QString& text) override;
    void removeRow(int row) override;
    // Removing a row shifts the ones after it, so order matters: once row 2 is gone, old row 5 is
    // row 4.
    void removeRows(const QList<int>& ascendingRows) override;
    void clearRows() override;

    int columnCount() const override;
    QString columnTitle(int column) const override;
    int columnWidth(int column) const override;
    void addColumn(const QString& title, int widthTwips) override;
    void setColumnWidth(int column, int widthTwips) override;
    void clearColumns() override;

    // A twip is 1/1440 inch, so at 96 dpi 15 twips make one pixel.
    static int pixelsFromTwips(int twips);

private:
    // A plain pointer: destroying this object does not delete the tree.
    QTreeWidget* m_tree;
};

} // namespace platform
