#pragma once

#include "reading/people/Pieces.h"
#include "reading/people/PropertySource.h"

namespace people {

/// Every people-naming piece of a message and of the messages embedded in it, depth first: the header fields that
/// name people (encoded words decoded), the sender, represented sender, receiving and represented receiving
/// mailboxes, the recipient table, the reply-to entries, a contact's e-mail addresses and a list's members, then
/// the plain, HTML and RTF bodies. Exchange addresses are left out; a part that cannot be read is left out. The
/// one reading of what names people, whatever file the message comes from.
MessageParts collectMessage(const PropertySource& message);

} // namespace people
