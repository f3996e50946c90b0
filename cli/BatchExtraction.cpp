/*
 * Reads a list of messages and passes each distinct address to a sink in list order. With an
 * in-process reader, worker threads convert messages a bounded distance ahead while the calling
 * thread takes the results by index; without one, each message is converted on the calling thread
 * in its turn. De-duplication and all calls to the sink and callbacks stay on the calling thread,
 * so the number of threads does not change which message an address is credited to. A message that
 * cannot be read is counted and reported, and the run goes on.
 */
#include "cli/BatchExtraction.h"

#include "extract/Conversion.h"
#include "extract/Harvest.h"
#include "extract/SeenAddresses.h"
#include "extract/ThoroughHarvest.h"
#include "platform/FileFacts.h"

#include <QFile>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace cli {

namespace {

/// One message's addresses before the run-wide de-duplication, or why it could not be read.
struct Converted
{
    QStringList addresses;
    // Either empty or exactly as long as addresses, with the same index for an address and its
    // part.
    QStringList fields; ///< beside addresses, in the thorough reading
    // Empty when the message was read; otherwise the path followed by the reason.
    QString problem;
};

/// What reads one message in-process: the converter's text, or the thorough reading of every part.
struct InProcessReader
{
    InProcessConverter convert;
    ThoroughReader thorough;
};

Converted readThoroughly(const QString& path, cfb::Image bytes, const ThoroughReader& read)
{
    Converted result;
    std::optional<std::vector<FieldText>> pieces;
    // This runs on a worker thread, where an escaping exception would end the whole program, so a
    // throwing reader counts as an unreadable message.
    try {
        pieces = read(std::move(bytes));
    } catch (const std::exception&) {
        pieces.reset();
    }
    if (!pieces) {
        result.problem = path + QStringLiteral(": not a readable message");
        return result;
    }
    for (const FieldText& piece : *pieces) {
        // One piece can hold several addresses; each gets its own copy of the piece's field, which
        // keeps the two lists in step.
        for (const QString& address : extract::AddressesInPiece(piece.text, piece.structured)) {
            result.addresses.append(address);
            result.fields.append(piece.field);
        }
    }
    return result;
}

// Runs on several workers at once with the same reader, so the reader's functions must allow
// concurrent calls.
Converted convertInProcess(const QString& path, const InProcessReader& reader)
{
    Converted result;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        result.problem = path + QStringLiteral(": ") + file.errorString();
        return result;
    }
    // Read straight into the buffer the converter takes: a copy per message showed in profiles.
    cfb::Image bytes(size_t(std::max<qint64>(file.size(), 0)));
    // A short read counts as a failure, so a partly filled buffer does not reach the converter.
    if (file.read(reinterpret_cast<char*>(bytes.data()), qint64(bytes.size())) != qint64(bytes.size())) {
        result.problem = path + QStringLiteral(": ") + file.errorString();
        return result;
    }
    file.close();
    // The thorough reader wins when both readers are set.
    if (reader.thorough)
        return readThoroughly(path, std::move(bytes), reader.thorough);
    std::optional<QByteArray> output;
    try {
        output = reader.convert(std::move(bytes));
    } catch (const std::exception&) {
        output.reset();
    }
    if (!output)
        result.problem = path + QStringLiteral(": not a readable message");
    result.addresses = extract::ValidAddresses(extract::TextFromConverterOutput(output));
    return result;
}

// Checks that the file exists first, so a wrong path gets its own message rather than the general
// one for unreadable files.
Converted convertIsolated(const QString& path)
{
    Converted result;
    if (!platform::IsExistingFile(path)) {
        result.problem = path + QStringLiteral(": No such file");
        return result;
    }
    QString text;
    try {
        text = extract::ConvertMsgToText(path);
    } catch (const std::exception& e) {
        result.problem = path + QStringLiteral(": ") + QString::fromLocal8Bit(e.what());
        return result;
    }
    // The converter leaves no output file exactly when it could not load the message.
    if (text.isEmpty())
        result.problem = path + QStringLiteral(": not a readable message");
    result.addresses = extract::ValidAddresses(text);
    return result;
}

/// Converts messages on worker threads, at most a few ahead of the one being harvested, and hands them out in
/// list order.
class OrderedConversions
{
public:
    OrderedConversions(const QStringList& messages, const InProcessReader& reader, int threads)
        : m_messages(messages), m_reader(reader), m_results(size_t(messages.size())),
          m_ahead(size_t(std::max(threads, 1)) * 4)
    {
        // Even a thread count of 0 or less starts one worker; with none, take would wait forever.
        for (int t = 0; t < std::max(threads, 1); ++t)
            m_workers.emplace_back([this] { work(); });
    }

    ~OrderedConversions()
    {
        {
            // The flag is set under the mutex so that a worker about to wait cannot miss the
            // wake-up. A conversion already running is finished before its thread joins.
            std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        m_changed.notify_all();
        for (std::thread& worker : m_workers)
            worker.join();
    }

    OrderedConversions(const OrderedConversions&) = delete;
    OrderedConversions& operator=(const OrderedConversions&) = delete;

    // Blocks until the result for index is ready. Call it once per index, in rising order: the
    // slot is emptied here, so a second call for the same index would not return.
    Converted take(size_t index)
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] { return m_results[index].has_value(); });
        Converted result = std::move(*m_results[index]);
        m_results[index].reset();
        // Moves the window on. With 2 threads m_ahead is 8, so indexes 0 to 7 can be claimed at
        // first, and taking index 0 opens index 8.
        m_taken = index + 1;
        lock.unlock();
        m_changed.notify_all();
        return result;
    }

private:
    void work()
    {
        for (;;) {
            size_t index = 0;
            {
                std::unique_lock lock(m_mutex);
                // Bounds the finished results held in memory when conversion outruns the harvest.
                m_changed.wait(lock, [&] { return m_stopping || m_next < m_taken + m_ahead; });
                if (m_stopping || m_next >= m_results.size())
                    return;
                index = m_next++;
            }
            // Done without the lock, so conversions run in parallel; the index was claimed under
            // it, so no two workers share a message.
            Converted result = convertInProcess(m_messages.at(qsizetype(index)), m_reader);
            {
                std::lock_guard lock(m_mutex);
                m_results[index] = std::move(result);
            }
            // Wakes all waiters, because take and idle workers wait on the same condition variable
            // with different tests.
            m_changed.notify_all();
        }
    }

    // This and the reader are references, so the caller must keep both alive until the workers
    // have been joined.
    const QStringList& m_messages;
    const InProcessReader& m_reader;
    std::vector<std::optional<Converted>> m_results;
    const size_t m_ahead;
    size_t m_next = 0;
    size_t m_taken = 0;
    bool m_stopping = false;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::thread> m_workers;
};

} // namespace

int ExtractAll(const QStringList& messages, const BatchSettings& settings, ResultSink& sink)
{
    // Declared before conversions and so destroyed after it, as the workers refer to it until they
    // are joined.
    const InProcessReader reader{settings.convert, settings.thorough};
    std::optional<OrderedConversions> conversions;
    if ((reader.convert || reader.thorough) && !messages.isEmpty())
        conversions.emplace(messages, reader, settings.threads);

    extract::SeenAddresses seen;
    int unreadable = 0;
    const int count = int(messages.size());
    for (int i = 0; i < count; ++i) {
        const QString& path = messages.at(i);
        if (settings.progress)
            settings.progress(i + 1, count, path);
        Converted converted = conversions ? conversions->take(size_t(i)) : convertIsolated(path);
        if (!converted.problem.isEmpty()) {
            ++unreadable;
            if (settings.problem)
                settings.problem(converted.problem);
        }
        for (qsizetype a = 0; a < converted.addresses.size(); ++a) {
            const QString& address = converted.addresses.at(a);
            // The first message in list order that holds an address gets it; later repeats are
            // dropped, under the key that suits the reading.
            if (seen.insert(reader.thorough ? extract::ThoroughAddressKey(address) : extract::AddressKey(address)))
                sink.add(path, address, converted.fields.value(a));
        }
    }
    sink.finish();
    return unreadable;
}

} // namespace cli
