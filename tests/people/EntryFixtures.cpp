/*
 * Builds, byte by byte, the binary values that tests put into message files: entry identifiers,
 * lists of them, the named-property map and multi-valued binary properties. Numbers go through
 * put16() and put32(), which append in little-endian order whatever the host's own order is.
 * Strings hold raw bytes here, zeros included, and become streams through asBytes(). A NameMap
 * gathers its three streams over chained calls, and storage() wraps what has been added so far.
 */
#include "tests/people/EntryFixtures.h"

#include <cstdio>

namespace testing {

namespace {

// Keeps the low 16 bits and drops the rest, so put32 can pass its upper half after a shift.
void put16(std::string& out, std::uint32_t v)
{
    out += char(v & 0xFF);
    out += char((v >> 8) & 0xFF);
}

void put32(std::string& out, std::uint32_t v)
{
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

std::string utf16(std::string_view utf8)
{
    const auto b = cfbtest::utf16Bytes(utf8);
    return {b.begin(), b.end()};
}

} // namespace

std::vector<std::uint8_t> asBytes(std::string_view s)
{
    return {s.begin(), s.end()};
}

std::string addressSetGuid()
{
    // The explicit length is needed because the bytes contain zeros, at which a plain literal
    // would end.
    return std::string("\x04\x20\x06\x00\x00\x00\x00\x00\xC0\x00\x00\x00\x00\x00\x00\x46", 16);
}

std::string oneOffEntry(std::string_view name, std::string_view type, std::string_view address, bool unicode)
{
    std::string out;
    put32(out, 0);
    out += std::string("\x81\x2B\x1F\xA4\xBE\xA3\x10\x19\x9D\x6E\x00\xDD\x01\x0F\x54\x02", 16);
    put16(out, 0);
    put16(out, unicode ? 0x9001 : 0x1001); // as clients write them: plain-text format, Unicode or not
    for (std::string_view s : {name, type, address}) {
        if (unicode) {
            out += utf16(s);
            // The terminator is as wide as a character: two zero bytes in UTF-16, one in the 8-bit
            // form.
            put16(out, 0);
        } else {
            out += s;
            out += '\0';
        }
    }
    return out;
}

std::string addressBookEntry(std::string_view x500)
{
    std::string out;
    put32(out, 0);
    out += std::string("\xDC\xA7\x40\xC8\xC0\x42\x10\x1A\xB4\xB9\x08\x00\x2B\x2F\xE1\x82", 16);
    put32(out, 1);
    put32(out, 0);
    out += x500;
    out += '\0';
    return out;
}

std::string flatEntryList(const std::vector<std::string>& entries)
{
    std::string body;
    for (const std::string& e : entries) {
        put32(body, std::uint32_t(e.size()));
        body += e;
        // Pads to a multiple of 4: an entry of 5 bytes gets 3 zeros, one of 8 gets none. The
        // length written before the entry leaves the padding out, while the total below includes
        // it.
        body.append((4 - e.size() % 4) % 4, '\0');
    }
    std::string out;
    put32(out, std::uint32_t(entries.size()));
    put32(out, std::uint32_t(body.size()));
    return out + body;
}

NameMap& NameMap::guid(std::string bytes16)
{
    guids += bytes16;
    return *this;
}

NameMap& NameMap::number(std::uint16_t guidIndex, std::uint32_t value, std::uint16_t propertyIndex)
{
    put32(entries, value);
    // The lowest bit tells the kind of name, 0 for a number and 1 for a string: GUID index 3 gives
    // 6 here and 7 in name().
    put16(entries, std::uint32_t(guidIndex) << 1);
    put16(entries, propertyIndex);
    return *this;
}

NameMap& NameMap::name(std::uint16_t guidIndex, std::string_view utf8, std::uint16_t propertyIndex)
{
    // The offset of the name in the strings stream, so it must be taken before the name is
    // appended.
    put32(entries, std::uint32_t(strings.size()));
    put16(entries, std::uint32_t(guidIndex) << 1 | 1);
    put16(entries, propertyIndex);
    const std::string text = utf16(utf8);
    // Counts bytes, not characters: "ab" is stored with length 4.
    put32(strings, std::uint32_t(text.size()));
    strings += text;
    strings.append((4 - strings.size() % 4) % 4, '\0');
    return *this;
}

cfbtest::Element NameMap::storage() const
{
    return cfbtest::Element::storage("__nameid_version1.0",
                                     {cfbtest::Element::stream("__substg1.0_00020102", asBytes(guids)),
                                      cfbtest::Element::stream("__substg1.0_00030102", asBytes(entries)),
                                      cfbtest::Element::stream("__substg1.0_00040102", asBytes(strings))});
}

std::vector<cfbtest::Element> multiBinary(std::uint16_t id, const std::vector<std::string>& values)
{
    char base[32];
    std::snprintf(base, sizeof base, "__substg1.0_%04X1102", id);
    std::string lengths;
    std::vector<cfbtest::Element> out;
    for (size_t i = 0; i < values.size(); ++i) {
        // Each value takes 8 bytes in the lengths stream, its size and a zero.
        put32(lengths, std::uint32_t(values[i].size()));
        put32(lengths, 0);
        char name[64];
        // The value's index follows in hex: for id 0x1234 the second value is
        // "__substg1.0_12341102-00000001".
        std::snprintf(name, sizeof name, "%s-%08zX", base, i);
        out.push_back(cfbtest::Element::stream(name, asBytes(values[i])));
    }
    out.insert(out.begin(), cfbtest::Element::stream(base, asBytes(lengths)));
    return out;
}

} // namespace testing
