#pragma once

#include "reading/cfb/Image.h"
#include "reading/people/Pieces.h"

#include <cstdint>
#include <string>
#include <vector>

namespace people {

/// Every people-naming piece of a message and of the messages embedded in it, depth first: the header
/// fields that name people (encoded words decoded), the sender, represented sender, receiving and represented
/// receiving mailboxes, the recipient table, the reply-to entries, a contact's e-mail addresses and a list's
/// members (through the file's named-property map), then the plain, HTML and RTF bodies. Exchange addresses
/// are left out. A part that cannot be read is left out; only a file that is no compound file throws.
std::vector<Piece> collectPieces(cfb::Image fileBytes);
std::vector<Piece> collectPieces(const std::vector<std::uint8_t>& fileBytes);
/// The pieces as collectPieces finds them, with the top-level message's dates.
MessageParts collectMessage(cfb::Image fileBytes);

} // namespace people
