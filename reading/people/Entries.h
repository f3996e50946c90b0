#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The binary structures through which a message names people outside its plain string properties: the map of
// named properties, one-off entry identifiers and flat lists of entry identifiers. Malformed input never
// throws: what cannot be read is left out.
namespace people {

/// A property-set GUID as it is stored (little-endian fields).
using Guid = std::array<std::uint8_t, 16>;

/// The property set of the contact and distribution-list address properties.
extern const Guid AddressPropertySet;

/// A message file's map from named properties (property set and number or name) to the property ids they are
/// stored under (0x8000 and up).
class NamedProperties
{
public:
    NamedProperties() = default;

    /// Reads the map from its three streams: the GUIDs, the 8-byte entries and the names. An entry whose GUID
    /// index or name lies outside its stream is left out; a stream cut short loses only the entries past its end.
    static NamedProperties parse(std::string_view guids, std::string_view entries, std::string_view strings);

    /// The property id of a number-named property, or nothing when the file does not map it.
    std::optional<std::uint16_t> id(const Guid& set, std::uint32_t number) const;
    /// The property id of a string-named property (name compared exactly), or nothing.
    std::optional<std::uint16_t> id(const Guid& set, std::u16string_view name) const;

    bool empty() const
    {
        return m_entries.empty();
    }

private:
    struct Entry
    {
        Guid set;
        bool named = false;
        std::uint32_t number = 0;
        std::u16string name;
        std::uint16_t id = 0;
    };
    std::vector<Entry> m_entries;
};

/// The three strings of a one-off entry identifier, in UTF-8.
struct OneOffEntry
{
    std::string name;
    std::string addressType;
    std::string address;
};

/// Reads a one-off entry identifier (an address carried whole inside an entry id): its strings are UTF-16LE or
/// 8-bit in the given code page, as its flags say. Nothing when the bytes are another kind of entry id or cut
/// short.
std::optional<OneOffEntry> parseOneOffEntryId(std::string_view entryId, std::uint32_t codePage);

/// Whether an address type names an Internet address: "SMTP" in any case, or none given.
bool isSmtpAddressType(const std::optional<std::string>& addressType);

/// The entry identifiers of a flat entry list (a count, a size, then each entry's size and bytes padded to
/// four). An entry that runs past the end ends the list.
std::vector<std::string_view> flatEntryList(std::string_view list);

} // namespace people
