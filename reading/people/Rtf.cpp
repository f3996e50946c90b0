#include "reading/people/Decoders.h"

#include <array>
#include <bit>
#include <cctype>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace people {

namespace {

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
        const std::uint32_t lo = crc ^ (std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
                                        std::uint32_t(p[3]) << 24);
        crc = tables[7][lo & 0xFF] ^ tables[6][(lo >> 8) & 0xFF] ^ tables[5][(lo >> 16) & 0xFF] ^ tables[4][lo >> 24] ^
              tables[3][p[4]] ^ tables[2][p[5]] ^ tables[1][p[6]] ^ tables[0][p[7]];
    }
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

enum class GroupEnd
{
    More,     ///< the next control byte follows
    Ended,    ///< the end marker, or the input's end between items
    Malformed ///< the input ends inside a reference
};

/// Decodes the items of one control byte from r into w, both cursors moving on. The caller leaves room for
/// 8 * 17 + 17 bytes at w; unchecked, it also knows the whole group's input (sixteen bytes) lies ahead. A reference
/// names a dictionary position; with the output laid out after the initial dictionary's image, the bytes it names are
/// `distance` back from w, where positionZero is where dictionary position 0 recurs before the first output.
template <bool Checked>
GroupEnd
decodeGroup(unsigned control, const unsigned char*& r, const unsigned char* end, char*& w, const char* positionZero)
{
    for (unsigned bit = 1; bit < 0x100; bit <<= 1) {
        if (Checked && r >= end)
            return GroupEnd::Ended;
        if ((control & bit) == 0) {
            *w++ = char(*r++);
            continue;
        }
        if (Checked && end - r < 2)
            return GroupEnd::Malformed;
        const unsigned ref = unsigned(r[0]) << 8 | r[1];
        r += 2;
        const size_t distance = (size_t(w - positionZero) - (ref >> 4)) & 0xFFF;
        if (distance == 0)
            return GroupEnd::Ended; // a reference to the write position itself
        const size_t length = (ref & 0xF) + 2;
        const char* from = w - distance;
        if (distance >= 17) {
            std::memcpy(w, from, 17); // a fixed size compiles to two moves; the spare bytes are overwritten
        } else {
            for (size_t i = 0; i < length; ++i) // overlapping: the bytes just written repeat
                w[i] = from[i];
        }
        w += length;
    }
    return GroupEnd::More;
}

} // namespace

std::optional<std::string> decompressRtf(std::string_view stream)
{
    if (stream.size() < 16)
        return std::nullopt;
    const std::uint64_t compSize = u32At(stream, 0);
    const std::uint32_t rawSize = u32At(stream, 4);
    const std::uint32_t type = u32At(stream, 8);
    const std::uint32_t crc = u32At(stream, 12);
    // compSize counts everything after its own field; a stream may carry padding beyond it, never less.
    if (compSize < 12 || compSize + 4 > stream.size())
        return std::nullopt;
    const std::string_view data = stream.substr(16, size_t(compSize - 12));
    if (type == Stored)
        return std::string(data.substr(0, std::min<size_t>(rawSize, data.size())));
    if (type != Compressed || rtfCrc(data) != crc)
        return std::nullopt;

    // The output is its own dictionary: it is written after a 4096-byte image of the initial dictionary, laid out
    // so that a reference to dictionary position p is the byte `distance` back from the end, where distance is
    // the gap from p to the write position. Every reference is then a copy within one flat buffer, with no ring
    // to keep in step. The buffer is reused by the thread; its header size is only a hint, capped by
    // what the input could produce (at most 17 bytes per reference, a reference costing just over two bytes).
    constexpr size_t Window = 4096;
    constexpr size_t GroupMost = 8 * 17; // the most one control byte's group can produce
    thread_local std::vector<char> buffer;
    const size_t expected = std::min<size_t>(rawSize, data.size() * 8 + GroupMost);
    if (buffer.size() < Window + expected + GroupMost + 17)
        buffer.resize(Window + expected + GroupMost + 17);
    {
        constexpr size_t Start = Preload.size(); // the write position of the first output byte
        char* image = buffer.data();
        std::memset(image, 0, Window);
        // Output byte k sits at Window + k and at dictionary position (Start + k) mod 4096, so before any output
        // dictionary position p sits at Window - Start + p when p < Start (the preloaded text, just before the
        // output) and at p - Start otherwise (zeros).
        std::memcpy(image + Window - Start, Preload.data(), Start);
    }
    size_t produced = Window; // the end of the output within the buffer
    const auto* in = reinterpret_cast<const unsigned char*>(data.data());
    const size_t n = data.size();
    size_t pos = 0;
    while (pos < n) {
        if (buffer.size() - produced < GroupMost + 17)
            buffer.resize(std::max(buffer.size() * 2, produced + GroupMost + 17));
        char* const o = buffer.data();
        const unsigned control = in[pos++];
        char* w = o + produced;
        const unsigned char* r = in + pos;
        const char* const positionZero = o + Window - Preload.size();
        GroupEnd end = GroupEnd::More;
        if (n - pos < 16) {
            end = decodeGroup<true>(control, r, in + n, w, positionZero);
        } else if (control == 0) {
            std::memcpy(w, r, 8); // eight literals, common in text the dictionary has not seen
            w += 8;
            r += 8;
        } else {
            end = decodeGroup<false>(control, r, in + n, w, positionZero);
        }
        produced = size_t(w - o);
        pos = size_t(r - in);
        if (end == GroupEnd::Malformed)
            return std::nullopt;
        if (end == GroupEnd::Ended)
            break;
    }
    std::string out(buffer.data() + Window, produced - Window);
    if (buffer.size() > (std::size_t(4) << 20))
        std::vector<char>().swap(buffer); // an unusually large body's room is not kept for the thread's lifetime
    return out;
}

namespace {

// Groups nest at most this deep; further braces are read as if flat rather than growing without end.
constexpr size_t MaxGroups = 10000;

/// One control word: its letters (at most 32), its numeric parameter if any, and where its text ends.
struct ControlWord
{
    std::string_view word;
    bool hasParam = false;
    long long param = 0;
    size_t end = 0;
};

/// Reads the control word whose backslash is at `at`; the letter after it is already known.
ControlWord readControlWord(std::string_view rtf, size_t at)
{
    const size_t n = rtf.size();
    ControlWord cw;
    static const std::array<bool, 256> letter = [] {
        std::array<bool, 256> t{};
        for (int b = 0; b < 256; ++b)
            t[size_t(b)] = isAsciiLetter(char(b));
        return t;
    }();
    size_t j = at + 1;
    const size_t wordEnd = std::min(n, at + 33);
    while (j < wordEnd && letter[static_cast<unsigned char>(rtf[j])])
        ++j;
    cw.word = rtf.substr(at + 1, j - at - 1);
    bool negative = false;
    if (j < n && rtf[j] == '-') {
        negative = true;
        ++j;
    }
    while (j < n && rtf[j] >= '0' && rtf[j] <= '9') {
        if (cw.param < 100000000)
            cw.param = cw.param * 10 + (rtf[j] - '0');
        cw.hasParam = true;
        ++j;
    }
    if (negative)
        cw.param = -cw.param;
    if (j < n && rtf[j] == ' ')
        ++j;
    cw.end = j;
    return cw;
}

/// Where \bin's data (if this word is one) ends, from the end of the word.
size_t afterBinary(const ControlWord& cw, size_t n)
{
    if (cw.word == "bin" && cw.hasParam && cw.param > 0)
        return cw.end + size_t(std::min<long long>(cw.param, (long long)(n - cw.end)));
    return cw.end;
}

/// How many bytes from `at` on come before the first of the stop bytes (or, when StopHigh, the first byte
/// from 0x80 up): sixteen bytes a step where the processor has SSE2, else eight a step in a 64-bit word.
template <bool StopHigh, char... Stops> size_t ordinaryRun(std::string_view s, size_t at)
{
    size_t i = at;
    const size_t n = s.size();
#if defined(__SSE2__)
    for (; i + 16 <= n; i += 16) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.data() + i));
        __m128i hit = StopHigh ? x : _mm_setzero_si128(); // the sign bits of x are the high bytes
        ((hit = _mm_or_si128(hit, _mm_cmpeq_epi8(x, _mm_set1_epi8(Stops)))), ...);
        if (const int mask = _mm_movemask_epi8(hit))
            return i + size_t(std::countr_zero(unsigned(mask))) - at;
    }
#else
    if constexpr (std::endian::native == std::endian::little) {
        constexpr std::uint64_t Ones = 0x0101010101010101u;
        constexpr std::uint64_t Highs = 0x8080808080808080u;
        // The lowest flagged byte of a word is exact: a false mark only ever follows a true one.
        const auto zeroBytes = [](std::uint64_t v) { return (v - Ones) & ~v & Highs; };
        for (; i + 8 <= n; i += 8) {
            std::uint64_t x;
            std::memcpy(&x, s.data() + i, 8);
            std::uint64_t marks = StopHigh ? x & Highs : 0;
            ((marks |= zeroBytes(x ^ (Ones * static_cast<unsigned char>(Stops)))), ...);
            if (marks)
                return i + size_t(std::countr_zero(marks) >> 3) - at;
        }
    }
#endif
    for (; i < n; ++i) {
        const char c = s[i];
        if ((StopHigh && static_cast<unsigned char>(c) >= 0x80) || ((c == Stops) || ...))
            break;
    }
    return i - at;
}

/// From `at` inside a group whose rest shows nothing, the position of the brace that closes it (or the end).
/// Only what reaches beyond the group is read: braces, escaped braces, \bin data and \ansicpg, which sets the
/// document's code page wherever it stands. `depth` is how many groups are open, with the same cap on nesting
/// as the full reading; at the outermost level nothing closes the group, so the rest of the text goes.
size_t skippedGroupEnd(std::string_view rtf, size_t at, size_t depth, std::uint32_t& codePage)
{
    const size_t n = rtf.size();
    size_t inner = 0; // groups opened since `at` (and counted in the nesting)
    size_t i = at;
    while (i < n) {
        i += ordinaryRun<false, '{', '}', '\\'>(rtf, i);
        if (i >= n)
            break;
        if (rtf[i] == '{') {
            if (depth + inner < MaxGroups)
                ++inner;
            ++i;
        } else if (rtf[i] == '}') {
            if (inner > 0)
                --inner;
            else if (depth > 1)
                return i;
            ++i;
        } else if (i + 1 < n && (rtf[i + 1] == 'a' || rtf[i + 1] == 'b')) {
            // Only \ansicpg and \bin matter here; any other word's letters and digits are ordinary text.
            const ControlWord cw = readControlWord(rtf, i);
            if (cw.word == "ansicpg" && cw.hasParam && cw.param > 0)
                codePage = std::uint32_t(cw.param);
            i = afterBinary(cw, n);
        } else {
            i += 2; // a control symbol, an escaped brace among them
        }
    }
    return n;
}

} // namespace

std::string rtfVisibleText(std::string_view rtf, std::uint32_t fallbackCodePage)
{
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
            out += decodeCodePage(pendingBytes, codePage);
            pendingBytes.clear();
        }
    };
    auto emit = [&](std::string_view text) {
        if (groups.back().skip)
            return;
        if (skipFallback > 0) {
            --skipFallback;
            return;
        }
        flush();
        out += text;
    };

    size_t i = 0;
    const size_t n = rtf.size();
    // A group that shows nothing (\* destinations, tables, pictures) is passed over to its closing brace at
    // once: in bodies converted from HTML most of the text is such groups.
    auto skipGroup = [&] {
        groups.back().skip = true;
        i = skippedGroupEnd(rtf, i, groups.size(), codePage);
    };
    while (i < n) {
        const char c = rtf[i];
        if (c == '{') {
            if (groups.size() < MaxGroups)
                groups.push_back(groups.back());
            skipFallback = 0;
            emit(" ");
            ++i;
        } else if (c == '}') {
            if (groups.size() > 1)
                groups.pop_back();
            skipFallback = 0;
            emit(" ");
            ++i;
        } else if (c == '\r' || c == '\n') {
            ++i;
        } else if (c != '\\' && static_cast<unsigned char>(c) < 0x80 && skipFallback == 0) {
            // A run of plain characters goes over in one piece.
            const size_t j = i + 1 + ordinaryRun<true, '\\', '{', '}', '\r', '\n'>(rtf, i + 1);
            emit(rtf.substr(i, j - i));
            i = j;
        } else if (c != '\\') {
            if (static_cast<unsigned char>(c) >= 0x80) {
                if (!groups.back().skip)
                    pendingBytes += c;
            } else {
                emit(std::string_view(&rtf[i], 1));
            }
            ++i;
        } else if (i + 1 >= n) {
            ++i;
        } else if (isAsciiLetter(rtf[i + 1])) {
            const ControlWord cw = readControlWord(rtf, i);
            const std::string_view word = cw.word;
            i = cw.end;
            // Only a handful of words matter; their lengths tell most others apart without comparing.
            switch (word.size()) {
            case 1:
                if (word[0] == 'u' && cw.hasParam) {
                    std::string utf8;
                    appendUtf8(utf8, char32_t(cw.param < 0 ? cw.param + 65536 : cw.param));
                    emit(utf8);
                    skipFallback = groups.back().unicodeSkip;
                }
                break;
            case 2:
                if (word == "uc" && cw.hasParam && cw.param >= 0)
                    groups.back().unicodeSkip = int(std::min<long long>(cw.param, 8));
                break;
            case 3:
                if (word == "par" || word == "row")
                    emit("\n");
                else if (word == "tab")
                    emit("\t");
                else if (word == "bin")
                    i = afterBinary(cw, n);
                break;
            case 4:
                if (word == "line" || word == "sect" || word == "page")
                    emit("\n");
                else if (word == "cell")
                    emit("\t");
                else if (word == "pict" || word == "info")
                    skipGroup();
                break;
            case 7:
                if (word == "fonttbl")
                    skipGroup();
                else if (word == "ansicpg" && cw.hasParam && cw.param > 0)
                    codePage = std::uint32_t(cw.param);
                break;
            case 8:
                if (word == "colortbl")
                    skipGroup();
                break;
            case 10:
                if (word == "stylesheet")
                    skipGroup();
                break;
            default:
                break;
            }
        } else {
            const char symbol = rtf[i + 1];
            i += 2;
            switch (symbol) {
            case '*':
                skipGroup();
                break;
            case '\'':
                if (i + 1 < n && std::isxdigit(static_cast<unsigned char>(rtf[i])) &&
                    std::isxdigit(static_cast<unsigned char>(rtf[i + 1]))) {
                    const auto nibble = [](char h) { return h <= '9' ? h - '0' : (h | 0x20) - 'a' + 10; };
                    const char byte = char(nibble(rtf[i]) << 4 | nibble(rtf[i + 1]));
                    i += 2;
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
    flush();
    return out;
}

} // namespace people
