#include "cli/PartialResults.h"

#include <QCryptographicHash>
#include <QFile>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <optional>
#include <utility>

namespace cli {

namespace {

/// The format this program writes; it reads this one and older ones.
constexpr int FormatVersion = 1;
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

void appendJsonString(QByteArray& out, const QString& text)
{
    static const char hex[] = "0123456789abcdef";
    out += '"';
    for (const char c : text.toUtf8()) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (u < 0x20) {
            out += "\\u00";
            out += hex[u >> 4];
            out += hex[u & 15];
        } else {
            out += c;
        }
    }
    out += '"';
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

template <typename Struct, size_t N>
void readFields(const QJsonObject& object,
                Struct& value,
                const std::pair<QLatin1StringView, QString Struct::*> (&fields)[N])
{
    for (const auto& [name, member] : fields)
        value.*member = object.value(name).toString();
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
    return QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
}

std::optional<QJsonObject> jsonObject(const QByteArray& line)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(line, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object();
}

/// One partial file being read: the next message line, parsed.
struct ShardReader
{
    QString path;
    int index = 0;
    QFile file;
    std::optional<qint64> position;
    extract::MessageFindings pending;

    /// Reads the next message line; false when the line is not one (the closing line ends with no position).
    bool advance()
    {
        position.reset();
        const QByteArray line = file.readLine();
        const std::optional<QJsonObject> object = jsonObject(line);
        if (!object)
            return false;
        if (object->contains(QLatin1StringView("end")))
            return true;
        const QJsonValue p = object->value(QLatin1StringView("p"));
        if (!p.isDouble())
            return false;
        position = p.toInteger();
        pending = {};
        readFields(*object, pending, MessageFields);
        if (const QJsonValue date = object->value(QLatin1StringView("date")); date.isString())
            pending.date = QDateTime::fromString(date.toString(), Qt::ISODateWithMs);
        const QJsonArray found = object->value(QLatin1StringView("found")).toArray();
        pending.found.reserve(size_t(found.size()));
        for (const QJsonValue& item : found) {
            extract::Found one;
            readFields(item.toObject(), one, FoundFields);
            pending.found.push_back(std::move(one));
        }
        return true;
    }
};

} // namespace

QString InputsDigest(const QStringList& inputs)
{
    QCryptographicHash digest(QCryptographicHash::Sha256);
    for (const QString& input : inputs) {
        digest.addData(input.toUtf8());
        digest.addData(QByteArrayView("\n"));
    }
    return QString::fromLatin1(digest.result().toHex());
}

PartialWriter::PartialWriter(const QString& path, const PartialHeader& header)
    : m_file(path), m_path(path), m_digest(std::make_unique<QCryptographicHash>(QCryptographicHash::Sha256))
{
    // The temporary file sits beside the target and is renamed over it, so the name never shows a partial file.
    if (m_file.open(QIODevice::WriteOnly))
        write(headerLine(header));
}

PartialWriter::~PartialWriter() = default;

QString PartialWriter::openError() const
{
    return m_file.isOpen() ? QString() : m_path + QStringLiteral(": ") + m_file.errorString();
}

void PartialWriter::write(const QByteArray& line)
{
    m_digest->addData(line);
    m_file.write(line);
}

void PartialWriter::add(qint64 position, const extract::MessageFindings& findings)
{
    QByteArray line = "{\"p\":" + QByteArray::number(position);
    appendFields(line, findings, MessageFields);
    if (findings.date.isValid()) {
        line += ",\"date\":";
        appendJsonString(line, findings.date.toUTC().toString(Qt::ISODateWithMs));
    }
    line += ",\"found\":[";
    for (size_t i = 0; i < findings.found.size(); ++i) {
        line += i == 0 ? "{" : ",{";
        appendFields(line, findings.found[i], FoundFields);
        line += '}';
    }
    line += "]}\n";
    ++m_messages;
    write(line);
}

QString PartialWriter::commit()
{
    if (!m_file.isOpen())
        return m_path + QStringLiteral(": ") + m_file.errorString();
    const QJsonObject end{{QStringLiteral("messages"), m_messages},
                          {QStringLiteral("sha256"), QString::fromLatin1(m_digest->result().toHex())}};
    const QJsonObject closing{{QStringLiteral("end"), end}};
    m_file.write(QJsonDocument(closing).toJson(QJsonDocument::Compact) + '\n');
    if (!m_file.commit())
        return m_path + QStringLiteral(": ") + m_file.errorString();
    return {};
}

QString PartialMerge::check(const QStringList& files)
{
    std::vector<PartialHeader> headers;
    for (const QString& path : files) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return QStringLiteral("cannot read ") + path + QStringLiteral(": ") + file.errorString();
        const QByteArray first = file.readLine();
        const std::optional<QJsonObject> object = jsonObject(first);
        if (!object || !object->value(FormatKey).isDouble())
            return path + QStringLiteral(" is not a partial result file");
        const int version = object->value(FormatKey).toInt();
        if (version > FormatVersion)
            return path + QStringLiteral(" is in partial format %1, newer than this program reads").arg(version);
        PartialHeader header;
        header.shardIndex = object->value(QLatin1StringView("shard")).toInt(-1);
        header.shardCount = object->value(QLatin1StringView("shards")).toInt(0);
        header.reading = object->value(QLatin1StringView("reading")).toString();
        header.inputs = object->value(QLatin1StringView("inputs")).toInteger(-1);
        header.inputsDigest = object->value(QLatin1StringView("inputs-sha256")).toString();
        for (const QJsonValue& problem : object->value(QLatin1StringView("input-problems")).toArray())
            header.inputProblems.append(problem.toString());
        if (header.shardCount < 1 || header.shardIndex < 0 || header.shardIndex >= header.shardCount ||
            header.inputs < 0)
            return path + QStringLiteral(" is not a partial result file");

        // Every line but the last goes into the digest the closing line must repeat.
        QCryptographicHash digest(QCryptographicHash::Sha256);
        digest.addData(first);
        qint64 lines = 0;
        QByteArray last;
        for (QByteArray line = file.readLine(); !line.isEmpty(); line = file.readLine()) {
            if (!last.isEmpty()) {
                digest.addData(last);
                ++lines;
            }
            last = std::move(line);
        }
        const std::optional<QJsonObject> closing = last.endsWith('\n') ? jsonObject(last) : std::nullopt;
        const QJsonObject end = closing ? closing->value(QLatin1StringView("end")).toObject() : QJsonObject();
        if (end.value(QLatin1StringView("messages")).toInteger(-1) != lines ||
            end.value(QLatin1StringView("sha256")).toString() != QString::fromLatin1(digest.result().toHex()))
            return path + QStringLiteral(" is incomplete or damaged (cut short?): make that shard again");
        headers.push_back(std::move(header));
    }
    if (files.isEmpty())
        return QStringLiteral("--merge needs the partial FILEs");

    const PartialHeader& first = headers.front();
    std::vector<QString> byIndex(size_t(first.shardCount));
    for (size_t i = 0; i < headers.size(); ++i) {
        const PartialHeader& h = headers[i];
        if (h.shardCount != first.shardCount)
            return QStringLiteral("%1 (shard %2) and %3 (shard %4) are not shards of one run")
                .arg(files.front(), shardName(first.shardIndex, first.shardCount), files.at(qsizetype(i)),
                     shardName(h.shardIndex, h.shardCount));
        if (h.inputsDigest != first.inputsDigest || h.inputs != first.inputs || h.inputProblems != first.inputProblems)
            return QStringLiteral("%1 and %2 are shards of different input lists")
                .arg(files.front(), files.at(qsizetype(i)));
        if (h.reading != first.reading)
            return QStringLiteral("%1 was made with %2 but %3 with %4: the shards of one run are read alike")
                .arg(files.front(), readingName(first.reading), files.at(qsizetype(i)), readingName(h.reading));
        QString& slot = byIndex[size_t(h.shardIndex)];
        if (!slot.isEmpty())
            return QStringLiteral("%1 and %2 are both shard %3")
                .arg(slot, files.at(qsizetype(i)), shardName(h.shardIndex, h.shardCount));
        slot = files.at(qsizetype(i));
    }
    QStringList missing;
    for (size_t i = 0; i < byIndex.size(); ++i) {
        if (byIndex[i].isEmpty())
            missing.append(shardName(int(i), first.shardCount));
    }
    if (missing.size() == 1)
        return QStringLiteral("shard %1 is missing").arg(missing.front());
    if (!missing.isEmpty()) {
        const qsizetype shown = std::min<qsizetype>(missing.size(), 10);
        return QStringLiteral("%1 shards are missing: %2%3")
            .arg(missing.size())
            .arg(missing.mid(0, shown).join(QStringLiteral(", ")),
                 shown < missing.size() ? QStringLiteral(", ...") : QString());
    }
    m_header = first;
    m_files = QStringList(byIndex.begin(), byIndex.end());
    return {};
}

const PartialHeader& PartialMerge::header() const
{
    return m_header;
}

QString PartialMerge::read(const std::function<void(extract::MessageFindings&&)>& take)
{
    const int count = int(m_files.size());
    std::vector<std::unique_ptr<ShardReader>> readers;
    for (int i = 0; i < count; ++i) {
        auto reader = std::make_unique<ShardReader>();
        reader->path = m_files.at(i);
        reader->index = i;
        reader->file.setFileName(reader->path);
        if (!reader->file.open(QIODevice::ReadOnly))
            return QStringLiteral("cannot read ") + reader->path + QStringLiteral(": ") + reader->file.errorString();
        reader->file.readLine(); // the header, checked already
        if (!reader->advance())
            return reader->path + QStringLiteral(" is damaged");
        readers.push_back(std::move(reader));
    }
    // Input p lies in shard p mod N, and each shard lists its messages in input order.
    for (qint64 p = 0; p < m_header.inputs; ++p) {
        ShardReader& reader = *readers[size_t(p % count)];
        while (reader.position && *reader.position <= p) {
            if (*reader.position != p)
                return reader.path + QStringLiteral(" is damaged: its messages are out of order");
            take(std::move(reader.pending));
            if (!reader.advance())
                return reader.path + QStringLiteral(" is damaged");
        }
    }
    for (const auto& reader : readers) {
        if (reader->position)
            return reader->path + QStringLiteral(" is damaged: it holds a message of another shard");
    }
    return {};
}

} // namespace cli
