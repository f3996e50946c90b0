#pragma once

#include "reading/cfb/ByteView.h"

#include <array>
#include <cstdint>

namespace cfb {

// Special sector numbers of the allocation tables ([MS-CFB] 2.1).
constexpr std::uint32_t kMaxRegularSector = 0xFFFFFFFA;
constexpr std::uint32_t kDifatSector = 0xFFFFFFFC;
constexpr std::uint32_t kFatSector = 0xFFFFFFFD;
constexpr std::uint32_t kEndOfChain = 0xFFFFFFFE;
constexpr std::uint32_t kFreeSector = 0xFFFFFFFF;
constexpr std::uint32_t kNoStream = 0xFFFFFFFF;

constexpr std::uint32_t kHeaderDifatEntries = 109;
constexpr std::uint32_t kMiniSectorSize = 64;
constexpr std::uint64_t kMiniStreamCutoff = 4096;
constexpr std::uint32_t kDirectoryEntrySize = 128;

/// The fixed 512-byte header of a compound file, checked field by field ([MS-CFB] 2.2).
struct Header
{
    std::uint16_t majorVersion = 0;
    std::uint32_t sectorSize = 0;
    std::uint32_t fatSectorCount = 0;
    std::uint32_t firstDirectorySector = 0;
    std::uint32_t firstMiniFatSector = 0;
    std::uint32_t firstDifatSector = 0;
    std::array<std::uint32_t, kHeaderDifatEntries> difat{};

    /// True when the image starts with the compound-file signature (and is long enough to hold a header).
    static bool hasSignature(const std::uint8_t* data, std::uint64_t size);

    /// Parses and validates the header; throws FormatError naming the bad field.
    static Header parse(const ByteView& image);
};

} // namespace cfb
