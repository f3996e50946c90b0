#include "app/FileListEvents.h"

#include "filelist/FileListActions.h"

#include <QDropEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QTreeWidget>
#include <QUrl>

namespace app {

FileListEvents::FileListEvents(QTreeWidget* list, filelist::FileListActions& actions)
    : QObject(list), m_list(list), m_actions(actions)
{
    // The drop is the program's own: the list takes drag events only through this filter.
    list->setDragDropMode(QAbstractItemView::NoDragDrop);
    list->setAcceptDrops(true);
    list->viewport()->setAcceptDrops(true);
    list->installEventFilter(this);
    list->viewport()->installEventFilter(this);
}

QStringList FileListEvents::droppedPaths(const QMimeData* data)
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

bool FileListEvents::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop: {
        auto* drag = static_cast<QDropEvent*>(event);
        const QStringList paths = droppedPaths(drag->mimeData());
        // Copy only: a source told "moved" may delete its files once the drop is done.
        if (paths.isEmpty() || m_actions.isListInUse() || !(drag->possibleActions() & Qt::CopyAction)) {
            drag->ignore();
            return true;
        }
        drag->setDropAction(Qt::CopyAction);
        drag->accept();
        if (event->type() == QEvent::Drop) {
            // Handled once the drop has returned, so the source is not kept waiting while a folder is searched.
            QMetaObject::invokeMethod(
                this, [this, paths] { m_actions.filesDropped(paths); }, Qt::QueuedConnection);
        }
        return true;
    }
    case QEvent::KeyPress:
        if (watched == m_list && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Delete) {
            m_actions.removeSelectedEntry();
            return true;
        }
        break;
    case QEvent::MouseButtonDblClick:
        if (watched == m_list->viewport()) {
            m_actions.removeSelectedEntry();
            return true;
        }
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace app
