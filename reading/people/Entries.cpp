/*
 * Decodes three binary layouts into values: the named-property map, a one-off entry id and a flat
 * entry list. parse joins its three streams into one table, which both id lookups then scan from
 * the front, so the first of two equal entries wins. The one-off reader pulls three strings in
 * turn through terminated, which moves a shared offset along. u16 and u32 check no bounds, so
 * their callers compare offsets with the stream's size first.
 */
#include "reading/people/Entries.h"

#include "reading/people/Decoders.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace people {

const Guid AddressPropertySet = {0x04, 0x20, 0x06, 0x00, 0x00, 0x00, 0x00, 0x00,
                                 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46};

namespace {

// The two sets the entries name by index instead of storing them.
const Guid MapiSet = {0x28, 0x03, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46};
const Guid PublicStringsSet = {0x29, 0x03, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00,
                               0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46};

// The provider that marks an entry id as a one-off entry.
constexpr std::uint8_t OneOffProvider[16] = {0x81, 0x2B, 0x1F, 0xA4, 0xBE, 0xA3, 0x10, 0x19,
                                             0x9D, 0x6E, 0x00, 0xDD, 0x01, 0x0F, 0x54, 0x02};
// Tested in the 16-bit flags at offset 22 of the entry id; when clear, the strings are read as
// 8-bit text.
constexpr std::uint16_t OneOffUnicode = 0x8000;

// Little-endian read; the caller guarantees at + 4 <= s.size(). The casts to unsigned char keep a
// byte of 0x80 or more from sign-extending over the higher bits.
std::uint32_t u32(std::string_view s, size_t at)
{
    return std::uint32_t(static_cast<unsigned char>(s[at])) |
           std::uint32_t(static_cast<unsigned char>(s[at + 1])) << 8 |
           std::uint32_t(static_cast<unsigned char>(s[at + 2])) << 16 |
           std::uint32_t(static_cast<unsigned char>(s[at + 3])) << 24;
}

std::uint16_t u16(std::string_view s, size_t at)
{
    return std::uint16_t(static_cast<unsigned char>(s[at]) | static_cast<unsigned char>(s[at + 1]) << 8);
}

/// One NUL-terminated string from `at`, moving `at` past its terminator; nothing when it has none.
std::optional<std::string> terminated(std::string_view s, size_t& at, bool unicode, std::uint32_t codePage)
{
    // Steps by whole code units, so two zero bytes that belong to neighbouring characters do not
    // count as the end: in 41 00 00 01 the zeros at offsets 1 and 2 straddle "A" and U+0100.
    if (unicode) {
        for (size_t end = at; end + 1 < s.size(); end += 2) {
            if (s[end] == 0 && s[end + 1] == 0) {
                std::string text = utf16LeToUtf8(s.substr(at, end - at));
                at = end + 2;
                return text;
            }
        }
        return std::nullopt;
    }
    const size_t end = s.find('\0', at);
    if (end == std::string_view::npos)
        return std::nullopt;
    std::string text = decodeCodePage(s.substr(at, end - at), codePage);
    at = end + 1;
    return text;
}

} // namespace

NamedProperties NamedProperties::parse(std::string_view guids, std::string_view entries, std::string_view strings)
{
    NamedProperties map;
    // Division drops a partial GUID at the end of the stream.
    const size_t guidCount = guids.size() / 16;
    for (size_t at = 0; at + 8 <= entries.size(); at += 8) {
        const std::uint32_t key = u32(entries, at);
        const std::uint16_t indexAndKind = u16(entries, at + 4);
        const std::uint16_t propertyIndex = u16(entries, at + 6);
        // Keeps the 16-bit sum below in range: 0x7FFE gives id 0xFFFE, while 0x8000 would wrap to
        // 0.
        if (propertyIndex > 0x7FFE)
            continue;
        Entry entry;
        entry.id = std::uint16_t(0x8000 + propertyIndex);
        // The low bit is the kind, the rest the GUID index: 0x0007 is a string-named property with
        // index 3, the first GUID in the stream, since 1 and 2 stand for the fixed sets.
        const size_t guidIndex = indexAndKind >> 1;
        if (guidIndex == 1) {
            entry.set = MapiSet;
        } else if (guidIndex == 2) {
            entry.set = PublicStringsSet;
        } else if (guidIndex >= 3 && guidIndex - 3 < guidCount) {
            std::memcpy(entry.set.data(), guids.data() + (guidIndex - 3) * 16, 16);
        } else {
            continue;
        }
        entry.named = (indexAndKind & 1) != 0;
        if (entry.named) {
            // For a string name the key is an offset into the names stream. Passing this check
            // also keeps the subtraction in the length test below from wrapping.
            if (size_t(key) + 4 > strings.size())
                continue;
            // Counted in bytes, not characters, hence the test for an even value and the halving.
            const size_t length = u32(strings, key);
            if (length % 2 != 0 || length > strings.size() - key - 4)
                continue;
            entry.name.resize(length / 2);
            for (size_t i = 0; i < length / 2; ++i)
                entry.name[i] = char16_t(u16(strings, key + 4 + 2 * i));
        } else {
            entry.number = key;
        }
        map.m_entries.push_back(std::move(entry));
    }
    return map;
}

std::optional<std::uint16_t> NamedProperties::id(const Guid& set, std::uint32_t number) const
{
    // The !named test matters: a string-named entry keeps number 0 and would otherwise answer a
    // lookup of number 0.
    const auto found = std::find_if(m_entries.begin(), m_entries.end(),
                                    [&](const Entry& e) { return !e.named && e.number == number && e.set == set; });
    if (found == m_entries.end())
        return std::nullopt;
    return found->id;
}

std::optional<std::uint16_t> NamedProperties::id(const Guid& set, std::u16string_view name) const
{
    const auto found = std::find_if(m_entries.begin(), m_entries.end(),
                                    [&](const Entry& e) { return e.named && e.name == name && e.set == set; });
    if (found == m_entries.end())
        return std::nullopt;
    return found->id;
}

std::optional<OneOffEntry> parseOneOffEntryId(std::string_view entryId, std::uint32_t codePage)
{
    // Flags (4), provider (16), version (2), flags (2), then three NUL-terminated strings.
    if (entryId.size() < 24 || std::memcmp(entryId.data() + 4, OneOffProvider, 16) != 0)
        return std::nullopt;
    const bool unicode = (u16(entryId, 22) & OneOffUnicode) != 0;
    size_t at = 24;
    OneOffEntry entry;
    // A missing string leaves the later ones unread, so checking the address alone covers all
    // three.
    auto name = terminated(entryId, at, unicode, codePage);
    auto type = name ? terminated(entryId, at, unicode, codePage) : std::nullopt;
    auto address = type ? terminated(entryId, at, unicode, codePage) : std::nullopt;
    if (!address)
        return std::nullopt;
    entry.name = std::move(*name);
    entry.addressType = std::move(*type);
    entry.address = std::move(*address);
    return entry;
}

bool isSmtpAddressType(const std::optional<std::string>& addressType)
{
    // An absent or empty type counts as SMTP.
    if (!addressType || addressType->empty())
        return true;
    std::string upper = *addressType;
    for (char& c : upper)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    return upper == "SMTP";
}

std::vector<std::string_view> flatEntryList(std::string_view list)
{
    // The views point into `list`, so its bytes must outlive them.
    std::vector<std::string_view> entries;
    if (list.size() < 8)
        return entries;
    // The count is only an upper limit; the bytes present decide where reading stops, and the size
    // field at offset 4 is not consulted.
    const std::uint32_t count = u32(list, 0);
    size_t at = 8;
    for (std::uint32_t i = 0; i < count && at + 4 <= list.size(); ++i) {
        const size_t size = u32(list, at);
        at += 4;
        if (size > list.size() - at)
            break;
        entries.push_back(list.substr(at, size));
        // Rounds up to the next multiple of four: an entry of 5 bytes advances by 8. This may step
        // past the end after a last entry without padding, which the loop condition then catches.
        at += (size + 3) & ~size_t(3);
    }
    return entries;
}

} // namespace people
