#include "reading/people/Decoders.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <iconv.h>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace people {

namespace {

const char* const Replacement = "\xEF\xBF\xBD";

std::string iconvName(std::uint32_t codePage)
{
    switch (codePage) {
    case 20127:
        return "ASCII";
    case 65001:
        return "UTF-8";
    case 1200:
        return "UTF-16LE";
    case 1201:
        return "UTF-16BE";
    case 20866:
        return "KOI8-R";
    case 21866:
        return "KOI8-U";
    case 50220:
    case 50221:
    case 50222:
        return "ISO-2022-JP";
    case 51932:
        return "EUC-JP";
    case 51936:
        return "GB2312";
    case 51949:
        return "EUC-KR";
    case 52936:
        return "HZ";
    case 54936:
        return "GB18030";
    case 10000:
        return "MACINTOSH";
    default:
        break;
    }
    if (codePage >= 28591 && codePage <= 28605)
        return "ISO-8859-" + std::to_string(codePage - 28590);
    return "CP" + std::to_string(codePage);
}

// Converts with an open descriptor; a byte that does not convert becomes U+FFFD and is skipped.
std::string convert(iconv_t cd, std::string_view bytes)
{
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 2);
    char buffer[4096];
    char* in = const_cast<char*>(bytes.data());
    size_t inLeft = bytes.size();
    while (inLeft > 0) {
        char* o = buffer;
        size_t oLeft = sizeof buffer;
        const size_t r = iconv(cd, &in, &inLeft, &o, &oLeft);
        out.append(buffer, size_t(o - buffer));
        if (r == size_t(-1)) {
            if (errno == E2BIG)
                continue;
            // EILSEQ or EINVAL (a sequence cut short at the end): one byte lost, one replacement shown.
            out += Replacement;
            ++in;
            --inLeft;
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
        }
    }
    char* o = buffer;
    size_t oLeft = sizeof buffer;
    iconv(cd, nullptr, nullptr, &o, &oLeft);
    out.append(buffer, size_t(o - buffer));
    return out;
}

// Opening a converter costs more than most strings take to convert, so each thread keeps the ones it opened
// (a message names few code pages; the names come from messages, so the cache is bounded).
class Converters
{
public:
    ~Converters()
    {
        for (auto& [name, cd] : m_open) {
            if (cd != iconv_t(-1))
                iconv_close(cd);
        }
    }

    iconv_t get(const std::string& name)
    {
        if (auto found = m_open.find(name); found != m_open.end())
            return found->second;
        if (m_open.size() >= 64)
            return iconv_t(-1);
        iconv_t cd = iconv_open("UTF-8", name.c_str());
        m_open.emplace(name, cd); // a name iconv does not know is remembered as such
        return cd;
    }

private:
    std::map<std::string, iconv_t> m_open;
};

/// Whether bytes are well-formed UTF-8 (no overlong forms, no surrogates, nothing past U+10FFFF).
bool wellFormedUtf8(std::string_view bytes)
{
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const auto* end = p + bytes.size();
    while (p < end) {
        if (*p < 0x80) {
            ++p;
            continue;
        }
        const unsigned char b = *p;
        std::size_t length = 0;
        unsigned char low = 0x80;
        unsigned char high = 0xBF;
        if (b >= 0xC2 && b <= 0xDF) {
            length = 2;
        } else if (b >= 0xE0 && b <= 0xEF) {
            length = 3;
            low = b == 0xE0 ? 0xA0 : 0x80;
            high = b == 0xED ? 0x9F : 0xBF;
        } else if (b >= 0xF0 && b <= 0xF4) {
            length = 4;
            low = b == 0xF0 ? 0x90 : 0x80;
            high = b == 0xF4 ? 0x8F : 0xBF;
        } else {
            return false;
        }
        if (std::size_t(end - p) < length || p[1] < low || p[1] > high)
            return false;
        for (std::size_t k = 2; k < length; ++k) {
            if (p[k] < 0x80 || p[k] > 0xBF)
                return false;
        }
        p += length;
    }
    return true;
}

std::optional<std::string> convertFrom(const std::string& name, std::string_view bytes)
{
    // Well-formed UTF-8 converts to itself; the converter is only needed to replace what is not.
    if ((name == "UTF-8" || name == "UTF8") && wellFormedUtf8(bytes))
        return std::string(bytes);
    thread_local Converters converters;
    iconv_t cd = converters.get(name);
    if (cd == iconv_t(-1)) {
        // Past the cache's bound: open one just for this string.
        cd = iconv_open("UTF-8", name.c_str());
        if (cd == iconv_t(-1))
            return std::nullopt;
        std::string out = convert(cd, bytes);
        iconv_close(cd);
        return out;
    }
    iconv(cd, nullptr, nullptr, nullptr, nullptr); // back to the initial shift state
    return convert(cd, bytes);
}

std::string windows1252(std::string_view bytes)
{
    if (auto out = convertFrom("CP1252", bytes))
        return *out;
    // iconv without its code-page modules: Latin-1 is the nearest mapping that needs no table.
    std::string out;
    for (unsigned char b : bytes)
        appendUtf8(out, b);
    return out;
}

/// A code page's 256 bytes as UTF-8, for code pages whose converter maps every byte by itself (no shift states,
/// no marks composed with the letter before): a string then converts byte by byte to exactly what the converter
/// gives, without its per-call cost, which dominated short strings and RTF's \'hh runs.
struct ByteTable
{
    std::array<std::array<char, 4>, 256> utf8{};
    std::array<std::uint8_t, 256> length{};
    bool asciiAsIs = true; // bytes below 0x80 stand for themselves
};

const ByteTable* byteTable(std::uint32_t codePage)
{
    constexpr std::uint32_t Windows[] = {1250, 1251, 1252, 1253, 1254, 1256, 1257}; // 1255, 1258 compose marks
    size_t slot = 0;
    if (const auto* w = std::find(std::begin(Windows), std::end(Windows), codePage); w != std::end(Windows))
        slot = size_t(w - std::begin(Windows));
    else if (codePage >= 28591 && codePage <= 28605)
        slot = std::size(Windows) + (codePage - 28591);
    else
        return nullptr;
    struct Slot
    {
        std::once_flag once;
        std::unique_ptr<ByteTable> table; // null when the converter is missing or a byte maps to more
    };
    static std::array<Slot, std::size(Windows) + 15> slots;
    Slot& s = slots[slot];
    std::call_once(s.once, [&] {
        auto table = std::make_unique<ByteTable>();
        const std::string name = iconvName(codePage);
        for (int b = 0; b < 256; ++b) {
            const char byte = char(b);
            const auto out = convertFrom(name, std::string_view(&byte, 1));
            if (!out || out->empty() || out->size() > 4)
                return;
            std::copy(out->begin(), out->end(), table->utf8[size_t(b)].begin());
            table->length[size_t(b)] = std::uint8_t(out->size());
            if (b < 0x80 && (out->size() != 1 || (*out)[0] != byte))
                table->asciiAsIs = false;
        }
        s.table = std::move(table);
    });
    return s.table.get();
}

std::string decodeByTable(const ByteTable& table, std::string_view bytes)
{
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 2);
    size_t i = 0;
    while (i < bytes.size()) {
        if (table.asciiAsIs) {
            size_t j = i;
            while (j < bytes.size() && static_cast<unsigned char>(bytes[j]) < 0x80)
                ++j;
            out.append(bytes.data() + i, j - i);
            i = j;
            if (i == bytes.size())
                break;
        }
        const auto b = static_cast<unsigned char>(bytes[i++]);
        out.append(table.utf8[b].data(), table.length[b]);
    }
    return out;
}

} // namespace

void appendUtf8(std::string& out, char32_t c)
{
    if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF)
        c = 0xFFFD;
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

std::string decodeCodePage(std::string_view bytes, std::uint32_t codePage)
{
    // 0 reads as Windows-1252, below, and so does its table.
    if (const ByteTable* table = byteTable(codePage == 0 ? 1252 : codePage))
        return decodeByTable(*table, bytes);
    if (codePage != 0) {
        if (auto out = convertFrom(iconvName(codePage), bytes))
            return *out;
    }
    return windows1252(bytes);
}

std::uint32_t nameCodePage(std::optional<std::int32_t> messageCodePage,
                           std::optional<std::int32_t> internetCodePage,
                           std::uint32_t inherited)
{
    if (messageCodePage && *messageCodePage > 0)
        return std::uint32_t(*messageCodePage);
    if (!internetCodePage || *internetCodePage <= 0)
        return inherited;
    // A mail charset that is not itself a Windows code page stands for the Windows code page of its script,
    // which is what 8-bit properties are stored in.
    struct Stored
    {
        std::uint32_t internet;
        std::uint32_t windows;
    };
    static constexpr Stored Windows[] = {
        {20127, 1252}, {28591, 1252}, {28592, 1250}, {28594, 1257}, {28595, 1251}, {28596, 1256}, {28597, 1253},
        {28598, 1255}, {28599, 1254}, {28603, 1257}, {28605, 1252}, {20866, 1251}, {21866, 1251}, {50220, 932},
        {50221, 932},  {50222, 932},  {51932, 932},  {20932, 932},  {50225, 949},  {51949, 949},  {50227, 936},
        {51936, 936},  {52936, 936},  {50229, 950},  {38598, 1255},
    };
    const auto internet = std::uint32_t(*internetCodePage);
    for (const Stored& stored : Windows) {
        if (stored.internet == internet)
            return stored.windows;
    }
    return internet;
}

std::string decodeCharset(std::string_view bytes, std::string_view charsetName, std::uint32_t fallbackCodePage)
{
    std::string name;
    for (char c : charsetName) {
        if (std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == ':' || c == '.')
            name += char(std::toupper(static_cast<unsigned char>(c)));
    }
    if (!name.empty() && name.size() < 64) {
        if (auto out = convertFrom(name, bytes))
            return *out;
    }
    return decodeCodePage(bytes, fallbackCodePage);
}

std::string utf16LeToUtf8(std::string_view bytes)
{
    std::string out;
    out.reserve(bytes.size());
    const size_t n = bytes.size() / 2;
    auto unit = [&](size_t i) {
        return char16_t(static_cast<unsigned char>(bytes[2 * i]) | static_cast<unsigned char>(bytes[2 * i + 1]) << 8);
    };
    for (size_t i = 0; i < n; ++i) {
        const char16_t u = unit(i);
        if (u < 0x80) {
            // Most text is ASCII: take a whole run in one go, eight units a step where SSE2 packs them.
            size_t from = i;
#if defined(__SSE2__)
            const __m128i beyondAscii = _mm_set1_epi16(short(0xFF80));
            for (; from + 8 <= n; from += 8) {
                const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes.data() + 2 * from));
                if (_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(x, beyondAscii), _mm_setzero_si128())) != 0xFFFF)
                    break;
                char packed[8];
                _mm_storel_epi64(reinterpret_cast<__m128i*>(packed), _mm_packus_epi16(x, x));
                out.append(packed, 8);
            }
#endif
            size_t j = from;
            const size_t start = out.size();
            while (j < n && unit(j) < 0x80)
                ++j;
            out.resize(start + (j - from));
            for (size_t k = from; k < j; ++k)
                out[start + (k - from)] = char(unit(k));
            i = j - 1;
        } else if (u >= 0xD800 && u <= 0xDBFF && i + 1 < n && unit(i + 1) >= 0xDC00 && unit(i + 1) <= 0xDFFF) {
            appendUtf8(out, 0x10000 + ((char32_t(u) - 0xD800) << 10) + (unit(i + 1) - 0xDC00));
            ++i;
        } else if (u >= 0xD800 && u <= 0xDFFF) {
            out += Replacement;
        } else {
            appendUtf8(out, u);
        }
    }
    return out;
}

} // namespace people
