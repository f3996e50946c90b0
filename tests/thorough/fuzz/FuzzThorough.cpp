// libFuzzer target: the thorough reading of a whole file, and each decoder and entry parser on the raw input.
#include "converter/thorough/Decoders.h"
#include "converter/thorough/Entries.h"
#include "converter/thorough/Thorough.h"

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    try {
        thorough::CollectPieces(std::vector<std::uint8_t>(data, data + size));
    } catch (const std::exception&) {
        // Not a compound file: the only failure the collection may report.
    }
    if (auto rtf = thorough::DecompressRtf(text))
        thorough::RtfVisibleText(*rtf, 1252);
    thorough::RtfVisibleText(text, 932);
    thorough::HtmlVisibleText(text, 1251);
    thorough::HeaderFields(text, thorough::PeopleHeaderFields());
    thorough::DecodeEncodedWords(text, 1252);
    thorough::Utf16LeToUtf8(text);
    thorough::DecodeCodePage(text, 50220);

    thorough::ParseOneOffEntryId(text, 1252);
    for (std::string_view entry : thorough::FlatEntryList(text))
        thorough::ParseOneOffEntryId(entry, 65001);
    // The named-property map from three slices of the input: GUIDs, entries, names.
    const std::size_t third = size / 3;
    const auto map =
        thorough::NamedProperties::parse(text.substr(0, third), text.substr(third, third), text.substr(2 * third));
    map.id(thorough::AddressPropertySet, 0x8083);
    map.id(thorough::AddressPropertySet, std::u16string_view(u"Keywords"));
    return 0;
}
