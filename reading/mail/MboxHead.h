#pragma once

#include <string>
#include <string_view>

// What an mbox file starts with, known without the mail library: the folder search and the choice of reader
// use it on every file without an extension.
namespace mail {

inline constexpr std::string_view ByteOrderMark = "\xEF\xBB\xBF";

/// True when the bytes start with an mbox "From " line, after a UTF-8 byte-order mark if any.
inline bool startsWithFrom(std::string_view s)
{
    if (s.substr(0, ByteOrderMark.size()) == ByteOrderMark)
        s.remove_prefix(ByteOrderMark.size());
    return s.substr(0, 5) == "From ";
}

/// True when the file looks like an mbox (starts with "From ", after a UTF-8 byte-order mark if any): a mail
/// folder without an extension.
bool looksLikeMbox(int fd);
bool looksLikeMbox(const std::string& path);

} // namespace mail
