// Times the results commands on 100,000 rows through the real window (offscreen) and prints the figures.
#include "app/Form1.h"
#include "platform/RowList.h"
#include "results/ListFilters.h"
#include "results/Workbook.h"
#include "tests/support/TestForm.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <cstdio>

namespace {

// The row fill and the yield loop both run to this count, but the label of the last report spells
// the figure out as text, so a new value here means editing that label too.
constexpr int Rows = 100000;

void fill(platform::RowList& list)
{
    list.clearRows();
    list.clearColumns();
    list.addColumn(QStringLiteral("Source Filename"), 3650);
    list.addColumn(QStringLiteral("Extraction Results"), 3650);
    for (int i = 0; i < Rows; ++i)
        list.appendRow({QStringLiteral("/home/user/mail/folder%1/message%2.msg").arg(i % 97).arg(i),
                        QStringLiteral("person%1@%2.example.com").arg(i).arg(i % 2 ? "even" : "odd")});
}

// Runs f once on the calling thread and returns wall-clock time; 1,500,000,000 ns gives 1.5. The
// result is complete before report prints, so printing is not part of the figure.
template <typename F> double seconds(F&& f)
{
    QElapsedTimer clock;
    clock.start();
    f();
    return clock.nsecsElapsed() / 1e9;
}

void report(const char* what, double s)
{
    std::printf("%-58s %8.3f s\n", what, s);
}

} // namespace

int main(int argc, char* argv[])
{
    // Has to come before QApplication is constructed, because Qt picks its platform plugin there;
    // offscreen needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    testing::TestForm t;
    app::Form1& form = t.build();
    QTemporaryDir dir;

    std::printf("%d result rows, two columns\n", Rows);
    report("fill the results list (setup, not a goal)", seconds([&] { fill(form.resultRows()); }));

    // The answer is queued before the click, which runs inside the timed call. The rows hold
    // "odd." in lower case, so half of them go only if the filter ignores case.
    t.dialogs.inputs.enqueue(QStringLiteral("ODD."));
    report("filter pass: Remove Results Containing X (half go)",
           seconds([&] { testing::control<QPushButton>(form, "PushButton19")->click(); }));
    std::printf("  rows left: %d\n", form.resultRows().rowCount());
    fill(form.resultRows());
    t.dialogs.inputs.enqueue(QStringLiteral("no such text"));
    report("filter pass: Remove Results Not Containing X (none kept)",
           seconds([&] { testing::control<QPushButton>(form, "PushButton20")->click(); }));
    // The pass before was meant to keep no row, so the list is filled again; the next one removes
    // none and leaves its rows for the copy and save timings.
    fill(form.resultRows());
    t.dialogs.inputs.enqueue(QStringLiteral("no such text"));
    report("filter pass: Remove Results Containing X (none go)",
           seconds([&] { testing::control<QPushButton>(form, "PushButton19")->click(); }));

    report("Copy Results To Clipboard", seconds([&] { testing::control<QPushButton>(form, "PushButton18")->click(); }));
    std::printf("  clipboard: %lld characters\n", static_cast<long long>(t.desktop.clipboard.size()));

    const QString file = dir.filePath(QStringLiteral("results.txt"));
    t.dialogs.savePaths.enqueue(file);
    report("Save Results As Text File", seconds([&] { testing::control<QPushButton>(form, "PushButton6")->click(); }));
    std::printf("  file: %lld bytes\n", static_cast<long long>(QFileInfo(file).size()));

    const QString book = dir.filePath(QStringLiteral("results.xlsx"));
    // Calls the writer directly with the path, so no save dialog answer is queued for it.
    report("workbook of the same rows (command-line writer)",
           seconds([&] { results::WriteResultsWorkbook(form.resultRows(), book); }));
    std::printf("  workbook: %lld bytes\n", static_cast<long long>(QFileInfo(book).size()));

    report("100,000 yields to the event loop (why exports pace them)", seconds([&] {
               for (int i = 0; i < Rows; ++i)
                   form.yield();
           }));
    return 0;
}
