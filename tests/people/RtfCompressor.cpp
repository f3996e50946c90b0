/*
 * Compresses RTF text for tests into the LZ-style format that messages store it in. CompressRtf()
 * turns the input into groups of up to eight tokens, each token a literal byte or a reference into
 * a 4096-byte ring, and FrameRtf() puts the header with sizes, type and checksum in front. The
 * ring starts with a fixed text that a decoder must hold as well, so even the first bytes of the
 * input can be references.
 */
#include "tests/people/RtfCompressor.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <zlib.h>

namespace testing {

namespace {

constexpr std::string_view Preload =
    "{\\rtf1\\ansi\\mac\\deff0\\deftab720{\\fonttbl;}{\\f0\\fnil \\froman \\fswiss "
    "\\fmodern \\fscript \\fdecor MS Sans SerifSymbolArialTimes New RomanCourier"
    "{\\colortbl\\red0\\green0\\blue0\r\n\\par \\pard\\plain\\f0\\fs20\\b\\i\\u\\tab\\tx";

void putU32(std::string& s, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        s += char((v >> (8 * i)) & 0xFF);
}

// The format's CRC is the ordinary CRC-32 without its pre- and post-inversion; zlib computes the inverted
// form, so undo both ends: crc32(~0-seeded) ... done by feeding zlib the complement.
std::uint32_t formatCrc(std::string_view data)
{
    // zlib: crc = ~update(~seed). With seed = ~0 the inner seed is 0 and the result needs one more inversion.
    const auto z = crc32(0xFFFFFFFFul, reinterpret_cast<const Bytef*>(data.data()), uInt(data.size()));
    // zlib inverts the seed to 0 on entry and inverts the result on return; this inversion undoes
    // the latter.
    return std::uint32_t(~z);
}

} // namespace

std::string CompressRtf(std::string_view rtf)
{
    std::array<char, 4096> dict{};
    std::memcpy(dict.data(), Preload.data(), Preload.size());
    size_t write = Preload.size();
    std::string body;
    size_t pos = 0;
    bool ended = false;
    while (!ended) {
        const size_t controlAt = body.size();
        // Holds the place of the control byte, whose bits are known only after the group's tokens.
        // Bit 0 belongs to the first token, and a set bit means a reference.
        body += '\0';
        unsigned control = 0;
        for (int bit = 0; bit < 8; ++bit) {
            if (pos >= rtf.size()) {
                // End marker: a reference to the current write position.
                control |= 1u << bit;
                // Twelve bits of offset and a zero length nibble. Empty input gives just a control
                // byte of 1 and these two bytes.
                body += char(write >> 4);
                body += char((write & 0xF) << 4);
                ended = true;
                break;
            }
            size_t bestLen = 0;
            size_t bestOff = 0;
            // The length is stored less 2 in four bits, so a reference covers 2 to 17 bytes.
            const size_t maxLen = std::min<size_t>(17, rtf.size() - pos);
            for (size_t off = 0; off < dict.size() && maxLen >= 2; ++off) {
                // A reference to the write position would be read as the end marker.
                if (off == write)
                    continue;
                size_t len = 0;
                // Simulate the copy, which may read bytes it writes itself.
                std::array<char, 17> window{};
                while (len < maxLen) {
                    const size_t src = (off + len) % dict.size();
                    char c = dict[src];
                    const size_t dist = (src + dict.size() - write) % dict.size();
                    // This byte would have been written by the same copy, so the ring does not
                    // hold it yet. With "aaaa" to come and an 'a' just before the write position,
                    // the first byte is from the ring and the others from window, and one
                    // reference covers the run.
                    if (dist < len)
                        c = window[dist];
                    if (c != rtf[pos + len])
                        break;
                    window[len] = c;
                    ++len;
                }
                if (len > bestLen) {
                    bestLen = len;
                    bestOff = off;
                }
            }
            if (bestLen >= 2) {
                control |= 1u << bit;
                const unsigned ref = unsigned(bestOff) << 4 | unsigned(bestLen - 2);
                body += char(ref >> 8);
                body += char(ref & 0xFF);
                // The ring must take in referenced bytes as well as literals, or later offsets
                // would not match a decoder's ring.
                for (size_t i = 0; i < bestLen; ++i) {
                    dict[write] = rtf[pos + i];
                    write = (write + 1) % dict.size();
                }
                pos += bestLen;
            } else {
                body += rtf[pos];
                dict[write] = rtf[pos];
                write = (write + 1) % dict.size();
                ++pos;
            }
        }
        body[controlAt] = char(control);
    }
    return FrameRtf(body, std::uint32_t(rtf.size()));
}

std::string FrameRtf(std::string_view body, std::uint32_t rawSize, std::string_view type)
{
    std::string out;
    // Counts what follows this field: 4 bytes each for raw size, type and checksum, then the body.
    // The checksum covers the body alone.
    putU32(out, std::uint32_t(body.size() + 12));
    putU32(out, rawSize);
    out += type;
    putU32(out, formatCrc(body));
    out += body;
    return out;
}

} // namespace testing
