#include "results/Workbook.h"

#include "platform/Failure.h"
#include "platform/RowList.h"

#include <QFile>
#include <QSaveFile>
#include <QTemporaryDir>
#include <xlsxwriter.h>

namespace results {

namespace {

// The widest column a sheet can have, in characters.
constexpr double MaxColumnWidth = 255.0;

[[noreturn]] void fail(const QString& what, lxw_error error)
{
    throw platform::Failure(what + QStringLiteral(": ") + QString::fromUtf8(lxw_strerror(error)));
}

} // namespace

Workbook::Workbook(const QString& path, const QString& scratchFolder) : m_path(path)
{
    lxw_workbook_options options{};
    if (!scratchFolder.isEmpty()) {
        m_scratch = QFile::encodeName(scratchFolder);
        options.tmpdir = m_scratch.data();
    }
    m_book = workbook_new_opt(QFile::encodeName(path).constData(), &options);
    if (m_book)
        m_sheet = workbook_add_worksheet(m_book, nullptr);
    if (!m_sheet)
        throw platform::Failure(QStringLiteral("Cannot create a workbook for ") + path);
}

Workbook::~Workbook()
{
    if (m_book)
        lxw_workbook_free(m_book);
}

QString Workbook::path() const
{
    return m_path;
}

void Workbook::writeText(int row, int column, const QString& text)
{
    if (!m_book)
        throw platform::Failure(QStringLiteral("The workbook is already closed"));
    if (row < 0 || row >= LXW_ROW_MAX || column < 0 || column >= LXW_COL_MAX)
        fail(QStringLiteral("Cannot write cell (%1, %2)").arg(row + 1).arg(column + 1),
             LXW_ERROR_WORKSHEET_INDEX_OUT_OF_RANGE);
    const lxw_error error =
        worksheet_write_string(m_sheet, lxw_row_t(row), lxw_col_t(column), text.toUtf8().constData(), nullptr);
    if (error != LXW_NO_ERROR)
        fail(QStringLiteral("Cannot write cell (%1, %2)").arg(row + 1).arg(column + 1), error);
    if (m_longest.size() <= column)
        m_longest.resize(column + 1);
    m_longest[column] = qMax(m_longest[column], int(text.size()));
}

void Workbook::fitColumns()
{
    if (!m_book)
        throw platform::Failure(QStringLiteral("The workbook is already closed"));
    for (int column = 0; column < m_longest.size(); ++column) {
        // One character more than the longest text leaves the margin a fitted column has.
        const double width = m_longest[column] == 0 ? LXW_DEF_COL_WIDTH : qMin(MaxColumnWidth, m_longest[column] + 1.0);
        const lxw_error error = worksheet_set_column(m_sheet, lxw_col_t(column), lxw_col_t(column), width, nullptr);
        if (error != LXW_NO_ERROR)
            fail(QStringLiteral("Cannot set the width of column %1").arg(column + 1), error);
    }
}

void Workbook::save()
{
    if (!m_book)
        throw platform::Failure(QStringLiteral("The workbook is already closed"));
    lxw_workbook* book = m_book;
    m_book = nullptr; // closing frees the workbook, whether or not the file could be written
    const lxw_error error = workbook_close(book);
    if (error != LXW_NO_ERROR)
        fail(QStringLiteral("Cannot write ") + m_path, error);
}

QString WorkbookCellText(int column, const QString& text)
{
    if (column == 0)
        return text;
    QString stripped = text;
    stripped.remove(QLatin1Char('='));
    return stripped;
}

void FillWorkbook(Workbook& book, const platform::RowList& list, const StepRunner& run, const Yield& yield)
{
    auto yieldOnce = [&] {
        if (yield)
            yield();
    };

    const int columns = list.columnCount();
    for (int column = 0; column < columns; ++column) {
        yieldOnce();
        run(122, [&] { book.writeText(0, column, list.columnTitle(column)); });
    }

    int sheetRow = 1;
    const int rows = list.rowCount();
    for (int row = 0; row < rows; ++row) {
        yieldOnce();
        bool checked = false;
        run(142, [&] { checked = list.isChecked(row); });
        if (!checked)
            continue;
        const int rowColumns = list.columnCount();
        for (int column = 0; column < rowColumns; ++column) {
            yieldOnce();
            run(column == 0 ? 152 : 156,
                [&] { book.writeText(sheetRow, column, WorkbookCellText(column, list.text(row, column))); });
        }
        ++sheetRow;
    }

    run(166, [&] { book.fitColumns(); });
}

void WriteResultsWorkbook(const platform::RowList& list, const QString& path)
{
    // The writer can only write to a file name: build the workbook in a private folder, then replace the
    // target in one step.
    QTemporaryDir scratch;
    if (!scratch.isValid())
        throw platform::Failure(QStringLiteral("Cannot create a temporary folder: ") + scratch.errorString());
    const QString built = scratch.filePath(QStringLiteral("results.xlsx"));
    {
        Workbook book(built, scratch.path());
        FillWorkbook(book, list, [](int, const std::function<void()>& step) { step(); });
        book.save();
    }
    QFile source(built);
    if (!source.open(QIODevice::ReadOnly))
        throw platform::Failure(QStringLiteral("Cannot read ") + built + QStringLiteral(": ") + source.errorString());
    const QByteArray bytes = source.readAll();
    QSaveFile target(path);
    if (!target.open(QIODevice::WriteOnly | QIODevice::Unbuffered) || target.write(bytes) != bytes.size() ||
        !target.commit())
        throw platform::Failure(QStringLiteral("Cannot write ") + path + QStringLiteral(": ") + target.errorString());
}

} // namespace results
