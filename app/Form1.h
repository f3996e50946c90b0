#pragma once

#include "app/Services.h"
#include "extract/ExtractActions.h"
#include "filelist/FileListActions.h"
#include "results/ResultsActions.h"

#include <QCursor>
#include <QWidget>
#include <memory>
#include <optional>

class QCheckBox;
class QGroupBox;
class QPushButton;
class QTreeWidget;

namespace platform {
class RowList;
}

namespace app {

class TextProgressBar;

/// The program's one window. Controls keep their form names as object names (the error report and tests use them);
/// each feature's handlers live in its own *Actions class, which reaches the window through an interface it
/// declares itself.
class Form1 : public QWidget,
              public extract::ExtractActions::Window,
              public filelist::FileListActions::Window,
              public results::ResultsActions::Window
{
    Q_OBJECT
public:
    static constexpr int TwipsPerPixel = 15;

    explicit Form1(Services services, QWidget* parent = nullptr);
    ~Form1() override;

    Services& services();
    platform::Desktop& desktop() override;
    platform::Settings& settings() override;
    QString programFolder() const override;
    int selectedFileRow() const override;
    QStringList mailFilePatterns() const override;
    bool readsEveryPart() const override;
    platform::Dialogs& dialogs() override;
    platform::RowList& fileRows() override;
    platform::RowList& resultRows() override;
    std::shared_ptr<const extract::ContactBook> lastContacts() const override;

    /// The busy mark: the hourglass pointer over the whole window.
    bool isBusy() const override;
    void setBusy() override;
    void setDefaultPointer() override;
    /// Lets the window's pending events run.
    void yield() override;
    void setProgressValue(int percent) override;
    void setProgressText(const QString& text) override;
    int showSourceOption() const override;
    int removeDuplicatesOption() const override;
    int readEveryPartOption() const override;
    int leaveOutAutomatedOption() const override;

    /// A check box's value as the options store it: 0 clear, 1 set, 2 grey.
    static int checkValue(const QCheckBox* box);

    /// The image of the custom pointer, when HAND-M.CUR was found at start.
    std::optional<QCursor> customPointer() const;

    void load();
    void applySkin();
    void drawHomePage();
    void setAppTitle();
    void showHelp();
    void storeRemoveDuplicates();
    void storeShowSource();
    void storeReadEveryPart();
    void storeLeaveOutAutomated();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    QTreeWidget* m_filesView;
    QTreeWidget* m_resultsView;
    QPushButton* m_addFilesButton;
    QPushButton* m_addFolderButton;
    QPushButton* m_loadListButton;
    QPushButton* m_clearFilesButton;
    QPushButton* m_removeFilesContainingButton;
    QPushButton* m_removeFilesNotContainingButton;
    QPushButton* m_helpButton;
    QPushButton* m_samplesButton;
    QPushButton* m_startButton;
    QPushButton* m_saveTextButton;
    QPushButton* m_saveWorkbookButton;
    QPushButton* m_copyButton;
    QPushButton* m_clearResultsButton;
    QPushButton* m_removeResultsContainingButton;
    QPushButton* m_removeResultsNotContainingButton;
    QGroupBox* m_optionsFrame;
    QCheckBox* m_showSourceBox;
    QCheckBox* m_removeDuplicatesBox;
    QCheckBox* m_readEveryPartBox;
    QCheckBox* m_leaveOutAutomatedBox; ///< takes effect with m_readEveryPartBox only, and is greyed out without it
    TextProgressBar* m_progressBar;

    void createControls();
    void placeControls();
    void restoreOption(QCheckBox* box, const QString& name);
    static QCursor loadCursorFile(const QString& path);

    Services m_services;
    std::unique_ptr<platform::RowList> m_fileRows;
    std::unique_ptr<platform::RowList> m_resultRows;
    std::optional<QCursor> m_customPointer;
    bool m_centred = false;
    std::unique_ptr<extract::ExtractActions> m_extract;
    std::unique_ptr<filelist::FileListActions> m_fileList;
    std::unique_ptr<results::ResultsActions> m_results;
};

} // namespace app
