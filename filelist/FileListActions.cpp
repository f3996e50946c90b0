#include "filelist/FileListActions.h"

#include "app/Form1.h"
#include "platform/Steps.h"
#include "filelist/AddFolder.h"
#include "filelist/DialogSelection.h"
#include "filelist/FileSize.h"
#include "filelist/ListFile.h"
#include "platform/Desktop.h"
#include "platform/Dialogs.h"
#include "platform/RowList.h"

#include <QDropEvent>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMimeData>
#include <QPushButton>
#include <QTreeWidget>
#include <QUrl>

namespace filelist {

namespace {

const QString AddFilesTitle = QStringLiteral("Add File(s) - Hold Ctrl to select multiple files");

} // namespace

FileListActions::FileListActions(app::Form1& form) : m_form(form)
{
    connect(form.PushButton1, &QPushButton::clicked, this, &FileListActions::PushButton1_Click);
    connect(form.PushButton5, &QPushButton::clicked, this, &FileListActions::PushButton5_Click);
    connect(form.PushButton21, &QPushButton::clicked, this, &FileListActions::PushButton21_Click);
    connect(form.PushButton14, &QPushButton::clicked, this, &FileListActions::PushButton14_Click);
    connect(form.PushButton23, &QPushButton::clicked, this, &FileListActions::PushButton23_Click);

    // The drop is the program's own: the list takes drag events only through this filter.
    QTreeWidget* list = form.ListView1;
    list->setDragDropMode(QAbstractItemView::NoDragDrop);
    list->setAcceptDrops(true);
    list->viewport()->setAcceptDrops(true);
    list->installEventFilter(this);
    list->viewport()->installEventFilter(this);
}

bool FileListActions::isListInUse() const
{
    // An extraction run reads the list by position while the hourglass shows; until the run has a mark of its
    // own, the hourglass is taken as that mark and commands that change the list wait for it to go.
    return m_form.isBusy();
}

void FileListActions::PushButton1_Click()
{
    if (isListInUse())
        return;
    platform::Dialogs& dialogs = m_form.dialogs();
    platform::Steps steps(dialogs, QStringLiteral("PushButton1_Click"));
    platform::FileRequest request;
    steps.run(100, [&] { request = {AddFilesTitle, {QStringLiteral("MSG Files (*.msg)")}, true}; });
    // Qt's dialog hands back full paths, never a folder and names in one buffer, so the "too many files" case
    // (TooManyFilesText) cannot arise here.
    QStringList paths;
    steps.run(108, [&] { paths = dialogs.openFiles(request); });
    if (paths.isEmpty())
        return;
    if (paths.size() == 1) {
        steps.run(118, [&] { m_form.fileRows().appendRow({paths.first()}); });
        return;
    }
    for (const QString& path : std::as_const(paths))
        steps.run(132, [&] { m_form.fileRows().appendRow({path}); });
}

void FileListActions::PushButton5_Click()
{
    if (isListInUse())
        return;
    platform::Steps steps(m_form.dialogs(), QStringLiteral("PushButton5_Click"));
    QString chosen;
    steps.run(104, [&] { chosen = ChooseFolder(m_form.dialogs(), QStringLiteral("Please select folder:")); });
    if (chosen.isEmpty())
        return;
    steps.run(108, [&] { m_form.setBusy(); });
    FolderSearch search([this] { m_form.yield(); });
    QStringList folders;
    steps.run(110, [&] { folders = StartFolderList(chosen); });
    steps.run(112, [&] { search.CollectSubfolders(folders, true); });
    for (const QString& folder : std::as_const(folders)) {
        // Listing thousands of folders takes a while too; the window keeps answering meanwhile.
        search.yieldNowAndThen();
        QStringList names;
        steps.run(118, [&] { names = ListFolderFiles(folder, QStringLiteral("*.msg")); });
        for (const QString& name : std::as_const(names)) {
            steps.run(124, [&] {
                if (search.isAcceptedFile(folder, name))
                    m_form.fileRows().appendRow({folder + name});
            });
        }
    }
    steps.run(130, [&] { m_form.setDefaultPointer(); });
}

void FileListActions::PushButton21_Click()
{
    if (isListInUse())
        return;
    platform::Dialogs& dialogs = m_form.dialogs();
    platform::Steps steps(dialogs, QStringLiteral("PushButton21_Click"));
    steps.run(
        100, [&] { dialogs.inform(QStringLiteral("File should look like:\rC:\\test\\1.txt\rC:\\test\\2.txt\retc.")); });
    // "*" rather than "*.*": Qt's dialog would hide every name without a dot, and list files often have none.
    platform::FileRequest request;
    steps.run(108, [&] { request = {AddFilesTitle, {QStringLiteral("All Files (*)")}, true}; });
    QStringList paths;
    steps.run(110, [&] { paths = dialogs.openFiles(request); });
    if (paths.size() == 1) {
        steps.run(118, [&] { ReadListFile(m_form.fileRows(), paths.first(), dialogs); });
        return;
    }
    for (const QString& path : std::as_const(paths))
        steps.run(130, [&] { ReadListFile(m_form.fileRows(), path, dialogs); });
}

void FileListActions::PushButton14_Click()
{
    if (isListInUse())
        return;
    platform::Steps steps(m_form.dialogs(), QStringLiteral("PushButton14_Click"));
    steps.run(100, [&] { m_form.fileRows().clearRows(); });
}

void FileListActions::PushButton23_Click()
{
    if (isListInUse())
        return;
    platform::Dialogs& dialogs = m_form.dialogs();
    platform::Steps steps(dialogs, QStringLiteral("PushButton23_Click"));
    const QString samples = JoinPath(m_form.services().programFolder, QStringLiteral("Samples"));
    QStringList names;
    steps.run(100, [&] { names = ListFolderFiles(samples, QStringLiteral("*.*")); });
    for (const QString& name : std::as_const(names))
        steps.run(104, [&] { m_form.fileRows().appendRow({JoinPath(samples, name)}); });
    bool open = false;
    steps.run(106, [&] {
        open = dialogs.askYesNo(QStringLiteral("Would you like this software to open the folder where these sample "
                                               "files are stored (so that you can view them before working with "
                                               "them)?"));
    });
    if (open)
        steps.run(108, [&] { m_form.services().desktop.openUrl(QUrl::fromLocalFile(samples + QLatin1Char('/'))); });
}

void FileListActions::ListView1_KeyDown(int key)
{
    if (key != Qt::Key_Delete)
        return;
    removeSelectedEntry();
}

void FileListActions::ListView1_DblClick()
{
    removeSelectedEntry();
}

void FileListActions::removeSelectedEntry()
{
    if (m_form.isBusy() || m_form.fileRows().rowCount() == 0)
        return;
    QTreeWidget* list = m_form.ListView1;
    QTreeWidgetItem* item = list->currentItem();
    if (!item || !item->isSelected()) {
        const QList<QTreeWidgetItem*> selected = list->selectedItems();
        item = selected.isEmpty() ? nullptr : selected.first();
    }
    // With entries but none selected there is nothing to remove.
    if (!item)
        return;
    m_form.fileRows().removeRow(list->indexOfTopLevelItem(item));
}

void FileListActions::ListView1_OLEDragDrop(const QStringList& paths)
{
    if (isListInUse())
        return;
    // A failure on one path is reported and the drop goes on with the next.
    platform::Steps steps(m_form.dialogs(), QStringLiteral("ListView1_OLEDragDrop"));
    for (const QString& path : paths) {
        bool isFolder = false;
        steps.run(100, [&] { isFolder = QFileInfo(path).isDir(); });
        if (isFolder)
            steps.run(102, [&] {
                AddFolderTreeFiles(path, QStringLiteral("*.*"), m_form.fileRows(), [this] { m_form.yield(); });
            });
        else
            steps.run(104, [&] { m_form.fileRows().appendRow({path}); });
    }
}

QStringList FileListActions::DroppedPaths(const QMimeData* data)
{
    if (!data || !data->hasUrls())
        return {};
    QStringList paths;
    for (const QUrl& url : data->urls()) {
        const QString path = url.isLocalFile() ? url.toLocalFile() : QString();
        if (path.isEmpty())
            return {};
        paths.append(path);
    }
    return paths;
}

bool FileListActions::eventFilter(QObject* watched, QEvent* event)
{
    QTreeWidget* list = m_form.ListView1;
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop: {
        auto* drag = static_cast<QDropEvent*>(event);
        const QStringList paths = DroppedPaths(drag->mimeData());
        // Copy only: a source told "moved" may delete its files once the drop is done.
        if (paths.isEmpty() || isListInUse() || !(drag->possibleActions() & Qt::CopyAction)) {
            drag->ignore();
            return true;
        }
        drag->setDropAction(Qt::CopyAction);
        drag->accept();
        if (event->type() == QEvent::Drop) {
            // Handled once the drop has returned, so the source is not kept waiting while a folder is searched.
            QMetaObject::invokeMethod(
                this, [this, paths] { ListView1_OLEDragDrop(paths); }, Qt::QueuedConnection);
        }
        return true;
    }
    case QEvent::KeyPress:
        if (watched == list && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Delete) {
            ListView1_KeyDown(Qt::Key_Delete);
            return true;
        }
        break;
    case QEvent::MouseButtonDblClick:
        if (watched == list->viewport()) {
            ListView1_DblClick();
            return true;
        }
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace filelist
