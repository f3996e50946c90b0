#pragma once

#include "converter/cfb/Image.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace converter {

class Message;

/// The output text of a loaded message: the four header lines, an empty line and the body, CR LF
/// after each, as UTF-8. Throws when a value cannot be formed or is empty.
std::string FormText(const Message& message);

/// Converts a whole .msg file in memory with exactly the converter's result: nullopt when the
/// converter would create no output file, "" when it would leave an empty one, else the text it
/// would write.
std::optional<std::string> ConvertToText(cfb::Image fileBytes);
std::optional<std::string> ConvertToText(const std::vector<std::uint8_t>& fileBytes);

} // namespace converter
