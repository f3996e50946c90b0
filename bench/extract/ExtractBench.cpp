// Measures the extraction paths for bench/extract.sh; prints one "name value" line per figure.
//
//   extract_bench window LIST      the window's run (converter per message) over the paths in LIST
//   extract_bench everypart LIST   the window's run with "Read every part of each message" set
//   extract_bench floor LIST       per message: start a trivial program, wait for it, read the file
//   extract_bench poll LIST N      N messages converted with a fixed 100 ms poll instead of waiting on the end
//   extract_bench rows N MS        N result rows landing in the results list through the run's append loop,
//                                  yielding at most every MS milliseconds
//   extract_bench bigrun N         N new addresses in ten messages through the window's whole run
//   extract_bench harvest N        one text of 2N candidates harvested, yielding per candidate and by the clock

#include "app/Form1.h"
#include "app/TextProgressBar.h"
#include "extract/Conversion.h"
#include "extract/ConverterFolder.h"
#include "extract/ConverterImage.h"
#include "extract/Harvest.h"
#include "extract/SeenAddresses.h"
#include "extract/ThrottledYield.h"
#include "platform/RowList.h"
#include "tests/extract/MessageFixtures.h"
#include "tests/support/TestForm.h"

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <cstdio>

namespace {

QStringList readList(const QString& path)
{
    QFile file(path);
    QStringList paths;
    if (file.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : file.readAll().split('\n')) {
            if (!line.isEmpty())
                paths.append(QFile::decodeName(line));
        }
    }
    return paths;
}

void print(const char* name, double value)
{
    std::printf("%s %.3f\n", name, value);
    std::fflush(stdout);
}

/// The longest time the event loop went without running a zero timer while work ran.
class GapMeter
{
public:
    GapMeter()
    {
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            const qint64 now = m_clock.nsecsElapsed();
            m_longest = std::max(m_longest, now - m_last);
            m_last = now;
        });
    }
    void start()
    {
        m_clock.start();
        m_last = 0;
        m_timer.start(0);
    }
    double stopMs()
    {
        m_timer.stop();
        m_longest = std::max(m_longest, m_clock.nsecsElapsed() - m_last);
        return double(m_longest) / 1e6;
    }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_longest = 0;
};

struct RunFigures
{
    double seconds = 0;
    int rows = 0;
    double longestGapMs = 0;
};

/// "Start Extracting" over the paths in a shown window: how long it took, the rows it made, and the longest time
/// the window went without its events.
RunFigures timedWindowRun(const QStringList& paths, bool readEveryPart = false, bool meterGaps = true)
{
    testing::TestForm t;
    app::Form1& form = t.build();
    testing::control<QCheckBox>(form, "Check2")->setChecked(readEveryPart);
    form.show(); // the progress bar and the list repaint as they would on a desktop
    for (const QString& path : paths)
        form.fileRows().appendRow({path});
    GapMeter gaps;
    QElapsedTimer clock;
    if (meterGaps)
        gaps.start();
    clock.start();
    testing::control<QPushButton>(form, "PushButton13")->click();
    RunFigures figures;
    figures.seconds = double(clock.nsecsElapsed()) / 1e9;
    figures.rows = form.resultRows().rowCount();
    figures.longestGapMs = meterGaps ? gaps.stopMs() : 0;
    return figures;
}

int window(const QStringList& paths, bool readEveryPart)
{
    // The gap meter is a zero-interval timer that keeps the window's thread busy: on two cores it takes one from
    // a run that reads on every core, so a run that uses the threads is timed without it and metered apart.
    RunFigures run = timedWindowRun(paths, readEveryPart, !readEveryPart);
    if (readEveryPart)
        run.longestGapMs = timedWindowRun(paths, true, true).longestGapMs;
    print("window_seconds", run.seconds);
    print("window_messages_per_second", paths.size() / run.seconds);
    print("window_rows", run.rows);
    print("window_longest_gap_ms", run.longestGapMs);
    return 0;
}

int floor(const QStringList& paths)
{
    // From a process that carries the same window, since starting a program costs more from a larger process.
    testing::TestForm t;
    t.build().show();
    QCoreApplication::processEvents();
    QElapsedTimer clock;
    clock.start();
    qint64 bytes = 0;
    for (const QString& path : paths) {
        extract::RunAndWait(QStringLiteral("/bin/true"), {path});
        QFile file(path);
        if (file.open(QIODevice::ReadOnly))
            bytes += file.readAll().size();
    }
    const double seconds = double(clock.nsecsElapsed()) / 1e9;
    print("floor_seconds", seconds);
    print("floor_messages_per_second", paths.size() / seconds);
    return bytes > 0 ? 0 : 1;
}

int poll(const QStringList& paths, int count)
{
    // The converter started per message as before, but its end noticed by reading the state, letting events
    // run and sleeping 100 ms, until it has ended.
    const QString folder = extract::converterFolder();
    const QString converter = folder + QStringLiteral("/MSGToTXT.exe");
    const QString output = folder + QStringLiteral("/MSGToTXT.txt");
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < count && i < paths.size(); ++i) {
        extract::WriteFileBytes(extract::converterImage(), converter);
        QFile::setPermissions(converter, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        extract::DeleteFileQuietly(output);
        QProcess process;
        process.start(converter, {paths.at(i), output});
        process.waitForStarted();
        bool running = true;
        while (running) {
            running = process.state() != QProcess::NotRunning;
            QCoreApplication::processEvents();
            QThread::msleep(100);
            process.waitForFinished(0);
        }
        extract::ReadTextFile(output);
        extract::DeleteFileQuietly(converter);
    }
    const double seconds = double(clock.nsecsElapsed()) / 1e9;
    print("poll_ms_per_message", seconds * 1000 / std::min<qsizetype>(count, paths.size()));
    return 0;
}

int rows(int count, int intervalMs)
{
    testing::TestForm t;
    app::Form1& form = t.build();
    platform::RowList& results = form.resultRows();
    form.show();
    extract::ThrottledYield yield([&] { form.yield(); }, intervalMs);
    GapMeter gaps;
    QElapsedTimer clock;
    gaps.start();
    clock.start();
    for (int i = 0; i < count; ++i) {
        yield();
        results.appendRow({QStringLiteral("user%1@example.com").arg(i)});
    }
    const double seconds = double(clock.nsecsElapsed()) / 1e9;
    print("rows_seconds", seconds);
    print("rows_longest_gap_ms", gaps.stopMs());
    return results.rowCount() == count ? 0 : 1;
}

int bigRun(int count)
{
    // Ten messages that hold count new addresses between them, through the window's whole run.
    const QString folder = extract::converterFolder() + QStringLiteral("/big");
    QStringList paths;
    for (int m = 0; m < 10; ++m) {
        std::string body;
        for (int i = m * count / 10; i < (m + 1) * count / 10; ++i)
            body += "Write to user" + std::to_string(i) + "@example.com, please.\r\n";
        paths.append(testing::WriteMessage(folder + QStringLiteral("/%1.msg").arg(m),
                                           testing::MessageHeaders("a@b", "c@d"), body));
    }
    const RunFigures run = timedWindowRun(paths);
    print("bigrun_seconds", run.seconds);
    print("bigrun_rows", run.rows);
    print("bigrun_longest_gap_ms", run.longestGapMs);
    return run.rows == count ? 0 : 1;
}

int harvest(int count)
{
    // One text of many candidate words, harvested with the window's yield after every candidate and by the clock.
    testing::TestForm t;
    app::Form1& form = t.build();
    form.show();
    QString text;
    for (int i = 0; i < count; ++i)
        text += QStringLiteral("word user%1@example.com, other.%1@x ").arg(i);
    for (const int intervalMs : {-1, 10}) {
        extract::SeenAddresses seen;
        extract::ThrottledYield throttled([&] { form.yield(); }, std::max(intervalMs, 0));
        std::function<void()> yield = [&] { form.yield(); };
        if (intervalMs >= 0)
            yield = [&] { throttled(); };
        QElapsedTimer clock;
        clock.start();
        const int found = int(extract::HarvestAddresses(text, seen, yield).size());
        const double seconds = double(clock.nsecsElapsed()) / 1e9;
        print(intervalMs < 0 ? "harvest_seconds_yield_per_candidate" : "harvest_seconds_yield_every_10ms", seconds);
        if (found != count)
            return 1;
    }
    extract::SeenAddresses seen;
    QElapsedTimer clock;
    clock.start();
    extract::HarvestAddresses(text, seen);
    print("harvest_seconds_no_yield", double(clock.nsecsElapsed()) / 1e9);
    return 0;
}

} // namespace

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    const QStringList args = QCoreApplication::arguments().mid(1);
    const QString mode = args.value(0);
    int status = 2;
    if (mode == QLatin1String("window") && args.size() == 2)
        status = window(readList(args.at(1)), false);
    else if (mode == QLatin1String("everypart") && args.size() == 2)
        status = window(readList(args.at(1)), true);
    else if (mode == QLatin1String("floor") && args.size() == 2)
        status = floor(readList(args.at(1)));
    else if (mode == QLatin1String("poll") && args.size() == 3)
        status = poll(readList(args.at(1)), args.at(2).toInt());
    else if (mode == QLatin1String("rows") && args.size() == 3)
        status = rows(args.at(1).toInt(), args.at(2).toInt());
    else if (mode == QLatin1String("bigrun") && args.size() == 2)
        status = bigRun(args.at(1).toInt());
    else if (mode == QLatin1String("harvest") && args.size() == 2)
        status = harvest(args.at(1).toInt());
    else
        std::fputs("usage: extract_bench window LIST | everypart LIST | floor LIST | poll LIST N | rows N MS | harvest "
                   "N | bigrun N\n",
                   stderr);
    extract::removeConverterFolders();
    return status;
}
