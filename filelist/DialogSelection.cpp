/*
 * Turns a file dialog's answer into full paths, and holds the folder prompt and a message text.
 */
#include "filelist/DialogSelection.h"

#include "platform/Dialogs.h"

namespace filelist {

QString JoinPath(const QString& folder, const QString& name)
{
    if (folder.endsWith(QLatin1Char('/')))
        return folder + name;
    return folder + QLatin1Char('/') + name;
}

QStringList SplitDialogSelection(const QString& selection)
{
    if (selection.isEmpty())
        return {};
    const QStringList parts = selection.split(QChar(u'\0'));
    if (parts.size() == 1)
        return parts;
    QStringList paths;
    paths.reserve(parts.size() - 1);
    // Part 0 is the folder, so names start at 1: "/m", "a.msg", "b.msg" gives "/m/a.msg" and
    // "/m/b.msg". A lone part has already been returned as a full path.
    for (qsizetype i = 1; i < parts.size(); ++i)
        paths.append(JoinPath(parts[0], parts[i]));
    return paths;
}

QString ChooseFolder(platform::Dialogs& dialogs, const QString& title)
{
    return dialogs.chooseFolder(title);
}

QString TooManyFilesText()
{
    return QStringLiteral("You've selected too many files to add.\r\rPlease try adding via the \"Add All\" button.");
}

} // namespace filelist
