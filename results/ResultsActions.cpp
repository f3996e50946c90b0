#include "results/ResultsActions.h"

#include "app/Form1.h"
#include "platform/Steps.h"
#include "app/TextProgressBar.h"
#include "platform/Desktop.h"
#include "platform/Dialogs.h"
#include "platform/Failure.h"
#include "platform/FileFacts.h"
#include "platform/RowList.h"
#include "results/ListFilters.h"
#include "results/Spreadsheet.h"
#include "results/TextFile.h"
#include "results/TextLayout.h"
#include "results/Workbook.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTreeWidget>

namespace results {

namespace {

/// The exports read every cell with a chance for the window to handle its events; letting it do so every
/// few milliseconds keeps it as lively as doing so before every cell, at a fraction of the cost.
Yield pacedYield(app::Form1& form)
{
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    return [&form, clock] {
        if (clock->elapsed() >= 15) {
            form.yield();
            clock->restart();
        }
    };
}

class BarProgress : public ProgressDisplay
{
public:
    explicit BarProgress(app::TextProgressBar* bar) : m_bar(bar) {}
    void setValue(int value) override
    {
        m_bar->setValue(value);
    }
    void setText(const QString& text) override
    {
        m_bar->setText(text);
    }

private:
    app::TextProgressBar* m_bar;
};

} // namespace

ResultsActions::ResultsActions(app::Form1& form) : m_form(form)
{
    connect(form.PushButton3, &QPushButton::clicked, this, &ResultsActions::PushButton3_Click);
    connect(form.PushButton11, &QPushButton::clicked, this, &ResultsActions::PushButton11_Click);
    connect(form.PushButton19, &QPushButton::clicked, this, &ResultsActions::PushButton19_Click);
    connect(form.PushButton20, &QPushButton::clicked, this, &ResultsActions::PushButton20_Click);
    connect(form.PushButton9, &QPushButton::clicked, this, &ResultsActions::PushButton9_Click);
    connect(form.ListView2, &QTreeWidget::itemDoubleClicked, this, &ResultsActions::ListView2_DblClick);
    connect(form.PushButton18, &QPushButton::clicked, this, &ResultsActions::PushButton18_Click);
    connect(form.PushButton6, &QPushButton::clicked, this, &ResultsActions::PushButton6_Click);
    connect(form.PushButton12, &QPushButton::clicked, this, &ResultsActions::PushButton12_Click);
    // The program ends straight after its window closes, without unwinding: the workbooks go first.
    form.installEventFilter(this);
}

ResultsActions::~ResultsActions() = default;

bool ResultsActions::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == &m_form && event->type() == QEvent::Close)
        m_workbookFolder.reset();
    return QObject::eventFilter(watched, event);
}

void ResultsActions::PushButton3_Click()
{
    filterFileList("Form1.PushButton3_Click", QStringLiteral("Remove entries containing: "), true);
}

void ResultsActions::PushButton11_Click()
{
    filterFileList("Form1.PushButton11_Click", QStringLiteral("Remove entries not containing: "), false);
}

void ResultsActions::PushButton19_Click()
{
    filterResults("Form1.PushButton19_Click", QStringLiteral("Remove results containing this text: "), true);
}

void ResultsActions::PushButton20_Click()
{
    filterResults("Form1.PushButton20_Click", QStringLiteral("Remove results not containing this text: "), false);
}

void ResultsActions::filterFileList(const char* procedure, const QString& prompt, bool removeMatches)
{
    if (m_form.isBusy())
        return;
    platform::Steps steps(m_form.dialogs(), QLatin1String(procedure));
    QString text;
    steps.run(100, [&] { text = m_form.dialogs().input(prompt); });
    if (text.isEmpty())
        return;
    steps.run(104, [&] { m_form.setBusy(); });
    steps.run(106, [&] {
        if (removeMatches)
            RemoveItemsContaining(m_form.fileRows(), text);
        else
            RemoveItemsNotContaining(m_form.fileRows(), text);
    });
    steps.run(108, [&] { m_form.setDefaultPointer(); });
}

void ResultsActions::filterResults(const char* procedure, const QString& prompt, bool removeMatches)
{
    if (m_form.isBusy())
        return;
    platform::Steps steps(m_form.dialogs(), QLatin1String(procedure));
    platform::RowList& rows = m_form.resultRows();
    QString text;
    steps.run(100, [&] { text = m_form.dialogs().input(prompt); });
    if (text.isEmpty())
        return;
    steps.run(104, [&] { m_form.setBusy(); });
    bool empty = false;
    steps.run(106, [&] { empty = rows.rowCount() == 0; });
    if (empty) {
        steps.run(118, [&] { m_form.dialogs().inform(QStringLiteral("There are no results to remove.")); });
    } else {
        // The layout is judged by the first row alone: no sub-item, one column; one sub-item, two columns.
        int subItems = -1;
        steps.run(108, [&] { subItems = rows.cellCount(0) - 1; });
        if (subItems == 0) {
            steps.run(112, [&] {
                if (removeMatches)
                    RemoveItemsContaining(rows, text);
                else
                    RemoveItemsNotContaining(rows, text);
            });
        } else if (subItems == 1) {
            steps.run(116, [&] {
                if (removeMatches)
                    RemoveItemsWithSubItemContaining(rows, text);
                else
                    RemoveItemsWithSubItemNotContaining(rows, text);
            });
        }
    }
    steps.run(120, [&] { m_form.setDefaultPointer(); });
}

void ResultsActions::PushButton9_Click()
{
    if (m_form.isBusy())
        return;
    platform::Steps steps(m_form.dialogs(), QStringLiteral("Form1.PushButton9_Click"));
    // Rows only: the column titles and widths stay until the next extraction run lays them out.
    steps.run(100, [&] { m_form.resultRows().clearRows(); });
}

void ResultsActions::ListView2_DblClick(QTreeWidgetItem* item)
{
    if (m_form.isBusy() || m_form.resultRows().rowCount() == 0 || !item)
        return;
    const int row = m_form.ListView2->indexOfTopLevelItem(item);
    if (row >= 0)
        m_form.resultRows().removeRow(row);
}

void ResultsActions::PushButton18_Click()
{
    if (m_form.isBusy())
        return;
    platform::Steps steps(m_form.dialogs(), QStringLiteral("Form1.PushButton18_Click"));
    steps.run(106, [&] { m_form.ProgressBar1->setText(QStringLiteral("Copying text to clipboard.. please wait..")); });
    steps.run(108, [&] { m_form.setBusy(); });
    steps.run(110,
              [&] { CopyListViewToClipboard(m_form.resultRows(), m_form.services().desktop, pacedYield(m_form)); });
    steps.run(112, [&] {
        m_form.dialogs().inform(
            QStringLiteral("Results have been copied to the clipboard.\r\rClick a text area where you normally type "
                           "and press Ctrl+V to paste the clipboard."));
    });
    steps.run(114, [&] { m_form.setDefaultPointer(); });
    steps.run(116, [&] { m_form.ProgressBar1->setText(QStringLiteral("Progress Bar")); });
}

void ResultsActions::PushButton6_Click()
{
    if (m_form.isBusy())
        return;
    platform::Steps steps(m_form.dialogs(), QStringLiteral("Form1.PushButton6_Click"));
    QString fileName;
    steps.run(114, [&] {
        // No default suffix: the name is used exactly as the user gives it.
        const platform::FileRequest request{
            QStringLiteral("Save"), {QStringLiteral("Text Files (*.txt)"), QStringLiteral("All Files (*)")}, false};
        fileName = m_form.dialogs().saveFile(request);
    });
    if (fileName.isEmpty())
        return;
    bool exists = false;
    steps.run(120, [&] { exists = platform::IsExistingFile(fileName); });
    bool replace = true;
    if (exists) {
        replace = false;
        steps.run(122, [&] {
            replace = m_form.dialogs().askYesNo(QStringLiteral("Are you sure you wish to overwrite ") + fileName +
                                                QStringLiteral(" ?"));
        });
    }
    if (!replace)
        return;
    steps.run(128, [&] { m_form.setBusy(); });
    steps.run(130, [&] {
        BarProgress progress(m_form.ProgressBar1);
        SaveListViewToTextFile(m_form.resultRows(), fileName, &progress, pacedYield(m_form));
    });
    steps.run(132, [&] { m_form.setDefaultPointer(); });
    steps.run(134, [&] { m_form.dialogs().inform(QStringLiteral("Done.")); });
}

bool ResultsActions::SaveResultsAsExcelFileIsExcelInstalled()
{
    m_spreadsheetProgram = Spreadsheet(m_form.services().settings).find();
    if (!m_spreadsheetProgram.isEmpty())
        return true;
    m_form.dialogs().inform(QStringLiteral(
        "Excel is not installed on this computer. You need to have it installed to use this software without error."));
    return false;
}

QString ResultsActions::newWorkbookPath()
{
    if (!m_workbookFolder) {
        auto folder = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/addrovex-XXXXXX"));
        if (!folder->isValid())
            throw platform::Failure(QStringLiteral("Cannot create a temporary folder: ") + folder->errorString());
        m_workbookFolder = std::move(folder);
    }
    return m_workbookFolder->filePath(QStringLiteral("Results %1.xlsx").arg(++m_workbooks));
}

void ResultsActions::PushButton12_Click()
{
    if (m_form.isBusy())
        return;
    platform::Steps steps(m_form.dialogs(), QStringLiteral("Form1.PushButton12_Click"));
    platform::RowList& rows = m_form.resultRows();
    bool installed = false;
    steps.run(100, [&] { installed = SaveResultsAsExcelFileIsExcelInstalled(); });
    if (!installed) {
        steps.run(172, [&] {
            m_form.dialogs().inform(QStringLiteral(
                "Excel is not installed on this computer. You need to have it installed to use this feature."));
        });
        return;
    }
    bool empty = true;
    steps.run(108, [&] { empty = rows.rowCount() == 0; });
    if (empty)
        return;
    steps.run(110, [&] { m_form.setBusy(); });
    std::unique_ptr<Workbook> book;
    steps.run(112, [&] {
        const QString path = newWorkbookPath();
        book = std::make_unique<Workbook>(path, m_workbookFolder->path());
    });
    // Without a workbook every later step could only fail in turn: one report is enough.
    if (book) {
        FillWorkbook(
            *book, rows, [&](int line, const std::function<void()>& step) { steps.run(line, step); },
            pacedYield(m_form));
        steps.run(168, [&] {
            try {
                book->save();
                Spreadsheet::openAsNewWorkbook(m_spreadsheetProgram, book->path());
            } catch (...) {
                QFile::remove(book->path()); // nobody will read it
                throw;
            }
        });
    }
    steps.run(170, [&] { m_form.setDefaultPointer(); });
}

} // namespace results
