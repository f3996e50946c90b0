#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace testing {

/// Compresses RTF into the compressed RTF format (greedy longest match against the sliding dictionary), so
/// fixtures can carry compressed bodies made by a writer independent of the reader.
std::string CompressRtf(std::string_view rtf);

/// Frames a body in the compressed RTF header: its sizes, the type ("LZFu" compressed, "MELA" stored) and the
/// body's CRC, whatever the body holds, so fixtures can cut a body short or give a raw size that lies.
std::string FrameRtf(std::string_view body, std::uint32_t rawSize, std::string_view type = "LZFu");

} // namespace testing
