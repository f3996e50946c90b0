#include "extract/ConverterFolder.h"

#include "platform/Failure.h"
#include "platform/PathBytes.h"
#include "platform/SignalCleanUp.h"

#include <QDir>
#include <QHash>
#include <QStandardPaths>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/statvfs.h>
#include <unistd.h>

namespace extract {

namespace {

void discard(struct MadeFolder& made);

struct MadeFolder
{
    PrivateFolder folder;
    QByteArray pathBytes;
    dev_t device = 0;
    ino_t inode = 0;
    int signalSlot = -1;

    MadeFolder() = default;
    MadeFolder(const MadeFolder&) = delete;
    MadeFolder& operator=(const MadeFolder&) = delete;
    // A normal end of the program removes what is left, as the static table goes.
    ~MadeFolder()
    {
        if (folder.descriptor >= 0)
            discard(*this);
    }
};

/// Removes everything below the folder open at descriptor, without following a link.
void removeContents(int descriptor)
{
    const int listing = ::dup(descriptor);
    if (listing < 0)
        return;
    DIR* dir = ::fdopendir(listing);
    if (!dir) {
        ::close(listing);
        return;
    }
    QList<QByteArray> names;
    while (const dirent* entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (name != "." && name != "..")
            names.append(name);
    }
    ::closedir(dir);
    for (const QByteArray& name : std::as_const(names)) {
        if (::unlinkat(descriptor, name.constData(), 0) == 0 || (errno != EISDIR && errno != EPERM))
            continue;
        const int sub = ::openat(descriptor, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (sub < 0)
            continue;
        removeContents(sub);
        ::close(sub);
        ::unlinkat(descriptor, name.constData(), AT_REMOVEDIR);
    }
}

/// True while the folder's path still names the very folder the descriptor holds, and it is still private.
bool stillOurs(const MadeFolder& made)
{
    struct stat opened
    {
    };
    struct stat named
    {
    };
    return ::fstat(made.folder.descriptor, &opened) == 0 && opened.st_nlink > 0 &&
           isPrivateFolder(opened, ::geteuid()) && ::lstat(made.pathBytes.constData(), &named) == 0 &&
           S_ISDIR(named.st_mode) && named.st_dev == made.device && named.st_ino == made.inode;
}

void discard(MadeFolder& made)
{
    platform::ForgetOnSignal(made.signalSlot);
    removeContents(made.folder.descriptor);
    if (stillOurs(made))
        ::rmdir(made.pathBytes.constData());
    ::close(made.folder.descriptor);
    made.folder.descriptor = -1;
}

// Keyed by the temporary folder they were made for: it is read again for every conversion.
QHash<QString, std::shared_ptr<MadeFolder>>& madeFolders()
{
    static QHash<QString, std::shared_ptr<MadeFolder>> folders;
    return folders;
}

QString userFallbackFolder(QStandardPaths::StandardLocation location)
{
    const QString folder = QStandardPaths::writableLocation(location);
    if (!folder.isEmpty())
        QDir().mkpath(folder);
    return folder;
}

bool isUsableBase(const QString& folder)
{
    return allowsPrograms(folder) && !isSharedWithoutSticky(folder);
}

[[noreturn]] void cannotMake(const QString& base, const QString& why)
{
    throw platform::Failure(QStringLiteral("Cannot create a private folder in ") + QDir::toNativeSeparators(base) +
                            QStringLiteral(": ") + why);
}

std::shared_ptr<MadeFolder> makeFolder(const QString& base)
{
    if (isSharedWithoutSticky(base))
        cannotMake(base, QStringLiteral("everyone may replace folders there (writable by all, no sticky bit)"));
    QByteArray name = platform::PathBytes(base) + "/addrovex-XXXXXX";
    if (!::mkdtemp(name.data()))
        cannotMake(base, QString::fromLocal8Bit(std::strerror(errno)));
    const int descriptor = ::open(name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (descriptor < 0)
        cannotMake(base, QString::fromLocal8Bit(std::strerror(errno)));
    struct stat facts
    {
    };
    // A umask may have taken the owner's own bits away; the mode is set on the descriptor, not the name.
    if (::fstat(descriptor, &facts) != 0 || !S_ISDIR(facts.st_mode) || facts.st_uid != ::geteuid() ||
        ::fchmod(descriptor, 0700) != 0 || ::fstat(descriptor, &facts) != 0 || !isPrivateFolder(facts, ::geteuid())) {
        ::close(descriptor);
        cannotMake(base, QStringLiteral("the new folder is not private to this user"));
    }
    auto made = std::make_shared<MadeFolder>();
    made->folder = {platform::PathFromBytes(name), descriptor};
    made->pathBytes = name;
    made->device = facts.st_dev;
    made->inode = facts.st_ino;
    made->signalSlot = platform::RemoveOnSignal(descriptor, name);
    return made;
}

} // namespace

QString temporaryFolder()
{
    const QString temp = qEnvironmentVariable("TEMP");
    return temp.isEmpty() ? QDir::tempPath() : temp;
}

bool allowsPrograms(const QString& folder)
{
    struct statvfs facts
    {
    };
    if (statvfs(platform::PathBytes(folder).constData(), &facts) != 0)
        return true; // a folder that cannot be examined fails later, when it is written to
    return (facts.f_flag & ST_NOEXEC) == 0;
}

bool isSharedWithoutSticky(const QString& folder)
{
    struct stat facts
    {
    };
    if (::stat(platform::PathBytes(folder).constData(), &facts) != 0)
        return false; // a folder that cannot be examined fails later, when the private folder is made
    return (facts.st_mode & S_IWOTH) != 0 && (facts.st_mode & S_ISVTX) == 0;
}

bool isPrivateFolder(const struct stat& facts, uid_t user)
{
    return S_ISDIR(facts.st_mode) && facts.st_uid == user && (facts.st_mode & 077) == 0 &&
           (facts.st_mode & S_IRWXU) == S_IRWXU;
}

QString chooseProgramFolder(const QStringList& candidates, const std::function<bool(const QString&)>& usable)
{
    for (const QString& candidate : candidates) {
        if (!candidate.isEmpty() && usable(candidate))
            return candidate;
    }
    return candidates.value(0);
}

const PrivateFolder& openConverterFolder()
{
    const QString temp = temporaryFolder();
    auto& folders = madeFolders();
    if (const auto found = folders.find(temp); found != folders.end()) {
        // Something may have cleaned the temporary folder meanwhile, or put another folder in its place; then a
        // fresh one is made.
        if (stillOurs(**found))
            return (*found)->folder;
        discard(**found);
        folders.erase(found);
    }

    QString base = temp;
    if (!isUsableBase(temp)) {
        base = chooseProgramFolder({temp, userFallbackFolder(QStandardPaths::RuntimeLocation),
                                    userFallbackFolder(QStandardPaths::GenericCacheLocation)},
                                   isUsableBase);
    }
    const auto made = makeFolder(base);
    folders.insert(temp, made);
    return made->folder;
}

QString converterFolder()
{
    return openConverterFolder().path;
}

void removeConverterFolders()
{
    auto& folders = madeFolders();
    for (const auto& made : std::as_const(folders))
        discard(*made);
    folders.clear();
}

} // namespace extract
