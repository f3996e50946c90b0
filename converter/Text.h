#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Text inside the converter is UTF-16, as the message format stores it: lengths and "the last
// two characters" count 16-bit units.
namespace converter::text {

enum class Encoding
{
    Utf8,
    Utf16LittleEndian,
};

/// Decodes a whole byte sequence. A byte-order mark at the start (UTF-8, UTF-16 or UTF-32, either
/// byte order) overrides `encoding` and is dropped. Malformed sequences, unpaired surrogates
/// included, become U+FFFD; NUL characters stay.
std::u16string decode(const std::vector<std::uint8_t>& bytes, Encoding encoding);

/// UTF-8 without byte-order mark. An unpaired surrogate, which only cutting a value can leave
/// behind, is written as U+FFFD (EF BF BD).
std::string toUtf8(std::u16string_view text);

/// The length of toUtf8(text), without forming it.
std::size_t utf8Size(std::u16string_view text);

/// Writes toUtf8(text) to dest, which has room for utf8Size(text) bytes; returns the end of what it wrote.
/// Lets a caller put several pieces into one buffer of the exact size.
char* writeUtf8(char* dest, std::u16string_view text);

/// ASCII literal to UTF-16.
std::u16string fromAscii(std::string_view ascii);

/// Removes leading and trailing white space: the characters .NET-style trimming knows, that is
/// U+0009 to U+000D, space, U+0085, U+00A0, U+1680, U+2000 to U+200A, U+2028, U+2029, U+202F,
/// U+205F and U+3000. U+0000 is not white space.
std::u16string trim(std::u16string_view text);

bool isWhiteSpace(char16_t c);

} // namespace converter::text
