#include "cli/ResultFiles.h"

#include "cli/CliOptions.h"
#include "platform/Failure.h"
#include "results/TextFile.h"
#include "results/Workbook.h"

namespace cli {

ResultRows::ResultRows(bool withSource, bool withField) : m_withSource(withSource), m_withField(withSource && withField)
{
    // The window's column titles: the files show them in their header line and first row.
    if (withSource) {
        m_rows.addColumn(QStringLiteral("Source Filename"), 0);
        m_rows.addColumn(QStringLiteral("Extraction Results"), 0);
        if (m_withField)
            m_rows.addColumn(QStringLiteral("Found In"), 0);
    } else {
        m_rows.addColumn(QStringLiteral("Results"), 0);
    }
}

void ResultRows::add(const QString& messagePath, const QString& address, const QString& field)
{
    if (m_withField)
        m_rows.appendRow({messagePath, address, field});
    else
        m_rows.appendRow(m_withSource ? QStringList{messagePath, address} : QStringList{address});
}

const platform::MemoryRowList& ResultRows::rows() const
{
    return m_rows;
}

QStringList WriteResultFiles(const CliOptions& options, const platform::RowList& rows)
{
    QStringList failures;
    auto attempt = [&](auto&& write) {
        try {
            write();
        } catch (const platform::Failure& failure) {
            failures.append(failure.description());
        }
    };
    if (options.outputFile)
        attempt([&] { results::WriteResultsTextFile(rows, *options.outputFile); });
    if (options.xlsxFile)
        attempt([&] { results::WriteResultsWorkbook(rows, *options.xlsxFile); });
    return failures;
}

} // namespace cli
