#include "cli/PartialResults.h"

#include "extract/Harvest.h"
#include "extract/ThoroughHarvest.h"
#include "platform/JsonText.h"
#include "platform/PathBytes.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <mutex>
#include <optional>
#include <queue>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace cli {

namespace {

/// The format this program writes; it reads this one and older ones. 2: checkpoint lines, split inputs.
constexpr int FormatVersion = 2;
const QLatin1StringView FormatKey("addrovex-partial");

/// The fields of a found address and of a message that travel in a partial file, by name. A text field added
/// to either struct joins the file by being listed here; empty fields are left out of the file.
const std::pair<QLatin1StringView, QString extract::Found::*> FoundFields[] = {
    {QLatin1StringView("address"), &extract::Found::address},
    {QLatin1StringView("field"), &extract::Found::field},
    {QLatin1StringView("name"), &extract::Found::name},
    {QLatin1StringView("role"), &extract::Found::role},
};
const std::pair<QLatin1StringView, QString extract::MessageFindings::*> MessageFields[] = {
    {QLatin1StringView("source"), &extract::MessageFindings::source},
    {QLatin1StringView("problem"), &extract::MessageFindings::problem},
};

/// What a message's header and reports say of it, as a "traits" object; nothing when they say nothing.
QByteArray traitsJson(const people::MessageTraits& traits)
{
    if (!traits.automated && traits.listId.empty() && traits.listPost.empty() && traits.listServices.empty() &&
        traits.bounces.empty())
        return {};
    const auto texts = [](const std::vector<std::string>& values) {
        QJsonArray array;
        for (const std::string& value : values)
            array.append(QString::fromStdString(value));
        return array;
    };
    QJsonArray bounces;
    for (const people::Bounce& bounce : traits.bounces)
        bounces.append(QJsonObject{{QStringLiteral("address"), QString::fromStdString(bounce.address)},
                                   {QStringLiteral("status"), QString::fromStdString(bounce.status)}});
    const QJsonObject object{{QStringLiteral("automated"), traits.automated},
                             {QStringLiteral("list_id"), QString::fromStdString(traits.listId)},
                             {QStringLiteral("list_post"), texts(traits.listPost)},
                             {QStringLiteral("list_services"), texts(traits.listServices)},
                             {QStringLiteral("bounces"), bounces}};
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

/// Reads a "traits" object back; false when it is not one.
bool readTraits(const QJsonValue& value, people::MessageTraits& traits)
{
    if (value.isUndefined())
        return true;
    if (!value.isObject())
        return false;
    const QJsonObject object = value.toObject();
    const auto texts = [&](const char* key, std::vector<std::string>& into) {
        const QJsonValue list = object.value(QLatin1StringView(key));
        if (!list.isArray())
            return false;
        for (const QJsonValue& item : list.toArray()) {
            if (!item.isString())
                return false;
            into.push_back(item.toString().toStdString());
        }
        return true;
    };
    const QJsonValue automated = object.value(QLatin1StringView("automated"));
    const QJsonValue listId = object.value(QLatin1StringView("list_id"));
    const QJsonValue bounces = object.value(QLatin1StringView("bounces"));
    if (!automated.isBool() || !listId.isString() || !bounces.isArray() || !texts("list_post", traits.listPost) ||
        !texts("list_services", traits.listServices))
        return false;
    traits.automated = automated.toBool();
    traits.listId = listId.toString().toStdString();
    for (const QJsonValue& item : bounces.toArray()) {
        const QJsonValue address = item.toObject().value(QLatin1StringView("address"));
        const QJsonValue status = item.toObject().value(QLatin1StringView("status"));
        if (!address.isString() || !status.isString())
            return false;
        traits.bounces.push_back({address.toString().toStdString(), status.toString().toStdString()});
    }
    return true;
}

/// Characters that stand for bytes of a name that is not valid UTF-8 travel as \udcXX escapes, which read back as
/// the same characters: a merge names such a file as a run does.
void appendJsonString(QByteArray& out, const QString& text)
{
    platform::AppendJsonString(out, text, platform::LoneHalves::Escaped);
}

template <typename Struct, size_t N>
void appendFields(QByteArray& out,
                  const Struct& value,
                  const std::pair<QLatin1StringView, QString Struct::*> (&fields)[N])
{
    for (const auto& [name, member] : fields) {
        const QString& text = value.*member;
        if (text.isEmpty())
            continue;
        if (!out.endsWith('{'))
            out += ',';
        out += '"';
        out += QByteArrayView(name.data(), name.size());
        out += "\":";
        appendJsonString(out, text);
    }
}

/// Takes the listed fields that are there; false when one of them is not text.
template <typename Struct, size_t N>
bool readFields(const QJsonObject& object,
                Struct& value,
                const std::pair<QLatin1StringView, QString Struct::*> (&fields)[N])
{
    for (const auto& [name, member] : fields) {
        const QJsonValue field = object.value(name);
        if (field.isString())
            value.*member = field.toString();
        else if (!field.isUndefined())
            return false;
    }
    return true;
}

QString readingName(const QString& reading)
{
    if (reading == QLatin1String("thorough"))
        return QStringLiteral("--thorough");
    if (reading == QLatin1String("isolated"))
        return QStringLiteral("--isolated");
    return QStringLiteral("the default reading");
}

QString shardName(int index, int count)
{
    return QStringLiteral("%1/%2").arg(index).arg(count);
}

QByteArray headerLine(const PartialHeader& header)
{
    QJsonArray problems;
    for (const QString& problem : header.inputProblems)
        problems.append(problem);
    const QJsonObject object{
        {FormatKey, FormatVersion},
        {QStringLiteral("shard"), header.shardIndex},
        {QStringLiteral("shards"), header.shardCount},
        {QStringLiteral("reading"), header.reading},
        {QStringLiteral("inputs"), header.inputs},
        {QStringLiteral("inputs-sha256"), header.inputsDigest},
        {QStringLiteral("input-problems"), problems},
    };
    QJsonObject withSplit = object;
    QJsonArray split;
    for (const SplitInput& input : header.split)
        split.append(
            QJsonObject{{QStringLiteral("p"), input.position},
                        {QStringLiteral("kind"), input.mbox ? QStringLiteral("mbox") : QStringLiteral("archive")},
                        {QStringLiteral("bytes"), input.bytes}});
    withSplit.insert(QStringLiteral("split"), split);
    return QJsonDocument(withSplit).toJson(QJsonDocument::Compact) + '\n';
}

/// The number N of a message named FILE//#N (a message of an mbox), or -1.
qint64 mboxNumber(const QString& source)
{
    const qsizetype hash = source.lastIndexOf(QStringLiteral("//#"));
    if (hash < 0 || hash + 3 >= source.size())
        return -1;
    bool ok = false;
    const qint64 number = QStringView(source).mid(hash + 3).toLongLong(&ok);
    return ok && number > 0 && source.at(hash + 3).isDigit() ? number : -1;
}

std::optional<QJsonObject> jsonObject(const QByteArray& line)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(line, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object();
}

/// The closing line as PartialWriter::commit writes it: the one object with the key "end".
const QByteArrayView ClosingStart("{\"end\":");
/// A checkpoint line as PartialWriter::checkpoint writes it: the one object with the key "batch".
const QByteArrayView CheckpointStart("{\"batch\":");
const QByteArrayView ByteOrderMark("\xEF\xBB\xBF");

/// A whole non-negative number, or -1.
qint64 count(const QJsonValue& value)
{
    return value.isDouble() ? std::max<qint64>(value.toInteger(-1), -1) : -1;
}

/// Text a reader takes from fixed names (a field, a role): a control character in it would forge a printed row.
bool hasControl(const QString& text)
{
    return std::any_of(text.begin(), text.end(), [](QChar c) { return platform::IsControlCharacter(c.unicode()); });
}

/// A file read line by line: a regular file only, opened without blocking (a FIFO would wait for a writer for
/// ever), and no line held beyond MaxPartialLineBytes.
class LineFile
{
public:
    enum class Got
    {
        Line,
        End,
        TooLong,
        Failed
    };

    LineFile() = default;
    LineFile(const LineFile&) = delete;
    LineFile& operator=(const LineFile&) = delete;
    ~LineFile()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }

    /// Why the path cannot be read, in the folder search's words ("not a regular file", the system's error text);
    /// empty when it is open.
    QString open(const QString& path)
    {
        m_fd = ::open(platform::PathBytes(path).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (m_fd < 0)
            return systemError();
        struct stat facts;
        if (fstat(m_fd, &facts) != 0)
            return systemError();
        if (!S_ISREG(facts.st_mode))
            return QStringLiteral("not a regular file");
        // A file system that honours the flag on regular files would make a read fail with EAGAIN.
        if (const int flags = fcntl(m_fd, F_GETFL); flags == -1 || fcntl(m_fd, F_SETFL, flags & ~O_NONBLOCK) == -1)
            return systemError();
        return {};
    }

    /// The next line with its line feed (the file's last may lack one).
    Got next(QByteArray& line)
    {
        while (true) {
            if (const qsizetype end = m_buffer.indexOf('\n', m_scanned); end >= 0) {
                line = m_buffer.mid(m_start, end + 1 - m_start);
                m_start = m_scanned = end + 1;
                return Got::Line;
            }
            m_scanned = m_buffer.size();
            if (m_buffer.size() - m_start > MaxPartialLineBytes)
                return Got::TooLong;
            if (m_start > 0) {
                // Moved by hand: QByteArray::remove at the front would leave the room at the front, and the next
                // resize would allocate anew.
                const qsizetype rest = m_buffer.size() - m_start;
                std::memmove(m_buffer.data(), m_buffer.constData() + m_start, size_t(rest));
                m_buffer.truncate(rest);
                m_scanned = rest;
                m_start = 0;
            }
            const qsizetype had = m_buffer.size();
            if (m_buffer.capacity() < had + ChunkBytes)
                m_buffer.reserve(std::min(std::max(had + ChunkBytes, 2 * m_buffer.capacity()),
                                          qsizetype(MaxPartialLineBytes) + 2 * ChunkBytes));
            m_buffer.resize(had + ChunkBytes);
            ssize_t n = 0;
            do {
                n = ::read(m_fd, m_buffer.data() + had, ChunkBytes);
            } while (n < 0 && errno == EINTR);
            m_buffer.resize(had + std::max<qsizetype>(n, 0));
            if (n < 0) {
                m_error = systemError();
                return Got::Failed;
            }
            if (n == 0) {
                if (m_buffer.isEmpty())
                    return Got::End;
                line = std::exchange(m_buffer, {});
                m_start = m_scanned = 0;
                return Got::Line;
            }
        }
    }

    const QString& error() const
    {
        return m_error;
    }

private:
    static constexpr qsizetype ChunkBytes = 1 << 16;

    static QString systemError()
    {
        return QString::fromLocal8Bit(std::strerror(errno));
    }

    int m_fd = -1;
    QByteArray m_buffer;
    qsizetype m_start = 0;   ///< where the next line starts in the buffer
    qsizetype m_scanned = 0; ///< how far the buffer is known to hold no line feed
    QString m_error;
};

/// One partial file, read and checked line by line: the header, each message line as it comes (its fields,
/// its position against the header, its addresses against the reading) and the closing line with its count and
/// digest. The check and the merge read through it alike.
class ShardReader
{
public:
    /// Whole: every check. Again: for a file checked whole already, whose closing digest is compared at the end;
    /// addresses are checked only for what printing them safely needs (no control characters): the engine's
    /// pattern match is a quarter of a reading's time.
    enum class Checks
    {
        Whole,
        Again
    };

    explicit ShardReader(Checks checks) : m_checks(checks) {}

    /// Opens the file and reads its header; the reason when that fails, else empty.
    QString start(const QString& path)
    {
        m_path = path;
        if (const QString failure = m_file.open(path); !failure.isEmpty())
            return QStringLiteral("cannot read ") + path + QStringLiteral(": ") + failure;
        QByteArray line;
        const LineFile::Got got = m_file.next(line);
        if (got == LineFile::Got::Failed)
            return QStringLiteral("cannot read ") + path + QStringLiteral(": ") + m_file.error();
        m_line = 1;
        if (line.startsWith(ByteOrderMark))
            return path + QStringLiteral(" starts with a byte-order mark (was it saved by a text editor?): make "
                                         "that shard again");
        if (line.endsWith("\r\n"))
            return crlf();
        const std::optional<QJsonObject> object =
            got == LineFile::Got::Line && line.endsWith('\n') ? jsonObject(line) : std::nullopt;
        if (!object || !object->value(FormatKey).isDouble())
            return path + QStringLiteral(" is not a partial result file");
        const qint64 version = count(object->value(FormatKey));
        if (version > FormatVersion)
            return path + QStringLiteral(" is in partial format %1, newer than this program reads").arg(version);
        if (const QString wrong = readHeader(*object, version); !wrong.isEmpty())
            return path + QStringLiteral(" is damaged: its header ") + wrong;
        m_digest.addData(line);
        return {};
    }

    const PartialHeader& header() const
    {
        return m_header;
    }

    /// Reads the next message line into position and findings; false at the end of the file, with error()
    /// empty when the file was sound to its closing line.
    bool next(qint64& position, extract::MessageFindings& findings)
    {
        if (m_ended)
            return false;
        QByteArray line;
        if (!readLine(line))
            return false;
        while (line.startsWith(CheckpointStart)) {
            if (!checkpoint(line)) {
                fail(cutShort());
                return false;
            }
            if (!readLine(line))
                return false;
        }
        if (line.startsWith(ClosingStart)) {
            close(line);
            return false;
        }
        m_digest.addData(line);
        ++m_messages;
        findings = {};
        const std::optional<QJsonObject> object = jsonObject(line);
        const QString wrong = object ? readMessage(*object, position, findings) : QStringLiteral("is no JSON object");
        if (!wrong.isEmpty()) {
            // A line damaged by accident spoils the digest too: the closing line tells which kind it was.
            drain(m_path + QStringLiteral(" is damaged: line %1 ").arg(m_line) + wrong);
            return false;
        }
        m_lastPosition = position;
        return true;
    }

    /// Why the file was not read to a sound end, or empty.
    const QString& error() const
    {
        return m_error;
    }

    /// The digest of the closing line, once it was reached.
    const QString& closingDigest() const
    {
        return m_closingDigest;
    }

    /// Of each split mbox (by position), the highest number a message of this part is named with.
    const std::map<qint64, qint64>& partMessages() const
    {
        return m_partMessages;
    }

private:
    QString cutShort() const
    {
        return m_path + QStringLiteral(" is incomplete or damaged (cut short?): run its command again with --resume");
    }

    QString crlf() const
    {
        return m_path + QStringLiteral(" has CRLF line ends (was it converted as text?): make that shard again");
    }

    void fail(const QString& error)
    {
        m_error = error;
        m_ended = true;
    }

    /// The next whole line; false (and the file ended, with its reason) when there is none.
    bool readLine(QByteArray& line)
    {
        switch (m_file.next(line)) {
        case LineFile::Got::Line:
            break;
        case LineFile::Got::End:
            fail(cutShort());
            return false;
        case LineFile::Got::TooLong:
            fail(m_path + QStringLiteral(" is damaged: line %1 is longer than %2 MiB")
                              .arg(m_line + 1)
                              .arg(MaxPartialLineBytes >> 20));
            return false;
        case LineFile::Got::Failed:
            fail(QStringLiteral("cannot read ") + m_path + QStringLiteral(": ") + m_file.error());
            return false;
        }
        ++m_line;
        if (line.endsWith("\r\n")) {
            fail(crlf());
            return false;
        }
        if (!line.endsWith('\n')) {
            fail(cutShort());
            return false;
        }
        return true;
    }

    /// Whether a checkpoint line agrees with what came before it; it joins the digest.
    bool checkpoint(const QByteArray& line)
    {
        const std::optional<QJsonObject> object = jsonObject(line);
        const QJsonObject batch = object ? object->value(QLatin1StringView("batch")).toObject() : QJsonObject();
        const bool sound =
            count(batch.value(QLatin1StringView("messages"))) == m_messages &&
            batch.value(QLatin1StringView("sha256")).toString() == QString::fromLatin1(m_digest.result().toHex());
        m_digest.addData(line);
        return sound;
    }

    /// Checks the closing line against what came before it; nothing may follow it.
    void close(const QByteArray& line)
    {
        const std::optional<QJsonObject> object = jsonObject(line);
        const QJsonObject end = object ? object->value(QLatin1StringView("end")).toObject() : QJsonObject();
        m_closingDigest = end.value(QLatin1StringView("sha256")).toString();
        QByteArray after;
        if (count(end.value(QLatin1StringView("messages"))) != m_messages ||
            m_closingDigest != QString::fromLatin1(m_digest.result().toHex()))
            fail(cutShort());
        else if (m_file.next(after) != LineFile::Got::End)
            fail(m_path + QStringLiteral(" is damaged: something follows its closing line %1").arg(m_line));
        m_ended = true;
    }

    /// Reads on to the closing line after a line that is not one this program writes: reason is the error
    /// when the digest holds (the file was made so), the file was cut short or damaged by accident otherwise.
    void drain(const QString& reason)
    {
        QByteArray line;
        while (readLine(line)) {
            if (line.startsWith(ClosingStart)) {
                close(line);
                if (m_error.isEmpty())
                    m_error = reason;
                return;
            }
            m_digest.addData(line);
            if (!line.startsWith(CheckpointStart))
                ++m_messages;
        }
        if (!m_error.startsWith(QStringLiteral("cannot read ")))
            m_error = cutShort();
    }

    QString readHeader(const QJsonObject& object, qint64 version)
    {
        if (version < 1)
            return QStringLiteral("names no format version");
        m_header.shardCount = int(std::min<qint64>(count(object.value(QLatin1StringView("shards"))), INT_MAX));
        if (m_header.shardCount < 1)
            return QStringLiteral("has no shard count");
        const qint64 index = count(object.value(QLatin1StringView("shard")));
        if (index < 0 || index >= m_header.shardCount)
            return QStringLiteral("has no shard index below its count");
        m_header.shardIndex = int(index);
        const QJsonValue reading = object.value(QLatin1StringView("reading"));
        m_header.reading = reading.toString();
        if (m_header.reading != QLatin1String("converter") && m_header.reading != QLatin1String("isolated") &&
            m_header.reading != QLatin1String("thorough"))
            return QStringLiteral("names no reading this program knows");
        m_header.inputs = count(object.value(QLatin1StringView("inputs")));
        if (m_header.inputs < 0)
            return QStringLiteral("has no input count");
        m_header.inputsDigest = object.value(QLatin1StringView("inputs-sha256")).toString();
        if (m_header.inputsDigest.size() != 64 ||
            !std::all_of(m_header.inputsDigest.begin(), m_header.inputsDigest.end(),
                         [](QChar c) { return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f'); }))
            return QStringLiteral("has no SHA-256 of its inputs");
        const QJsonValue problems = object.value(QLatin1StringView("input-problems"));
        if (!problems.isArray())
            return QStringLiteral("has no list of input problems");
        for (const QJsonValue& problem : problems.toArray()) {
            if (!problem.isString())
                return QStringLiteral("lists an input problem that is no text");
            m_header.inputProblems.append(problem.toString());
        }
        const QJsonValue split = object.value(QLatin1StringView("split"));
        if (version >= 2 && !split.isArray())
            return QStringLiteral("has no list of split inputs");
        for (const QJsonValue& item : split.toArray()) {
            const QJsonObject input = item.toObject();
            SplitInput one;
            one.position = count(input.value(QLatin1StringView("p")));
            one.bytes = count(input.value(QLatin1StringView("bytes")));
            const QString kind = input.value(QLatin1StringView("kind")).toString();
            one.mbox = kind == QLatin1String("mbox");
            if (one.position < 0 || one.position >= m_header.inputs || one.bytes < 0 ||
                (!one.mbox && kind != QLatin1String("archive")) ||
                (!m_header.split.empty() && one.position <= m_header.split.back().position))
                return QStringLiteral("lists a split input that is none of its inputs");
            m_header.split.push_back(one);
        }
        return {};
    }

    const SplitInput* splitAt(qint64 position) const
    {
        const auto at = std::lower_bound(m_header.split.begin(), m_header.split.end(), position,
                                         [](const SplitInput& s, qint64 p) { return s.position < p; });
        return at != m_header.split.end() && at->position == position ? &*at : nullptr;
    }

    /// What is wrong with a message line, or empty.
    QString readMessage(const QJsonObject& object, qint64& position, extract::MessageFindings& findings)
    {
        position = count(object.value(QLatin1StringView("p")));
        if (position < 0)
            return QStringLiteral("has no position");
        if (position >= m_header.inputs)
            return QStringLiteral("has position %1, beyond the %2 inputs").arg(position).arg(m_header.inputs);
        const SplitInput* split = splitAt(position);
        if (!split && position % m_header.shardCount != m_header.shardIndex)
            return QStringLiteral("has position %1, which is not one of shard %2")
                .arg(position)
                .arg(shardName(m_header.shardIndex, m_header.shardCount));
        if (position < m_lastPosition)
            return QStringLiteral("has position %1 after %2: its messages are out of order")
                .arg(position)
                .arg(m_lastPosition);
        if (!readFields(object, findings, MessageFields))
            return QStringLiteral("has a field that is no text");
        if (const QJsonValue date = object.value(QLatin1StringView("date")); !date.isUndefined()) {
            findings.date = QDateTime::fromString(date.toString(), Qt::ISODateWithMs);
            if (!findings.date.isValid())
                return QStringLiteral("has a date that is no time");
        }
        if (!readTraits(object.value(QLatin1StringView("traits")), findings.traits))
            return QStringLiteral("has traits that are not what a reading gives");
        const QJsonValue found = object.value(QLatin1StringView("found"));
        if (!found.isArray())
            return QStringLiteral("has no list of addresses");
        const QJsonArray list = found.toArray();
        findings.found.reserve(size_t(list.size()));
        const bool thorough = m_header.reading == QLatin1String("thorough");
        for (const QJsonValue& item : list) {
            extract::Found one;
            if (!item.isObject() || !readFields(item.toObject(), one, FoundFields))
                return QStringLiteral("has an address whose fields are no text");
            if (m_checks == Checks::Whole
                    ? (thorough ? !extract::isThoroughAddress(one.address) : !extract::IsValidEmail(one.address))
                    : one.address.isEmpty() || hasControl(one.address))
                return QStringLiteral("has an address this reading does not find");
            if (hasControl(one.field) || hasControl(one.role))
                return QStringLiteral("has an address with a control character in its field or role");
            findings.found.push_back(std::move(one));
        }
        if (split && split->mbox) {
            qint64& highest = m_partMessages[position];
            highest = std::max(highest, mboxNumber(findings.source));
        }
        return {};
    }

    Checks m_checks;
    LineFile m_file;
    QString m_path;
    PartialHeader m_header;
    QCryptographicHash m_digest{QCryptographicHash::Sha256};
    qint64 m_line = 0;         ///< the number of the line read last
    qint64 m_messages = 0;     ///< message lines so far
    qint64 m_lastPosition = 0; ///< the position of the message line before
    QString m_error;
    QString m_closingDigest;
    bool m_ended = false;
    std::map<qint64, qint64> m_partMessages;
};

bool sameHeader(const PartialHeader& a, const PartialHeader& b)
{
    return a.shardIndex == b.shardIndex && a.shardCount == b.shardCount && a.reading == b.reading &&
           a.inputs == b.inputs && a.inputsDigest == b.inputsDigest && a.inputProblems == b.inputProblems &&
           a.split == b.split;
}

/// Names a message of a split mbox's part as the whole file's reading does: after the messages of the parts
/// before it. Its problem starts with its name.
void renumber(extract::MessageFindings& findings, qint64 before)
{
    const qint64 number = mboxNumber(findings.source);
    if (number < 0 || before == 0)
        return;
    const QString old = findings.source;
    findings.source = old.left(old.lastIndexOf(QStringLiteral("//#")) + 3) + QString::number(before + number);
    if (findings.problem.startsWith(old) && findings.problem.mid(old.size()).startsWith(u':'))
        findings.problem.replace(0, old.size(), findings.source);
}

} // namespace

QString InputsDigest(const QStringList& inputs)
{
    QCryptographicHash digest(QCryptographicHash::Sha256);
    for (const QString& input : inputs) {
        digest.addData(platform::PathBytes(input));
        digest.addData(QByteArrayView("\n"));
    }
    return QString::fromLatin1(digest.result().toHex());
}

PartialWriter::PartialWriter(const QString& path, const PartialHeader& header, bool resume)
    : m_path(path), m_digest(std::make_unique<QCryptographicHash>(QCryptographicHash::Sha256))
{
    const QByteArray name = platform::PathBytes(path);
    const QByteArray head = headerLine(header);
    if (resume) {
        m_fd = ::open(name.constData(), O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (m_fd >= 0) {
            resumeFrom(head);
            return;
        }
        if (errno != ENOENT) {
            m_openError = path + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno));
            return;
        }
    }
    m_fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
    if (m_fd < 0) {
        m_openError = path + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno));
        return;
    }
    write(head);
}

/// Keeps the file up to its last sound checkpoint, cutting off what follows (the batch a stopped run had begun);
/// a file made by another command, or by no command of this program, is left as it is.
void PartialWriter::resumeFrom(const QByteArray& head)
{
    struct stat facts;
    if (::fstat(m_fd, &facts) != 0 || !S_ISREG(facts.st_mode)) {
        m_openError = m_path + QStringLiteral(": not a regular file");
        return;
    }
    if (const int flags = fcntl(m_fd, F_GETFL); flags != -1)
        fcntl(m_fd, F_SETFL, flags & ~O_NONBLOCK);
    const auto refused = [&](const QString& why) {
        m_openError = m_path + QStringLiteral(": ") + why +
                      QStringLiteral(": give the command it was made with, or start anew without --resume");
    };
    // One pass finds the last sound checkpoint, a line at a time; the digest is then taken again over what is kept.
    LineFile file;
    if (const QString failure = file.open(m_path); !failure.isEmpty()) {
        m_openError = QStringLiteral("cannot read ") + m_path + QStringLiteral(": ") + failure;
        return;
    }
    QByteArray line;
    qint64 kept = 0;
    LineFile::Got got = file.next(line);
    if (got == LineFile::Got::Line && line == head) {
        QCryptographicHash digest(QCryptographicHash::Sha256);
        digest.addData(line);
        qint64 at = line.size(), messages = 0, problems = 0;
        kept = at;
        const auto sound = [&](const QJsonObject& object, const char* key) {
            const QJsonObject inner = object.value(QLatin1StringView(key)).toObject();
            return count(inner.value(QLatin1StringView("messages"))) == messages &&
                   inner.value(QLatin1StringView("sha256")).toString() == QString::fromLatin1(digest.result().toHex());
        };
        while (file.next(line) == LineFile::Got::Line && line.endsWith('\n')) {
            const std::optional<QJsonObject> object = jsonObject(line);
            if (!object)
                break;
            if (line.startsWith(ClosingStart)) {
                m_complete = sound(*object, "end") && file.next(line) == LineFile::Got::End;
                m_keptProblems = problems;
                break;
            }
            if (line.startsWith(CheckpointStart)) {
                if (!sound(*object, "batch"))
                    break;
                const QJsonObject batch = object->value(QLatin1StringView("batch")).toObject();
                const ResumePoint point{count(batch.value(QLatin1StringView("next"))),
                                        count(batch.value(QLatin1StringView("at"))),
                                        count(batch.value(QLatin1StringView("numbered")))};
                if (point.position < 0 || point.at < 0 || point.numbered < 0)
                    break;
                m_resume = point;
                m_messages = messages;
                m_keptProblems = problems;
                kept = at + line.size();
            } else {
                ++messages;
                if (!object->value(QLatin1StringView("problem")).toString().isEmpty())
                    ++problems;
            }
            digest.addData(line);
            at += line.size();
        }
        if (m_complete)
            return;
    } else if (got != LineFile::Got::End && !(got == LineFile::Got::Line && head.startsWith(line))) {
        // A header cut short is the start of this command's file; any other is another's.
        refused(QStringLiteral("it was not made by this command"));
        return;
    }
    if (::ftruncate(m_fd, off_t(kept)) != 0 || ::lseek(m_fd, off_t(kept), SEEK_SET) != off_t(kept)) {
        m_openError = m_path + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno));
        return;
    }
    if (kept == 0) {
        write(head);
        return;
    }
    std::vector<char> buffer(size_t(1) << 16);
    for (qint64 at = 0; at < kept;) {
        const ssize_t got =
            ::pread(m_fd, buffer.data(), size_t(std::min<qint64>(kept - at, qint64(buffer.size()))), off_t(at));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            m_openError = QStringLiteral("cannot read ") + m_path + QStringLiteral(": ") +
                          QString::fromLocal8Bit(std::strerror(got < 0 ? errno : EIO));
            return;
        }
        m_digest->addData(QByteArrayView(buffer.data(), got));
        at += got;
    }
}

PartialWriter::~PartialWriter()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

QString PartialWriter::openError() const
{
    return m_openError;
}

bool PartialWriter::complete() const
{
    return m_complete;
}

const ResumePoint& PartialWriter::resumePoint() const
{
    return m_resume;
}

qint64 PartialWriter::keptProblems() const
{
    return m_keptProblems;
}

void PartialWriter::write(const QByteArray& line)
{
    m_digest->addData(line);
    m_pending += line;
    m_batchBytes += line.size();
    if (m_pending.size() >= (qsizetype(1) << 20))
        flush();
}

bool PartialWriter::flush()
{
    qsizetype at = 0;
    while (at < m_pending.size() && m_writeError.isEmpty()) {
        const ssize_t put = ::write(m_fd, m_pending.constData() + at, size_t(m_pending.size() - at));
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            m_writeError = m_path + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(put < 0 ? errno : EIO));
        else
            at += put;
    }
    m_pending.clear();
    return m_writeError.isEmpty();
}

bool PartialWriter::batchFull() const
{
    return m_batchMessages >= BatchMessages || m_batchBytes >= BatchBytes;
}

void PartialWriter::checkpoint(const ResumePoint& point)
{
    const QJsonObject batch{{QStringLiteral("next"), point.position},
                            {QStringLiteral("at"), point.at},
                            {QStringLiteral("numbered"), point.numbered},
                            {QStringLiteral("messages"), m_messages},
                            {QStringLiteral("sha256"), QString::fromLatin1(m_digest->result().toHex())}};
    write(QJsonDocument(QJsonObject{{QStringLiteral("batch"), batch}}).toJson(QJsonDocument::Compact) + '\n');
    // On the disk before the reading goes on: a run stopped later, even by the machine, resumes from here.
    if (flush() && ::fdatasync(m_fd) != 0)
        m_writeError = m_path + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno));
    m_batchMessages = 0;
    m_batchBytes = 0;
}

void PartialWriter::add(qint64 position, const extract::MessageFindings& findings)
{
    QByteArray line = "{\"p\":" + QByteArray::number(position);
    appendFields(line, findings, MessageFields);
    if (findings.date.isValid()) {
        line += ",\"date\":";
        appendJsonString(line, findings.date.toUTC().toString(Qt::ISODateWithMs));
    }
    if (const QByteArray traits = traitsJson(findings.traits); !traits.isEmpty())
        line += ",\"traits\":" + traits;
    line += ",\"found\":[";
    for (size_t i = 0; i < findings.found.size(); ++i) {
        line += i == 0 ? "{" : ",{";
        appendFields(line, findings.found[i], FoundFields);
        line += '}';
    }
    line += "]}\n";
    ++m_messages;
    ++m_batchMessages;
    write(line);
}

QString PartialWriter::commit()
{
    if (!m_openError.isEmpty())
        return m_openError;
    if (m_complete)
        return {};
    const QJsonObject end{{QStringLiteral("messages"), m_messages},
                          {QStringLiteral("sha256"), QString::fromLatin1(m_digest->result().toHex())}};
    const QJsonObject closing{{QStringLiteral("end"), end}};
    write(QJsonDocument(closing).toJson(QJsonDocument::Compact) + '\n');
    if (flush() && ::fsync(m_fd) != 0)
        m_writeError = m_path + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno));
    if (::close(std::exchange(m_fd, -1)) != 0 && m_writeError.isEmpty())
        m_writeError = m_path + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno));
    return m_writeError;
}

QString PartialMerge::check(const QStringList& files)
{
    if (files.isEmpty())
        return QStringLiteral("--merge needs the partial FILEs");
    // The headers first: whether the files make one run is known before any is read whole.
    std::vector<PartialHeader> headers;
    for (const QString& path : files) {
        ShardReader reader(ShardReader::Checks::Whole);
        if (const QString failure = reader.start(path); !failure.isEmpty())
            return failure;
        headers.push_back(reader.header());
    }

    const PartialHeader& first = headers.front();
    for (size_t i = 1; i < headers.size(); ++i) {
        const PartialHeader& h = headers[i];
        if (h.shardCount != first.shardCount)
            return QStringLiteral("%1 (shard %2) and %3 (shard %4) are not shards of one run")
                .arg(files.front(), shardName(first.shardIndex, first.shardCount), files.at(qsizetype(i)),
                     shardName(h.shardIndex, h.shardCount));
        if (h.inputsDigest != first.inputsDigest || h.inputs != first.inputs ||
            h.inputProblems != first.inputProblems || h.split != first.split)
            return QStringLiteral("%1 and %2 are shards of different input lists")
                .arg(files.front(), files.at(qsizetype(i)));
        if (h.reading != first.reading)
            return QStringLiteral("%1 was made with %2 but %3 with %4: the shards of one run are read alike")
                .arg(files.front(), readingName(first.reading), files.at(qsizetype(i)), readingName(h.reading));
    }
    // Nothing is sized by the count the files give: the files given are sorted by their index instead.
    std::vector<std::pair<int, qsizetype>> byIndex;
    for (qsizetype i = 0; i < files.size(); ++i)
        byIndex.emplace_back(headers[size_t(i)].shardIndex, i);
    std::sort(byIndex.begin(), byIndex.end());
    for (size_t i = 1; i < byIndex.size(); ++i) {
        if (byIndex[i].first == byIndex[i - 1].first)
            return QStringLiteral("%1 and %2 are both shard %3")
                .arg(files.at(byIndex[i - 1].second), files.at(byIndex[i].second),
                     shardName(byIndex[i].first, first.shardCount));
    }
    if (files.size() != first.shardCount) {
        // Each index is below the count and none is given twice, so fewer files were given than the run had.
        const qint64 missing = qint64(first.shardCount) - files.size();
        QStringList named;
        size_t given = 0;
        for (int index = 0; index < first.shardCount && named.size() <= 10; ++index) {
            if (given < byIndex.size() && byIndex[given].first == index)
                ++given;
            else
                named.append(shardName(index, first.shardCount));
        }
        const QString prefix = QStringLiteral("%1 partial file%2 given for %3 shards: ")
                                   .arg(byIndex.size())
                                   .arg(byIndex.size() == 1 ? QString() : QStringLiteral("s"))
                                   .arg(first.shardCount);
        if (missing == 1)
            return prefix + QStringLiteral("shard %1 is missing").arg(named.front());
        return prefix + QStringLiteral("%1 shards are missing: %2%3")
                            .arg(missing)
                            .arg(named.mid(0, 10).join(QStringLiteral(", ")),
                                 missing > 10 ? QStringLiteral(", ...") : QString());
    }
    // Then every line, the files on as many threads as there are cores (the check of each address is most of a
    // merge's time); the first failure in the order given is the one told.
    struct Checked
    {
        QString failure;
        QString digest;
        std::map<qint64, qint64> partMessages;
    };
    std::vector<Checked> checked(size_t(files.size()));
    std::atomic<size_t> next{0};
    const auto checkFiles = [&] {
        for (size_t i = next++; i < checked.size(); i = next++) {
            Checked& result = checked[i];
            const QString& path = files.at(qsizetype(i));
            ShardReader reader(ShardReader::Checks::Whole);
            if (const QString failure = reader.start(path); !failure.isEmpty()) {
                result.failure = failure;
                continue;
            }
            if (!sameHeader(reader.header(), headers[i])) {
                result.failure = path + QStringLiteral(" changed while it was checked");
                continue;
            }
            qint64 position = 0;
            extract::MessageFindings findings;
            while (reader.next(position, findings)) {
            }
            result.failure = reader.error();
            result.digest = reader.closingDigest();
            result.partMessages = reader.partMessages();
        }
    };
    {
        std::vector<std::jthread> threads;
        const size_t count = std::min<size_t>(checked.size(), std::max(1u, std::thread::hardware_concurrency()));
        for (size_t t = 1; t < count; ++t)
            threads.emplace_back(checkFiles);
        checkFiles();
    }
    QStringList digests;
    std::vector<std::map<qint64, qint64>> partMessages;
    for (Checked& result : checked) {
        if (!result.failure.isEmpty())
            return result.failure;
        digests.append(result.digest);
        partMessages.push_back(std::move(result.partMessages));
    }
    m_header = first;
    m_files.clear();
    m_digests.clear();
    m_partMessages.clear();
    for (const auto& [index, file] : byIndex) {
        m_files.append(files.at(file));
        m_digests.append(digests.at(file));
        for (const auto& [position, highest] : partMessages[size_t(file)])
            m_partMessages[position][size_t(index)] = highest;
    }
    return {};
}

const PartialHeader& PartialMerge::header() const
{
    return m_header;
}

QString PartialMerge::read(const std::function<void(extract::MessageFindings&&)>& take)
{
    struct Shard
    {
        ShardReader reader{ShardReader::Checks::Again};
        qint64 position = 0;
        extract::MessageFindings findings;
    };
    // The shard whose next message comes first is on top: each lists its own in input order.
    using Next = std::pair<qint64, size_t>;
    std::priority_queue<Next, std::vector<Next>, std::greater<>> order;
    std::vector<std::unique_ptr<Shard>> shards;
    const auto ended = [&](size_t i) {
        const Shard& shard = *shards[i];
        if (!shard.reader.error().isEmpty())
            return shard.reader.error();
        if (shard.reader.closingDigest() != m_digests.at(qsizetype(i)))
            return m_files.at(qsizetype(i)) + QStringLiteral(" changed while it was merged");
        return QString();
    };
    for (qsizetype i = 0; i < m_files.size(); ++i) {
        auto shard = std::make_unique<Shard>();
        if (const QString failure = shard->reader.start(m_files.at(i)); !failure.isEmpty())
            return failure;
        PartialHeader expected = m_header;
        expected.shardIndex = int(i);
        if (!sameHeader(shard->reader.header(), expected))
            return m_files.at(i) + QStringLiteral(" changed while it was merged");
        const bool any = shard->reader.next(shard->position, shard->findings);
        shards.push_back(std::move(shard));
        if (any)
            order.emplace(shards.back()->position, size_t(i));
        else if (const QString failure = ended(size_t(i)); !failure.isEmpty())
            return failure;
    }
    while (!order.empty()) {
        const auto [position, i] = order.top();
        order.pop();
        Shard& shard = *shards[i];
        // Of a split mbox, the messages of the parts before this shard's come first.
        qint64 before = 0;
        if (const auto split = m_partMessages.find(position); split != m_partMessages.end()) {
            for (auto part = split->second.begin(); part != split->second.end() && part->first < i; ++part)
                before += part->second;
        }
        // The messages of one mail file share its position.
        do {
            renumber(shard.findings, before);
            take(std::move(shard.findings));
            if (!shard.reader.next(shard.position, shard.findings)) {
                if (const QString failure = ended(i); !failure.isEmpty())
                    return failure;
                break;
            }
        } while (shard.position == position);
        if (shard.position != position)
            order.emplace(shard.position, i);
    }
    return {};
}

} // namespace cli
