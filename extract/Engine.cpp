#include "extract/Engine.h"

#include "extract/RunHarvest.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>

namespace extract {

namespace {

/// How many inputs the workers may read ahead of the harvest, per worker.
constexpr size_t InputsAheadPerWorker = 64;
/// The harvest is woken once this many inputs (or messages of one input) wait for it, or when the workers could
/// go no further without it. Each wake-up takes a core from a worker and, on a virtual machine, costs both cores
/// an interrupt that slows the worker sending it; in batches of 8 a two-core run spent far more CPU time than a
/// one-core run. Whatever waits is picked up within HarvestLooksEvery anyway.
constexpr size_t HarvestWakeBatch = 32;
constexpr std::chrono::milliseconds HarvestLooksEvery{50};
/// How many messages of one input may wait for the harvest before its worker waits too: a mail file of a
/// million messages must not be held in memory whole. With InputsAheadPerWorker, at most 4,096 messages per
/// worker wait.
constexpr size_t MessagesAheadPerInput = 64;
/// Inputs a worker takes on at once when they may be read together (EngineSettings::readTogether).
constexpr size_t MostInputsTogether = 16;

/// The inputs the engine thread has taken on, and which of them it reads now: what inputsAfter() tells its readers.
struct TakenInputs
{
    const QStringList* inputs = nullptr;
    qsizetype current = 0;
};
thread_local TakenInputs t_taken;

/// A window of slots over the inputs: the workers fill the slots of the next few inputs while the harvest
/// empties them in input order.
///
/// Every taking of the one lock by a thread that last ran on the other core costs a cache miss, and every
/// wait for it a sleep and a wake-up: a worker takes it once per message file (the file's end, its one message
/// and the next input together), the harvest once per run of finished inputs.
class OrderedReading
{
public:
    /// allKnown: inputs is the whole list; otherwise add() brings the rest, and complete() says it has ended.
    OrderedReading(const QStringList& inputs, bool allKnown, const EngineSettings& settings)
        : m_inputs(inputs), m_allKnown(allKnown), m_settings(settings),
          m_ahead(size_t(std::max(settings.threads, 1)) * InputsAheadPerWorker), m_slots(m_ahead)
    {
        for (int t = 0; t < std::max(settings.threads, 1); ++t)
            m_workers.emplace_back([this] { work(); });
    }

    ~OrderedReading()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        m_forWorkers.notify_all();
        m_forHarvest.notify_all();
        for (std::thread& worker : m_workers)
            worker.join();
    }

    OrderedReading(const OrderedReading&) = delete;
    OrderedReading& operator=(const OrderedReading&) = delete;

    void add(const QString& input)
    {
        bool wakeHarvest = false;
        {
            std::lock_guard lock(m_mutex);
            m_inputs.append(input);
            wakeHarvest = m_harvestWaitsForInput;
        }
        m_forWorkers.notify_all();
        if (wakeHarvest)
            m_forHarvest.notify_one();
    }

    void complete()
    {
        {
            std::lock_guard lock(m_mutex);
            m_allKnown = true;
        }
        m_forWorkers.notify_all();
        m_forHarvest.notify_one();
    }

    /// Input `index` and how many inputs were known when the harvest last took the lock; nothing when the inputs
    /// ended before it. Called with increasing indexes on the harvesting thread.
    std::optional<std::pair<QString, int>> input(size_t index)
    {
        if (index < m_knownFrom || index >= m_knownFrom + size_t(m_known.size())) {
            std::unique_lock lock(m_mutex);
            m_harvestWaitsForInput = true;
            while (!m_forHarvest.wait_for(
                lock, HarvestLooksEvery, [&] { return index < size_t(m_inputs.size()) || m_allKnown || stopping(); })) {
            }
            m_harvestWaitsForInput = false;
            if (index >= size_t(m_inputs.size()))
                return std::nullopt;
            // The names of the inputs the workers may have read by now, for the next lookups.
            m_knownFrom = index;
            m_known = m_inputs.mid(qsizetype(index), qsizetype(std::min(m_ahead, size_t(m_inputs.size()) - index)));
            m_knownCount = int(m_inputs.size());
        }
        return std::pair{m_known.at(qsizetype(index - m_knownFrom)), m_knownCount};
    }

    /// The next message of input `index`, or nothing once that input has no more. Called on the harvesting
    /// thread, input after input.
    std::optional<MessageFindings> next(size_t index)
    {
        if (m_taken.empty())
            takeFrom(index);
        std::optional<MessageFindings> findings = std::move(m_taken.front());
        m_taken.pop_front();
        return findings;
    }

private:
    struct Slot
    {
        std::deque<MessageFindings> ready;
        bool done = false;
    };

    bool stopping() const
    {
        return m_stopping || (m_settings.stop && m_settings.stop->load(std::memory_order_relaxed));
    }

    /// Waits until input `index` has something for the harvest, then takes out its messages and those of the
    /// finished inputs after it, each input's end as an empty entry. A stop ends the input where it is.
    void takeFrom(size_t index)
    {
        std::unique_lock lock(m_mutex);
        Slot& first = m_slots[index % m_ahead];
        // A stop asked from outside comes without a notification: look again now and then.
        m_harvestWaitsFor = index;
        while (!m_forHarvest.wait_for(lock, HarvestLooksEvery,
                                      [&] { return !first.ready.empty() || first.done || stopping(); })) {
        }
        m_harvestWaitsFor = NoInput;
        m_knownCount = int(m_inputs.size());
        // Workers wait only for a slot that was full or for room in the window: waking them for every message
        // costs a switch each.
        bool wakeWorkers = first.ready.size() >= MessagesAheadPerInput;
        if (first.ready.empty() && !first.done) {
            // Stopped: the input ends here.
            m_taken.emplace_back();
            m_harvested = index + 1;
            wakeWorkers = true;
        } else {
            for (size_t i = index; i < m_next; ++i) {
                Slot& slot = m_slots[i % m_ahead];
                if (i > index && !slot.done)
                    break;
                for (MessageFindings& findings : slot.ready)
                    m_taken.emplace_back(std::move(findings));
                slot.ready.clear();
                if (!slot.done)
                    break;
                m_taken.emplace_back();
                slot.done = false;
                wakeWorkers = wakeWorkers || m_next == m_harvested + m_ahead;
                m_harvested = i + 1;
            }
        }
        lock.unlock();
        if (wakeWorkers)
            m_forWorkers.notify_all();
    }

    void work()
    {
        // The input this worker has just read, handed to the harvest with the next taking of the lock.
        size_t finished = NoInput;
        // A message file's one message waits here for its end: both go under the lock at once.
        std::optional<MessageFindings> held;
        for (;;) {
            size_t first = 0;
            QStringList taken;
            {
                std::unique_lock lock(m_mutex);
                bool wakeHarvest = finished != NoInput && finish(finished, held, !moreToRead());
                finished = NoInput;
                const auto canGoOn = [&] {
                    return stopping() ||
                           (m_next < m_harvested + m_ahead && (m_next < size_t(m_inputs.size()) || m_allKnown));
                };
                // About to wait for the harvest (or for inputs): it must not sleep on what is ready.
                wakeHarvest = wakeHarvest || (!canGoOn() && harvestHasWork());
                if (wakeHarvest) {
                    lock.unlock();
                    m_forHarvest.notify_one();
                    lock.lock();
                }
                m_forWorkers.wait(lock, canGoOn);
                if (stopping() || m_next >= size_t(m_inputs.size()))
                    return;
                first = m_next;
                const size_t count = takeCount();
                taken = m_inputs.mid(qsizetype(first), qsizetype(count));
                m_next += count;
            }
            for (qsizetype i = 0; i < taken.size(); ++i) {
                if (i > 0) {
                    std::unique_lock lock(m_mutex);
                    // This worker goes on with its next input: the harvest needs waking only for a batch.
                    const bool wakeHarvest = finish(finished, held, false);
                    finished = NoInput;
                    if (stopping())
                        break;
                    lock.unlock();
                    if (wakeHarvest)
                        m_forHarvest.notify_one();
                }
                t_taken = {&taken, i};
                read(first + size_t(i), taken.at(i), held);
                t_taken = {};
                finished = first + size_t(i);
            }
        }
    }

    /// Under the lock: how many inputs from m_next on the next worker takes on. Those that may be read together
    /// go a few at a time, fewer towards the end, so that every worker still has inputs of its own.
    size_t takeCount() const
    {
        const auto together = [&](size_t i) { return m_settings.readTogether(m_inputs.at(qsizetype(i))); };
        if (!m_settings.readTogether || !together(m_next))
            return 1;
        const size_t known = size_t(m_inputs.size());
        const size_t fair = (known - m_next) / (size_t(std::max(m_settings.threads, 1)) * 4);
        const size_t most =
            std::min({MostInputsTogether, std::max<size_t>(fair, 1), m_harvested + m_ahead - m_next, known - m_next});
        size_t count = 1;
        while (count < most && together(m_next + count))
            ++count;
        return count;
    }

    /// Under the lock: input `index` is read, and its one held message goes to its slot with it. Whether the
    /// harvest should be woken: when a batch waits for it, or when `last` (no worker could read on).
    bool finish(size_t index, std::optional<MessageFindings>& held, bool last)
    {
        Slot& slot = m_slots[index % m_ahead];
        if (held && !stopping())
            slot.ready.push_back(std::move(*held));
        held.reset();
        slot.done = true;
        return harvestHasWork() && (readyRun() >= HarvestWakeBatch || last);
    }

    /// Reads input `index` at `path`: its first message is left in `held` for its end, the others go to its
    /// slot as they come.
    void read(size_t index, const QString& path, std::optional<MessageFindings>& held)
    {
        Slot& slot = m_slots[index % m_ahead];
        const auto handOver = [&](std::unique_lock<std::mutex>& lock, MessageFindings&& findings) {
            if (slot.ready.size() >= MessagesAheadPerInput && m_harvestWaitsFor == index) {
                lock.unlock();
                m_forHarvest.notify_one();
                lock.lock();
            }
            m_forWorkers.wait(lock, [&] { return stopping() || slot.ready.size() < MessagesAheadPerInput; });
            if (stopping())
                return false;
            slot.ready.push_back(std::move(findings));
            return true;
        };
        bool first = true;
        const DeliverFindings deliver = [&](MessageFindings&& findings) {
            if (first) {
                first = false;
                held = std::move(findings);
                return true;
            }
            std::unique_lock lock(m_mutex);
            if (held && !handOver(lock, std::move(*held)))
                return false;
            held.reset();
            if (!handOver(lock, std::move(findings)))
                return false;
            // A mail file's many messages are handed over in batches.
            const bool wake = m_harvestWaitsFor == index && slot.ready.size() >= HarvestWakeBatch;
            lock.unlock();
            if (wake)
                m_forHarvest.notify_one();
            return true;
        };
        readInput(m_settings.read, path, deliver);
    }

    /// Under the lock: the harvest sleeps although the input it waits for has something for it.
    bool harvestHasWork() const
    {
        if (m_harvestWaitsFor == NoInput)
            return false;
        const Slot& slot = m_slots[m_harvestWaitsFor % m_ahead];
        return slot.done || !slot.ready.empty();
    }

    /// Under the lock: how many inputs from the awaited one on are read to their end, up to a batch.
    size_t readyRun() const
    {
        size_t run = 0;
        for (size_t i = m_harvestWaitsFor; run < HarvestWakeBatch && i < m_next && m_slots[i % m_ahead].done; ++i)
            ++run;
        return run;
    }

    /// Under the lock: whether a worker could start another input now.
    bool moreToRead() const
    {
        return m_next < m_harvested + m_ahead && m_next < size_t(m_inputs.size());
    }

    QStringList m_inputs;
    bool m_allKnown;
    const EngineSettings& m_settings;
    const size_t m_ahead;
    std::vector<Slot> m_slots;
    size_t m_next = 0;
    /// Inputs whose slots the harvest has emptied for good: the window runs from here.
    size_t m_harvested = 0;
    /// The input whose slot the harvest waits on: a worker filling another one need not wake it.
    static constexpr size_t NoInput = size_t(-1);
    size_t m_harvestWaitsFor = NoInput;
    bool m_harvestWaitsForInput = false;
    bool m_stopping = false;
    std::mutex m_mutex;
    /// The harvesting thread waits on one, the workers on the other: each change wakes only who it concerns.
    std::condition_variable m_forHarvest;
    std::condition_variable m_forWorkers;
    std::vector<std::thread> m_workers;
    // The harvesting thread's own, used without the lock: what it took out of the slots (each input's end an
    // empty entry), the names of the inputs from m_knownFrom on, and how many inputs were known when it last
    // looked.
    std::deque<std::optional<MessageFindings>> m_taken;
    QStringList m_known;
    size_t m_knownFrom = 0;
    int m_knownCount = 0;
};

RunSummary takeInOrder(OrderedReading& reading, const EngineSettings& settings, const TakeFindings& take)
{
    RunSummary summary;
    for (int i = 0; !summary.stopped; ++i) {
        if (settings.stop && settings.stop->load()) {
            summary.stopped = true;
            break;
        }
        const std::optional<std::pair<QString, int>> input = reading.input(size_t(i));
        if (!input)
            break;
        if (settings.progress)
            settings.progress(i + 1, input->second, input->first);
        qint64 inInput = 0;
        while (std::optional<MessageFindings> findings = reading.next(size_t(i))) {
            ++summary.messages;
            if (settings.messageDone)
                settings.messageDone(++inInput);
            if (!findings->problem.isEmpty())
                ++summary.problems;
            take(i, std::move(*findings));
            if (settings.stop && settings.stop->load()) {
                summary.stopped = true;
                break;
            }
        }
    }
    return summary;
}

} // namespace

std::span<const QString> inputsAfter(const QString& path)
{
    const TakenInputs& taken = t_taken;
    if (!taken.inputs || taken.inputs->at(taken.current) != path)
        return {};
    return std::span(*taken.inputs).subspan(size_t(taken.current) + 1);
}

void readInput(const InputReader& read, const QString& path, const DeliverFindings& deliver)
{
    try {
        read(path, deliver);
    } catch (const std::exception& e) {
        deliver({path, {}, unreadableMessageProblem(path, QString::fromUtf8(e.what()))});
    }
}

RunSummary readInOrder(const QStringList& inputs, const EngineSettings& settings, const TakeFindings& take)
{
    if (inputs.isEmpty())
        return {};
    OrderedReading reading(inputs, true, settings);
    return takeInOrder(reading, settings, take);
}

RunSummary readInOrder(const InputProducer& produce, const EngineSettings& settings, const TakeFindings& take)
{
    OrderedReading reading({}, false, settings);
    std::exception_ptr failure;
    std::thread producer([&] {
        try {
            produce([&](const QString& input) { reading.add(input); });
        } catch (...) {
            failure = std::current_exception();
        }
        reading.complete();
    });
    RunSummary summary;
    try {
        summary = takeInOrder(reading, settings, take);
    } catch (...) {
        producer.join();
        throw;
    }
    producer.join();
    if (failure)
        std::rethrow_exception(failure);
    return summary;
}

RunSummary extractAll(const QStringList& inputs, const EngineSettings& settings, ResultSink& sink)
{
    RunHarvest harvest(sink, settings.key, settings.problem);
    const RunSummary summary =
        readInOrder(inputs, settings, [&](int, MessageFindings&& findings) { harvest.take(findings); });
    harvest.finish();
    return summary;
}
} // namespace extract
