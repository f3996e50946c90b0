#include "extract/ExtractActions.h"

#include "extract/Contacts.h"
#include "extract/Conversion.h"
#include "extract/Engine.h"
#include "extract/Harvest.h"
#include "extract/MailKinds.h"
#include "extract/PeopleMarks.h"
#include "extract/Readers.h"
#include "extract/SeenAddresses.h"
#include "extract/ThoroughHarvest.h"
#include "extract/ThrottledYield.h"
#include "platform/Dialogs.h"
#include "platform/Failure.h"
#include "platform/RowList.h"
#include "platform/Steps.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QLocale>
#include <QScopeGuard>
#include <QThread>
#include <QTimer>
#include <cmath>
#include <mutex>
#include <optional>
#include <thread>

namespace extract {

namespace {
// Well under the 50 ms the window may go without its events.
constexpr int FrequentYieldIntervalMs = 10;
// How often a full-reading run hands its rows and progress to the window.
constexpr int FullRunTickMs = 25;
// The longest a tick spends appending rows, so the window never waits long for its events.
constexpr int FullRunAppendBudgetMs = 15;
} // namespace

/// A full-reading run: the engine on threads of its own, handing rows and progress to the window's thread.
class ExtractActions::FullRun : public ResultSink
{
public:
    /// Kept on the engine's thread; read only once the run has ended.
    std::shared_ptr<ContactBook> contacts = std::make_shared<ContactBook>();

    void message(const MessageFindings& message) override
    {
        contacts->add(message);
    }

    void add(const QString& source, const QString& address, const QString& field) override
    {
        std::lock_guard lock(m_mutex);
        m_rows.push_back({source, address, field});
    }

    void setProgress(int number, int count, const QString& path)
    {
        std::lock_guard lock(m_mutex);
        m_number = number;
        m_count = count;
        m_path = path;
        m_inInput = 0;
    }

    void setMessagesInInput(qint64 messages)
    {
        std::lock_guard lock(m_mutex);
        m_inInput = messages;
    }

    void addProblem(const QString& problem)
    {
        std::lock_guard lock(m_mutex);
        m_problems.append(problem);
    }

    struct Found
    {
        QString source;
        QString address;
        QString field;
    };

    /// Takes the rows found so far and the latest progress.
    std::vector<Found> take(int& number, int& count, QString& path, qint64& inInput)
    {
        std::lock_guard lock(m_mutex);
        number = m_number;
        count = m_count;
        path = m_path;
        inInput = m_inInput;
        std::vector<Found> rows;
        rows.swap(m_rows);
        return rows;
    }

    QStringList problems()
    {
        std::lock_guard lock(m_mutex);
        return m_problems;
    }

    std::atomic<bool> finished{false};
    std::thread thread;

private:
    std::mutex m_mutex;
    std::vector<Found> m_rows;
    QStringList m_problems;
    int m_number = 0;
    int m_count = 0;
    QString m_path;
    qint64 m_inInput = 0;
};

ExtractActions::ExtractActions(Window& window) : m_window(window) {}

ExtractActions::~ExtractActions()
{
    stopRun();
}

void ExtractActions::stopRun()
{
    if (!m_fullRun || !m_fullRun->thread.joinable())
        return;
    m_stop = true;
    m_fullRun->thread.join();
}

QString ExtractActions::problemsText(const QStringList& problems)
{
    return platform::ListingText(problems, QStringLiteral("file could not be read:"),
                                 QStringLiteral("files could not be read:"), ProblemsNamed);
}

void ExtractActions::startExtracting()
{
    // The run yields to the window, so this click can arrive again mid-run; a nested run would clear the
    // results and replace the seen addresses under the first one. While the busy mark shows it is ignored.
    if (m_running || m_window.isBusy())
        return;
    m_running = true;
    m_contacts.reset();
    const auto runEnded = qScopeGuard([this] { m_running = false; });
    if (m_window.readEveryPartOption() == 1) {
        readEveryPart();
        return;
    }

    platform::RowList& files = m_window.fileRows();
    platform::RowList& results = m_window.resultRows();
    const auto yield = [this] { m_window.yield(); };
    // Per candidate and per address the window gets its events by the clock rather than every time: see
    // ThrottledYield. Before each conversion and while the converter runs it still gets them every time.
    ThrottledYield throttled(yield, FrequentYieldIntervalMs);
    const auto frequentYield = [&throttled] { throttled(); };

    platform::Steps steps(m_window.dialogs(), QStringLiteral("PushButton13_Click"));
    std::optional<SeenAddresses> seen;
    bool noFiles = false;

    steps.run(100, [&] { results.clearRows(); });
    steps.run(102, [&] { noFiles = files.rowCount() == 0; });
    if (noFiles) {
        steps.run(176, [&] { m_window.dialogs().inform(QStringLiteral("No files added.")); });
        return;
    }
    steps.run(104, [&] { seen.emplace(); });
    steps.run(106, [&] { results.clearColumns(); });
    bool twoColumns = false;
    steps.run(108, [&] { twoColumns = m_window.showSourceOption() == 1; });
    if (twoColumns) {
        steps.run(110, [&] { results.addColumn(QStringLiteral("Source Filename"), 3000); });
        steps.run(112, [&] { results.setColumnWidth(0, 3000); });
        steps.run(114, [&] { results.addColumn(QStringLiteral("Extraction Results"), 4400); });
        steps.run(116, [&] { results.setColumnWidth(1, 4400); });
    } else {
        steps.run(118, [&] { results.addColumn(QStringLiteral("Results"), 7000); });
        steps.run(120, [&] { results.setColumnWidth(0, 7000); });
    }

    int count = 0;
    steps.run(122, [&] { count = files.rowCount(); });
    for (int i = 1; i <= count; ++i) {
        QString path;
        QString text;
        QStringList addresses;
        steps.run(124, [&] {
            const int current = files.rowCount();
            if (current == 0)
                throw platform::Failure(QStringLiteral("Division by zero"));
            m_window.setProgressValue(int(std::lround(100.0 * i / current)));
        });
        steps.run(126, [&] {
            if (i > files.rowCount())
                throw platform::Failure(QStringLiteral("Index out of bounds"));
            path = files.text(i - 1);
        });
        steps.run(128, [&] { m_window.setBusy(); });
        steps.run(130, [&] { m_window.setProgressText(QStringLiteral("Processing: ") + path); });
        steps.run(132, [&] { text = ConvertMsgToText(path, yield); });
        steps.run(134, [&] {
            if (!seen)
                throw platform::Failure(QStringLiteral("Object variable or With block variable not set"));
            addresses = HarvestAddresses(text, *seen, frequentYield);
        });
        for (const QString& address : std::as_const(addresses)) {
            steps.run(138, frequentYield);
            bool removeDuplicates = false;
            steps.run(142, [&] { removeDuplicates = m_window.removeDuplicatesOption() == 1; });
            bool append = true;
            if (removeDuplicates) {
                // Compares with the first column exactly; the run-wide de-duplication already dropped every
                // address seen before, so this only matches an address spelled like a listed path.
                steps.run(152, [&] {
                    const int rows = results.rowCount();
                    for (int row = 0; row < rows && append; ++row)
                        append = results.text(row) != address;
                });
            }
            if (!append)
                continue;
            const int base = removeDuplicates ? 154 : 144;
            bool withSource = false;
            steps.run(base, [&] { withSource = m_window.showSourceOption() == 1; });
            if (withSource) {
                steps.run(base + 2, [&] { results.appendRow({path}); });
                steps.run(base + 4, [&] { results.setText(results.rowCount() - 1, 1, address); });
            } else {
                steps.run(base + 6, [&] { results.appendRow({address}); });
            }
        }
    }

    steps.run(166, [&] { seen.reset(); });
    steps.run(168, [&] { m_window.setProgressValue(0); });
    steps.run(170, [&] { m_window.setDefaultPointer(); });
    steps.run(172, [&] { m_window.setProgressText(QStringLiteral("Progress Bar")); });
    steps.run(174, [&] { m_window.dialogs().inform(QStringLiteral("Done")); });
}

void ExtractActions::readEveryPart()
{
    // The same engine, reader and de-duplication as `addrovex-cli --thorough`, on every core; the window's
    // thread only appends the rows the engine hands over, so it keeps its events flowing.
    platform::RowList& files = m_window.fileRows();
    platform::RowList& results = m_window.resultRows();
    platform::Steps steps(m_window.dialogs(), QStringLiteral("PushButton13_Click"));

    steps.run(100, [&] { results.clearRows(); });
    if (files.rowCount() == 0) {
        steps.run(176, [&] { m_window.dialogs().inform(QStringLiteral("No files added.")); });
        return;
    }
    steps.run(106, [&] { results.clearColumns(); });
    const bool withSource = m_window.showSourceOption() == 1;
    if (withSource) {
        steps.run(110, [&] { results.addColumn(QStringLiteral("Source Filename"), 3000); });
        steps.run(114, [&] { results.addColumn(QStringLiteral("Extraction Results"), 2800); });
        steps.run(116, [&] { results.addColumn(QStringLiteral("Found In"), 1600); });
    } else {
        steps.run(118, [&] { results.addColumn(QStringLiteral("Results"), 7000); });
    }
    const QStringList paths = files.texts();
    steps.run(128, [&] { m_window.setBusy(); });

    FullRun run;
    m_fullRun = &run;
    m_stop = false;
    EngineSettings settings;
    settings.read = thoroughReader();
    settings.key = thoroughAddressKey;
    settings.threads = std::max(1, QThread::idealThreadCount());
    settings.readTogether = mayReadTogether;
    settings.progress = [&run](int number, int count, const QString& path) { run.setProgress(number, count, path); };
    settings.messageDone = [&run](qint64 messages) { run.setMessagesInInput(messages); };
    settings.problem = [&run](const QString& problem) { run.addProblem(problem); };
    settings.stop = &m_stop;
    // Left out are the addresses the engine marks as machines, lists or bounced; which they are is known once
    // every message has been read, so the rows then come at the end.
    const bool leaveOutAutomated = m_window.leaveOutAutomatedOption() == 1;
    NameTables tables;
    // Without the table (a copy missing its data folder) robots are still told by their form and headers.
    if (leaveOutAutomated)
        tables.load(m_window.programFolder() + QStringLiteral("/roles.txt"));
    MarkBook marks(tables);
    PeopleSieve sieve;
    sieve.leaveOut = LeaveOutRobots | LeaveOutLists | LeaveOutBounced;
    SievedSink sieved(run, marks, sieve);
    run.thread = std::thread([&] {
        extractAll(paths, settings, leaveOutAutomated ? static_cast<ResultSink&>(sieved) : run);
        run.finished = true;
    });

    QEventLoop loop;
    QTimer tick;
    QElapsedTimer sinceProgress;
    std::vector<FullRun::Found> pending;
    size_t appended = 0;
    const auto handOver = [&] {
        int number = 0;
        int count = 0;
        QString path;
        qint64 inInput = 0;
        // Read before taking: rows added after the take but before a later look at the flag would be lost.
        const bool ended = run.finished.load();
        std::vector<FullRun::Found> rows = run.take(number, count, path, inInput);
        pending.insert(pending.end(), std::make_move_iterator(rows.begin()), std::make_move_iterator(rows.end()));
        QElapsedTimer budget;
        budget.start();
        while (appended < pending.size() && (budget.elapsed() < FullRunAppendBudgetMs || ended)) {
            const FullRun::Found& found = pending[appended++];
            if (withSource)
                results.appendRow({found.source, found.address, found.field});
            else
                results.appendRow({found.address});
        }
        if (appended == pending.size()) {
            pending.clear();
            appended = 0;
        }
        if (number > 0 && (!sinceProgress.isValid() || sinceProgress.elapsed() >= 100)) {
            sinceProgress.start();
            m_window.setProgressValue(int(std::lround(100.0 * number / std::max(count, 1))));
            // A mail file of many messages shows how far into it the run is.
            QString text = QStringLiteral("Processing: ") + path;
            if (inInput > 1)
                text +=
                    QStringLiteral(" (") + QLocale(QLocale::English).toString(inInput) + QStringLiteral(" messages)");
            m_window.setProgressText(text);
        }
        if (ended && pending.empty())
            loop.quit();
    };
    QObject::connect(&tick, &QTimer::timeout, &loop, handOver);
    tick.start(FullRunTickMs);
    loop.exec();
    tick.stop();
    // The loop also ends when the program is quitting: then the run is stopped where it stands.
    if (!run.finished)
        m_stop = true;
    if (run.thread.joinable())
        run.thread.join();
    m_fullRun = nullptr;
    if (m_stop)
        return;
    m_contacts = run.contacts;

    const QStringList problems = run.problems();
    steps.run(168, [&] { m_window.setProgressValue(0); });
    steps.run(170, [&] { m_window.setDefaultPointer(); });
    steps.run(172, [&] { m_window.setProgressText(QStringLiteral("Progress Bar")); });
    if (!problems.isEmpty())
        steps.run(174, [&] { m_window.dialogs().inform(problemsText(problems)); });
    steps.run(174, [&] { m_window.dialogs().inform(QStringLiteral("Done")); });
}

} // namespace extract
