#include "cli/InputPaths.h"

#include "filelist/AddFolder.h"
#include "filelist/ListFile.h"
#include "platform/MemoryRowList.h"

#include <QFile>
#include <QFileInfo>

namespace cli {

namespace {

void addFolder(const QString& folder, QStringList& messages)
{
    // The window's own folder search, so both list the same files in the same order (and a link loop ends).
    platform::MemoryRowList rows;
    filelist::AddFolderTreeFiles(folder, QStringLiteral("*.msg"), rows, {});
    messages.append(rows.texts());
}

void addPath(const QString& path, ExpandedInputs& inputs)
{
    if (QFileInfo(path).isDir())
        addFolder(path, inputs.messages);
    else
        inputs.messages.append(path);
}

} // namespace

ExpandedInputs ExpandInputs(const QStringList& arguments)
{
    ExpandedInputs inputs;
    for (const QString& argument : arguments) {
        if (!argument.startsWith(QLatin1Char('@'))) {
            addPath(argument, inputs);
            continue;
        }
        const QString listFile = argument.mid(1);
        QFile file(listFile);
        if (!file.open(QIODevice::ReadOnly)) {
            inputs.problems.append(listFile + QStringLiteral(": ") + file.errorString());
            continue;
        }
        // The window's own decoding and line splitting; skipping blank lines is the command line's choice.
        for (const QString& line : filelist::SplitListLines(filelist::DecodeListFile(file.readAll()))) {
            if (!line.isEmpty())
                addPath(line, inputs);
        }
    }
    return inputs;
}

} // namespace cli
