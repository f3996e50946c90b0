#pragma once

#include "converter/cfb/Image.h"

#include <cstdint>
#include <string>
#include <vector>

namespace thorough {

/// One piece of text that may name people, with where it came from ("To", "sender", "recipient", "reply-to-entry",
/// "received-by", "received-representing", "contact", "list-member", "body", "html", "rtf"; inside an embedded
/// message "embedded/" comes first).
struct Piece
{
    std::string source;
    std::string text;        ///< UTF-8
    bool structured = false; ///< the text is one address value (a recipient, an address-list entry), not free text
    std::string name;        ///< UTF-8 display name that came with a structured address; empty when none
};

/// Every people-naming piece of a message and of the messages embedded in it, depth first: the header
/// fields that name people (encoded words decoded), the sender, represented sender, receiving and represented
/// receiving mailboxes, the recipient table, the reply-to entries, a contact's e-mail addresses and a list's
/// members (through the file's named-property map), then the plain, HTML and RTF bodies. Exchange addresses
/// are left out. A part that cannot be read is left out; only a file that is no compound file throws.
std::vector<Piece> CollectPieces(cfb::Image fileBytes);
std::vector<Piece> CollectPieces(const std::vector<std::uint8_t>& fileBytes);

} // namespace thorough
