#pragma once

// Byte builders for the entry identifiers and the named-property map of test messages.

#include "CfbBuilder.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace testing {

/// The stored bytes of the contact property set's GUID.
std::string addressSetGuid();

/// A one-off entry identifier; strings UTF-16LE when unicode, else taken as bytes (8-bit).
std::string oneOffEntry(std::string_view name, std::string_view type, std::string_view address, bool unicode = true);

/// An entry identifier of another provider (an address-book entry), which names no address itself.
std::string addressBookEntry(std::string_view x500);

/// A flat entry list of these entries.
std::string flatEntryList(const std::vector<std::string>& entries);

/// The three streams of a named-property map, built entry by entry.
class NameMap
{
public:
    /// A GUID of the GUID stream; the first one added has index 3.
    NameMap& guid(std::string bytes16);
    /// A number-named entry stored under property 0x8000 + propertyIndex.
    NameMap& number(std::uint16_t guidIndex, std::uint32_t number, std::uint16_t propertyIndex);
    /// A string-named entry.
    NameMap& name(std::uint16_t guidIndex, std::string_view utf8, std::uint16_t propertyIndex);

    std::string guids;
    std::string entries;
    std::string strings;

    /// The map as the storage a message file keeps it in.
    cfbtest::Element storage() const;
};

/// The streams of a multi-valued binary property: its lengths and one stream per value.
std::vector<cfbtest::Element> multiBinary(std::uint16_t id, const std::vector<std::string>& values);

std::vector<std::uint8_t> asBytes(std::string_view s);

} // namespace testing
