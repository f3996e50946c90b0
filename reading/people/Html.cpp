/*
 * Reduces an HTML body to its visible text and its mailto: targets in one forward pass, without
 * building a tree. Raw bytes are first turned into UTF-8, by a charset found in a meta tag or by
 * the fallback code page; a body already in UTF-8 enters at the second step. The scanner copies
 * text between tags, puts spaces where tags part words, and skips comments, scripts and styles.
 * Character references are decoded last over the collected text, and separately in link targets,
 * so a decoded "<" is not taken for markup.
 */
#include "reading/people/Decoders.h"
#include "reading/people/HtmlEntities.h"

#include <algorithm>
#include <cctype>

namespace people {

namespace {

// Leaves bytes outside A to Z alone, whatever the locale, so UTF-8 sequences pass through
// unchanged and offsets in a lowered copy match the original.
char lowerAscii(char c)
{
    return c >= 'A' && c <= 'Z' ? char(c + ('a' - 'A')) : c;
}

std::string lower(std::string_view s)
{
    std::string out(s);
    for (char& c : out)
        c = lowerAscii(c);
    return out;
}

// Where the lower-case `needle` first occurs in `s`, letter case ignored; without copying `s`, as a document may
// hold many tags to search on from.
size_t findIgnoringCase(std::string_view s, std::string_view needle)
{
    if (needle.empty())
        return 0;
    const char first = needle[0];
    const char firstUpper = first >= 'a' && first <= 'z' ? char(first - ('a' - 'A')) : first;
    // The bound covers the whole needle, so s[at + k] below stays inside `s`.
    for (size_t at = 0; at + needle.size() <= s.size(); ++at) {
        if (s[at] != first && s[at] != firstUpper)
            continue;
        size_t k = 1;
        while (k < needle.size() && lowerAscii(s[at + k]) == needle[k])
            ++k;
        if (k == needle.size())
            return at;
    }
    return std::string_view::npos;
}

// Binary search, so the table must be sorted by name in the byte order that string comparison
// uses. A name that needs its ";" is stored with it, which is why the caller passes some names
// with the semicolon included.
std::optional<std::string_view> entityText(std::string_view name)
{
    const HtmlEntity* const begin = HtmlEntities;
    const HtmlEntity* const end = HtmlEntities + HtmlEntityCount;
    const HtmlEntity* found =
        std::lower_bound(begin, end, name, [](const HtmlEntity& e, std::string_view n) { return e.name < n; });
    if (found == end || found->name != name)
        return std::nullopt;
    return found->text;
}

// Decodes character references; unknown named ones stay as written. A few old names are known without their
// ";" too, the longest that fits winning, as browsers read them.
std::string decodeEntities(std::string_view s)
{
    // Bounds the run of letters and digits examined after each "&", so that long text without a
    // ";" stays cheap.
    constexpr size_t LongestName = 32;
    std::string out;
    out.reserve(s.size());
    // Output is not scanned again: "&amp;lt;" becomes the text "&lt;", not "<".
    for (size_t i = 0; i < s.size();) {
        if (s[i] != '&') {
            const size_t next = s.find('&', i);
            out.append(s.substr(i, next == std::string_view::npos ? std::string_view::npos : next - i));
            i = next == std::string_view::npos ? s.size() : next;
            continue;
        }
        if (i + 1 < s.size() && s[i + 1] == '#') {
            const bool hex = i + 2 < s.size() && (s[i + 2] == 'x' || s[i + 2] == 'X');
            size_t j = i + (hex ? 3 : 2);
            const size_t digitsStart = j;
            // At most eight digits are taken, so the value is at most 0xFFFFFFFF, fits an unsigned
            // long and cannot make std::stoul throw.
            while (j < s.size() && j - digitsStart < 8 &&
                   (hex ? std::isxdigit(static_cast<unsigned char>(s[j]))
                        : std::isdigit(static_cast<unsigned char>(s[j]))))
                ++j;
            if (j > digitsStart) {
                const unsigned long value =
                    std::stoul(std::string(s.substr(digitsStart, j - digitsStart)), nullptr, hex ? 16 : 10);
                // Zero is replaced here because appendUtf8 would take it as an ordinary code
                // point; surrogates and values that are too large are left to that function.
                appendUtf8(out, value == 0 ? char32_t(0xFFFD) : char32_t(value));
                i = j < s.size() && s[j] == ';' ? j + 1 : j;
                continue;
            }
            // "&#" without digits is no reference; the "&" goes out as it is and scanning resumes
            // at the "#".
            out += s[i++];
            continue;
        }
        size_t j = i + 1;
        while (j < s.size() && j - i - 1 < LongestName && std::isalnum(static_cast<unsigned char>(s[j])))
            ++j;
        const std::string_view name = s.substr(i + 1, j - i - 1);
        bool done = false;
        // The exact name with its ";" is tried first; j - i is one more than the name's length,
        // which takes the semicolon in.
        if (j < s.size() && s[j] == ';') {
            if (auto text = entityText(s.substr(i + 1, j - i))) {
                out.append(*text);
                i = j + 1;
                done = true;
            }
        }
        for (size_t length = name.size(); !done && length >= 2; --length) {
            if (auto text = entityText(name.substr(0, length))) {
                out.append(*text);
                i += 1 + length;
                done = true;
            }
        }
        if (!done)
            out += s[i++];
    }
    return out;
}

std::string percentDecode(std::string_view s)
{
    // A "%" without two hex digits after it stays as written, and "+" is not turned into a space.
    // The digit checks also keep std::stoi from throwing.
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size() && std::isxdigit(static_cast<unsigned char>(s[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(s[i + 2]))) {
            out += char(std::stoi(std::string(s.substr(i + 1, 2)), nullptr, 16));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

// The value of attribute `name` inside a tag's text (after its name), or nullopt.
std::optional<std::string> attribute(std::string_view tag, std::string_view name)
{
    // Names are matched in a lowered copy, so `name` must be given in lower case; the value is cut
    // from the original tag and keeps its letter case.
    const std::string lowered = lower(tag);
    size_t from = 0;
    while (true) {
        const size_t at = lowered.find(name, from);
        if (at == std::string::npos)
            return std::nullopt;
        from = at + name.size();
        // The name must follow white space or open the text, so a search for "href" passes over
        // "data-href".
        const bool startsWord = at == 0 || std::isspace(static_cast<unsigned char>(lowered[at - 1]));
        size_t j = from;
        while (j < tag.size() && std::isspace(static_cast<unsigned char>(tag[j])))
            ++j;
        if (!startsWord || j >= tag.size() || tag[j] != '=')
            continue;
        ++j;
        while (j < tag.size() && std::isspace(static_cast<unsigned char>(tag[j])))
            ++j;
        // An "=" with nothing after it yields an empty value, as distinct from nullopt for an
        // attribute that is absent.
        if (j >= tag.size())
            return std::string();
        if (tag[j] == '"' || tag[j] == '\'') {
            const size_t close = tag.find(tag[j], j + 1);
            // A quote that is not closed takes the rest of the tag.
            return std::string(
                tag.substr(j + 1, close == std::string_view::npos ? std::string_view::npos : close - j - 1));
        }
        size_t end = j;
        while (end < tag.size() && !std::isspace(static_cast<unsigned char>(tag[end])) && tag[end] != '>')
            ++end;
        return std::string(tag.substr(j, end - j));
    }
}

// The charset a document declares in a meta element, if any.
std::string declaredCharset(std::string_view html)
{
    // Looks at the first 64 KiB alone, which bounds the copy made for a large body. What is
    // returned comes from this lowered copy, so the charset name is in lower case.
    const std::string lowered = lower(html.substr(0, std::min<size_t>(html.size(), 64 * 1024)));
    size_t from = 0;
    while (true) {
        const size_t meta = lowered.find("<meta", from);
        if (meta == std::string::npos)
            return {};
        const size_t end = lowered.find('>', meta);
        const std::string_view tag =
            std::string_view(lowered).substr(meta + 5, end == std::string::npos ? std::string::npos : end - meta - 5);
        if (auto cs = attribute(tag, "charset"))
            return *cs;
        if (auto content = attribute(tag, "content")) {
            const size_t at = content->find("charset=");
            if (at != std::string::npos) {
                std::string cs = content->substr(at + 8);
                const size_t stop = cs.find_first_of("; \"'");
                return stop == std::string::npos ? cs : cs.substr(0, stop);
            }
        }
        from = meta + 5;
    }
}

bool isInline(std::string_view name)
{
    // These tags may stand inside a word, so they add no space: "<b>J</b>ohn" must read as "John".
    // Names are expected in lower case without the leading "/".
    static const std::string_view names[] = {"a",    "b",      "i",     "u",   "s",   "em",  "strong",
                                             "span", "font",   "small", "big", "sub", "sup", "code",
                                             "tt",   "strike", "abbr",  "o:p", "wbr"};
    return std::find(std::begin(names), std::end(names), name) != std::end(names);
}

} // namespace

HtmlParts htmlVisibleText(std::string_view rawHtml, std::uint32_t fallbackCodePage)
{
    // The declaration is sought in the undecoded bytes, since the decoding depends on it.
    const std::string charset = declaredCharset(rawHtml);
    return htmlVisibleTextUtf8(charset.empty() ? decodeCodePage(rawHtml, fallbackCodePage)
                                               : decodeCharset(rawHtml, charset, fallbackCodePage));
}

HtmlParts htmlVisibleTextUtf8(std::string_view html)
{
    HtmlParts parts;
    std::string text;
    size_t i = 0;
    while (i < html.size()) {
        if (html[i] != '<') {
            const size_t next = html.find('<', i);
            text.append(html, i, next == std::string::npos ? std::string::npos : next - i);
            i = next == std::string::npos ? html.size() : next;
            continue;
        }
        if (html.compare(i, 4, "<!--") == 0) {
            // A comment that is not closed hides the rest of the document.
            const size_t close = html.find("-->", i + 4);
            i = close == std::string::npos ? html.size() : close + 3;
            text += ' ';
            continue;
        }
        const size_t close = html.find('>', i);
        // A "<" with no ">" after it is kept as text together with everything behind it.
        if (close == std::string::npos) {
            text.append(html, i, std::string::npos);
            break;
        }
        const std::string_view tag = std::string_view(html).substr(i + 1, close - i - 1);
        // Stopping at "/" makes "br/" read as "br". A closing tag starts with "/", so this loop
        // ends at 0 for it and the next block reads the name after the slash.
        size_t nameEnd = 0;
        while (nameEnd < tag.size() && !std::isspace(static_cast<unsigned char>(tag[nameEnd])) && tag[nameEnd] != '/')
            ++nameEnd;
        if (nameEnd == 0 && !tag.empty() && tag[0] == '/') {
            nameEnd = 1;
            while (nameEnd < tag.size() && !std::isspace(static_cast<unsigned char>(tag[nameEnd])))
                ++nameEnd;
        }
        std::string name = lower(tag.substr(0, nameEnd));
        const bool closing = !name.empty() && name[0] == '/';
        if (closing)
            name.erase(0, 1);
        i = close + 1;
        // Jumps to the matching end tag, so a "<" within the script is not read as a tag. `i`
        // stops on the end tag itself, which the next round handles as an ordinary tag; without
        // one, the rest of the document is dropped.
        if (!closing && (name == "script" || name == "style")) {
            // Their contents are not shown.
            const size_t end = findIgnoringCase(std::string_view(html).substr(i), "</" + name);
            i = end == std::string::npos ? html.size() : i + end;
            continue;
        }
        if (!closing && name == "a") {
            if (auto href = attribute(tag.substr(nameEnd), "href")) {
                // Character references belong to the HTML layer around the link, so they are
                // undone before the scheme is compared and percent escapes are decoded.
                const std::string target = decodeEntities(*href);
                if (lower(std::string_view(target).substr(0, std::min<size_t>(7, target.size()))) == "mailto:") {
                    std::string address = percentDecode(target.substr(7));
                    address = address.substr(0, address.find('?'));
                    size_t start = 0;
                    // One link may name several recipients: "ann,;bob" gives "ann" and "bob", and
                    // the empty piece between the separators is dropped.
                    while (start <= address.size()) {
                        const size_t comma = address.find_first_of(",;", start);
                        std::string one =
                            address.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
                        if (!one.empty())
                            parts.mailto.push_back(one);
                        // Must leave here: npos + 1 wraps to 0, and the loop would start again
                        // from the first address.
                        if (comma == std::string::npos)
                            break;
                        start = comma + 1;
                    }
                }
            }
        }
        // Opening and closing tags both add a space, so "<td>Ann</td><td>Bob</td>" yields " Ann
        // Bob " and not "AnnBob". Runs of spaces are not collapsed.
        if (!isInline(name))
            text += ' ';
    }
    // Done once the tags are gone: decoding earlier would turn "&lt;ann&gt;" into something the
    // scanner removes as a tag.
    parts.text = decodeEntities(text);
    return parts;
}

} // namespace people
