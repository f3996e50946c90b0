/*
 * Carries out the user's commands on the file list and the results list: filtering, clearing,
 * copying and saving as text, contacts or a workbook. A command does nothing while the window is
 * busy. Apart from the removal of a single row, the commands run their work as numbered steps
 * through platform::Steps, each step passing its result on through a local variable captured by
 * reference. Longer work sits between setBusy and setDefaultPointer, and the exports get a paced
 * yield so that the window can handle events meanwhile. Workbooks go into one temporary folder,
 * kept until the window closes.
 */
#include "results/ResultsActions.h"

#include "extract/Contacts.h"
#include "extract/ThoroughHarvest.h"
#include "platform/Desktop.h"
#include "platform/Dialogs.h"
#include "platform/Failure.h"
#include "platform/FileFacts.h"
#include "platform/RowList.h"
#include "platform/Steps.h"
#include "results/ContactFormats.h"
#include "results/ListFilters.h"
#include "results/Spreadsheet.h"
#include "results/TextFile.h"
#include "results/TextLayout.h"
#include "results/Workbook.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSaveFile>
#include <QTemporaryDir>

namespace results {

namespace {

/// The exports read every cell with a chance for the window to handle its events; letting it do so every
/// few milliseconds keeps it as lively as doing so before every cell, at a fraction of the cost.
Yield pacedYield(ResultsActions::Window& window)
{
    // Copies of the returned callable share this one clock, so the interval holds across them.
    // With calls at 5, 10 and 16 ms only the third yields, and counting then starts again from
    // zero. The window is held by reference and must outlive the callable.
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    return [&window, clock] {
        if (clock->elapsed() >= 15) {
            window.yield();
            clock->restart();
        }
    };
}

// These texts are both offered in the save dialog and compared with the filter chosen there, so
// both places must use the same constants.
const QString VCardFilter = QStringLiteral("Contacts as vCard (*.vcf)");
const QString CsvFilter = QStringLiteral("Contacts as CSV (*.csv)");

/// Writes the people behind the rows the results list still shows: the address is the last column but the
/// part a full-reading run adds (the only column, or the second of three).
void saveContacts(const extract::ContactBook& book,
                  platform::RowList& rows,
                  ContactFormat format,
                  const QString& fileName,
                  const Yield& yield)
{
    const int count = rows.rowCount();
    // The first row decides for the whole list: one cell gives column 0, two or three cells give
    // column 1. An empty list is not asked for its cells.
    const int column = count > 0 && rows.cellCount(0) > 1 ? 1 : 0;
    // Rows whose addresses give the same key count once. A person whose rows were filtered out of
    // the list has no key here, which is how the list's filters carry over to the saved file.
    QSet<QString> keys;
    for (int row = 0; row < count; ++row) {
        keys.insert(extract::thoroughAddressKey(rows.text(row, column)));
        yield();
    }
    extract::ContactFilter filter;
    // The filter holds only a pointer, so the set must live until forEach has returned.
    filter.keys = &keys;
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failure on
    // the way leaves an existing file as it was.
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly))
        throw platform::Failure(fileName + QStringLiteral(": ") + file.errorString());
    // One writer serves the whole file. Marks are left out, so a CSV file gets the six-column
    // header; for vCard the header is empty.
    ContactWriter writer(format);
    file.write(writer.header());
    book.forEach(filter, [&](const extract::Contact& contact) { file.write(writer.record(contact)); });
    // The writes above are not checked one by one: commit also fails when an earlier write did.
    if (!file.commit())
        throw platform::Failure(fileName + QStringLiteral(": ") + file.errorString());
}

// Passes the text export's progress on to the window's progress bar and its caption. It holds the
// window by reference and is meant to live only as long as one export.
class BarProgress : public ProgressDisplay
{
public:
    explicit BarProgress(ResultsActions::Window& window) : m_window(window) {}
    void setValue(int value) override
    {
        m_window.setProgressValue(value);
    }
    void setText(const QString& text) override
    {
        m_window.setProgressText(text);
    }

private:
    ResultsActions::Window& m_window;
};

} // namespace

ResultsActions::ResultsActions(Window& window) : m_window(window) {}

ResultsActions::~ResultsActions() = default;

void ResultsActions::windowClosing()
{
    // Destroying the QTemporaryDir deletes the folder with the workbooks in it. A later export
    // would create a new folder.
    m_workbookFolder.reset();
}

void ResultsActions::removeFilesContaining()
{
    filterFileList("Form1.PushButton3_Click", QStringLiteral("Remove entries containing: "), true);
}

void ResultsActions::removeFilesNotContaining()
{
    filterFileList("Form1.PushButton11_Click", QStringLiteral("Remove entries not containing: "), false);
}

void ResultsActions::removeResultsContaining()
{
    filterResults("Form1.PushButton19_Click", QStringLiteral("Remove results containing this text: "), true);
}

void ResultsActions::removeResultsNotContaining()
{
    filterResults("Form1.PushButton20_Click", QStringLiteral("Remove results not containing this text: "), false);
}

// Serves both file list commands; `procedure` labels their steps and `removeMatches` picks the
// sense of the test. The test always looks at the first column.
void ResultsActions::filterFileList(const char* procedure, const QString& prompt, bool removeMatches)
{
    if (m_window.isBusy())
        return;
    platform::Steps steps(m_window.dialogs(), QLatin1String(procedure));
    QString text;
    steps.run(100, [&] { text = m_window.dialogs().input(prompt); });
    // An empty answer ends the command before the pointer or the list is touched. This also
    // matters for the filter itself, as an empty text would match every row.
    if (text.isEmpty())
        return;
    steps.run(104, [&] { m_window.setBusy(); });
    steps.run(106, [&] {
        if (removeMatches)
            RemoveItemsContaining(m_window.fileRows(), text);
        else
            RemoveItemsNotContaining(m_window.fileRows(), text);
    });
    steps.run(108, [&] { m_window.setDefaultPointer(); });
}

// Like filterFileList, but the column to test depends on how the last run laid out the results.
void ResultsActions::filterResults(const char* procedure, const QString& prompt, bool removeMatches)
{
    if (m_window.isBusy())
        return;
    platform::Steps steps(m_window.dialogs(), QLatin1String(procedure));
    platform::RowList& rows = m_window.resultRows();
    QString text;
    steps.run(100, [&] { text = m_window.dialogs().input(prompt); });
    if (text.isEmpty())
        return;
    steps.run(104, [&] { m_window.setBusy(); });
    bool empty = false;
    steps.run(106, [&] { empty = rows.rowCount() == 0; });
    if (empty) {
        // An empty list is handled apart because the layout below is read from row 0, which must
        // exist.
        steps.run(118, [&] { m_window.dialogs().inform(QStringLiteral("There are no results to remove.")); });
    } else {
        // The layout is judged by the first row alone: no sub-item, one column; one sub-item, two columns, the
        // address in the sub-item; a full-reading run's third column (the part it came from) changes nothing.
        int subItems = -1;
        // The row's own text counts as a cell, so three cells give 2 sub-items. Until the count is
        // known, -1 matches neither branch and nothing is removed.
        steps.run(108, [&] { subItems = rows.cellCount(0) - 1; });
        if (subItems == 0) {
            steps.run(112, [&] {
                if (removeMatches)
                    RemoveItemsContaining(rows, text);
                else
                    RemoveItemsNotContaining(rows, text);
            });
        } else if (subItems == 1 || subItems == 2) {
            steps.run(116, [&] {
                if (removeMatches)
                    RemoveItemsWithSubItemContaining(rows, text);
                else
                    RemoveItemsWithSubItemNotContaining(rows, text);
            });
        }
    }
    // Both the empty and the filtered case come through here, so the pointer set in step 104 is
    // restored.
    steps.run(120, [&] { m_window.setDefaultPointer(); });
}

void ResultsActions::clearResults()
{
    if (m_window.isBusy())
        return;
    platform::Steps steps(m_window.dialogs(), QStringLiteral("Form1.PushButton9_Click"));
    // Rows only: the column titles and widths stay until the next extraction run lays them out.
    steps.run(100, [&] { m_window.resultRows().clearRows(); });
}

void ResultsActions::removeResult(int row)
{
    // The row number comes from the caller, so it is checked against the present list: with 5
    // rows, 0 to 4 are accepted and anything else is ignored.
    if (m_window.isBusy() || row < 0 || row >= m_window.resultRows().rowCount())
        return;
    m_window.resultRows().removeRow(row);
}

void ResultsActions::copyResults()
{
    if (m_window.isBusy())
        return;
    platform::Steps steps(m_window.dialogs(), QStringLiteral("Form1.PushButton18_Click"));
    steps.run(106, [&] { m_window.setProgressText(QStringLiteral("Copying text to clipboard.. please wait..")); });
    steps.run(108, [&] { m_window.setBusy(); });
    steps.run(110, [&] { CopyListViewToClipboard(m_window.resultRows(), m_window.desktop(), pacedYield(m_window)); });
    steps.run(112, [&] {
        m_window.dialogs().inform(
            QStringLiteral("Results have been copied to the clipboard.\r\rClick a text area where you normally type "
                           "and press Ctrl+V to paste the clipboard."));
    });
    steps.run(114, [&] { m_window.setDefaultPointer(); });
    // Puts the idle caption back in place of the "please wait" text.
    steps.run(116, [&] { m_window.setProgressText(QStringLiteral("Progress Bar")); });
}

void ResultsActions::saveResultsAsText()
{
    if (m_window.isBusy())
        return;
    platform::Steps steps(m_window.dialogs(), QStringLiteral("Form1.PushButton6_Click"));
    QString fileName;
    // After a run that read every part, the people behind the rows can be saved for address books too.
    const std::shared_ptr<const extract::ContactBook> contacts = m_window.lastContacts();
    // Stays empty when no contact formats are offered, which leads to the plain text export below.
    QString chosenFilter;
    steps.run(114, [&] {
        // No default suffix: the name is used exactly as the user gives it.
        platform::FileRequest request{
            QStringLiteral("Save"), {QStringLiteral("Text Files (*.txt)"), QStringLiteral("All Files (*)")}, false};
        // The pointer is null when there are no contacts to save. Holding it shared keeps the book
        // alive for the whole command, even though window events are handled during the save.
        if (contacts) {
            request.nameFilters << VCardFilter << CsvFilter;
            request.chosenFilter = &chosenFilter;
        }
        fileName = m_window.dialogs().saveFile(request);
    });
    if (fileName.isEmpty())
        return;
    bool exists = false;
    steps.run(120, [&] { exists = platform::IsExistingFile(fileName); });
    bool replace = true;
    if (exists) {
        // Set to false before asking, so that only a clear yes overwrites the file. A new file
        // skips the question and keeps true.
        replace = false;
        steps.run(122, [&] {
            replace = m_window.dialogs().askYesNo(QStringLiteral("Are you sure you wish to overwrite ") + fileName +
                                                  QStringLiteral(" ?"));
        });
    }
    // The early returns all come before setBusy, so they have no pointer to restore.
    if (!replace)
        return;
    steps.run(128, [&] { m_window.setBusy(); });
    steps.run(130, [&] {
        if (contacts && (chosenFilter == VCardFilter || chosenFilter == CsvFilter)) {
            saveContacts(*contacts, m_window.resultRows(),
                         chosenFilter == VCardFilter ? ContactFormat::VCard : ContactFormat::Csv, fileName,
                         pacedYield(m_window));
            // Leaves only this step; steps 132 and 134 still run after a contact export.
            return;
        }
        BarProgress progress(m_window);
        SaveListViewToTextFile(m_window.resultRows(), fileName, &progress, pacedYield(m_window));
    });
    steps.run(132, [&] { m_window.setDefaultPointer(); });
    steps.run(134, [&] { m_window.dialogs().inform(QStringLiteral("Done.")); });
}

bool ResultsActions::spreadsheetInstalled()
{
    // Looked up anew on each call and remembered, because saveResultsAsWorkbook later opens the
    // workbook with this program. An empty result means none was found.
    m_spreadsheetProgram = Spreadsheet(m_window.settings()).find();
    if (!m_spreadsheetProgram.isEmpty())
        return true;
    m_window.dialogs().inform(QStringLiteral(
        "Excel is not installed on this computer. You need to have it installed to use this software without error."));
    return false;
}

// Creates the folder on first use and gives each workbook its own number, "Results 1.xlsx", then
// "Results 2.xlsx", so a new export does not overwrite one that may still be open.
QString ResultsActions::newWorkbookPath()
{
    if (!m_workbookFolder) {
        auto folder = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/addrovex-XXXXXX"));
        if (!folder->isValid())
            throw platform::Failure(QStringLiteral("Cannot create a temporary folder: ") + folder->errorString());
        // The member is set only once the folder is valid; after a failure it stays null and the
        // next call tries again.
        m_workbookFolder = std::move(folder);
    }
    return m_workbookFolder->filePath(QStringLiteral("Results %1.xlsx").arg(++m_workbooks));
}

void ResultsActions::saveResultsAsWorkbook()
{
    if (m_window.isBusy())
        return;
    platform::Steps steps(m_window.dialogs(), QStringLiteral("Form1.PushButton12_Click"));
    platform::RowList& rows = m_window.resultRows();
    bool installed = false;
    steps.run(100, [&] { installed = spreadsheetInstalled(); });
    if (!installed) {
        steps.run(172, [&] {
            m_window.dialogs().inform(QStringLiteral(
                "Excel is not installed on this computer. You need to have it installed to use this feature."));
        });
        return;
    }
    // Starts as true so that the command ends here unless the list is known to have rows.
    bool empty = true;
    steps.run(108, [&] { empty = rows.rowCount() == 0; });
    if (empty)
        return;
    steps.run(110, [&] { m_window.setBusy(); });
    std::unique_ptr<Workbook> book;
    steps.run(112, [&] {
        // Must come before the next line, which uses the folder this call creates.
        const QString path = newWorkbookPath();
        book = std::make_unique<Workbook>(path, m_workbookFolder->path());
    });
    // Without a workbook every later step could only fail in turn: one report is enough.
    if (book) {
        // FillWorkbook gets a step runner, so its own steps are numbered and run under this
        // command's procedure name.
        FillWorkbook(
            *book, rows, [&](int line, const std::function<void()>& step) { steps.run(line, step); },
            pacedYield(m_window));
        steps.run(168, [&] {
            try {
                book->save();
                // Opened only after a successful save, with the program found in step 100.
                Spreadsheet::openAsNewWorkbook(m_spreadsheetProgram, book->path());
            } catch (...) {
                // Covers a failed save as well as a failed opening; the error is then passed on to
                // the step.
                QFile::remove(book->path()); // nobody will read it
                throw;
            }
        });
    }
    // Outside the check for a workbook, so the pointer is restored even when none could be
    // created.
    steps.run(170, [&] { m_window.setDefaultPointer(); });
}

} // namespace results
