#pragma once

#include <QObject>
#include <QStringList>

class QMimeData;
class QTreeWidget;

namespace filelist {
class FileListActions;
}

namespace app {

/// The file list's own events turned into its commands: drops of files and folders, the Delete key and the
/// double-click.
class FileListEvents : public QObject
{
    Q_OBJECT
public:
    FileListEvents(QTreeWidget* list, filelist::FileListActions& actions);

    /// The local paths of a drag's file list; empty when the data holds none or anything that is not a local path.
    static QStringList droppedPaths(const QMimeData* data);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QTreeWidget* m_list;
    filelist::FileListActions& m_actions;
};

} // namespace app
