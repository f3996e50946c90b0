#pragma once

#include <string>
#include <string_view>

namespace testing {

/// Compresses RTF into the compressed RTF format (greedy longest match against the sliding dictionary), so
/// fixtures can carry compressed bodies made by a writer independent of the reader.
std::string CompressRtf(std::string_view rtf);

} // namespace testing
