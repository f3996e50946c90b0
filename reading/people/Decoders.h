#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Decoders for the parts of a message that the plain converter never reads: 8-bit text in a code page,
// transport-header fields, compressed RTF and HTML bodies. Standard C++ plus glibc's iconv; every result is
// UTF-8, and a malformed input never throws: it yields what could be read (or nothing).
namespace people {

/// 8-bit text in a Windows code page (or a charset name) to UTF-8. Unknown code pages read as Windows-1252;
/// bytes the code page does not map become U+FFFD.
std::string decodeCodePage(std::string_view bytes, std::uint32_t codePage);
std::string decodeCharset(std::string_view bytes, std::string_view charsetName, std::uint32_t fallbackCodePage);

/// The code page a message's 8-bit names are read in: its own (PR_MESSAGE_CODEPAGE, 0x3FFD), else the Windows
/// code page that goes with its Internet code page (PR_INTERNET_CPID, 0x3FDE: a Japanese message sent as
/// ISO-2022-JP stores Shift-JIS), else the inherited one (an embedded message's parent's; 0 reads as 1252).
std::uint32_t nameCodePage(std::optional<std::int32_t> messageCodePage,
                           std::optional<std::int32_t> internetCodePage,
                           std::uint32_t inherited);

/// Appends one code point as UTF-8; a surrogate or a value beyond U+10FFFF becomes U+FFFD.
void appendUtf8(std::string& out, char32_t c);

/// UTF-16LE bytes to UTF-8; an unpaired surrogate becomes U+FFFD.
std::string utf16LeToUtf8(std::string_view bytes);

/// Equal but for the letter case of ASCII letters (names of header fields, charsets, address types).
bool sameLetters(std::string_view a, std::string_view b);

/// The fields of a transport header whose names are in `names` (compared case-insensitively), in order, with
/// folded continuation lines joined.
std::vector<std::pair<std::string, std::string>> headerFields(std::string_view headers,
                                                              const std::vector<std::string_view>& names);

/// A header field's text with its encoded words (=?charset?B|Q?text?=) decoded into UTF-8; white space between
/// two encoded words goes. A charset nothing knows reads in the fallback code page; a broken word stays as written.
std::string decodeEncodedWords(std::string_view text, std::uint32_t fallbackCodePage);

/// The names of the header fields that name people.
const std::vector<std::string_view>& peopleHeaderFields();

/// Decompresses an RTF body stored in the compressed RTF format (compressed or stored); nullopt when the
/// stream is malformed or its CRC does not match.
std::optional<std::string> decompressRtf(std::string_view stream);

/// The visible text of an RTF document: control words vanish, breaks become white space, braces separate
/// words, groups marked \* (and the font, colour and style tables, pictures) are skipped.
std::string rtfVisibleText(std::string_view rtf, std::uint32_t fallbackCodePage);

struct HtmlParts
{
    std::string text;                ///< visible text, tags removed, entities decoded
    std::vector<std::string> mailto; ///< targets of mailto: links, in document order
};

/// The visible text and mailto: targets of an HTML body, decoded by the charset it declares, else by the
/// given code page.
HtmlParts htmlVisibleText(std::string_view html, std::uint32_t fallbackCodePage);
/// The same for a body that is already UTF-8 text (stored as Unicode), whatever charset it declares.
HtmlParts htmlVisibleTextUtf8(std::string_view html);

} // namespace people
