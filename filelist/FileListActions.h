#pragma once

#include <QObject>
#include <QStringList>

namespace platform {
class Desktop;
class Dialogs;
class RowList;
} // namespace platform

namespace filelist {

/// The window's handlers that fill and edit the file list ListView1: the add, load and clear buttons, drops of
/// files and folders, and the Delete key and double-click that remove the selected entry.
class FileListActions : public QObject
{
    Q_OBJECT
public:
    /// What the handlers need of the window.
    class Window
    {
    public:
        virtual ~Window() = default;
        virtual platform::Dialogs& dialogs() = 0;
        virtual platform::Desktop& desktop() = 0;
        virtual platform::RowList& fileRows() = 0;
        /// Where the Samples folder is looked for.
        virtual QString programFolder() const = 0;
        /// The entry the Delete key and the double-click remove: the current one when it is selected, else the
        /// first selected one; -1 when none is.
        virtual int selectedFileRow() const = 0;
        /// The name patterns of the files "Add MSG Files" offers and a folder search collects: "*.msg", and the
        /// other mail files when the next run reads every part.
        virtual QStringList mailFilePatterns() const = 0;
        /// Whether the next run reads every part: the window's opt-in beyond its classic behaviour, under which
        /// a folder search also names what it left out.
        virtual bool readsEveryPart() const = 0;
        /// The busy mark: the hourglass pointer over the whole window.
        virtual bool isBusy() const = 0;
        virtual void setBusy() = 0;
        virtual void setDefaultPointer() = 0;
        /// Lets the window's pending events run.
        virtual void yield() = 0;
    };

    explicit FileListActions(Window& window);

    void addFiles();
    void addFolder();
    void loadListFiles();
    void clearFiles();
    void loadSamples();
    /// The Delete key (any modifiers) or a double-click on the list: the selected entry goes.
    void removeSelectedEntry();
    /// Dropped files are appended and dropped folders searched, in the drop's order.
    void filesDropped(const QStringList& paths);

    /// Whether commands that change the list must wait: a run or another long command is using it.
    bool isListInUse() const;

private:
    Window& m_window;
};

} // namespace filelist
