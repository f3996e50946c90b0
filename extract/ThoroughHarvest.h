#pragma once

#include <QString>
#include <QStringList>

namespace extract {

/// True when the whole word is an address by the thorough reading's rule: a local part that is a dot-atom of
/// letters, digits and !#$%&'*+/=?^_`{|}~- (non-ASCII letters too), "@", and a domain of two or more labels of
/// letters, digits and inner hyphens (at most 63 characters each) whose last label is two or more letters; at
/// most 64 characters before "@" and 254 in all.
bool isThoroughAddress(QStringView word);

/// The addresses one piece of the thorough reading holds, in order, repeats included. A structured piece is one
/// address value (a recipient, an address-list entry): the whole value, without surrounding white space, quotes
/// or angle brackets, is tested. Any other piece is free text, searched for addresses inside its words, so that
/// brackets, quotes, "mailto:" and a sentence's final dot are not taken with them.
QStringList addressesInPiece(const QString& text, bool structured);

/// The form under which the thorough reading remembers an address for the run-wide de-duplication: the whole
/// address, Unicode case-folded.
QString thoroughAddressKey(const QString& address);

} // namespace extract
