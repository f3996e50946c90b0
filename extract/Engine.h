#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>
#include <vector>

namespace people {
struct Piece;
}

namespace extract {

/// One address as a message gives it, before the run-wide de-duplication.
struct Found
{
    QString address;
    QString field;     ///< the part of the message it came from (thorough reading only; empty otherwise)
    QString name = {}; ///< the display name that came with it (thorough reading only); never the address itself
    QString role = {}; ///< from, to, cc, bcc, reply-to, sender, body, contact, ... (thorough reading only)
};

/// What one message gave: a message file, or one message inside a mail file that holds many.
struct MessageFindings
{
    QString source; ///< the path shown beside its addresses: the file, or FILE//#N for a message inside one
    std::vector<Found> found;
    QString problem;     ///< why it (or part of the file) could not be read: "path: reason"; empty when it could
    QDateTime date = {}; ///< when it was sent (UTC): submit time, else delivery time, else its Date header; or invalid
};

/// Hands one message's findings to the run, in order; false once the run is being stopped.
using DeliverFindings = std::function<bool(MessageFindings&&)>;

/// Reads one input file on a worker thread and emits its messages in order (a message file emits one).
using InputReader = std::function<void(const QString& path, const DeliverFindings& deliver)>;

/// read(path, deliver) as a worker runs it: an exception it throws becomes the input's problem.
void ReadInput(const InputReader& read, const QString& path, const DeliverFindings& deliver);

/// Where a run's results go, one address at a time, in the order the window lists them. Called on the thread that
/// runs ExtractAll.
class ResultSink
{
public:
    virtual ~ResultSink() = default;
    virtual void add(const QString& source, const QString& address, const QString& field) = 0;
    /// The same first occurrence with all that is known of it; hands it to add() unless overridden.
    virtual void addFound(const MessageFindings& message, const Found& found)
    {
        add(message.source, found.address, found.field);
    }
    /// Every harvested message with all its findings, repeats included, before the run-wide de-duplication.
    virtual void message(const MessageFindings&) {}
    /// After the last message.
    virtual void finish() {}
};

struct EngineSettings
{
    InputReader read;
    /// Workers reading ahead of the ordered harvest; 1 reads one input at a time.
    int threads = 1;
    /// The form under which an address counts as seen (AddressKey unless set).
    std::function<QString(const QString& address)> key;
    /// Before each input file is harvested: its 1-based number among the inputs.
    std::function<void(int number, int count, const QString& path)> progress;
    /// After each message harvested: how many messages of the current input so far (a mail file holds many).
    std::function<void(qint64 messagesInInput)> messageDone;
    /// For each message or input that could not be read (or only in part).
    std::function<void(const QString& problem)> problem;
    /// Set from any thread to stop the run after the message being harvested.
    const std::atomic<bool>* stop = nullptr;
};

struct RunSummary
{
    int problems = 0;     ///< messages or inputs that could not be read
    qint64 messages = 0;  ///< messages harvested
    bool stopped = false; ///< the stop flag ended the run early
};

/// Takes one message's findings in input order, with the 0-based index of the input it came from.
using TakeFindings = std::function<void(int input, MessageFindings&& findings)>;

/// Reads the inputs in order on worker threads and hands every message's findings to take, in input order,
/// without de-duplication (settings.key and settings.problem are not used).
RunSummary ReadInOrder(const QStringList& inputs, const EngineSettings& settings, const TakeFindings& take);

/// Produces a run's inputs in their final order, handing each to add as soon as it is known.
using InputProducer = std::function<void(const std::function<void(const QString& input)>& add)>;

/// ReadInOrder over inputs that produce finds on a thread of its own while the workers already read the first
/// ones: the same findings in the same order as over the finished list. settings.progress counts the inputs
/// known so far. An exception from produce comes out once the inputs it gave have been taken.
RunSummary ReadInOrder(const InputProducer& produce, const EngineSettings& settings, const TakeFindings& take);

/// Reads the inputs in order on worker threads and harvests their addresses in input order with the run-wide
/// de-duplication: each address once, in its first spelling.
RunSummary ExtractAll(const QStringList& inputs, const EngineSettings& settings, ResultSink& sink);

/// The readers of the three ways to read a message file. Converter: the converter's text, converted in-process.
/// Isolated: the carried converter program per message, as the window's default run does (one thread only).
/// Thorough: every part of a message that names people, and the messages inside other mail files.
InputReader ConverterReader();
InputReader IsolatedReader();
InputReader ThoroughReader();

/// Appends the addresses of the thorough reading's pieces, in order, with the parts they came from, the names
/// that came with them and their roles.
void AppendFound(const std::vector<people::Piece>& pieces, std::vector<Found>& found);

/// The role of an address that came from a part of a message ("To", "embedded/Cc", "reply-to-entry", ...):
/// from, to, cc, bcc, reply-to, sender, received-by, notify, contact, list-member or body. A recipient
/// counts as "to" unless its own type is given.
QString RoleOfField(QStringView field, const QString& recipientType = {});

/// The display name beside each address of a header field's decoded value ("Name <a@b.c>", "a@b.c (Name)"),
/// in the order AddressesInPiece finds them; an empty name when none came or it is the address itself.
std::vector<std::pair<QString, QString>> NamedAddressesInField(const QString& value);

/// A message's time from its stored FILETIME (0: none) or else its Date header; invalid when neither reads.
QDateTime MessageDate(quint64 fileTime, const QString& dateHeader);

/// The findings of one message file's bytes in the thorough reading (exposed for tests and benchmarks).
MessageFindings ReadThoroughly(const QString& path);

} // namespace extract
