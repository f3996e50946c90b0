/*
 * Keeps a run's results as rows in memory and writes them to the files that --output and --xlsx
 * name. ResultTargetConflict comes before any reading, since it compares the targets with the
 * inputs by file identity. ResultRows then takes in one address at a time, and WriteResultFiles
 * gets the collected rows once the run has ended.
 */
#include "cli/ResultFiles.h"

#include "cli/CliOptions.h"
#include "platform/Failure.h"
#include "platform/PathBytes.h"
#include "results/TextFile.h"
#include "results/Workbook.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <sys/stat.h>

namespace cli {

// A field without a source is dropped here, so rows have one, two or three cells and add() can
// pick the shape from the two flags alone.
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
    // Escaped as standard output lists it: a name with a tab or a line break would forge rows in the text file.
    const QString source = m_withSource ? platform::ListedPath(messagePath) : QString();
    if (m_withField)
        m_rows.appendRow({source, address, field});
    else
        m_rows.appendRow(m_withSource ? QStringList{source, address} : QStringList{address});
}

const platform::MemoryRowList& ResultRows::rows() const
{
    return m_rows;
}

namespace {

/// What identifies a file: its device and inode when it exists, else the absolute name it would get.
struct FileIdentity
{
    bool exists = false;
    bool regular = false;
    dev_t device = 0;
    ino_t inode = 0;
    QString name;

    // stat follows links, so a link and its target get the same identity. When stat fails, the
    // name has to stand in for device and inode.
    static FileIdentity of(const QString& path)
    {
        FileIdentity identity;
        struct stat facts
        {
        };
        if (::stat(platform::PathBytes(path).constData(), &facts) == 0) {
            identity.exists = true;
            identity.regular = S_ISREG(facts.st_mode);
            identity.device = facts.st_dev;
            identity.inode = facts.st_ino;
            return identity;
        }
        const QFileInfo info(path);
        // Resolving the folder makes two routes to one new file equal: with "b" a link to "a",
        // both "a/r.txt" and "b/r.txt" end as ".../a/r.txt". canonicalFilePath is empty for a
        // folder that does not exist, hence the fallback.
        const QString folder = QFileInfo(info.absolutePath()).canonicalFilePath();
        identity.name = (folder.isEmpty() ? info.absolutePath() : folder) + QLatin1Char('/') + info.fileName();
        return identity;
    }

    bool sameAs(const FileIdentity& other) const
    {
        if (exists != other.exists)
            return false;
        return exists ? device == other.device && inode == other.inode : name == other.name;
    }
};

} // namespace

QString ResultTargetConflict(const CliOptions& options, const QStringList& messages)
{
    struct Target
    {
        QString option;
        QString path;
        FileIdentity identity;
    };
    QList<Target> targets;
    if (options.outputFile)
        targets.append({QStringLiteral("--output"), *options.outputFile, FileIdentity::of(*options.outputFile)});
    if (options.xlsxFile)
        targets.append({QStringLiteral("--xlsx"), *options.xlsxFile, FileIdentity::of(*options.xlsxFile)});
    // A device or FIFO is written into, never replaced; several writes to /dev/null harm nothing.
    targets.removeIf([](const Target& t) { return t.identity.exists && !t.identity.regular; });
    if (targets.isEmpty())
        return {};
    // Two targets are left only when both options were given and neither names a device or FIFO.
    if (targets.size() == 2 && targets[0].identity.sameAs(targets[1].identity))
        return QStringLiteral("--output and --xlsx name the same file ") + platform::PrintablePath(targets[1].path);

    // List files are read by the run as well, so "@names.txt" adds "names.txt" to the paths
    // compared.
    QStringList inputs = messages;
    for (const QString& path : options.paths) {
        if (path.startsWith(QLatin1Char('@')))
            inputs.append(path.mid(1));
    }
    QHash<QPair<dev_t, ino_t>, QString> existing;
    for (const Target& target : std::as_const(targets)) {
        if (target.identity.exists)
            existing.insert({target.identity.device, target.identity.inode}, target.option);
    }
    // A target that does not exist yet cannot be an input, which spares a stat of every message.
    if (existing.isEmpty())
        return {};
    for (const QString& input : std::as_const(inputs)) {
        struct stat facts
        {
        };
        // Without a device and inode there is nothing to compare.
        if (::stat(platform::PathBytes(input).constData(), &facts) != 0)
            continue;
        const auto found = existing.constFind({facts.st_dev, facts.st_ino});
        if (found != existing.constEnd())
            return *found + QStringLiteral(" names an input of this run, ") + platform::PrintablePath(input) +
                   QStringLiteral("; it would be overwritten");
    }
    return {};
}

QStringList WriteResultFiles(const CliOptions& options, const platform::RowList& rows)
{
    QStringList failures;
    // Catches the failure of each write separately, so a text file that cannot be written does not
    // keep the workbook from being tried. Only platform::Failure is turned into a description;
    // other exceptions pass through.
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
