#pragma once

#include "extract/Findings.h"

#include <QDateTime>
#include <QString>
#include <utility>
#include <vector>

namespace people {
struct Piece;
}

namespace extract {

/// Appends the addresses of the thorough reading's pieces, in order, with the parts they came from, the names
/// that came with them and their roles.
void appendFound(const std::vector<people::Piece>& pieces, std::vector<Found>& found);

/// The role of an address that came from a part of a message ("To", "embedded/Cc", "reply-to-entry", ...):
/// from, to, cc, bcc, reply-to, sender, received-by, notify, contact, list-member or body. A recipient
/// counts as "to" unless its own type is given.
QString roleOfField(QStringView field, const QString& recipientType = {});

/// The display name beside each address of a header field's decoded value ("Name <a@b.c>", "a@b.c (Name)"),
/// in the order addressesInPiece finds them; an empty name when none came or it is the address itself.
std::vector<std::pair<QString, QString>> namedAddressesInField(const QString& value);

/// A message's time from its stored FILETIME (0: none) or else its Date header; invalid when neither reads.
QDateTime messageDate(quint64 fileTime, const QString& dateHeader);

} // namespace extract
