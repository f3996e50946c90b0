#pragma once

#include <QObject>
#include <QString>
#include <memory>

class QTemporaryDir;

namespace extract {
class ContactBook;
}

namespace platform {
class Desktop;
class Dialogs;
class RowList;
class Settings;
} // namespace platform

namespace results {

/// The window's handlers for filtering, clearing and exporting: the two lists' filter buttons, "Clear List"
/// and the double-click of the results list, the clipboard, the text file and the spreadsheet workbook.
/// While the window shows its busy mark, another command is already reading or changing a list: every
/// handler here then does nothing.
class ResultsActions : public QObject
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
        virtual platform::Settings& settings() = 0;
        virtual platform::RowList& fileRows() = 0;
        virtual platform::RowList& resultRows() = 0;
        /// The busy mark: the hourglass pointer over the whole window.
        virtual bool isBusy() const = 0;
        virtual void setBusy() = 0;
        virtual void setDefaultPointer() = 0;
        /// Lets the window's pending events run.
        virtual void yield() = 0;
        virtual void setProgressValue(int percent) = 0;
        virtual void setProgressText(const QString& text) = 0;
        /// The people of the last run when it read every part; null otherwise.
        virtual std::shared_ptr<const extract::ContactBook> lastContacts() const
        {
            return nullptr;
        }
    };

    explicit ResultsActions(Window& window);
    ~ResultsActions() override;

    void removeFilesContaining();
    void removeFilesNotContaining();
    void removeResultsContaining();
    void removeResultsNotContaining();
    void clearResults();
    /// The double-click on a row of the results list: the row goes.
    void removeResult(int row);
    void copyResults();
    void saveResultsAsText();
    void saveResultsAsWorkbook();

    /// True when a spreadsheet program is there to start; otherwise says so in a box and gives false.
    bool spreadsheetInstalled();

    /// The program ends straight after its window closes, without unwinding: the workbooks go first.
    void windowClosing();

private:
    void filterFileList(const char* procedure, const QString& prompt, bool removeMatches);
    void filterResults(const char* procedure, const QString& prompt, bool removeMatches);
    QString newWorkbookPath();

    Window& m_window;
    QString m_spreadsheetProgram;
    /// Private folder of the workbooks handed to the spreadsheet program; removed when the window closes.
    std::unique_ptr<QTemporaryDir> m_workbookFolder;
    int m_workbooks = 0;
};

} // namespace results
