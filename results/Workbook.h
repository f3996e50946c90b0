#pragma once

#include "results/TextLayout.h"

#include <QList>
#include <QString>
#include <functional>

struct lxw_workbook;
struct lxw_worksheet;

namespace platform {
class RowList;
}

namespace results {

struct XlsxTable;

/// A new workbook with one sheet of text cells, written as an .xlsx file. Every cell is stored as a string,
/// so a text that starts with "=" stays text and never becomes a formula.
class Workbook
{
public:
    /// Prepares the workbook; nothing is written before save(). scratchFolder takes the writer's temporary
    /// files (empty: the system's temporary folder). Throws platform::Failure when the writer cannot be loaded.
    Workbook(const QString& path, const QString& scratchFolder = {});
    ~Workbook();
    Workbook(const Workbook&) = delete;
    Workbook& operator=(const Workbook&) = delete;

    /// Row and column count from 0; row 0 is the sheet's first row.
    void writeText(int row, int column, const QString& text);
    /// Sets each column as wide as its longest text (the writer has no automatic fit).
    void fitColumns();
    /// Writes the file and closes the workbook; later calls fail.
    void save();

    QString path() const;

private:
    QString m_path;
    QByteArray m_scratch;
    const XlsxTable* m_xlsx; ///< the writer, loaded by the first workbook
    lxw_workbook* m_book = nullptr;
    lxw_worksheet* m_sheet = nullptr;
    QList<int> m_longest; ///< per column, in characters
};

/// The text a list cell gets in the sheet: the first column as it is, later columns with every "=" removed.
QString WorkbookCellText(int column, const QString& text);

/// Runs one numbered step of the export. The window reports a failed step and carries on with the next one;
/// the command line lets a failure end the export.
using StepRunner = std::function<void(int line, const std::function<void()>& step)>;

/// Fills the workbook: the column titles in the first row, then one row per checked list row, in list
/// order and without gaps, then fits the columns.
void FillWorkbook(Workbook& book, const platform::RowList& list, const StepRunner& run, const Yield& yield = {});

/// The workbook of the list written to a file, for the command line. The file is replaced only once the
/// whole workbook is written; a failure throws platform::Failure.
void WriteResultsWorkbook(const platform::RowList& list, const QString& path);

} // namespace results
