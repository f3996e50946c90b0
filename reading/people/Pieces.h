#pragma once

#include "reading/people/MessageTraits.h"

#include <cstdint>
#include <string>
#include <vector>

namespace people {

/// Messages embedded in messages are read this deep at most; a deeper one is left out.
constexpr int MaxEmbeddingDepth = 256;

/// One piece of text that may name people, with where it came from ("To", "sender", "recipient", "reply-to-entry",
/// "received-by", "received-representing", "contact", "list-member", "body", "html", "rtf"; inside an embedded
/// message "embedded/" comes first).
struct Piece
{
    std::string source;
    std::string text;        ///< UTF-8
    bool structured = false; ///< the text is one address value (a recipient, an address-list entry), not free text
    std::string name;        ///< UTF-8 display name that came with a structured address; empty when none
    std::string role = {};   ///< a recipient's type ("to", "cc", "bcc") when the recipient table gives it
};

/// Every people-naming piece of a message, and when the message was sent.
struct MessageParts
{
    std::vector<Piece> pieces;
    /// Submit time, else delivery time, as a FILETIME (100 ns since 1601-01-01 UTC); 0 when neither is stored.
    std::uint64_t fileTime = 0;
    std::string dateHeader; ///< the transport header's Date field, as written; empty when none
    MessageTraits traits = {};
};

} // namespace people
