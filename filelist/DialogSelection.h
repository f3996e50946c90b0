#pragma once

#include <QString>
#include <QStringList>

namespace platform {
class Dialogs;
}

namespace filelist {

/// Joins a folder and a name with one "/"; a folder that already ends with one (the root "/") gets no second.
/// Nothing else in the folder is altered, so "//server/share" keeps its two leading separators.
QString JoinPath(const QString& folder, const QString& name);

/// The paths in a file dialog's selection written as one text: "" for none, a full path for one file, or the
/// folder followed by each chosen name, all separated by NUL characters. The folder itself is never a path.
QStringList SplitDialogSelection(const QString& selection);

/// The folder browser: the chosen folder, or "" when the user cancelled.
QString ChooseFolder(platform::Dialogs& dialogs, const QString& title);

/// The message for a selection too large for a file dialog's name buffer. Qt's dialog has no such buffer, so the
/// window never shows it; it stays for a dialog that has one.
QString TooManyFilesText();

} // namespace filelist
