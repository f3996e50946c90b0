#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

namespace platform {
class Desktop;
class RowList;
} // namespace platform

namespace results {

/// Called before every cell an export reads, so that the window can handle its events; may be empty.
using Yield = std::function<void()>;

/// The two column-aligned layouts of the results.
enum class TextLayout
{
    /// No header; the last column has neither padding nor tab, and trailing blanks are removed.
    Clipboard,
    /// A header line of column titles; every column, the last too, is padded and followed by a tab.
    File
};

/// One width per column in UTF-16 units: the longest cell of the column over all rows, checked or not.
/// The file layout counts the column title as well.
QList<int> ColumnWidths(const platform::RowList& list, TextLayout layout, const Yield& yield = {});

/// One line without its line end. A cell longer than its width (the list changed meanwhile) gets no blanks.
QString LayoutLine(const QStringList& cells, const QList<int>& widths, TextLayout layout);

/// The cells of one row, column by column, yielding before each.
QStringList RowCells(const platform::RowList& list, int row, const Yield& yield = {});

/// The clipboard text: one line per checked row in list order, each ending in CR LF; empty for an empty list.
QString ClipboardText(const platform::RowList& list, const Yield& yield = {});

/// Puts the clipboard text of the list on the clipboard. An empty list leaves the clipboard as it was.
void CopyListViewToClipboard(const platform::RowList& list, platform::Desktop& desktop, const Yield& yield = {});

} // namespace results
