#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <sys/stat.h>

namespace extract {

/// The temporary folder: the variable TEMP when it is set, otherwise the system's temporary folder.
QString temporaryFolder();

/// False when the folder lies on a file system that does not let programs run from it (mounted noexec).
bool allowsPrograms(const QString& folder);

/// True when everyone may create and rename entries in the folder (writable by all, without the sticky bit):
/// another user could then move our folder away and put one of theirs in its place.
bool isSharedWithoutSticky(const QString& folder);

/// Whether a folder with these facts is private to the user: a directory the user owns that no one else may
/// enter, list or change.
bool isPrivateFolder(const struct stat& facts, uid_t user);

/// The first candidate that is usable (allows programs and cannot be tampered with); the first candidate when
/// none is.
QString chooseProgramFolder(const QStringList& candidates, const std::function<bool(const QString&)>& usable);

/// A private folder and an open descriptor to it. Everything in it is reached through the descriptor, so a folder
/// put in its place by name is never used.
struct PrivateFolder
{
    QString path;
    int descriptor = -1;
};

/// The folder the converter and its output are written to: a directory only this user can enter (0700),
/// created with mkdtemp on first use in this run below the temporary folder (or, when that one does not allow
/// programs or is writable by everyone without the sticky bit, below the user's runtime or cache folder). Its
/// owner and mode are checked on the open descriptor, and again each time it is handed out; when it is gone or
/// its path names something else, a fresh one is made. Throws platform::Failure when it cannot be made.
const PrivateFolder& openConverterFolder();

/// The path of openConverterFolder().
QString converterFolder();

/// Removes every folder openConverterFolder made in this run. Also called on the way out through std::_Exit,
/// where no destructor runs; SIGINT, SIGTERM and SIGHUP remove them as well.
void removeConverterFolders();

} // namespace extract
