/*
 * Tests whether the installed data folder exists, and resolves the ".." in its path before
 * returning it.
 */
#include "app/ProgramFolder.h"

#include <QDir>
#include <QFileInfo>

namespace app {

QString ProgramFolder(const QString& executableFolder)
{
    const QString installed = QDir(executableFolder).absoluteFilePath(QStringLiteral("../share/addrovex"));
    if (QFileInfo(installed).isDir())
        return QDir::cleanPath(installed);
    return executableFolder;
}

} // namespace app
