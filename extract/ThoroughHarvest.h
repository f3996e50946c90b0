#pragma once

#include <QString>
#include <QStringList>

namespace extract {

/// The addresses one piece of the thorough reading holds, in order, repeats included. A structured piece is one
/// address value (a recipient, an address-list entry); any other piece is free text.
QStringList AddressesInPiece(const QString& text, bool structured);

/// The form under which the thorough reading remembers an address for the run-wide de-duplication.
QString ThoroughAddressKey(const QString& address);

} // namespace extract
