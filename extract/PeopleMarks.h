#pragma once

#include "extract/AddressKinds.h"
#include "extract/Findings.h"

#include <QDateTime>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <vector>

namespace extract {

class ExclusionRules;

/// A delivery report's word on an address: it could not be reached.
struct Bounced
{
    QDateTime date; ///< the report's date (UTC); invalid when it had none
    QString status; ///< "5.1.1"; empty when the report gave none
};

/// What a run says about one address beyond its messages.
struct PeopleMarks
{
    AddressKind kind = AddressKind::Person;
    std::optional<Bounced> bounced;
    bool me = false; ///< one of the user's own addresses, given or the owner of an archive read
};

/// The kinds of addresses a listing leaves out.
enum LeaveOut : unsigned
{
    LeaveOutRobots = 1,
    LeaveOutRoles = 2,
    LeaveOutLists = 4,
    LeaveOutBounced = 8,
    LeaveOutMe = 16,
};

/// Gathers, message by message, what the run says of each address: the list posting and list service addresses,
/// the senders of automated mail, the recipients delivery reports gave up on (until they write again), and hands
/// out each address's kind and marks. One decision for every front end.
class MarkBook
{
public:
    /// `tables`: the names of robots and shared mailboxes (kept by reference); `me`: the user's own addresses. The
    /// owner of each .pst/.ost read counts as the user too: the address that received more than half of the
    /// archive's messages that name their receiver.
    explicit MarkBook(const NameTables& tables, const QStringList& me = {});

    void add(const MessageFindings& message);
    PeopleMarks marksOf(const QString& address) const;

private:
    struct Evidence
    {
        bool list = false;    ///< a list's posting address
        bool service = false; ///< a list's subscription, help or unsubscription address
        int automatedSends = 0;
        int plainSends = 0;
        qint64 lastSendDate = 0; ///< of its latest message as sender (ms since the epoch), 0 when undated
        int lastSendSerial = -1;
        qint64 bounceDate = 0;
        int bounceSerial = -1;
        QString bounceStatus;
    };

    /// Who received how many of one archive's messages, of those that say.
    struct Receipts
    {
        int messages = 0;
        QHash<QString, int> byAddress;
    };

    Evidence& evidence(const QString& address);
    void addReceipts(const MessageFindings& message);
    const QSet<QString>& archiveOwners() const;

    const NameTables& m_tables;
    QSet<QString> m_me;
    QHash<QString, Evidence> m_evidence;
    QHash<QString, Receipts> m_receipts; ///< by archive path
    mutable std::optional<QSet<QString>> m_owners;
    int m_messageSerial = 0;
};

/// What a listing keeps: every address but those of the kinds left out and those the exclusion rules name.
struct PeopleSieve
{
    unsigned leaveOut = 0;                      ///< LeaveOut bits
    const ExclusionRules* exclusions = nullptr; ///< none when null

    bool keeps(const QString& address, const PeopleMarks& marks) const;
};

/// The LeaveOut bits of "robots,roles,lists,bounced,me"; nothing when a word is none of them.
std::optional<unsigned> leaveOutNamed(const QString& words);
/// The LeaveOut bits that --only "people" or "people,roles" keeps out; nothing for another value.
std::optional<unsigned> onlyNamed(const QString& words);

/// Reads as `read` does, but a message with more than `maxRecipients` recipients of its own (To, Cc, Bcc, the
/// recipient table) gives only its sender.
InputReader limitRecipients(InputReader read, int maxRecipients);

/// A sink that lists only what a sieve keeps: it learns the marks from every message, holds the first occurrences
/// back until the run has ended (a later message may still mark an address), then hands on those kept, in order.
class SievedSink : public ResultSink
{
public:
    SievedSink(ResultSink& target, MarkBook& marks, const PeopleSieve& sieve);

    void add(const QString& source, const QString& address, const QString& field) override;
    void addFound(const MessageFindings& message, const Found& found) override;
    void message(const MessageFindings& message) override;
    void finish() override;

private:
    struct Held
    {
        std::shared_ptr<const MessageFindings> message;
        Found found;
    };

    ResultSink& m_target;
    MarkBook& m_marks;
    PeopleSieve m_sieve;
    std::vector<Held> m_held;
    std::shared_ptr<const MessageFindings> m_current;
};

} // namespace extract
