#pragma once

#include "reading/cfb/Image.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace converter {

class Message;

/// The output text of a loaded message: the four header lines, an empty line and the body, CR LF
/// after each, as UTF-8. Throws when a value cannot be formed or is empty.
std::string FormText(const Message& message);

/// The output text, or why it cannot be formed: `error` is then what FormText throws, and never empty.
struct FormedText
{
    std::string text;
    std::string error;
};

/// FormText without an exception for what the message itself lacks or leaves empty, the usual way a
/// conversion fails; a damaged container still throws.
FormedText TryFormText(const Message& message);

/// Converts a whole .msg file in memory with exactly the converter's result: nullopt when the
/// converter would create no output file, "" when it would leave an empty one, else the text it
/// would write.
std::optional<std::string> ConvertToText(cfb::Image fileBytes);
/// ConvertToText that keeps why there is no output file: `rejection` is then what the converter reports for the
/// message (the loader's failure or the container reader's exception); empty otherwise.
std::optional<std::string> ConvertToText(cfb::Image fileBytes, std::string& rejection);
std::optional<std::string> ConvertToText(const std::vector<std::uint8_t>& fileBytes);

} // namespace converter
