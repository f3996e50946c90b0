#include "extract/MailKinds.h"

#include "extract/Engine.h"
#include "extract/PieceFindings.h"
#include "extract/ReaderWorkers.h"
#include "inputs/MailFileNames.h"
#include "platform/FileFacts.h"
#include "platform/PathBytes.h"
#include "reading/files/RegularFile.h"
#include "reading/mail/MboxHead.h"

#include <QFileInfo>
#include <deque>
#include <variant>
#include <vector>

namespace extract {

namespace {

enum class Kind
{
    None,    ///< no known kind: an mbox if it starts like one
    Message, ///< a .msg message or template, for the message reader
    Eml,
    Emlx,
    Mbox,
    Archive
};

/// A message file of a Maildir: in its cur/ or new/ folder, whatever its name.
bool inMaildir(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    return slash > 0 && platform::MaildirPartOf(path.left(slash + 1)) == platform::MaildirPart::Messages;
}

Kind kindOf(inputs::OtherMailKind kind)
{
    switch (kind) {
    case inputs::OtherMailKind::Eml:
        return Kind::Eml;
    case inputs::OtherMailKind::Emlx:
        return Kind::Emlx;
    case inputs::OtherMailKind::Mbox:
        return Kind::Mbox;
    case inputs::OtherMailKind::Archive:
        return Kind::Archive;
    }
    return Kind::None;
}

Kind kindOf(const QString& path)
{
    const QFileInfo info(path);
    const QString suffix = info.suffix().toLower();
    for (const inputs::OtherMailSuffix& mail : inputs::OtherMailSuffixes) {
        if (suffix == mail.suffix)
            return kindOf(mail.kind);
    }
    // A template is a message under another name.
    if (suffix == QLatin1String("msg") || suffix == QLatin1String("oft"))
        return Kind::Message;
    // Apple Mail exports a mailbox as a folder NAME.mbox holding the file mbox.
    if (info.fileName() == QLatin1String("mbox"))
        return Kind::Mbox;
    if (inMaildir(path))
        return Kind::Eml;
    return Kind::None;
}

/// Says why a reading ended early: the worker stopped, or it or its reader could not be started or loaded.
void deliverFailure(const QString& path, const WorkerReading& reading, const DeliverFindings& deliver)
{
    if (!reading.failure.isEmpty() && !reading.declined)
        deliver({path, {}, path + QStringLiteral(": ") + reading.failure});
}

/// Every message of a .pst/.ost archive as ARCHIVE//Folder/Sub folder/#N, one at a time; a damaged item or folder
/// is delivered as a problem under its own name and the archive goes on.
void readArchive(const QString& path, int fd, const DeliverFindings& deliver, const files::FilePart& part)
{
    const auto message = [&](sandbox::Message&& m) {
        MessageFindings findings{path + QStringLiteral("//") + QString::fromStdString(m.name), {}, {}};
        appendFound(m.pieces, findings.found);
        findings.date = messageDate(m.fileTime, QString::fromStdString(m.dateHeader));
        findings.traits = std::move(m.traits);
        findings.resumeAt = qint64(m.next);
        return deliver(std::move(findings));
    };
    const auto problem = [&](const std::string& text) {
        const QString where = path + QStringLiteral("//") + QString::fromStdString(text);
        const qsizetype colon = where.indexOf(QStringLiteral(": "), path.size() + 2);
        return deliver({colon < 0 ? where : where.left(colon), {}, where});
    };
    const WorkerReading reading = readInWorker(sandbox::InputKind::Archive, fd, message, problem, part);
    if (!reading.error.empty())
        deliver({path, {}, path + QStringLiteral(": ") + QString::fromStdString(reading.error)});
    deliverFailure(path, reading, deliver);
}

sandbox::InputKind askedAs(Kind kind)
{
    return kind == Kind::Eml    ? sandbox::InputKind::Eml
           : kind == Kind::Emlx ? sandbox::InputKind::Emlx
                                : sandbox::InputKind::Mbox;
}

/// A lone message read ahead with the one before it, waiting for its turn.
struct ReadAhead
{
    QString path;
    Kind kind;
    /// Why it could not be opened; empty when it was read.
    QString openProblem;
    FileAnswer answer;
};

/// The lone messages this engine thread has read ahead, in the order it reads them.
thread_local std::deque<ReadAhead> t_readAhead;

/// Reads the lone message `path` (open as `fd`) together with the lone messages this engine thread reads right
/// after it, which then wait in t_readAhead; what the worker said of `path`.
FileAnswer readWithThoseAfter(const QString& path, Kind kind, int fd)
{
    std::vector<WorkerFile> asked{{askedAs(kind), fd}};
    std::vector<files::FileDescriptor> opened;
    std::vector<ReadAhead> ahead;
    for (const QString& next : inputsAfter(path)) {
        if (asked.size() == sandbox::MaxFilesPerRequest)
            break;
        // Anything else is read at its turn; the lone messages after it are still read ahead.
        const Kind nextKind = kindOf(next);
        if (nextKind != Kind::Eml && nextKind != Kind::Emlx)
            continue;
        std::string problem;
        files::FileDescriptor file(files::openRegularFile(platform::PathBytes(next).toStdString(), problem));
        ReadAhead& waiting = ahead.emplace_back(ReadAhead{next, nextKind, {}, {}});
        if (file.get() < 0) {
            waiting.openProblem = next + QStringLiteral(": ") + QString::fromLocal8Bit(problem);
            continue;
        }
        asked.push_back({askedAs(nextKind), file.get()});
        opened.push_back(std::move(file));
    }
    std::vector<FileAnswer> answers = readTogetherInWorker(asked);
    std::size_t next = 1;
    for (ReadAhead& waiting : ahead) {
        if (waiting.openProblem.isEmpty())
            waiting.answer = std::move(answers[next++]);
        t_readAhead.push_back(std::move(waiting));
    }
    return std::move(answers.front());
}

/// Reads a lone message or a file of many messages open as `fd` (of an mbox, its `part`); a lone message's answer
/// is `ready` when it was read ahead.
void readMailFile(const QString& path,
                  int fd,
                  Kind kind,
                  const DeliverFindings& deliver,
                  const files::FilePart& part,
                  FileAnswer* ready = nullptr)
{
    const QString container = path + QStringLiteral("//");
    const auto sourceOf = [&](const std::string& name) {
        return name.empty() ? path : container + QString::fromStdString(name);
    };
    const auto onMessage = [&](sandbox::Message&& message) {
        MessageFindings findings{sourceOf(message.name), {}, {}};
        appendFound(message.pieces, findings.found);
        findings.date = messageDate(0, QString::fromStdString(message.dateHeader));
        findings.traits = std::move(message.traits);
        if (kind == Kind::Mbox)
            findings.resumeAt = qint64(message.next);
        if (!message.damage.empty())
            findings.problem = findings.source + QStringLiteral(": ") + QString::fromStdString(message.damage);
        return deliver(std::move(findings));
    };
    // A problem names the message ("#N: reason") in an mbox; for a lone message it is only the reason.
    const auto onProblem = [&](const std::string& problem) {
        const QString text = QString::fromStdString(problem);
        const bool named = kind == Kind::Mbox && text.startsWith('#');
        MessageFindings findings{named ? container + text.section(QLatin1Char(':'), 0, 0) : path, {}, {}};
        findings.problem = (named ? container : path + QStringLiteral(": ")) + text;
        return deliver(std::move(findings));
    };
    WorkerReading reading;
    if (kind == Kind::Mbox) {
        reading = readInWorker(askedAs(kind), fd, onMessage, onProblem, part);
    } else {
        FileAnswer answer = ready ? std::move(*ready) : readWithThoseAfter(path, kind, fd);
        reading = std::move(answer.reading);
        for (auto& event : answer.events) {
            const bool more = std::holds_alternative<sandbox::Message>(event)
                                  ? onMessage(std::get<sandbox::Message>(std::move(event)))
                                  : onProblem(std::get<std::string>(event));
            if (!more) {
                reading.declined = true;
                break;
            }
        }
    }
    if (reading.declined)
        return;
    if (!reading.error.empty())
        deliver(
            {path, {}, path + QStringLiteral(": not a readable mail file: ") + QString::fromStdString(reading.error)});
    deliverFailure(path, reading, deliver);
}

} // namespace

bool mayReadTogether(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    const QStringView name = QStringView(path).mid(slash + 1);
    if (name.endsWith(u".eml", Qt::CaseInsensitive) || name.endsWith(u".emlx", Qt::CaseInsensitive))
        return true;
    // A Maildir's message, most likely; whether it is one is looked at when it is read.
    const QStringView folder = slash > 0 ? QStringView(path).left(slash) : QStringView();
    return folder.endsWith(u"/cur") || folder.endsWith(u"/new") || folder == u"cur" || folder == u"new";
}

PartedFile partedFile(const QString& path)
{
    const Kind kind = kindOf(path);
    if (kind == Kind::Archive)
        return PartedFile::Archive;
    if (kind == Kind::Mbox || (kind == Kind::None && mail::looksLikeMbox(platform::PathBytes(path).toStdString())))
        return PartedFile::Mbox;
    return PartedFile::No;
}

bool readOtherMailFile(const QString& path, const DeliverFindings& deliver, const files::FilePart& part)
{
    // Read ahead with an input before it: its kind was looked at then.
    if (!t_readAhead.empty() && t_readAhead.front().path == path) {
        ReadAhead ready = std::move(t_readAhead.front());
        t_readAhead.pop_front();
        if (!ready.openProblem.isEmpty())
            deliver({path, {}, ready.openProblem});
        else
            readMailFile(path, -1, ready.kind, deliver, {}, &ready.answer);
        return true;
    }
    Kind kind = kindOf(path);
    // A mail folder of a desktop mail program has no extension; a .msg file (or template) is never one.
    if (kind == Kind::Message)
        return false;
    // The engine went another way (a stop, a reader around this one reading a folder's files).
    t_readAhead.clear();
    // Opened once, here, by the rules of message files; the readers read this descriptor.
    std::string problem;
    const files::FileDescriptor file(files::openRegularFile(platform::PathBytes(path).toStdString(), problem));
    if (kind == Kind::None) {
        // What is no mail file is left to the message reader, which says why it cannot be opened if it cannot.
        if (file.get() < 0 || !mail::looksLikeMbox(file.get()))
            return false;
        kind = Kind::Mbox;
    }
    if (file.get() < 0)
        deliver({path, {}, path + QStringLiteral(": ") + QString::fromLocal8Bit(problem)});
    else if (kind == Kind::Archive)
        readArchive(path, file.get(), deliver, part);
    else
        readMailFile(path, file.get(), kind, deliver, kind == Kind::Mbox ? part : files::FilePart{});
    return true;
}

} // namespace extract
