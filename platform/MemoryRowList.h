/*
 * Declares a list that keeps its rows and its columns in two separate containers, so code written
 * against RowList can run without any widget.
 */
#pragma once

#include "platform/RowList.h"

#include <QList>
#include <vector>

namespace platform {

/// A list held in memory: the command line's results and the tests' stand-in for a list control.
class MemoryRowList : public RowList
{
public:
    struct Column
    {
        QString title;
        // In twips, 15 to a pixel at 96 dpi: 1500 stands for 100 pixels.
        int widthTwips = 0;
    };

    int rowCount() const override;
    QString text(int row, int column = 0) const override;
    int cellCount(int row) const override;
    bool isChecked(int row) const override;
    void appendRow(const QStringList& cells) override;
    void setText(int row, int column, const QString& text) override;
    void removeRow(int row) override;
    void removeRows(const QList<int>& ascendingRows) override;
    void clearRows() override;

    int columnCount() const override;
    QString columnTitle(int column) const override;
    int columnWidth(int column) const override;
    void addColumn(const QString& title, int widthTwips) override;
    void setColumnWidth(int column, int widthTwips) override;
    void clearColumns() override;

    // Not part of RowList: through the interface a mark can only be read, so changing one needs
    // this type.
    void setChecked(int row, bool checked);

private:
    struct Row
    {
        QStringList cells;
        // Rows start out checked, as in TreeRowList, where a row without a stored mark counts as
        // checked.
        bool checked = true;
    };
    std::vector<Row> m_rows;
    QList<Column> m_columns;
};

} // namespace platform
