#include "inputs/PathArguments.h"

#include "inputs/FolderListing.h"
#include "inputs/FolderSearch.h"
#include "inputs/ListFile.h"
#include "platform/PathBytes.h"

#include <QFile>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace inputs {

bool isFolder(const QString& path)
{
    struct stat facts
    {
    };
    return ::stat(platform::PathBytes(path).constData(), &facts) == 0 && S_ISDIR(facts.st_mode);
}

bool handedOnByName(const QString& path, const QString& folderPatterns)
{
    return matchesPattern(path.mid(path.lastIndexOf(QLatin1Char('/')) + 1), folderPatterns);
}

PlannedInputs planInputs(const QStringList& arguments)
{
    PlannedInputs planned;
    planEachInput(arguments, [&](PlannedInputs::Entry&& entry) {
        planned.entries.push_back(std::move(entry));
        return true;
    });
    return planned;
}

void planEachInput(const QStringList& arguments, const std::function<bool(PlannedInputs::Entry&& entry)>& entry)
{
    using Kind = PlannedInputs::Kind;
    for (const QString& argument : arguments) {
        if (!argument.startsWith(QLatin1Char('@'))) {
            if (!entry({argument, Kind::Path}))
                return;
            continue;
        }
        const QString listFile = argument.mid(1);
        // Opened by its bytes: a list's name need not be valid UTF-8 either. It may be a pipe (@<(find ...)).
        const int fd = ::open(platform::PathBytes(listFile).constData(), O_RDONLY | O_CLOEXEC);
        QFile file;
        if (fd < 0 || !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
            const QString problem = listFile + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno));
            if (fd >= 0)
                ::close(fd);
            if (!entry({problem, Kind::Problem}))
                return;
            continue;
        }
        // The window's own decoding and line splitting; skipping blank lines is the command line's choice.
        qsizetype number = 0;
        bool goOn = true;
        forEachListLine(decodeListFile(file.readAll()), [&](QString&& line) {
            ++number;
            // No file name holds a NUL: the path would be cut there, and another file read in its place.
            if (line.contains(QChar(0)))
                goOn = entry({listFile + QStringLiteral(": line %1 holds a NUL character").arg(number), Kind::Problem});
            else if (!line.isEmpty())
                goOn = entry({std::move(line), Kind::Path});
            return goOn;
        });
        if (!goOn)
            return;
    }
}

void expandPlanned(const PlannedInputs& planned,
                   const QString& folderPatterns,
                   const std::function<void(const QString& path)>& message,
                   const std::function<void(const QString& problem)>& problem,
                   NamedMessages named,
                   RegularFiles regular)
{
    for (const PlannedInputs::Entry& entry : planned.entries) {
        if (entry.kind == PlannedInputs::Kind::Problem) {
            problem(entry.text);
            continue;
        }
        // Looking at each listed message here would walk every path twice, once on this thread while the
        // workers wait for their first inputs: the name decides, and the reader finds the rare folder.
        if ((named == NamedMessages::HandedOn && handedOnByName(entry.text, folderPatterns)) || !isFolder(entry.text)) {
            message(entry.text);
            continue;
        }
        // The window's own folder search, so both list the same files in the same order (and a link loop ends).
        // Whatever it leaves out is named: a run must not end as if every message had been read.
        FolderSearch search;
        search.forEachTreeFile(entry.text, folderPatterns, message, regular);
        for (const QString& left : search.leftOut())
            problem(left);
    }
}

ExpandedInputs expandInputs(const QStringList& arguments, const QString& folderPatterns)
{
    const PlannedInputs planned = planInputs(arguments);
    ExpandedInputs inputs;
    expandPlanned(
        planned, folderPatterns, [&](const QString& path) { inputs.messages.append(path); },
        [&](const QString& problem) { inputs.problems.append(problem); });
    return inputs;
}

} // namespace inputs
