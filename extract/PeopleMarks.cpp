/*
 * Gathers evidence about addresses while messages are read and at the end decides which addresses
 * to report. SievedSink passes each message to MarkBook::add, which records who sent, who
 * received, what bounced and which addresses serve a list, under the key from thoroughAddressKey.
 * The found addresses wait in the sink until finish(), because a later message can still change
 * the marks of an earlier address; only then does PeopleSieve::keeps judge each by its marksOf.
 * limitRecipients works earlier, wrapping a reader so that mass mailings lose their recipients.
 */
#include "extract/PeopleMarks.h"

#include "extract/ExclusionRules.h"
#include "extract/ThoroughHarvest.h"

namespace extract {

namespace {

bool isOwnPart(const Found& found)
{
    // A role inside an "embedded/" field says nothing about who sent or received the outer
    // message, so the sender and recipient tests both go through here.
    return !found.field.startsWith(QLatin1String("embedded/"));
}

bool isSender(const Found& found)
{
    return isOwnPart(found) && (found.role == u"from" || found.role == u"sender");
}

bool isRecipient(const Found& found)
{
    return isOwnPart(found) && (found.role == u"to" || found.role == u"cc" || found.role == u"bcc");
}

/// Whether b is later than a: by date when both have one, else by their place in the run.
bool later(qint64 dateA, int serialA, qint64 dateB, int serialB)
{
    // A date of 0 means none. Dates 500 and 0 with serials 3 and 7 are decided by the serials, so
    // b is later; two equal dates give false whatever the serials.
    if (dateA != 0 && dateB != 0)
        return dateB > dateA;
    return serialB > serialA;
}

} // namespace

MarkBook::MarkBook(const NameTables& tables, const QStringList& me) : m_tables(tables)
{
    for (const QString& address : me)
        m_me.insert(thoroughAddressKey(address.trimmed()));
}

void MarkBook::addReceipts(const MessageFindings& message)
{
    // A message of an archive is named ARCHIVE//Folder/#N.
    const qsizetype inside = message.source.indexOf(QLatin1String("//"));
    if (inside < 0)
        return;
    const QString archive = message.source.left(inside);
    if (!archive.endsWith(QLatin1String(".pst"), Qt::CaseInsensitive) &&
        !archive.endsWith(QLatin1String(".ost"), Qt::CaseInsensitive))
        return;
    // A set, so an address named in several received-by fields of one message counts once and no
    // count can exceed the number of messages.
    QSet<QString> receivers;
    for (const Found& found : message.found) {
        if (found.field == u"received-by")
            receivers.insert(thoroughAddressKey(found.address));
    }
    // Messages without a receiver stay out of the total too; otherwise sent mail would dilute the
    // share that archiveOwners() tests.
    if (receivers.isEmpty())
        return;
    Receipts& receipts = m_receipts[archive];
    ++receipts.messages;
    for (const QString& key : std::as_const(receivers))
        ++receipts.byAddress[key];
    // The counts changed, so the cached owners are dropped and worked out again at the next
    // question.
    m_owners.reset();
}

const QSet<QString>& MarkBook::archiveOwners() const
{
    if (!m_owners) {
        m_owners.emplace();
        for (const Receipts& receipts : m_receipts) {
            for (auto it = receipts.byAddress.cbegin(); it != receipts.byAddress.cend(); ++it) {
                // More than half is needed: 2 of 3 messages make an owner (4 > 3), 2 of 4 do not
                // (4 > 4 fails). One archive can have several owners, since a message may name
                // several receivers.
                if (2 * it.value() > receipts.messages)
                    m_owners->insert(it.key());
            }
        }
    }
    return *m_owners;
}

MarkBook::Evidence& MarkBook::evidence(const QString& address)
{
    // Creates an empty entry when the address has none; marksOf() uses constFind instead, so
    // asking adds nothing.
    return m_evidence[thoroughAddressKey(address)];
}

void MarkBook::add(const MessageFindings& message)
{
    const int serial = m_messageSerial++;
    // An invalid date becomes 0, which later() takes as no date.
    const qint64 date = message.date.isValid() ? message.date.toMSecsSinceEpoch() : 0;
    const people::MessageTraits& traits = message.traits;
    addReceipts(message);
    const bool listPosting = !traits.listId.empty() || !traits.listPost.empty();

    for (const std::string& address : traits.listPost)
        evidence(QString::fromStdString(address)).list = true;
    for (const std::string& address : traits.listServices)
        evidence(QString::fromStdString(address)).service = true;
    for (const people::Bounce& bounce : traits.bounces) {
        Evidence& e = evidence(QString::fromStdString(bounce.address));
        // A negative serial means no bounce is recorded yet. After that only a later one replaces
        // it, so the status kept is that of the latest bounce.
        if (e.bounceSerial < 0 || later(e.bounceDate, e.bounceSerial, date, serial)) {
            e.bounceDate = date;
            e.bounceSerial = serial;
            e.bounceStatus = QString::fromStdString(bounce.status);
        }
    }

    // A list names itself in List-Id as "name.host" for the posting address name@host.
    const QString listId = QString::fromStdString(traits.listId);
    // Collected as keys first, so an address in both From and Sender counts as one send.
    QSet<QString> senders;
    for (const Found& found : message.found) {
        if (isSender(found)) {
            senders.insert(thoroughAddressKey(found.address));
        } else if (!listId.isEmpty() && isRecipient(found)) {
            QString dotted = thoroughAddressKey(found.address);
            dotted.replace(u'@', u'.');
            if (dotted == listId)
                evidence(found.address).list = true;
        }
    }
    for (const QString& key : std::as_const(senders)) {
        Evidence& e = m_evidence[key];
        // Automated mail posted through a list counts as a plain send, so it does not help to turn
        // its author into a robot.
        if (traits.automated && !listPosting)
            ++e.automatedSends;
        else
            ++e.plainSends;
        if (e.lastSendSerial < 0 || later(e.lastSendDate, e.lastSendSerial, date, serial)) {
            e.lastSendDate = date;
            e.lastSendSerial = serial;
        }
    }
}

PeopleMarks MarkBook::marksOf(const QString& address) const
{
    PeopleMarks marks;
    const QString key = thoroughAddressKey(address);
    marks.me = m_me.contains(key) || archiveOwners().contains(key);
    const AddressKind named = m_tables.kindOf(address);
    const auto it = m_evidence.constFind(key);
    const Evidence* e = it == m_evidence.cend() ? nullptr : &*it;
    // The name of a machine beats everything; a list is a list whatever it is called; a sender that only ever sent
    // automated mail is a machine, one that also wrote in person is not.
    if (named == AddressKind::Robot)
        marks.kind = AddressKind::Robot;
    else if (e && e->list)
        marks.kind = AddressKind::List;
    else if (e && (e->service || (e->automatedSends > 0 && e->plainSends == 0)))
        marks.kind = AddressKind::Robot;
    else
        marks.kind = named;
    // A bounce is dropped when the address sent something later: bounced at 100 and sent at 200
    // gives no mark, while equal dates keep it.
    if (e && e->bounceSerial >= 0 &&
        (e->lastSendSerial < 0 || !later(e->bounceDate, e->bounceSerial, e->lastSendDate, e->lastSendSerial))) {
        marks.bounced = Bounced{
            e->bounceDate != 0 ? QDateTime::fromMSecsSinceEpoch(e->bounceDate, Qt::UTC) : QDateTime(), e->bounceStatus};
    }
    return marks;
}

// Each set bit of leaveOut rejects on its own, so an address must pass every chosen test; the
// exclusion rules, if there are any, have the last word.
bool PeopleSieve::keeps(const QString& address, const PeopleMarks& marks) const
{
    if ((leaveOut & LeaveOutRobots) && marks.kind == AddressKind::Robot)
        return false;
    if ((leaveOut & LeaveOutRoles) && marks.kind == AddressKind::Role)
        return false;
    if ((leaveOut & LeaveOutLists) && marks.kind == AddressKind::List)
        return false;
    if ((leaveOut & LeaveOutBounced) && marks.bounced)
        return false;
    if ((leaveOut & LeaveOutMe) && marks.me)
        return false;
    return !exclusions || !exclusions->excludes(address);
}

std::optional<unsigned> leaveOutNamed(const QString& words)
{
    static const std::pair<const char*, unsigned> Names[] = {{"robots", LeaveOutRobots},
                                                             {"roles", LeaveOutRoles},
                                                             {"lists", LeaveOutLists},
                                                             {"bounced", LeaveOutBounced},
                                                             {"me", LeaveOutMe}};
    unsigned bits = 0;
    // Empty words are kept by the split and match no name, so "robots," or an empty text fails as
    // a whole, just as an unknown word does. "robots, me" gives the two bits joined.
    for (const QString& word : words.split(u',')) {
        const auto it = std::find_if(std::begin(Names), std::end(Names),
                                     [&](const auto& name) { return word.trimmed() == QLatin1String(name.first); });
        if (it == std::end(Names))
            return std::nullopt;
        bits |= it->second;
    }
    return bits;
}

std::optional<unsigned> onlyNamed(const QString& words)
{
    constexpr unsigned AllButPeople = LeaveOutRobots | LeaveOutRoles | LeaveOutLists | LeaveOutBounced | LeaveOutMe;
    QStringList kinds = words.split(u',');
    for (QString& kind : kinds)
        kind = kind.trimmed();
    // Sorting makes the order irrelevant: "roles,people" passes like "people,roles". "roles" alone
    // or a repeated word gives nothing.
    kinds.sort();
    if (kinds == QStringList{QStringLiteral("people")})
        return AllButPeople;
    if (kinds == QStringList{QStringLiteral("people"), QStringLiteral("roles")})
        return AllButPeople & ~unsigned(LeaveOutRoles);
    return std::nullopt;
}

InputReader limitRecipients(InputReader read, int maxRecipients)
{
    return [read = std::move(read), maxRecipients](const QString& path, const DeliverFindings& deliver) {
        read(path, [&](MessageFindings&& findings) {
            QSet<QString> recipients;
            for (const Found& found : findings.found) {
                // A recipient table's rows are to, cc or bcc too; one named twice (header and table) counts once.
                if (isRecipient(found))
                    recipients.insert(thoroughAddressKey(found.address));
            }
            // With a limit of 50, a message to 50 different recipients passes unchanged and one to
            // 51 keeps just its sender entries. It is still delivered, with its date and traits,
            // and the result of deliver goes back to the reader.
            if (recipients.size() > maxRecipients) {
                std::vector<Found> senders;
                for (Found& found : findings.found) {
                    if (isSender(found))
                        senders.push_back(std::move(found));
                }
                findings.found = std::move(senders);
            }
            return deliver(std::move(findings));
        });
    };
}

SievedSink::SievedSink(ResultSink& target, MarkBook& marks, const PeopleSieve& sieve)
    : m_target(target), m_marks(marks), m_sieve(sieve)
{
}

void SievedSink::add(const QString& source, const QString& address, const QString& field)
{
    // Goes straight to the held addresses without passing through MarkBook::add, so it gives no
    // evidence for the marks.
    MessageFindings message{source, {}, {}};
    addFound(message, Found{address, field});
}

void SievedSink::message(const MessageFindings& message)
{
    m_marks.add(message);
    m_target.message(message);
    // The copy leaves out the found list; all addresses held for this message share it, which
    // keeps the waiting entries small.
    m_current = std::make_shared<const MessageFindings>(
        MessageFindings{message.source, {}, message.problem, message.date, message.traits});
}

void SievedSink::addFound(const MessageFindings& message, const Found& found)
{
    // Covers addresses that arrive without a message() call for their source; consecutive ones
    // from the same source share one copy.
    if (!m_current || m_current->source != message.source)
        m_current = std::make_shared<const MessageFindings>(
            MessageFindings{message.source, {}, message.problem, message.date, message.traits});
    m_held.push_back({m_current, found});
}

void SievedSink::finish()
{
    // Runs in order of arrival, so the target gets the surviving addresses in the order they were
    // found. Its own finish() must come after the last of them.
    for (const Held& held : m_held) {
        if (m_sieve.keeps(held.found.address, m_marks.marksOf(held.found.address)))
            m_target.addFound(*held.message, held.found);
    }
    m_held.clear();
    m_target.finish();
}

} // namespace extract
