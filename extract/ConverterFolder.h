#pragma once

#include <QString>
#include <QStringList>
#include <functional>

namespace extract {

/// The temporary folder: the variable TEMP when it is set, otherwise the system's temporary folder.
QString TemporaryFolder();

/// False when the folder lies on a file system that does not let programs run from it (mounted noexec).
bool AllowsPrograms(const QString& folder);

/// The first candidate that allows programs; the first candidate when none does.
QString ChooseProgramFolder(const QStringList& candidates, const std::function<bool(const QString&)>& allowsPrograms);

/// The folder the converter and its output are written to: a directory only this user can enter (0700),
/// created on first use in this run below the temporary folder (or, when that one does not allow programs,
/// below the user's runtime or cache folder). A shared temporary folder with fixed names would let another
/// local user swap the program we start or read its output. Throws platform::Failure when it cannot be made.
QString ConverterFolder();

/// Removes every folder ConverterFolder made in this run. Also called on the way out through std::_Exit,
/// where no destructor runs.
void RemoveConverterFolders();

} // namespace extract
