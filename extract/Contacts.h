#pragma once

#include "extract/Findings.h"
#include "extract/PeopleMarks.h"

#include <QDateTime>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <deque>
#include <functional>
#include <vector>

namespace extract {

/// One person as all the messages of a run name them.
struct Contact
{
    QString name;    ///< the most recent non-empty display name; empty when none came
    QString address; ///< the first spelling seen
    int messages = 0;
    QDateTime first; ///< the earliest message date (UTC); invalid when no message gave one
    QDateTime last;
    QStringList roles;      ///< from, sender, reply-to, to, cc, bcc, ... in that order
    PeopleMarks marks = {}; ///< its kind and marks, when the book was given a MarkBook
};

/// Which contacts a listing keeps.
struct ContactFilter
{
    bool personalOnly = false; ///< only those the personal addresses wrote to (as to, cc or bcc)
    QDateTime after;           ///< only those last seen after this time, when valid
    int minMessages = 1;
    /// Only these addresses (thoroughAddressKey forms), when set.
    const QSet<QString>* keys = nullptr;
    /// Only those the sieve keeps, by the book's marks, when set.
    const PeopleSieve* sieve = nullptr;
};

/// Gathers the people of a run, message by message, keyed by thoroughAddressKey. The name of a person is the one
/// of the most recent message that gave one; among the names of that message date (or of undated messages) the
/// most frequent, then the first seen.
class ContactBook
{
public:
    /// `personal`: the addresses whose messages make their recipients personal contacts.
    explicit ContactBook(const QStringList& personal = {});

    void add(const MessageFindings& message);

    /// Gives each contact its kind and marks from `marks` (kept by reference; fed by the same messages).
    void setMarks(const MarkBook* marks)
    {
        m_marks = marks;
    }

    qsizetype size() const
    {
        return qsizetype(m_entries.size());
    }

    /// The kept contacts, ordered by message count (most first), then last date (latest first), then address.
    void forEach(const ContactFilter& filter, const std::function<void(const Contact&)>& visit) const;
    std::vector<Contact> contacts(const ContactFilter& filter = {}) const;

private:
    struct NameSeen
    {
        QString name;
        qint64 last;
        int count;
    };
    struct Entry
    {
        QString address;
        std::vector<NameSeen> names; ///< in the order first seen
        qint64 first;
        qint64 last;
        int messages = 0;
        int lastMessage = -1;
        quint32 roles = 0;
        bool personal = false;
        QHash<QString, qsizetype> nameIndex = {}; ///< into names, once there are many
    };

    int roleBit(const QString& role);
    static void noteName(Entry& entry, const QString& name, qint64 date);
    Contact contactOf(const Entry& entry) const;

    QHash<QString, int> m_index;
    std::deque<Entry> m_entries; // grows without moving: no second copy at the peak
    QStringList m_roles;
    QSet<QString> m_personal;
    int m_messageSerial = 0;
    const MarkBook* m_marks = nullptr;
};

/// A sink that keeps every message's people; it lists no rows.
class ContactSink : public ResultSink
{
public:
    /// `marks`, when given, learns from the same messages.
    explicit ContactSink(ContactBook& book, MarkBook* marks = nullptr) : m_book(book), m_marks(marks) {}
    void add(const QString&, const QString&, const QString&) override {}
    void message(const MessageFindings& message) override
    {
        m_book.add(message);
        if (m_marks)
            m_marks->add(message);
    }

private:
    ContactBook& m_book;
    MarkBook* m_marks;
};

} // namespace extract
