#pragma once

#include <QObject>
#include <QStringList>

class QMimeData;

namespace app {
class Form1;
}

namespace filelist {

/// The window's handlers that fill and edit the file list ListView1: the add, load and clear buttons, drops of
/// files and folders, and the Delete key and double-click that remove the selected entry.
class FileListActions : public QObject
{
    Q_OBJECT
public:
    explicit FileListActions(app::Form1& form);

    void PushButton1_Click();
    void PushButton5_Click();
    void PushButton21_Click();
    void PushButton14_Click();
    void PushButton23_Click();
    /// A key pressed on the list; only Delete (any modifiers) removes the selected entry.
    void ListView1_KeyDown(int key);
    void ListView1_DblClick();
    /// Dropped files are appended and dropped folders searched, in the drop's order.
    void ListView1_OLEDragDrop(const QStringList& paths);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    /// The local paths of a drag's file list; empty when the data holds none or anything that is not a local path.
    static QStringList DroppedPaths(const QMimeData* data);
    bool isListInUse() const;
    void removeSelectedEntry();

    app::Form1& m_form;
};

} // namespace filelist
