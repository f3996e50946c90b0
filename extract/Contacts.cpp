/*
 * Merges the people found in each message into one entry per address, and lists them filtered and
 * sorted. add() looks up an address's key in m_index, which gives the entry's position in
 * m_entries, and updates counts, dates, roles and names there. Entries are only appended, so those
 * positions stay valid. A listing first picks the entries, then sorts them, and builds each
 * Contact just before handing it to the visitor.
 */
#include "extract/Contacts.h"

#include "extract/ThoroughHarvest.h"

#include <algorithm>
#include <limits>

namespace extract {

namespace {

// Being the smallest value, it loses to real dates in std::max and when names are compared by
// recency; std::min needs a separate test for it.
constexpr qint64 NoDate = std::numeric_limits<qint64>::min();

/// The roles in the order a listing names them; others follow in the order they were met.
const QStringList& knownRoles()
{
    static const QStringList roles = {
        QStringLiteral("from"),        QStringLiteral("sender"), QStringLiteral("reply-to"),
        QStringLiteral("to"),          QStringLiteral("cc"),     QStringLiteral("bcc"),
        QStringLiteral("received-by"), QStringLiteral("notify"), QStringLiteral("contact"),
        QStringLiteral("list-member"), QStringLiteral("body")};
    return roles;
}

bool isOwnPart(const Found& found)
{
    return !found.field.startsWith(QLatin1String("embedded/"));
}

} // namespace

// Starting from the known roles gives them bits 0 ("from") to 10 ("body"); the first other role
// gets bit 11.
ContactBook::ContactBook(const QStringList& personal) : m_roles(knownRoles())
{
    for (const QString& address : personal)
        m_personal.insert(thoroughAddressKey(address.trimmed()));
}

int ContactBook::roleBit(const QString& role)
{
    qsizetype index = m_roles.indexOf(role);
    if (index < 0) {
        // Beyond 32 roles the last bit stands for all the rest.
        if (m_roles.size() >= 32)
            return 31;
        m_roles.append(role);
        index = m_roles.size() - 1;
    }
    return int(index);
}

void ContactBook::add(const MessageFindings& message)
{
    const int serial = m_messageSerial++;
    const qint64 date = message.date.isValid() ? message.date.toMSecsSinceEpoch() : NoDate;
    // Whether a personal address wrote the message is settled in a pass of its own, because
    // recipients may come before the sender in the findings.
    bool fromPersonal = false;
    if (!m_personal.isEmpty()) {
        for (const Found& found : message.found) {
            if ((found.role == u"from" || found.role == u"sender") && isOwnPart(found) &&
                m_personal.contains(thoroughAddressKey(found.address))) {
                fromPersonal = true;
                break;
            }
        }
    }
    for (const Found& found : message.found) {
        QString key = thoroughAddressKey(found.address);
        auto it = m_index.constFind(key);
        if (it == m_index.cend()) {
            // Most addresses are their own key: one string then serves both.
            if (key == found.address)
                key = found.address;
            it = m_index.insert(key, int(m_entries.size()));
            m_entries.push_back({found.address, {}, NoDate, NoDate});
        }
        Entry& entry = m_entries[size_t(*it)];
        // An address named in both to and cc of one message counts once: the first mention stores
        // the serial and the second finds it there. lastMessage starts at -1, which no serial
        // counted up from 0 equals.
        if (entry.lastMessage != serial) {
            entry.lastMessage = serial;
            ++entry.messages;
            if (date != NoDate) {
                entry.first = entry.first == NoDate ? date : std::min(entry.first, date);
                entry.last = std::max(entry.last, date);
            }
        }
        entry.roles |= quint32(1) << roleBit(found.role);
        if (fromPersonal && isOwnPart(found) && (found.role == u"to" || found.role == u"cc" || found.role == u"bcc"))
            entry.personal = true;
        // Names are counted per mention, not per message: one given twice in a message counts
        // twice.
        if (!found.name.isEmpty())
            noteName(entry, found.name, date);
    }
}

void ContactBook::noteName(Entry& entry, const QString& name, qint64 date)
{
    // Most people go by one or two names: a look along the list. A crafted message can give one address tens of
    // thousands; past a few, a hash keeps the gathering linear.
    constexpr size_t ScannedNames = 8;
    NameSeen* seen = nullptr;
    if (entry.nameIndex.isEmpty()) {
        const auto it =
            std::find_if(entry.names.begin(), entry.names.end(), [&](const NameSeen& n) { return n.name == name; });
        if (it != entry.names.end())
            seen = &*it;
    } else if (const auto it = entry.nameIndex.constFind(name); it != entry.nameIndex.cend()) {
        seen = &entry.names[size_t(*it)];
    }
    if (seen) {
        seen->last = std::max(seen->last, date);
        ++seen->count;
        return;
    }
    entry.names.push_back({name, date, 1});
    // The index stays empty up to eight names; the ninth fills it with all nine, and from then on
    // each new name must go into both.
    if (!entry.nameIndex.isEmpty()) {
        entry.nameIndex.insert(name, qsizetype(entry.names.size() - 1));
    } else if (entry.names.size() > ScannedNames) {
        for (size_t i = 0; i < entry.names.size(); ++i)
            entry.nameIndex.insert(entry.names[i].name, qsizetype(i));
    }
}

Contact ContactBook::contactOf(const Entry& entry) const
{
    Contact contact;
    contact.address = entry.address;
    contact.messages = entry.messages;
    const NameSeen* best = nullptr;
    // The later date wins, then the higher count; strict comparisons leave a full tie to the name
    // seen first. A name seen five times up to day 3 loses to one seen once on day 4.
    for (const NameSeen& name : entry.names) {
        if (!best || name.last > best->last || (name.last == best->last && name.count > best->count))
            best = &name;
    }
    if (best)
        contact.name = best->name;
    // add() sets first and last together, so one test covers both.
    if (entry.first != NoDate) {
        contact.first = QDateTime::fromMSecsSinceEpoch(entry.first, Qt::UTC);
        contact.last = QDateTime::fromMSecsSinceEpoch(entry.last, Qt::UTC);
    }
    // Walking the bits upwards gives the order of m_roles, whatever order the messages named the
    // roles in.
    for (int bit = 0; bit < int(m_roles.size()); ++bit) {
        if (entry.roles & (quint32(1) << bit))
            contact.roles.append(m_roles.at(bit));
    }
    if (m_marks)
        contact.marks = m_marks->marksOf(entry.address);
    return contact;
}

void ContactBook::forEach(const ContactFilter& filter, const std::function<void(const Contact&)>& visit) const
{
    const qint64 after = filter.after.isValid() ? filter.after.toMSecsSinceEpoch() : NoDate;
    std::vector<std::pair<const QString*, int>> kept;
    for (auto it = m_index.cbegin(); it != m_index.cend(); ++it) {
        const Entry& entry = m_entries[size_t(it.value())];
        // The date limit is exclusive, and an undated entry fails it too, since its NoDate lies
        // below the limit.
        if (entry.messages < filter.minMessages || (filter.personalOnly && !entry.personal) ||
            (after != NoDate && entry.last <= after) || (filter.keys && !filter.keys->contains(it.key())))
            continue;
        // Without marks the sieve has nothing to judge by and is passed over.
        if (filter.sieve && m_marks && !filter.sieve->keeps(entry.address, m_marks->marksOf(entry.address)))
            continue;
        // Points at the hash's own key instead of copying it; this holds because nothing is
        // inserted before the sort is done.
        kept.emplace_back(&it.key(), it.value());
    }
    // Ties of count and date go by address in the form the de-duplication uses, which is unique.
    std::sort(kept.begin(), kept.end(), [&](const auto& a, const auto& b) {
        const Entry& x = m_entries[size_t(a.second)];
        const Entry& y = m_entries[size_t(b.second)];
        if (x.messages != y.messages)
            return x.messages > y.messages;
        if (x.last != y.last)
            return x.last > y.last;
        return *a.first < *b.first;
    });
    for (const auto& [key, index] : kept)
        visit(contactOf(m_entries[size_t(index)]));
}

std::vector<Contact> ContactBook::contacts(const ContactFilter& filter) const
{
    std::vector<Contact> list;
    forEach(filter, [&](const Contact& contact) { list.push_back(contact); });
    return list;
}

} // namespace extract
