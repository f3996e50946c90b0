#include "extract/Engine.h"

#include "converter/ConvertToText.h"
#include "converter/Message.h"
#include "converter/thorough/Thorough.h"
#include "extract/Conversion.h"
#include "extract/Harvest.h"
#include "extract/MailKinds.h"
#include "extract/SeenAddresses.h"
#include "extract/ThoroughHarvest.h"
#include "platform/FileFacts.h"

#include <QFile>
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
constexpr size_t InputsAheadPerWorker = 4;
/// How many messages of one input may wait for the harvest before its worker waits too: a mail file of a
/// million messages must not be held in memory whole.
constexpr size_t MessagesAheadPerInput = 256;

struct FileBytes
{
    std::optional<cfb::Image> bytes;
    QString problem;
};

FileBytes readWhole(const QString& path)
{
    FileBytes result;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        result.problem = path + QStringLiteral(": ") + file.errorString();
        return result;
    }
    // Read straight into the buffer the reader takes: a copy per message showed in profiles.
    cfb::Image bytes(size_t(std::max<qint64>(file.size(), 0)));
    if (file.read(reinterpret_cast<char*>(bytes.data()), qint64(bytes.size())) != qint64(bytes.size())) {
        result.problem = path + QStringLiteral(": ") + file.errorString();
        return result;
    }
    result.bytes.emplace(std::move(bytes));
    return result;
}

QString notReadable(const QString& path, const QString& reason)
{
    QString problem = path + QStringLiteral(": not a readable message");
    if (!reason.isEmpty())
        problem += QStringLiteral(": ") + reason;
    return problem;
}

/// Why the converter's reader rejects a file; read again, as this is only needed when it failed.
QString rejection(const QString& path)
{
    FileBytes file = readWhole(path);
    if (!file.bytes)
        return file.problem.mid(path.size() + 2);
    try {
        converter::Message message(std::move(*file.bytes));
        message.Dispose();
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    }
    return {};
}

} // namespace

void AppendFound(const std::vector<thorough::Piece>& pieces, std::vector<Found>& found)
{
    for (const thorough::Piece& piece : pieces) {
        const QString field = QString::fromStdString(piece.source);
        for (QString& address : AddressesInPiece(QString::fromUtf8(piece.text), piece.structured))
            found.push_back({std::move(address), field});
    }
}

namespace {

/// A window of slots over the inputs: the workers fill the slots of the next few inputs while the harvest
/// empties them in input order.
class OrderedReading
{
public:
    OrderedReading(const QStringList& inputs, const EngineSettings& settings)
        : m_inputs(inputs), m_settings(settings), m_ahead(size_t(std::max(settings.threads, 1)) * InputsAheadPerWorker),
          m_slots(m_ahead)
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
        m_changed.notify_all();
        for (std::thread& worker : m_workers)
            worker.join();
    }

    OrderedReading(const OrderedReading&) = delete;
    OrderedReading& operator=(const OrderedReading&) = delete;

    /// The next message of input `index`, or nothing once that input has no more.
    std::optional<MessageFindings> next(size_t index)
    {
        std::unique_lock lock(m_mutex);
        Slot& slot = m_slots[index % m_ahead];
        // A stop asked from outside comes without a notification: look again now and then.
        while (!m_changed.wait_for(lock, std::chrono::milliseconds(50),
                                   [&] { return !slot.ready.empty() || slot.done || stopping(); })) {
        }
        if (slot.ready.empty()) {
            slot.done = false;
            m_taken = index + 1;
            lock.unlock();
            m_changed.notify_all();
            return std::nullopt;
        }
        MessageFindings findings = std::move(slot.ready.front());
        slot.ready.pop_front();
        lock.unlock();
        m_changed.notify_all();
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

    void work()
    {
        for (;;) {
            size_t index = 0;
            {
                std::unique_lock lock(m_mutex);
                m_changed.wait(lock, [&] { return stopping() || m_next < m_taken + m_ahead; });
                if (stopping() || m_next >= size_t(m_inputs.size()))
                    return;
                index = m_next++;
            }
            Slot& slot = m_slots[index % m_ahead];
            const DeliverFindings deliver = [&](MessageFindings&& findings) {
                std::unique_lock lock(m_mutex);
                m_changed.wait(lock, [&] { return stopping() || slot.ready.size() < MessagesAheadPerInput; });
                if (stopping())
                    return false;
                slot.ready.push_back(std::move(findings));
                lock.unlock();
                m_changed.notify_all();
                return true;
            };
            try {
                m_settings.read(m_inputs.at(qsizetype(index)), deliver);
            } catch (const std::exception& e) {
                deliver({m_inputs.at(qsizetype(index)), {}, notReadable(m_inputs.at(qsizetype(index)), e.what())});
            }
            {
                std::lock_guard lock(m_mutex);
                slot.done = true;
            }
            m_changed.notify_all();
        }
    }

    const QStringList& m_inputs;
    const EngineSettings& m_settings;
    const size_t m_ahead;
    std::vector<Slot> m_slots;
    size_t m_next = 0;
    size_t m_taken = 0;
    bool m_stopping = false;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::thread> m_workers;
};

} // namespace

RunSummary ExtractAll(const QStringList& inputs, const EngineSettings& settings, ResultSink& sink)
{
    RunSummary summary;
    const auto key = settings.key ? settings.key : [](const QString& address) { return AddressKey(address); };
    std::optional<OrderedReading> reading;
    if (!inputs.isEmpty())
        reading.emplace(inputs, settings);

    SeenAddresses seen;
    const int count = int(inputs.size());
    for (int i = 0; i < count && !summary.stopped; ++i) {
        if (settings.stop && settings.stop->load()) {
            summary.stopped = true;
            break;
        }
        if (settings.progress)
            settings.progress(i + 1, count, inputs.at(i));
        while (std::optional<MessageFindings> findings = reading->next(size_t(i))) {
            ++summary.messages;
            if (!findings->problem.isEmpty()) {
                ++summary.problems;
                if (settings.problem)
                    settings.problem(findings->problem);
            }
            for (const Found& found : findings->found) {
                if (seen.insert(key(found.address)))
                    sink.add(findings->source, found.address, found.field);
            }
            if (settings.stop && settings.stop->load()) {
                summary.stopped = true;
                break;
            }
        }
    }
    sink.finish();
    return summary;
}

InputReader ConverterReader()
{
    return [](const QString& path, const DeliverFindings& deliver) {
        MessageFindings findings{path, {}, {}};
        FileBytes file = readWhole(path);
        if (!file.bytes) {
            findings.problem = file.problem;
            deliver(std::move(findings));
            return;
        }
        std::optional<std::string> text;
        try {
            text = converter::ConvertToText(std::move(*file.bytes));
        } catch (const std::exception&) {
            text.reset();
        }
        if (!text)
            findings.problem = notReadable(path, rejection(path));
        const std::optional<QByteArray> output =
            text ? std::optional<QByteArray>(QByteArray(text->data(), qsizetype(text->size()))) : std::nullopt;
        for (QString& address : ValidAddresses(TextFromConverterOutput(output)))
            findings.found.push_back({std::move(address), {}});
        deliver(std::move(findings));
    };
}

InputReader IsolatedReader()
{
    return [](const QString& path, const DeliverFindings& deliver) {
        MessageFindings findings{path, {}, {}};
        if (!platform::IsExistingFile(path)) {
            findings.problem = path + QStringLiteral(": No such file");
            deliver(std::move(findings));
            return;
        }
        QString text;
        try {
            text = ConvertMsgToText(path);
        } catch (const std::exception& e) {
            findings.problem = path + QStringLiteral(": ") + QString::fromLocal8Bit(e.what());
            deliver(std::move(findings));
            return;
        }
        // The converter leaves no output file exactly when it could not load the message.
        if (text.isEmpty())
            findings.problem = notReadable(path, rejection(path));
        for (QString& address : ValidAddresses(text))
            findings.found.push_back({std::move(address), {}});
        deliver(std::move(findings));
    };
}

MessageFindings ReadThoroughly(const QString& path)
{
    MessageFindings findings{path, {}, {}};
    FileBytes file = readWhole(path);
    if (!file.bytes) {
        findings.problem = file.problem;
        return findings;
    }
    try {
        AppendFound(thorough::CollectPieces(std::move(*file.bytes)), findings.found);
    } catch (const std::exception& e) {
        findings.problem = notReadable(path, QString::fromUtf8(e.what()));
    }
    return findings;
}

InputReader ThoroughReader()
{
    return [](const QString& path, const DeliverFindings& deliver) {
        if (!ReadOtherMailFile(path, deliver))
            deliver(ReadThoroughly(path));
    };
}

} // namespace extract
