/*
 * Fills the file list from two sources: a folder tree, searched by inputs::FolderSearch with a
 * callback that appends each path, and a list file, whose decoded lines become one row each. Both
 * only append.
 */
#include "filelist/FileRows.h"

#include "inputs/FolderSearch.h"
#include "inputs/ListFile.h"
#include "platform/Dialogs.h"
#include "platform/Failure.h"
#include "platform/FileFacts.h"
#include "platform/RowList.h"

#include <QFile>
#include <QFileInfo>

namespace filelist {

QStringList AddFolderTreeFiles(const QString& folder,
                               const QString& pattern,
                               platform::RowList& rows,
                               const std::function<void()>& yield)
{
    inputs::FolderSearch search(yield);
    search.forEachTreeFile(folder, pattern, [&](const QString& path) { rows.appendRow({path}); });
    return search.leftOut();
}

// The whole file is read and checked before the first row is appended, so a failed read leaves the
// list unchanged.
void ReadListFile(platform::RowList& list, const QString& path, platform::Dialogs& dialogs)
{
    if (!platform::IsExistingFile(path)) {
        dialogs.inform(QStringLiteral("File not found"));
        return;
    }
    // Only a regular file is opened: a FIFO would wait for a writer, and a folder has no lines.
    if (!QFileInfo(path).isFile())
        throw platform::Failure(QStringLiteral("Path/File access error: ") + path);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw platform::Failure(file.errorString() + QStringLiteral(": ") + path);
    const QByteArray bytes = file.readAll();
    // readAll() has no failure result of its own: it returns whatever it got, so an error shows
    // only in the file's state.
    if (file.error() != QFileDevice::NoError)
        throw platform::Failure(file.errorString() + QStringLiteral(": ") + path);
    file.close();
    for (const QString& entry : inputs::splitListLines(inputs::decodeListFile(bytes)))
        list.appendRow({entry});
}

} // namespace filelist
