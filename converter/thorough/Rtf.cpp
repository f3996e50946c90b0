/*
 * Gets searchable text out of a message's RTF body in two independent steps. DecompressRtf unpacks
 * the compressed stream, checking its sizes and checksum, and answers nullopt when it cannot be
 * read. RtfVisibleText then scans the RTF once, tracking groups on a stack, and emits only what a
 * reader would see, in UTF-8. It is a tolerant scanner rather than a full parser: unknown control
 * words are passed over.
 */
#include "converter/thorough/Decoders.h"

#include <array>
#include <cctype>
#include <cstring>

namespace thorough {

namespace {

// Little-endian on any platform. The caller makes sure that off + 3 is inside s; the casts keep
// bytes from 0x80 up from being sign-extended.
std::uint32_t u32At(std::string_view s, size_t off)
{
    return std::uint32_t(static_cast<unsigned char>(s[off])) |
           std::uint32_t(static_cast<unsigned char>(s[off + 1])) << 8 |
           std::uint32_t(static_cast<unsigned char>(s[off + 2])) << 16 |
           std::uint32_t(static_cast<unsigned char>(s[off + 3])) << 24;
}

// The compressed RTF format's CRC: the usual CRC-32 table, but started at 0 and not inverted at the end. Eight
// bytes a step through eight tables (slicing): the byte-wise loop showed in profiles of the thorough reading.
std::uint32_t rtfCrc(std::string_view data)
{
    using Tables = std::array<std::array<std::uint32_t, 256>, 8>;
    // Built once, on first use. Table 0 is the effect of one byte, and table k the effect of that
    // byte followed by k zero bytes, which allows eight bytes to be looked up separately and
    // combined with XOR.
    static const Tables tables = [] {
        Tables t{};
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t c = i;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[0][i] = c;
        }
        for (std::uint32_t i = 0; i < 256; ++i) {
            for (size_t k = 1; k < 8; ++k)
                t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF];
        }
        return t;
    }();
    std::uint32_t crc = 0;
    const auto* p = reinterpret_cast<const unsigned char*>(data.data());
    size_t n = data.size();
    for (; n >= 8; n -= 8, p += 8) {
        // The running CRC only touches the first four bytes. The first byte has seven more behind
        // it in this step, hence table 7 for it and table 0 for the last.
        const std::uint32_t lo = crc ^ (std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
                                        std::uint32_t(p[3]) << 24);
        crc = tables[7][lo & 0xFF] ^ tables[6][(lo >> 8) & 0xFF] ^ tables[5][(lo >> 16) & 0xFF] ^ tables[4][lo >> 24] ^
              tables[3][p[4]] ^ tables[2][p[5]] ^ tables[1][p[6]] ^ tables[0][p[7]];
    }
    // The remaining zero to seven bytes, one at a time.
    for (; n > 0; --n, ++p)
        crc = tables[0][(crc ^ *p) & 0xFF] ^ (crc >> 8);
    return crc;
}

// Control words are ASCII letters only, whatever the locale says.
bool isAsciiLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

constexpr std::uint32_t Compressed = 0x75465A4C; // "LZFu"
constexpr std::uint32_t Stored = 0x414C454D;     // "MELA"

// The dictionary's initial contents, fixed by the format.
constexpr std::string_view Preload =
    "{\\rtf1\\ansi\\mac\\deff0\\deftab720{\\fonttbl;}{\\f0\\fnil \\froman \\fswiss "
    "\\fmodern \\fscript \\fdecor MS Sans SerifSymbolArialTimes New RomanCourier"
    "{\\colortbl\\red0\\green0\\blue0\r\n\\par \\pard\\plain\\f0\\fs20\\b\\i\\u\\tab\\tx";

} // namespace

// The stream starts with a header of four 32-bit fields, 16 bytes in all, and the data follows.
std::optional<std::string> DecompressRtf(std::string_view stream)
{
    if (stream.size() < 16)
        return std::nullopt;
    const std::uint64_t compSize = u32At(stream, 0);
    // Never compared with the length actually produced. It limits stored data, and for compressed
    // data it merely suggests the first buffer size, capped by what the input could yield.
    const std::uint32_t rawSize = u32At(stream, 4);
    const std::uint32_t type = u32At(stream, 8);
    const std::uint32_t crc = u32At(stream, 12);
    // compSize counts everything after its own field; a stream may carry padding beyond it, never less.
    if (compSize < 12 || compSize + 4 > stream.size())
        return std::nullopt;
    // Twelve of the bytes counted by compSize are the other three header fields: a compSize of 32
    // means 20 bytes of data in a stream of at least 36.
    const std::string_view data = stream.substr(16, size_t(compSize - 12));
    if (type == Stored)
        return std::string(data.substr(0, std::min<size_t>(rawSize, data.size())));
    if (type != Compressed || rtfCrc(data) != crc)
        return std::nullopt;

    // A ring of 4096 bytes. Everything put out is also written here, because later references
    // point into it; write starts right behind the preloaded text.
    std::array<char, 4096> dict{};
    std::memcpy(dict.data(), Preload.data(), Preload.size());
    size_t write = Preload.size();
    // Every output byte costs at least one bit of input: a control bit per literal, or per reference of up
    // to 17 bytes. Room for a whole control group is made before it, so the inner loops check nothing.
    std::string out(std::min<size_t>(rawSize, data.size() * 17), '\0');
    size_t produced = 0;
    size_t pos = 0;
    bool ended = false;
    while (pos < data.size() && !ended) {
        if (out.size() - produced < 8 * 17)
            out.resize(std::max(out.size() * 2, produced + 8 * 17));
        // Fetched anew for each control group, since the resize above may have moved the buffer.
        char* o = out.data();
        // One control byte describes up to eight items, lowest bit first: 0 is a literal byte, 1 a
        // two-byte reference.
        const unsigned control = static_cast<unsigned char>(data[pos++]);
        for (int bit = 0; bit < 8; ++bit) {
            // Data that runs out between two items counts as a normal end, even without the end
            // marker. A reference cut in half, below, rejects the whole stream.
            if (pos >= data.size()) {
                ended = true;
                break;
            }
            if ((control & (1u << bit)) == 0) {
                const char c = data[pos++];
                o[produced++] = c;
                dict[write] = c;
                write = (write + 1) & 0xFFF;
                continue;
            }
            if (pos + 1 >= data.size())
                return std::nullopt;
            const unsigned ref =
                unsigned(static_cast<unsigned char>(data[pos])) << 8 | static_cast<unsigned char>(data[pos + 1]);
            pos += 2;
            // The upper 12 bits are a position in the ring, the lower 4 the length less 2: the
            // bytes 01 23 mean offset 0x12 and 5 bytes.
            const size_t offset = ref >> 4;
            const size_t length = (ref & 0xF) + 2;
            if (offset == write) {
                ended = true; // the end marker
                break;
            }
            if (offset + length <= 4096 && write + length <= 4096 &&
                (offset + length <= write || write + length <= offset)) {
                // Neither range wraps nor overlaps the other: two block copies instead of a byte at a time.
                std::memcpy(o + produced, dict.data() + offset, length);
                std::memcpy(dict.data() + write, o + produced, length);
                produced += length;
                write = (write + length) & 0xFFF;
                continue;
            }
            // Byte by byte, because a reference may read what it has just written: with write at
            // 300, offset 299 and length 4 repeat the last character four times.
            for (size_t i = 0; i < length; ++i) {
                const char c = dict[(offset + i) & 0xFFF];
                o[produced++] = c;
                dict[write] = c;
                write = (write + 1) & 0xFFF;
            }
        }
    }
    // Drops the unused room at the end of the buffer.
    out.resize(produced);
    return out;
}

// Text in skipped groups is left out, while their control words are still parsed so that the
// braces stay balanced. fallbackCodePage applies until the document names its own.
std::string RtfVisibleText(std::string_view rtf, std::uint32_t fallbackCodePage)
{
    // What a closing brace restores. An opening brace copies the current values, so nested groups
    // inherit a skip.
    struct Group
    {
        bool skip = false;
        int unicodeSkip = 1;
    };
    std::vector<Group> groups{Group{}};
    std::uint32_t codePage = fallbackCodePage;
    std::string out;
    std::string pendingBytes; // \'hh bytes, decoded together so multi-byte code pages work
    int skipFallback = 0;     // characters still to drop after a \uN
    auto flush = [&] {
        if (!pendingBytes.empty()) {
            out += DecodeCodePage(pendingBytes, codePage);
            pendingBytes.clear();
        }
    };
    // Each call uses up one fallback character, whatever the length of text. Callers therefore
    // pass single characters while skipFallback is above 0.
    auto emit = [&](std::string_view text) {
        if (groups.back().skip)
            return;
        if (skipFallback > 0) {
            --skipFallback;
            return;
        }
        // Bytes collected earlier belong before this text, so they have to be decoded first.
        flush();
        out += text;
    };

    size_t i = 0;
    const size_t n = rtf.size();
    while (i < n) {
        const char c = rtf[i];
        if (c == '{') {
            // Nesting deeper than any real document is read as one flat group rather than growing without end.
            if (groups.size() < 10000)
                groups.push_back(groups.back());
            skipFallback = 0;
            emit(" ");
            ++i;
        } else if (c == '}') {
            // The outermost group stays even when there are too many closing braces; groups.back()
            // relies on it.
            if (groups.size() > 1)
                groups.pop_back();
            // Fallback characters do not reach across a group's edge.
            skipFallback = 0;
            // Comes after the pop, so the outer group decides whether the space shows. It keeps
            // words in neighbouring groups apart.
            emit(" ");
            ++i;
        } else if (c == '\r' || c == '\n') {
            // Line breaks in the source are layout only; visible ones come from control words.
            ++i;
        } else if (c != '\\' && static_cast<unsigned char>(c) < 0x80 && skipFallback == 0) {
            // A run of plain characters goes over in one piece.
            static const std::array<bool, 256> plain = [] {
                // Entries from 0x80 up stay false, so a run also ends at bytes that need the code
                // page.
                std::array<bool, 256> t{};
                for (int b = 0; b < 0x80; ++b)
                    t[size_t(b)] = b != '\\' && b != '{' && b != '}' && b != '\r' && b != '\n';
                return t;
            }();
            size_t j = i + 1;
            while (j < n && plain[static_cast<unsigned char>(rtf[j])])
                ++j;
            emit(rtf.substr(i, j - i));
            i = j;
        } else if (c != '\\') {
            if (static_cast<unsigned char>(c) >= 0x80) {
                if (!groups.back().skip)
                    pendingBytes += c;
            } else {
                // Reached for plain characters while fallback is pending: one at a time, so that
                // each is counted.
                emit(std::string_view(&rtf[i], 1));
            }
            ++i;
        } else if (i + 1 >= n) {
            // A lone backslash at the very end is ignored.
            ++i;
        } else if (isAsciiLetter(rtf[i + 1])) {
            size_t j = i + 1;
            while (j < n && j - i <= 32 && isAsciiLetter(rtf[j]))
                ++j;
            const std::string_view word = rtf.substr(i + 1, j - i - 1);
            bool hasParam = false;
            long long param = 0;
            bool negative = false;
            if (j < n && rtf[j] == '-') {
                negative = true;
                ++j;
            }
            while (j < n && std::isdigit(static_cast<unsigned char>(rtf[j]))) {
                // Stops growing at nine digits, which rules out overflow; further digits are still
                // consumed.
                if (param < 100000000)
                    param = param * 10 + (rtf[j] - '0');
                hasParam = true;
                ++j;
            }
            if (negative)
                param = -param;
            // One space after a control word is its delimiter and not text.
            if (j < n && rtf[j] == ' ')
                ++j;
            i = j;
            if (word == "par" || word == "line" || word == "sect" || word == "page" || word == "row") {
                emit("\n");
            } else if (word == "tab" || word == "cell") {
                emit("\t");
            } else if (word == "fonttbl" || word == "colortbl" || word == "stylesheet" || word == "pict" ||
                       word == "info") {
                // Holds until this group's closing brace: these groups contain tables, pictures or
                // document data rather than body text.
                groups.back().skip = true;
            } else if (word == "ansicpg" && hasParam && param > 0) {
                // Applies to the rest of the document, not just to the group.
                codePage = std::uint32_t(param);
            } else if (word == "uc" && hasParam && param >= 0) {
                groups.back().unicodeSkip = int(std::min<long long>(param, 8));
            } else if (word == "u" && hasParam) {
                std::string utf8;
                // The parameter is a signed 16-bit number, so units from 32768 up arrive negative:
                // -3913 stands for 61623, U+F0B7.
                AppendUtf8(utf8, char32_t(param < 0 ? param + 65536 : param));
                emit(utf8);
                skipFallback = groups.back().unicodeSkip;
            } else if (word == "bin" && hasParam && param > 0) {
                // Raw bytes follow that may contain braces or backslashes, so they are jumped
                // over; the limit keeps i within the text.
                i += size_t(std::min<long long>(param, (long long)(n - i)));
            }
        } else {
            const char symbol = rtf[i + 1];
            i += 2;
            switch (symbol) {
            case '*':
                // Marks a destination that readers may ignore if they do not know it; here the
                // group is skipped whatever it is.
                groups.back().skip = true;
                break;
            case '\'':
                if (i + 1 < n && std::isxdigit(static_cast<unsigned char>(rtf[i])) &&
                    std::isxdigit(static_cast<unsigned char>(rtf[i + 1]))) {
                    // Setting bit 0x20 turns upper-case letters into lower-case ones, so "E9" and
                    // "e9" both give 0xE9.
                    const auto nibble = [](char h) { return h <= '9' ? h - '0' : (h | 0x20) - 'a' + 10; };
                    const char byte = char(nibble(rtf[i]) << 4 | nibble(rtf[i + 1]));
                    i += 2;
                    // Tested before the fallback count, in the same order as in emit.
                    if (groups.back().skip)
                        break;
                    if (skipFallback > 0) {
                        --skipFallback;
                        break;
                    }
                    pendingBytes += byte;
                }
                break;
            case '~':
                emit(" ");
                break;
            case '_':
                emit("-");
                break;
            case '\\':
            case '{':
            case '}':
                emit(std::string_view(&symbol, 1));
                break;
            case '\r':
            case '\n':
                emit("\n");
                break;
            default:
                break; // \- and other control symbols show nothing
            }
        }
    }
    // Bytes at the very end have no later emit to decode them.
    flush();
    return out;
}

} // namespace thorough
