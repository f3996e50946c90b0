#include "cli/InputPaths.h"

#include "filelist/AddFolder.h"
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

void addFolder(const QString& folder, const QString& patterns, ExpandedInputs& inputs)
{
    // The window's own folder search, so both list the same files in the same order (and a link loop ends).
    // Whatever it leaves out is named: a run must not end as if every message had been read.
    platform::MemoryRowList rows;
    inputs.problems.append(filelist::AddFolderTreeFiles(folder, patterns, rows, {}));
    inputs.messages.append(rows.texts());
}

bool isFolder(const QString& path)
{
    struct stat facts
    {
    };
    return ::stat(platform::PathBytes(path).constData(), &facts) == 0 && S_ISDIR(facts.st_mode);
}

void addPath(const QString& path, const QString& patterns, ExpandedInputs& inputs)
{
    if (isFolder(path))
        addFolder(path, patterns, inputs);
    else
        inputs.messages.append(path);
}

} // namespace

ExpandedInputs ExpandInputs(const QStringList& arguments, const QString& folderPatterns)
{
    ExpandedInputs inputs;
    for (const QString& argument : arguments) {
        if (!argument.startsWith(QLatin1Char('@'))) {
            addPath(argument, folderPatterns, inputs);
            continue;
        }
        const QString listFile = argument.mid(1);
        // Opened by its bytes: a list's name need not be valid UTF-8 either. It may be a pipe (@<(find ...)).
        const int fd = ::open(platform::PathBytes(listFile).constData(), O_RDONLY | O_CLOEXEC);
        QFile file;
        if (fd < 0 || !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
            inputs.problems.append(listFile + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno)));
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
                inputs.problems.append(listFile + QStringLiteral(": line %1 holds a NUL character").arg(number + 1));
                continue;
            }
            if (!line.isEmpty())
                addPath(line, folderPatterns, inputs);
        }
    }
    return inputs;
}

} // namespace cli
