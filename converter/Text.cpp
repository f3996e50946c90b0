/*
 * Turns the converter's byte sequences into UTF-16 and UTF-16 back into UTF-8, and trims white
 * space. Decoding starts at decode, which picks one of three decoders by byte-order mark or,
 * without one, by the caller's encoding; malformed input never fails but leaves U+FFFD in the
 * result. Encoding takes two passes over the same text: utf8Size measures and writeUtf8 fills a
 * buffer of that size, so both must treat surrogates alike. Nothing here keeps state between
 * calls.
 */
#include "converter/Text.h"

#include <bit>
#include <cstring>

namespace converter::text {
namespace {

constexpr char16_t kReplacement = 0xFFFD;

// Expects a valid code point up to 0x10FFFF that is not a surrogate; the callers filter the others
// out. U+1F600 less 0x10000 is 0xF600, whose top ten bits (0x3D) give D83D and low ten bits
// (0x200) give DE00.
void appendCodePoint(std::u16string& out, char32_t cp)
{
    if (cp < 0x10000) {
        out += static_cast<char16_t>(cp);
    } else {
        cp -= 0x10000;
        out += static_cast<char16_t>(0xD800 + (cp >> 10));
        out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    }
}

bool isHighSurrogate(char32_t c)
{
    return c >= 0xD800 && c <= 0xDBFF;
}

bool isLowSurrogate(char32_t c)
{
    return c >= 0xDC00 && c <= 0xDFFF;
}

// One U+FFFD per maximal ill-formed subpart (Unicode 15, section 3.9, "U+FFFD substitution of
// maximal subparts").
std::u16string decodeUtf8(const std::uint8_t* p, std::size_t n)
{
    std::u16string out;
    // Enough for the worst case: no sequence yields more units than it has bytes, and four bytes
    // give two.
    out.reserve(n);
    std::size_t i = 0;
    while (i < n) {
        const std::uint8_t b = p[i];
        if (b < 0x80) {
            out += static_cast<char16_t>(b);
            ++i;
            continue;
        }
        int length = 0;
        char32_t cp = 0;
        // Range allowed for the next continuation byte. Some lead bytes narrow it, for the second
        // byte only.
        std::uint8_t low = 0x80;
        std::uint8_t high = 0xBF;
        // C0 and C1 could only start overlong forms, so they fall through to the replacement
        // below, as do F5 and above and stray continuation bytes.
        if (b >= 0xC2 && b <= 0xDF) {
            length = 2;
            cp = b & 0x1F;
        } else if (b >= 0xE0 && b <= 0xEF) {
            length = 3;
            cp = b & 0x0F;
            // E0 needs A0 or more, or the form would be overlong; ED stops at 9F, because A0
            // onwards would encode surrogates.
            if (b == 0xE0) {
                low = 0xA0;
            } else if (b == 0xED) {
                high = 0x9F;
            }
        } else if (b >= 0xF0 && b <= 0xF4) {
            length = 4;
            cp = b & 0x07;
            // F0 needs 90 or more to reach U+10000; F4 stops at 8F to stay within U+10FFFF.
            if (b == 0xF0) {
                low = 0x90;
            } else if (b == 0xF4) {
                high = 0x8F;
            }
        } else {
            out += kReplacement;
            ++i;
            continue;
        }
        std::size_t k = 1;
        for (; k < static_cast<std::size_t>(length); ++k) {
            if (i + k >= n) {
                break;
            }
            const std::uint8_t c = p[i + k];
            if (c < low || c > high) {
                break;
            }
            low = 0x80;
            high = 0xBF;
            // Six bits per byte: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
            cp = (cp << 6) | (c & 0x3F);
        }
        if (k == static_cast<std::size_t>(length)) {
            appendCodePoint(out, cp);
        } else {
            out += kReplacement;
        }
        // Skips only the bytes accepted so far, so the one that broke the sequence is read again
        // as a start: E2 82 41 gives U+FFFD and then "A".
        i += k;
    }
    return out;
}

std::u16string decodeUtf16(const std::uint8_t* p, std::size_t n, bool bigEndian)
{
    // The exact size: each 16-bit unit yields one unit, replaced or not, and an odd last byte one
    // more. Five bytes give three.
    std::u16string out(n / 2 + n % 2, u'\0');
    // Little-endian text without surrogates, nearly all there is, is the bytes themselves: one test of
    // every high byte, then one copy.
    if constexpr (std::endian::native == std::endian::little) {
        if (!bigEndian) {
            bool surrogates = false;
            for (std::size_t i = 1; i < n; i += 2) {
                // High bytes D8 to DF are the surrogates, and the mask 0xF8 maps all eight to D8.
                surrogates |= (p[i] & 0xF8) == 0xD8;
            }
            if (!surrogates) {
                if (n >= 2) { // an empty value may come without any bytes to point at
                    std::memcpy(out.data(), p, n - n % 2);
                }
                if (n % 2 != 0) {
                    out.back() = kReplacement; // a lone last byte
                }
                return out;
            }
        }
    }
    // Reads two bytes, so i + 1 must be below n.
    auto unitAt = [&](std::size_t i) {
        return static_cast<char16_t>(bigEndian ? (p[i] << 8) | p[i + 1] : p[i] | (p[i + 1] << 8));
    };
    std::size_t k = 0;
    for (std::size_t i = 0; i + 1 < n; i += 2) {
        const char16_t u = unitAt(i);
        // A high surrogate passes only with a complete low one behind it. Otherwise it alone is
        // replaced and the next unit is judged by itself.
        if (u < 0xD800 || u > 0xDFFF) {
            out[k++] = u;
        } else if (isHighSurrogate(u) && i + 3 < n && isLowSurrogate(unitAt(i + 2))) {
            out[k++] = u;
            out[k++] = unitAt(i + 2);
            i += 2;
        } else {
            out[k++] = kReplacement;
        }
    }
    if (n % 2 != 0) {
        out[k++] = kReplacement; // a lone last byte
    }
    out.resize(k);
    return out;
}

std::u16string decodeUtf32(const std::uint8_t* p, std::size_t n, bool bigEndian)
{
    std::u16string out;
    // A first estimate; code points above 0xFFFF take two units and let the string grow.
    out.reserve(n / 4 + 1);
    std::size_t i = 0;
    for (; i + 3 < n; i += 4) {
        const char32_t cp =
            bigEndian
                ? (char32_t(p[i]) << 24) | (char32_t(p[i + 1]) << 16) | (char32_t(p[i + 2]) << 8) | char32_t(p[i + 3])
                : char32_t(p[i]) | (char32_t(p[i + 1]) << 8) | (char32_t(p[i + 2]) << 16) | (char32_t(p[i + 3]) << 24);
        if (cp > 0x10FFFF || isHighSurrogate(cp) || isLowSurrogate(cp)) {
            out += kReplacement;
        } else {
            appendCodePoint(out, cp);
        }
    }
    // One to three leftover bytes become a single U+FFFD.
    if (i < n) {
        out += kReplacement;
    }
    return out;
}

// False for input shorter than the mark, which is what lets decode subtract the mark's length
// without underflow.
bool startsWith(const std::vector<std::uint8_t>& bytes, std::initializer_list<std::uint8_t> mark)
{
    if (bytes.size() < mark.size()) {
        return false;
    }
    std::size_t i = 0;
    for (std::uint8_t b : mark) {
        if (bytes[i++] != b) {
            return false;
        }
    }
    return true;
}

} // namespace

std::u16string decode(const std::vector<std::uint8_t>& bytes, Encoding encoding)
{
    const std::uint8_t* p = bytes.data();
    const std::size_t n = bytes.size();
    // UTF-32 LE before UTF-16 LE: FF FE 00 00 starts both.
    if (startsWith(bytes, {0xFF, 0xFE, 0x00, 0x00})) {
        return decodeUtf32(p + 4, n - 4, false);
    }
    if (startsWith(bytes, {0x00, 0x00, 0xFE, 0xFF})) {
        return decodeUtf32(p + 4, n - 4, true);
    }
    if (startsWith(bytes, {0xEF, 0xBB, 0xBF})) {
        return decodeUtf8(p + 3, n - 3);
    }
    if (startsWith(bytes, {0xFF, 0xFE})) {
        return decodeUtf16(p + 2, n - 2, false);
    }
    if (startsWith(bytes, {0xFE, 0xFF})) {
        return decodeUtf16(p + 2, n - 2, true);
    }
    return encoding == Encoding::Utf8 ? decodeUtf8(p, n) : decodeUtf16(p, n, false);
}

// Must count exactly what writeUtf8 writes, since toUtf8 allocates by this number and writeUtf8
// checks no bounds.
std::size_t utf8Size(std::u16string_view text)
{
    std::size_t size = 0;
    const std::size_t n = text.size();
    for (std::size_t i = 0; i < n; ++i) {
        const char16_t c = text[i];
        if (c < 0x80) {
            size += 1;
        } else if (c < 0x800) {
            size += 2;
        } else if (isHighSurrogate(c) && i + 1 < n && isLowSurrogate(text[i + 1])) {
            size += 4;
            ++i;
        } else {
            size += 3; // the character itself, or U+FFFD for an unpaired surrogate
        }
    }
    return size;
}

// Adds no terminating NUL. The returned end is where a further piece can be appended.
char* writeUtf8(char* dest, std::u16string_view text)
{
    auto* out = reinterpret_cast<unsigned char*>(dest);
    const std::size_t n = text.size();
    for (std::size_t i = 0; i < n; ++i) {
        char32_t cp = text[i];
        if (cp < 0x80) {
            *out++ = static_cast<unsigned char>(cp);
            continue;
        }
        if (isHighSurrogate(cp) && i + 1 < n && isLowSurrogate(text[i + 1])) {
            // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (isHighSurrogate(cp) || isLowSurrogate(cp)) {
            cp = kReplacement;
        }
        // The lead byte carries the length and the top bits, each later byte six more: U+00E9
        // becomes C3 A9.
        if (cp < 0x800) {
            *out++ = static_cast<unsigned char>(0xC0 | (cp >> 6));
            *out++ = static_cast<unsigned char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            *out++ = static_cast<unsigned char>(0xE0 | (cp >> 12));
            *out++ = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
            *out++ = static_cast<unsigned char>(0x80 | (cp & 0x3F));
        } else {
            *out++ = static_cast<unsigned char>(0xF0 | (cp >> 18));
            *out++ = static_cast<unsigned char>(0x80 | ((cp >> 12) & 0x3F));
            *out++ = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
            *out++ = static_cast<unsigned char>(0x80 | (cp & 0x3F));
        }
    }
    return reinterpret_cast<char*>(out);
}

std::string toUtf8(std::u16string_view text)
{
    std::string out(utf8Size(text), '\0');
    writeUtf8(out.data(), text);
    return out;
}

// Widens char by char without decoding, so the input has to be pure ASCII.
std::u16string fromAscii(std::string_view ascii)
{
    return std::u16string(ascii.begin(), ascii.end());
}

// Judging single units is enough, as all of these characters lie below U+10000.
bool isWhiteSpace(char16_t c)
{
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

std::u16string trim(std::u16string_view text)
{
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && isWhiteSpace(text[begin])) {
        ++begin;
    }
    // The test against begin stops this loop when the text is all white space, and the result is
    // then empty.
    while (end > begin && isWhiteSpace(text[end - 1])) {
        --end;
    }
    return std::u16string(text.substr(begin, end - begin));
}

} // namespace converter::text
