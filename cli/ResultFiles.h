#pragma once

#include "extract/Findings.h"
#include "platform/MemoryRowList.h"

#include <QStringList>

namespace cli {

struct CliOptions;

/// Keeps the results as the window's results list holds them: the address alone under "Results", or the
/// message path and the address under "Source Filename" and "Extraction Results" (and the part under "Found In").
/// The path is written as standard output lists it (platform::ListedPath), so no name can forge or split a row.
class ResultRows : public extract::ResultSink
{
public:
    /// withField (with withSource only): a third column "Found In", as a window run reading every part shows it.
    ResultRows(bool withSource, bool withField = false);

    void add(const QString& messagePath, const QString& address, const QString& field) override;
    const platform::MemoryRowList& rows() const;

private:
    bool m_withSource;
    bool m_withField;
    platform::MemoryRowList m_rows;
};

/// Why the files --output and --xlsx name cannot be written without harm, or empty: one of them is one of the
/// run's own inputs (a message or a list file; compared by device and inode, so links count too), or both name
/// the same file. Looked at before any message is read.
QString ResultTargetConflict(const CliOptions& options, const QStringList& messages);

/// Writes the files --output and --xlsx ask for, each only once it is complete; the descriptions of the
/// failures (empty when all were written).
QStringList WriteResultFiles(const CliOptions& options, const platform::RowList& rows);

} // namespace cli
