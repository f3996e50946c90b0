/*
 * Turns the checked rows of a list into lines whose columns line up. It takes two passes:
 * ColumnWidths measures the rows, then LayoutLine pads the cells that RowCells has read. The yield
 * callback runs between reads, so the list can change from one pass to the next.
 */
#include "results/TextLayout.h"

#include "platform/Desktop.h"
#include "platform/RowList.h"

namespace results {

namespace {

const QString LineEnd = QStringLiteral("\r\n");

void yieldOnce(const Yield& yield)
{
    if (yield)
        yield();
}

} // namespace

QList<int> ColumnWidths(const platform::RowList& list, TextLayout layout, const Yield& yield)
{
    const int columns = list.columnCount();
    QList<int> widths;
    widths.reserve(columns);
    for (int column = 0; column < columns; ++column) {
        // A title of 4 characters over cells of 2 and 6 gives 6; without rows the file layout
        // gives 4 and the clipboard layout 0.
        qsizetype width = layout == TextLayout::File ? list.columnTitle(column).size() : 0;
        const int rows = list.rowCount();
        for (int row = 0; row < rows; ++row) {
            yieldOnce(yield);
            width = qMax(width, list.text(row, column).size());
        }
        widths.append(int(width));
    }
    return widths;
}

QString LayoutLine(const QStringList& cells, const QList<int>& widths, TextLayout layout)
{
    QString line;
    for (qsizetype column = 0; column < cells.size(); ++column) {
        const QString& cell = cells.at(column);
        line += cell;
        // value() gives 0 for a column that has no width, so such a cell goes out unpadded.
        const qsizetype padding = widths.value(column) - cell.size();
        if (padding > 0)
            line += QString(padding, QLatin1Char(' '));
        line += QLatin1Char('\t');
    }
    if (layout == TextLayout::Clipboard && !line.isEmpty()) {
        line.chop(1); // the tab after the last column
        // Only blanks go, not tabs, so empty last cells keep their separators: "ab" and "" with
        // widths 4 and 3 leave "ab", two blanks and a tab.
        qsizetype end = line.size();
        while (end > 0 && line.at(end - 1) == QLatin1Char(' '))
            --end;
        line.truncate(end);
    }
    return line;
}

QStringList RowCells(const platform::RowList& list, int row, const Yield& yield)
{
    QStringList cells;
    const int columns = list.columnCount();
    cells.reserve(columns);
    for (int column = 0; column < columns; ++column) {
        yieldOnce(yield);
        cells.append(list.text(row, column));
    }
    return cells;
}

QString ClipboardText(const platform::RowList& list, const Yield& yield)
{
    if (list.rowCount() == 0)
        return {};
    const QList<int> widths = ColumnWidths(list, TextLayout::Clipboard, yield);
    QString text;
    const int rows = list.rowCount();
    for (int row = 0; row < rows; ++row) {
        yieldOnce(yield);
        // The list may have shrunk while the window handled its events.
        if (row >= list.rowCount())
            break;
        if (!list.isChecked(row))
            continue;
        text += LayoutLine(RowCells(list, row, yield), widths, TextLayout::Clipboard);
        text += LineEnd;
    }
    return text;
}

void CopyListViewToClipboard(const platform::RowList& list, platform::Desktop& desktop, const Yield& yield)
{
    // A list that has rows but no checked one passes this test and puts an empty text on the
    // clipboard.
    if (list.rowCount() == 0)
        return;
    desktop.setClipboardText(ClipboardText(list, yield));
}

} // namespace results
