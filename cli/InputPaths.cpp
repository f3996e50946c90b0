#include "cli/InputPaths.h"

#include "filelist/AddFolder.h"
#include "filelist/FileSize.h"
#include "filelist/ListFile.h"
#include "platform/MemoryRowList.h"
#include "platform/PathBytes.h"

#include <QFile>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace cli {

namespace {

void addPath(const QString& path, PlannedInputs& planned)
{
    planned.entries.push_back({path, PlannedInputs::Kind::Path});
}

} // namespace

bool IsFolder(const QString& path)
{
    struct stat facts
    {
    };
    return ::stat(platform::PathBytes(path).constData(), &facts) == 0 && S_ISDIR(facts.st_mode);
}

PlannedInputs PlanInputs(const QStringList& arguments)
{
    PlannedInputs planned;
    for (const QString& argument : arguments) {
        if (!argument.startsWith(QLatin1Char('@'))) {
            addPath(argument, planned);
            continue;
        }
        const QString listFile = argument.mid(1);
        // Opened by its bytes: a list's name need not be valid UTF-8 either. It may be a pipe (@<(find ...)).
        const int fd = ::open(platform::PathBytes(listFile).constData(), O_RDONLY | O_CLOEXEC);
        QFile file;
        if (fd < 0 || !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
            planned.entries.push_back({listFile + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno)),
                                       PlannedInputs::Kind::Problem});
            if (fd >= 0)
                ::close(fd);
            continue;
        }
        // The window's own decoding and line splitting; skipping blank lines is the command line's choice.
        const QStringList lines = filelist::SplitListLines(filelist::DecodeListFile(file.readAll()));
        for (qsizetype number = 0; number < lines.size(); ++number) {
            const QString& line = lines[number];
            // No file name holds a NUL: the path would be cut there, and another file read in its place.
            if (line.contains(QChar(0))) {
                planned.entries.push_back({listFile + QStringLiteral(": line %1 holds a NUL character").arg(number + 1),
                                           PlannedInputs::Kind::Problem});
                continue;
            }
            if (!line.isEmpty())
                addPath(line, planned);
        }
    }
    return planned;
}

void ExpandPlanned(const PlannedInputs& planned,
                   const QString& folderPatterns,
                   const std::function<void(const QString& path)>& message,
                   const std::function<void(const QString& problem)>& problem,
                   NamedMessages named,
                   filelist::RegularFiles regular)
{
    for (const PlannedInputs::Entry& entry : planned.entries) {
        if (entry.kind == PlannedInputs::Kind::Problem) {
            problem(entry.text);
            continue;
        }
        // Looking at each listed message here would walk every path twice, once on this thread while the
        // workers wait for their first inputs: the name decides, and the reader finds the rare folder.
        if ((named == NamedMessages::HandedOn &&
             filelist::MatchesPattern(entry.text.mid(entry.text.lastIndexOf(QLatin1Char('/')) + 1), folderPatterns)) ||
            !IsFolder(entry.text)) {
            message(entry.text);
            continue;
        }
        // The window's own folder search, so both list the same files in the same order (and a link loop ends).
        // Whatever it leaves out is named: a run must not end as if every message had been read.
        filelist::FolderSearch search;
        search.forEachTreeFile(entry.text, folderPatterns, message, regular);
        for (const QString& left : search.leftOut())
            problem(left);
    }
}

extract::InputReader ReadingFoldersToo(extract::InputReader read, const QString& folderPatterns)
{
    return [read = std::move(read), folderPatterns](const QString& path, const extract::DeliverFindings& deliver) {
        // Only a path that could not be read as a mail file is looked at again.
        bool folder = false;
        try {
            read(path, [&](extract::MessageFindings&& findings) {
                if (!findings.problem.isEmpty() && findings.found.empty() && IsFolder(path)) {
                    folder = true;
                    return false;
                }
                return deliver(std::move(findings));
            });
        } catch (const std::exception&) {
            if (!IsFolder(path))
                throw;
            folder = true;
        }
        if (!folder)
            return;
        filelist::FolderSearch search;
        bool goOn = true;
        search.forEachTreeFile(path, folderPatterns, [&](const QString& file) {
            if (goOn)
                extract::ReadInput(read, file, [&](extract::MessageFindings&& findings) {
                    return goOn = deliver(std::move(findings));
                });
        });
        for (const QString& left : search.leftOut()) {
            if (!goOn)
                return;
            goOn = deliver({path, {}, left});
        }
    };
}

ExpandedInputs ExpandInputs(const QStringList& arguments, const QString& folderPatterns)
{
    const PlannedInputs planned = PlanInputs(arguments);
    ExpandedInputs inputs;
    ExpandPlanned(
        planned, folderPatterns, [&](const QString& path) { inputs.messages.append(path); },
        [&](const QString& problem) { inputs.problems.append(problem); });
    return inputs;
}

} // namespace cli
