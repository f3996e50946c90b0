#include "cli/InputPaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QQueue>

namespace cli {

namespace {

void addFolder(const QString& folder, QStringList& messages)
{
    // Level by level, as the window's folder search lists them: the folder's own files first, then those of
    // its subfolders, then the next level down.
    QQueue<QString> pending;
    pending.enqueue(folder);
    while (!pending.isEmpty()) {
        const QDir dir(pending.dequeue());
        const QStringList files =
            dir.entryList({QStringLiteral("*.msg")}, QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
        for (const QString& name : files) {
            if (!name.startsWith(QLatin1Char('~')))
                messages.append(dir.filePath(name));
        }
        const QStringList subfolders = dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
        for (const QString& name : subfolders) {
            // Links to folders are not followed: they could lead back up the tree.
            const QString path = dir.filePath(name);
            if (!QFileInfo(path).isSymLink())
                pending.enqueue(path);
        }
    }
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
        const QList<QByteArray> lines = file.readAll().split('\n');
        for (QByteArray line : lines) {
            if (line.endsWith('\r'))
                line.chop(1);
            if (!line.isEmpty())
                addPath(QFile::decodeName(line), inputs);
        }
    }
    return inputs;
}

} // namespace cli
