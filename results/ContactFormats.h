#pragma once

#include "extract/Contacts.h"

#include <QByteArray>
#include <QSet>
#include <QString>
#include <optional>
#include <vector>

namespace results {

/// The files address books, spreadsheets and mail programs read.
enum class ContactFormat
{
    Csv,   ///< RFC 4180 with a header row; a name starting like a formula is kept as text, an address as it is
    VCard, ///< vCard 4.0, one card per person
    Json,  ///< JSON Lines, one object per person
    Mutt,  ///< "alias KEY Name <address>" lines
    Plain, ///< "Name <address>" lines
};

/// The format of a --format value (csv, vcard, json, mutt, plain); nothing when it is none of them.
std::optional<ContactFormat> ContactFormatNamed(const QString& name);

/// Writes contacts one after another in one format, in UTF-8; keeps what makes records unique (mutt keys).
class ContactWriter
{
public:
    /// `withMarks`: CSV and JSON records carry each contact's kind and marks too.
    explicit ContactWriter(ContactFormat format, bool withMarks = false) : m_format(format), m_withMarks(withMarks) {}

    /// What comes before the first record (the CSV header row); empty for the other formats.
    QByteArray header() const;
    QByteArray record(const extract::Contact& contact);

private:
    QString muttKey(const extract::Contact& contact);

    ContactFormat m_format;
    bool m_withMarks;
    QSet<QString> m_keys;
};

/// All the contacts in one format.
QByteArray ContactsText(const std::vector<extract::Contact>& contacts, ContactFormat format);

/// "Name <address>", the name quoted when mail syntax needs it; the address alone when there is no name.
QString NameAndAddress(const QString& name, const QString& address);

} // namespace results
