#pragma once

#include "reading/people/MessageTraits.h"

#include <QDateTime>
#include <QString>
#include <functional>
#include <vector>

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
    people::MessageTraits traits = {}; ///< what its header and reports say of it (thorough reading only)
    /// In a file of many messages (mbox, archive), where a reading resumed after this message goes on
    /// (files::FilePart::resumeAt); -1 for a message file, a problem and what is not read in part.
    qint64 resumeAt = -1;
};

/// Hands one message's findings to the run, in order; false once the run is being stopped.
using DeliverFindings = std::function<bool(MessageFindings&&)>;

/// Reads one input file on a worker thread and emits its messages in order (a message file emits one).
using InputReader = std::function<void(const QString& path, const DeliverFindings& deliver)>;

/// Where a run's results go, one address at a time, in the order the window lists them. Called on the thread that
/// runs extractAll.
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

/// The problem of a message file that could not be read: "path: not a readable message", and ": reason" when
/// one is known.
QString unreadableMessageProblem(const QString& path, const QString& reason);

} // namespace extract
