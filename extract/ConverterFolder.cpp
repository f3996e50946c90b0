#include "extract/ConverterFolder.h"

#include "platform/Failure.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <memory>
#include <sys/statvfs.h>

namespace extract {

namespace {

// Keyed by the folder they were made under: the temporary folder is read again for every conversion.
QHash<QString, std::shared_ptr<QTemporaryDir>>& madeFolders()
{
    static QHash<QString, std::shared_ptr<QTemporaryDir>> folders;
    return folders;
}

QString userFallbackFolder(QStandardPaths::StandardLocation location)
{
    const QString folder = QStandardPaths::writableLocation(location);
    if (!folder.isEmpty())
        QDir().mkpath(folder);
    return folder;
}

} // namespace

QString TemporaryFolder()
{
    const QString temp = qEnvironmentVariable("TEMP");
    return temp.isEmpty() ? QDir::tempPath() : temp;
}

bool AllowsPrograms(const QString& folder)
{
    struct statvfs facts
    {
    };
    if (statvfs(QFile::encodeName(folder).constData(), &facts) != 0)
        return true; // a folder that cannot be examined fails later, when it is written to
    return (facts.f_flag & ST_NOEXEC) == 0;
}

QString ChooseProgramFolder(const QStringList& candidates, const std::function<bool(const QString&)>& allowsPrograms)
{
    for (const QString& candidate : candidates) {
        if (!candidate.isEmpty() && allowsPrograms(candidate))
            return candidate;
    }
    return candidates.value(0);
}

QString ConverterFolder()
{
    const QString temp = TemporaryFolder();
    auto& folders = madeFolders();
    if (const auto found = folders.constFind(temp); found != folders.constEnd()) {
        // Something may have cleaned the temporary folder meanwhile; then a fresh one is made.
        if (QFileInfo((*found)->path()).isDir())
            return (*found)->path();
        folders.erase(found);
    }

    QString base = temp;
    if (!AllowsPrograms(temp)) {
        base = ChooseProgramFolder({temp, userFallbackFolder(QStandardPaths::RuntimeLocation),
                                    userFallbackFolder(QStandardPaths::GenericCacheLocation)},
                                   AllowsPrograms);
    }
    auto folder = std::make_shared<QTemporaryDir>(base + QStringLiteral("/addrovex-XXXXXX"));
    if (!folder->isValid())
        throw platform::Failure(QStringLiteral("Cannot create a private folder in ") + QDir::toNativeSeparators(base) +
                                QStringLiteral(": ") + folder->errorString());
    folders.insert(temp, folder);
    return folder->path();
}

void RemoveConverterFolders()
{
    auto& folders = madeFolders();
    for (const auto& folder : std::as_const(folders))
        folder->remove();
    folders.clear();
}

} // namespace extract
