#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace people {

/// A recipient a delivery report says could not be reached, with the status code it gave ("5.1.1"; empty when
/// none was given).
struct Bounce
{
    std::string address;
    std::string status;
};

/// What a message's own header fields and reports say about the addresses in it, beyond naming them: whether a
/// machine sent it, which list it went through, which recipients bounced.
struct MessageTraits
{
    /// Auto-Submitted other than "no", or Precedence bulk or junk.
    bool automated = false;
    /// The List-Id's identifier without its angle brackets, in lower case; empty when the message has none.
    std::string listId;
    std::vector<std::string> listPost;     ///< the List-Post mailto addresses
    std::vector<std::string> listServices; ///< the mailto addresses of List-Unsubscribe, List-Subscribe, List-Help
    std::vector<Bounce> bounces;           ///< failed recipients of delivery reports in the message
};

/// The names of the header fields addTraitField reads.
const std::vector<std::string_view>& traitHeaderFields();

/// Notes what one header field (its value as written, folded lines joined) says; other fields are ignored.
void addTraitField(MessageTraits& traits, std::string_view name, std::string_view value);

/// The same for every such field of a header block (a .msg file's transport headers).
void addTraitHeaders(MessageTraits& traits, std::string_view headers);

/// Notes the failed recipients of a delivery-status report's content (its per-recipient field blocks): those
/// with Action "failed"; a delayed or delivered one is no bounce.
void addDeliveryStatus(MessageTraits& traits, std::string_view content);

/// The status code ("5.1.1") in a diagnostic text, or "" when it holds none.
std::string statusCodeIn(std::string_view text);

} // namespace people
