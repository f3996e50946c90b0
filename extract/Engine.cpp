#include "extract/Engine.h"

#include "converter/ConvertToText.h"
#include "converter/Message.h"
#include "extract/Conversion.h"
#include "extract/Harvest.h"
#include "extract/MailKinds.h"
#include "extract/MessageFile.h"
#include "extract/RunHarvest.h"
#include "extract/ThoroughHarvest.h"
#include "platform/FileFacts.h"
#include "reading/people/MsgFile.h"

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

struct FileBytes
{
    std::optional<cfb::Image> bytes;
    QString problem;
};

FileBytes readWhole(const QString& path)
{
    FileBytes result;
    result.bytes = ReadMessageFile(path, result.problem);
    if (!result.bytes)
        result.problem = path + QStringLiteral(": ") + result.problem;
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
    QString problem;
    std::optional<cfb::Image> bytes = ReadMessageFile(path, problem);
    if (!bytes)
        return problem;
    try {
        converter::Message message(std::move(*bytes));
        message.Dispose();
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    }
    return {};
}

bool sameAddress(const QString& name, const QString& address)
{
    return name.compare(address, Qt::CaseInsensitive) == 0 ||
           name.compare(QLatin1Char('<') + address + QLatin1Char('>'), Qt::CaseInsensitive) == 0;
}

/// A name without the quotes around it (Outlook writes 'Name'); runs of white space become one space.
QString unquotedName(const QString& name)
{
    QString out = name.simplified();
    while (out.size() >= 2 &&
           ((out.front() == u'\'' && out.back() == u'\'') || (out.front() == u'"' && out.back() == u'"')))
        out = out.mid(1, out.size() - 2).trimmed();
    return out;
}

/// A display name without its quoting: surrounding quotes go, backslash escapes are undone, runs of white space
/// become one space.
QString plainName(QStringView text)
{
    QString out;
    bool escaped = false;
    for (QChar c : text) {
        if (escaped) {
            out += c;
            escaped = false;
        } else if (c == u'\\') {
            escaped = true;
        } else if (c != u'"') {
            out += c;
        }
    }
    return unquotedName(out);
}

/// The name one mailbox of a header field carries: the phrase before "<address>", else a comment after the
/// address; a group's "Name:" never counts.
QString mailboxName(QStringView mailbox)
{
    int depth = 0;
    bool quoted = false;
    qsizetype angle = -1;
    qsizetype groupEnd = 0;
    qsizetype commentStart = -1;
    qsizetype commentEnd = -1;
    for (qsizetype i = 0; i < mailbox.size(); ++i) {
        const QChar c = mailbox[i];
        if (quoted) {
            if (c == u'\\')
                ++i;
            else if (c == u'"')
                quoted = false;
        } else if (c == u'"' && depth == 0) {
            quoted = true;
        } else if (c == u'(') {
            if (depth++ == 0 && commentStart < 0)
                commentStart = i + 1;
        } else if (c == u')' && depth > 0) {
            if (--depth == 0 && commentEnd < 0)
                commentEnd = i;
        } else if (depth == 0 && c == u':' && angle < 0) {
            groupEnd = i + 1;
        } else if (depth == 0 && c == u'<' && angle < 0) {
            angle = i;
        }
    }
    if (angle >= 0)
        return plainName(mailbox.mid(groupEnd, angle - groupEnd));
    if (commentStart >= 0 && commentEnd > commentStart)
        return plainName(mailbox.mid(commentStart, commentEnd - commentStart));
    return {};
}

} // namespace

std::vector<std::pair<QString, QString>> NamedAddressesInField(const QString& value)
{
    // Mailboxes are split at commas and semicolons outside quotes, comments and brackets; a part without "@"
    // belongs to the next one (a decoded "Smith, John" phrase).
    std::vector<std::pair<QString, QString>> result;
    const QStringView text(value);
    qsizetype start = 0;
    int depth = 0;
    bool quoted = false;
    bool inAngle = false;
    const auto flush = [&](qsizetype end, bool last) {
        const QStringView mailbox = text.mid(start, end - start);
        if (!last && !mailbox.contains(u'@'))
            return;
        const QStringList addresses = AddressesInPiece(mailbox.toString(), false);
        const QString name = addresses.isEmpty() ? QString() : mailboxName(mailbox);
        for (const QString& address : addresses)
            result.emplace_back(address, sameAddress(name, address) ? QString() : name);
        start = end + 1;
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (quoted) {
            if (c == u'\\')
                ++i;
            else if (c == u'"')
                quoted = false;
        } else if (c == u'"') {
            quoted = true;
        } else if (c == u'(') {
            ++depth;
        } else if (c == u')' && depth > 0) {
            --depth;
        } else if (c == u'<') {
            inAngle = true;
        } else if (c == u'>') {
            inAngle = false;
        } else if ((c == u',' || c == u';') && depth == 0 && !inAngle) {
            flush(i, false);
        }
    }
    flush(text.size(), true);
    return result;
}

QString RoleOfField(QStringView field, const QString& recipientType)
{
    if (field.startsWith(u"embedded/"))
        field = field.mid(9);
    struct Role
    {
        const char16_t* field;
        const char* role;
    };
    static const Role Roles[] = {
        {u"from", "from"},
        {u"resent-from", "from"},
        {u"to", "to"},
        {u"resent-to", "to"},
        {u"cc", "cc"},
        {u"resent-cc", "cc"},
        {u"bcc", "bcc"},
        {u"resent-bcc", "bcc"},
        {u"reply-to", "reply-to"},
        {u"reply-to-entry", "reply-to"},
        {u"sender", "sender"},
        {u"resent-sender", "sender"},
        {u"received-by", "received-by"},
        {u"received-representing", "received-by"},
        {u"disposition-notification-to", "notify"},
        {u"contact", "contact"},
        {u"list-member", "list-member"},
        {u"body", "body"},
        {u"html", "body"},
        {u"rtf", "body"},
    };
    if (field == u"recipient")
        return recipientType.isEmpty() ? QStringLiteral("to") : recipientType;
    // An ASCII name (every name the readers give) is compared without Unicode case folding, which showed in
    // profiles of the thorough harvest: ASCII letters fold only to each other, and only a name beyond ASCII can
    // fold onto one of these (a long s onto "s").
    const bool ascii = std::all_of(field.begin(), field.end(), [](QChar c) { return c.unicode() < 0x80; });
    for (const Role& role : Roles) {
        const QStringView name(role.field);
        if (ascii ? std::equal(field.begin(), field.end(), name.begin(), name.end(),
                               [](QChar a, QChar b) {
                                   const auto lower = [](char16_t c) {
                                       return c >= u'A' && c <= u'Z' ? char16_t(c + (u'a' - u'A')) : c;
                                   };
                                   return lower(a.unicode()) == b.unicode();
                               })
                  : field.compare(name, Qt::CaseInsensitive) == 0)
            return QLatin1String(role.role);
    }
    return field.toString().toLower();
}

QDateTime MessageDate(quint64 fileTime, const QString& dateHeader)
{
    // FILETIME counts 100 ns steps from 1601; Unix time starts 11,644,473,600 s later.
    constexpr qint64 EpochOffsetMs = 11644473600000LL;
    if (fileTime != 0)
        return QDateTime::fromMSecsSinceEpoch(qint64(fileTime / 10000) - EpochOffsetMs, Qt::UTC);
    QString text = dateHeader.simplified();
    // A trailing comment such as "(UTC)" is not part of the date.
    if (text.endsWith(u')')) {
        if (const qsizetype open = text.lastIndexOf(u'('); open > 0)
            text = text.left(open).trimmed();
    }
    const QDateTime date = QDateTime::fromString(text, Qt::RFC2822Date);
    return date.isValid() ? date.toUTC() : QDateTime();
}

void AppendFound(const std::vector<people::Piece>& pieces, std::vector<Found>& found)
{
    for (const people::Piece& piece : pieces) {
        // Every address holds an "@", and UTF-8 spells it only as that byte: a piece without one has nothing to
        // convert or search.
        if (piece.text.find('@') == std::string::npos)
            continue;
        const QString field = QString::fromStdString(piece.source);
        const QString role = RoleOfField(field, QString::fromStdString(piece.role));
        const QString text = QString::fromUtf8(piece.text);
        if (piece.structured) {
            const QString name = unquotedName(QString::fromUtf8(piece.name));
            for (QString& address : AddressesInPiece(text, true)) {
                QString shown = sameAddress(name, address) ? QString() : name;
                found.push_back({std::move(address), field, std::move(shown), role});
            }
        } else if (role == u"body") {
            for (QString& address : AddressesInPiece(text, false))
                found.push_back({std::move(address), field, {}, role});
        } else {
            for (auto& [address, name] : NamedAddressesInField(text))
                found.push_back({std::move(address), field, std::move(name), role});
        }
    }
}

namespace {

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
            size_t index = 0;
            QString path;
            {
                std::unique_lock lock(m_mutex);
                bool wakeHarvest = false;
                if (finished != NoInput) {
                    Slot& slot = m_slots[finished % m_ahead];
                    if (held && !stopping())
                        slot.ready.push_back(std::move(*held));
                    held.reset();
                    slot.done = true;
                    wakeHarvest = harvestHasWork() && (readyRun() >= HarvestWakeBatch || !moreToRead());
                    finished = NoInput;
                }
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
                index = m_next++;
                path = m_inputs.at(qsizetype(index));
            }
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
            ReadInput(m_settings.read, path, deliver);
            finished = index;
        }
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

} // namespace

namespace {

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

void ReadInput(const InputReader& read, const QString& path, const DeliverFindings& deliver)
{
    try {
        read(path, deliver);
    } catch (const std::exception& e) {
        deliver({path, {}, notReadable(path, e.what())});
    }
}

RunSummary ReadInOrder(const QStringList& inputs, const EngineSettings& settings, const TakeFindings& take)
{
    if (inputs.isEmpty())
        return {};
    OrderedReading reading(inputs, true, settings);
    return takeInOrder(reading, settings, take);
}

RunSummary ReadInOrder(const InputProducer& produce, const EngineSettings& settings, const TakeFindings& take)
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

RunSummary ExtractAll(const QStringList& inputs, const EngineSettings& settings, ResultSink& sink)
{
    RunHarvest harvest(sink, settings.key, settings.problem);
    const RunSummary summary =
        ReadInOrder(inputs, settings, [&](int, MessageFindings&& findings) { harvest.take(findings); });
    harvest.finish();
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
        const people::MessageParts parts = people::CollectMessage(std::move(*file.bytes));
        AppendFound(parts.pieces, findings.found);
        findings.date = MessageDate(parts.fileTime, QString::fromStdString(parts.dateHeader));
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
