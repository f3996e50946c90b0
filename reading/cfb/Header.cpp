/*
 * Checks the fixed-offset fields at the start of a compound file and copies them into a Header,
 * throwing FormatError at the first bad one. CompoundFile parses this before it loads any table,
 * since sectorSize sets every sector's offset.
 */
#include "reading/cfb/Header.h"

#include <cstring>

namespace cfb {
namespace {

constexpr std::uint8_t kSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
constexpr std::uint64_t kHeaderSize = 512;

[[noreturn]] void malformed(const std::string& what)
{
    throw FormatError("Malformed header (" + what + ")");
}

} // namespace

bool Header::hasSignature(const std::uint8_t* data, std::uint64_t size)
{
    return size >= kHeaderSize && std::memcmp(data, kSignature, sizeof kSignature) == 0;
}

Header Header::parse(const ByteView& image)
{
    // The size is tested first so that a short file gets this message, not range()'s out-of-range
    // error.
    if (image.size() < kHeaderSize || !hasSignature(image.range(0, kHeaderSize), image.size())) {
        malformed("no compound-file signature in a file of " + std::to_string(image.size()) + " bytes");
    }
    Header h;
    h.majorVersion = image.u16At(26);
    if (image.u16At(28) != 0xFFFE) {
        malformed("byte order mark " + std::to_string(image.u16At(28)));
    }
    // The shift is a power of two: 1 << 9 is 512, 1 << 12 is 4096.
    const std::uint16_t sectorShift = image.u16At(30);
    if (h.majorVersion == 3 && sectorShift == 9) {
        h.sectorSize = 512;
    } else if (h.majorVersion == 4 && sectorShift == 12) {
        h.sectorSize = 4096;
    } else {
        malformed("version " + std::to_string(h.majorVersion) + " with sector shift " + std::to_string(sectorShift));
    }
    if (image.u16At(32) != 6) {
        malformed("mini sector shift " + std::to_string(image.u16At(32)));
    }
    if (image.u32At(56) != kMiniStreamCutoff) {
        malformed("mini stream cutoff " + std::to_string(image.u32At(56)));
    }
    // CompoundFile subtracts one sector from the file size, which would wrap around for a version
    // 4 file of, say, 1000 bytes.
    if (image.size() < h.sectorSize) {
        malformed("file of " + std::to_string(image.size()) + " bytes is shorter than its " +
                  std::to_string(h.sectorSize) + "-byte header sector");
    }
    // Sector numbers are copied unchecked; loadFat() and chain() test them against the sector
    // count.
    h.fatSectorCount = image.u32At(44);
    h.firstDirectorySector = image.u32At(48);
    h.firstMiniFatSector = image.u32At(60);
    h.firstDifatSector = image.u32At(68);
    // The 109 entries end exactly at byte 76 + 436 = 512.
    for (std::uint32_t i = 0; i < kHeaderDifatEntries; ++i) {
        h.difat[i] = image.u32At(76 + 4 * i);
    }
    return h;
}

} // namespace cfb
