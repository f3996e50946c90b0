// Times the folder search of "Add All MSG Files In Folder" and of a folder drop over a generated tree of
// 20,000 files in 2,000 folders, on the real window, and how long the window went without an event-loop turn.
#include "app/Form1.h"
#include "platform/RowList.h"
#include "tests/support/TestForm.h"

#include <QApplication>
#include <QDir>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QFile>
#include <QMimeData>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>
#include <QUrl>
#include <algorithm>
#include <cstdio>

namespace {

constexpr int TopFolders = 40;
constexpr int SubfoldersEach = 49; // 40 + 40 * 49 = 2,000 folders below the chosen one
// Every folder at both levels gets this many, but the chosen folder itself holds no files: 40 * 50
// * 10 = 20,000.
constexpr int FilesEach = 10;      // 20,000 files

bool buildTree(const QString& top)
{
    const QByteArray content(2048, 'x');
    for (int i = 0; i < TopFolders; ++i) {
        const QString level1 = QStringLiteral("%1/Folder %2").arg(top).arg(i, 2, 10, QLatin1Char('0'));
        // The first-level folder heads its own list, so it is filled like its 49 subfolders.
        // mkpath also creates missing parents, which is how the top folder comes into being on the
        // first pass.
        QStringList folders{level1};
        for (int j = 0; j < SubfoldersEach; ++j)
            folders.append(QStringLiteral("%1/Sub %2").arg(level1).arg(j, 2, 10, QLatin1Char('0')));
        for (const QString& folder : folders) {
            if (!QDir().mkpath(folder))
                return false;
            for (int k = 0; k < FilesEach; ++k) {
                QFile file(QStringLiteral("%1/Message %2.msg").arg(folder).arg(k));
                if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
                    return false;
            }
        }
    }
    return true;
}

struct Measure
{
    qint64 totalMs = 0;
    qint64 longestGapMs = 0;
    int turns = 0;
    int rows = 0;
};

/// Runs the work while a zero timer notes every turn of the event loop.
template <typename Work> Measure measure(app::Form1& form, Work work)
{
    // Starting from an empty list makes the final row count belong to this run alone. The events
    // handled next are leftovers that would otherwise be charged to the work.
    form.fileRows().clearRows();
    QCoreApplication::processEvents();
    Measure m;
    QElapsedTimer clock;
    // Clock reading at the previous turn, in whole milliseconds. With turns at 3, 5 and 40 ms and
    // an end at 47 ms, the gaps are 3, 2, 35 and 7, so the longest is 35.
    qint64 last = 0;
    QTimer turn;
    turn.setInterval(0);
    QObject::connect(&turn, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        m.longestGapMs = std::max(m.longestGapMs, now - last);
        last = now;
        ++m.turns;
    });
    // The timer can fire only when events are processed, so starting it ahead of the clock is
    // harmless: no turn comes between the two calls.
    turn.start();
    clock.start();
    work();
    const qint64 end = clock.elapsed();
    // The stretch after the last turn has no timer tick to record it. If the work never lets
    // events run, turns stays 0 and this gap equals the whole time.
    m.longestGapMs = std::max(m.longestGapMs, end - last);
    m.totalMs = end;
    m.rows = form.fileRows().rowCount();
    return m;
}

void print(const char* what, int run, const Measure& m)
{
    std::printf("%-26s run %d: %6lld ms, longest gap between event-loop turns %4lld ms, %6d turns, %d entries\n", what,
                run, static_cast<long long>(m.totalMs), static_cast<long long>(m.longestGapMs), m.turns, m.rows);
}

} // namespace

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    // Deletes the generated tree when main returns, on the early failure paths too. Being declared
    // before the form, it outlives it.
    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;
    const QString top = dir.path() + QStringLiteral("/Mail");
    QElapsedTimer clock;
    clock.start();
    if (!buildTree(top)) {
        std::fprintf(stderr, "cannot build the tree in %s\n", qPrintable(dir.path()));
        return 1;
    }
    std::printf("tree: %d folders, %d files, built in %lld ms\n", TopFolders * (SubfoldersEach + 1),
                TopFolders * (SubfoldersEach + 1) * FilesEach, static_cast<long long>(clock.elapsed()));

    testing::TestForm t;
    app::Form1& form = t.build();
    form.show();
    QCoreApplication::processEvents();
    // Unset, non-numeric, zero and negative values all fall back to 3 runs.
    const int runs = qEnvironmentVariableIntValue("BENCH_RUNS") > 0 ? qEnvironmentVariableIntValue("BENCH_RUNS") : 3;
    for (int run = 1; run <= runs; ++run) {
        // One folder is queued per click, outside the timed work.
        t.dialogs.folders.enqueue(top);
        print("Add All MSG Files", run,
              measure(form, [&] { testing::control<QPushButton>(form, "PushButton5")->click(); }));
    }
    for (int run = 1; run <= runs; ++run) {
        print("folder drop", run, measure(form, [&] {
                  // The events keep only a pointer to this data, so it has to live until both have
                  // been delivered.
                  QMimeData data;
                  data.setUrls({QUrl::fromLocalFile(top)});
                  QWidget* target = testing::control<QTreeWidget>(form, "ListView1")->viewport();
                  QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
                  QCoreApplication::sendEvent(target, &enter);
                  QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
                  QCoreApplication::sendEvent(target, &drop);
                  // A refusal is only reported; the run still prints its figures.
                  if (!drop.isAccepted())
                      std::fprintf(stderr, "drop refused\n");
                  // The drop is handled once the event has returned.
                  QCoreApplication::processEvents();
              }));
    }
    return 0;
}
