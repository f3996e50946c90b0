#include "filelist/FileListActions.h"

#include "filelist/DialogSelection.h"
#include "filelist/FileRows.h"
#include "inputs/FolderListing.h"
#include "inputs/FolderSearch.h"
#include "platform/Desktop.h"
#include "platform/Dialogs.h"
#include "platform/RowList.h"
#include "platform/Steps.h"

#include <QFileInfo>
#include <QUrl>

namespace filelist {

namespace {

const QString AddFilesTitle = QStringLiteral("Add File(s) - Hold Ctrl to select multiple files");

/// The most left-out candidates the box after a folder search names one by one, as the box after a run does.
constexpr int LeftOutNamed = 20;

/// The box for what a folder search left out ("path: reason" each).
QString leftOutText(const QStringList& leftOut)
{
    return platform::ListingText(leftOut, QStringLiteral("file or folder was left out of the search:"),
                                 QStringLiteral("files or folders were left out of the search:"), LeftOutNamed);
}

} // namespace

FileListActions::FileListActions(Window& window) : m_window(window) {}

bool FileListActions::isListInUse() const
{
    // An extraction run reads the list by position while the hourglass shows; until the run has a mark of its
    // own, the hourglass is taken as that mark and commands that change the list wait for it to go.
    return m_window.isBusy();
}

void FileListActions::addFiles()
{
    if (isListInUse())
        return;
    platform::Dialogs& dialogs = m_window.dialogs();
    platform::Steps steps(dialogs, QStringLiteral("PushButton1_Click"));
    platform::FileRequest request;
    steps.run(100, [&] { request = {AddFilesTitle, {QStringLiteral("MSG Files (*.msg)")}, true}; });
    if (const QStringList patterns = m_window.mailFilePatterns(); patterns.size() > 1)
        request.nameFilters.append(QStringLiteral("All mail files (") + patterns.join(QLatin1Char(' ')) +
                                   QLatin1Char(')'));
    // Qt's dialog hands back full paths, never a folder and names in one buffer, so the "too many files" case
    // (TooManyFilesText) cannot arise here.
    QStringList paths;
    steps.run(108, [&] { paths = dialogs.openFiles(request); });
    if (paths.isEmpty())
        return;
    if (paths.size() == 1) {
        steps.run(118, [&] { m_window.fileRows().appendRow({paths.first()}); });
        return;
    }
    for (const QString& path : std::as_const(paths))
        steps.run(132, [&] { m_window.fileRows().appendRow({path}); });
}

void FileListActions::addFolder()
{
    if (isListInUse())
        return;
    platform::Steps steps(m_window.dialogs(), QStringLiteral("PushButton5_Click"));
    QString chosen;
    steps.run(104, [&] { chosen = ChooseFolder(m_window.dialogs(), QStringLiteral("Please select folder:")); });
    if (chosen.isEmpty())
        return;
    steps.run(108, [&] { m_window.setBusy(); });
    inputs::FolderSearch search([this] { m_window.yield(); });
    const QString patterns = m_window.mailFilePatterns().join(QLatin1Char(';'));
    QStringList folders;
    steps.run(110, [&] { folders = inputs::startFolderList(chosen); });
    const bool collected = steps.run(112, [&] { search.CollectSubfolders(folders, true); });
    for (const QString& folder : std::as_const(folders)) {
        // Listing thousands of folders takes a while too; the window keeps answering meanwhile.
        search.yieldNowAndThen();
        QStringList names;
        steps.run(118, [&] { names = search.folderFiles(folder, patterns); });
        for (const QString& name : std::as_const(names)) {
            steps.run(124, [&] {
                if (search.isAcceptedFile(folder, name))
                    m_window.fileRows().appendRow({folder + name});
            });
        }
    }
    steps.run(130, [&] { m_window.setDefaultPointer(); });
    // What the search could not take (a FIFO named like a message, a folder that may not be read) is named when
    // the window reads every part; its classic search leaves such files out silently. The rules' own skips ("~"
    // names, hidden files) are not among it. A folder that could not be searched at all has had its error report.
    if (collected && m_window.readsEveryPart() && !search.leftOut().isEmpty())
        steps.run(132, [&] { m_window.dialogs().inform(leftOutText(search.leftOut())); });
}

void FileListActions::loadListFiles()
{
    if (isListInUse())
        return;
    platform::Dialogs& dialogs = m_window.dialogs();
    platform::Steps steps(dialogs, QStringLiteral("PushButton21_Click"));
    steps.run(
        100, [&] { dialogs.inform(QStringLiteral("File should look like:\rC:\\test\\1.txt\rC:\\test\\2.txt\retc.")); });
    // "*" rather than "*.*": Qt's dialog would hide every name without a dot, and list files often have none.
    platform::FileRequest request;
    steps.run(108, [&] { request = {AddFilesTitle, {QStringLiteral("All Files (*)")}, true}; });
    QStringList paths;
    steps.run(110, [&] { paths = dialogs.openFiles(request); });
    if (paths.size() == 1) {
        steps.run(118, [&] { ReadListFile(m_window.fileRows(), paths.first(), dialogs); });
        return;
    }
    for (const QString& path : std::as_const(paths))
        steps.run(130, [&] { ReadListFile(m_window.fileRows(), path, dialogs); });
}

void FileListActions::clearFiles()
{
    if (isListInUse())
        return;
    platform::Steps steps(m_window.dialogs(), QStringLiteral("PushButton14_Click"));
    steps.run(100, [&] { m_window.fileRows().clearRows(); });
}

void FileListActions::loadSamples()
{
    if (isListInUse())
        return;
    platform::Dialogs& dialogs = m_window.dialogs();
    platform::Steps steps(dialogs, QStringLiteral("PushButton23_Click"));
    const QString samples = JoinPath(m_window.programFolder(), QStringLiteral("Samples"));
    QStringList names;
    steps.run(100, [&] { names = inputs::ListFolderFiles(samples, QStringLiteral("*.*")); });
    for (const QString& name : std::as_const(names))
        steps.run(104, [&] { m_window.fileRows().appendRow({JoinPath(samples, name)}); });
    bool open = false;
    steps.run(106, [&] {
        open = dialogs.askYesNo(QStringLiteral("Would you like this software to open the folder where these sample "
                                               "files are stored (so that you can view them before working with "
                                               "them)?"));
    });
    if (open)
        steps.run(108, [&] { m_window.desktop().openUrl(QUrl::fromLocalFile(samples + QLatin1Char('/'))); });
}

void FileListActions::removeSelectedEntry()
{
    if (m_window.isBusy() || m_window.fileRows().rowCount() == 0)
        return;
    // With entries but none selected there is nothing to remove.
    const int row = m_window.selectedFileRow();
    if (row >= 0)
        m_window.fileRows().removeRow(row);
}

void FileListActions::filesDropped(const QStringList& paths)
{
    if (isListInUse())
        return;
    // A failure on one path is reported and the drop goes on with the next.
    platform::Steps steps(m_window.dialogs(), QStringLiteral("ListView1_OLEDragDrop"));
    QStringList leftOut;
    for (const QString& path : paths) {
        bool isFolder = false;
        steps.run(100, [&] { isFolder = QFileInfo(path).isDir(); });
        if (isFolder)
            steps.run(102, [&] {
                leftOut +=
                    AddFolderTreeFiles(path, QStringLiteral("*.*"), m_window.fileRows(), [this] { m_window.yield(); });
            });
        else
            steps.run(104, [&] { m_window.fileRows().appendRow({path}); });
    }
    // One box for the whole drop, as after "Add All MSG Files In Folder".
    if (m_window.readsEveryPart() && !leftOut.isEmpty())
        steps.run(106, [&] { m_window.dialogs().inform(leftOutText(leftOut)); });
}

} // namespace filelist
