#pragma once

#include "results/TextLayout.h"

#include <QString>

namespace platform {
class RowList;
}

namespace results {

/// Where the text file writer shows how far it got: the window's progress bar.
class ProgressDisplay
{
public:
    virtual ~ProgressDisplay() = default;

    virtual void setValue(int value) = 0;
    virtual void setText(const QString& text) = 0;
};

/// The part of a path after its last separator; the whole text when it has none.
QString FileNameOfPath(const QString& path);

/// The bar's value after writing row `row` (1-based) of `rows`, held at 100 for long lists.
int WritingProgressValue(int row, int rows);

/// Writes the list as a column-aligned text file: a header line of column titles, then one line per checked
/// row; every column padded to its width and followed by a tab, every line ending in CR LF, UTF-8 without a
/// byte-order mark. The file is replaced only once it is completely written: a failure throws
/// platform::Failure and leaves an existing file as it was. With a progress display, progress is shown on it.
void SaveListViewToTextFile(const platform::RowList& list,
                            const QString& fileName,
                            ProgressDisplay* progress,
                            const Yield& yield = {});

/// The same file without progress, for the command line.
void WriteResultsTextFile(const platform::RowList& list, const QString& fileName);

} // namespace results
