// libFuzzer target: the thorough reading of a whole file, and each decoder on the raw input.
#include "converter/thorough/Decoders.h"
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
    thorough::Utf16LeToUtf8(text);
    thorough::DecodeCodePage(text, 50220);
    return 0;
}
