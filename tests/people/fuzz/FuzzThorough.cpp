// libFuzzer target: the thorough reading of a whole file, and each decoder and entry parser on the raw input.
#include "reading/people/Decoders.h"
#include "reading/people/Entries.h"
#include "reading/people/MsgFile.h"

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    try {
        people::collectPieces(std::vector<std::uint8_t>(data, data + size));
    } catch (const std::exception&) {
        // Not a compound file: the only failure the collection may report.
    }
    if (auto rtf = people::decompressRtf(text))
        people::rtfVisibleText(*rtf, 1252);
    people::rtfVisibleText(text, 932);
    people::htmlVisibleText(text, 1251);
    people::headerFields(text, people::peopleHeaderFields());
    people::decodeEncodedWords(text, 1252);
    people::utf16LeToUtf8(text);
    people::decodeCodePage(text, 50220);

    people::parseOneOffEntryId(text, 1252);
    for (std::string_view entry : people::flatEntryList(text))
        people::parseOneOffEntryId(entry, 65001);
    // The named-property map from three slices of the input: GUIDs, entries, names.
    const std::size_t third = size / 3;
    const auto map =
        people::NamedProperties::parse(text.substr(0, third), text.substr(third, third), text.substr(2 * third));
    map.id(people::AddressPropertySet, 0x8083);
    map.id(people::AddressPropertySet, std::u16string_view(u"Keywords"));
    return 0;
}
