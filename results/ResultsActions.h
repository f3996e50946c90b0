#pragma once

#include <QObject>
#include <QString>
#include <memory>

class QTemporaryDir;
class QTreeWidgetItem;

namespace app {
class Form1;
}

namespace results {

/// The window's handlers for filtering, clearing and exporting: the two lists' filter buttons, "Clear List"
/// and the double-click of the results list, the clipboard, the text file and the spreadsheet workbook.
/// While the window shows its busy mark, another command is already reading or changing a list: every
/// handler here then does nothing.
class ResultsActions : public QObject
{
    Q_OBJECT
public:
    explicit ResultsActions(app::Form1& form);
    ~ResultsActions() override;

    void PushButton3_Click();
    void PushButton11_Click();
    void PushButton19_Click();
    void PushButton20_Click();
    void PushButton9_Click();
    void ListView2_DblClick(QTreeWidgetItem* item);
    void PushButton18_Click();
    void PushButton6_Click();
    void PushButton12_Click();

    /// True when a spreadsheet program is there to start; otherwise says so in a box and gives false.
    bool SaveResultsAsExcelFileIsExcelInstalled();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void filterFileList(const char* procedure, const QString& prompt, bool removeMatches);
    void filterResults(const char* procedure, const QString& prompt, bool removeMatches);
    QString newWorkbookPath();

    app::Form1& m_form;
    QString m_spreadsheetProgram;
    /// Private folder of the workbooks handed to the spreadsheet program; removed when the window closes.
    std::unique_ptr<QTemporaryDir> m_workbookFolder;
    int m_workbooks = 0;
};

} // namespace results
