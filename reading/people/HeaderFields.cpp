#include "reading/people/Decoders.h"

#include <algorithm>
#include <cctype>
#include <optional>

namespace people {

namespace {

int base64Value(char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

std::optional<std::string> base64(std::string_view text)
{
    std::string out;
    std::uint32_t bits = 0;
    int count = 0;
    size_t i = 0;
    for (; i < text.size() && text[i] != '='; ++i) {
        const int v = base64Value(text[i]);
        if (v < 0)
            return std::nullopt;
        bits = bits << 6 | std::uint32_t(v);
        count += 6;
        if (count >= 8) {
            count -= 8;
            out += char((bits >> count) & 0xFF);
        }
    }
    // Only padding may follow, and a lone sextet cannot end a word.
    for (; i < text.size(); ++i) {
        if (text[i] != '=')
            return std::nullopt;
    }
    if (count >= 6)
        return std::nullopt;
    return out;
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

std::optional<std::string> quoted(std::string_view text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '_') {
            out += ' ';
        } else if (text[i] == '=') {
            const int hi = i + 1 < text.size() ? hexValue(text[i + 1]) : -1;
            const int lo = i + 2 < text.size() ? hexValue(text[i + 2]) : -1;
            if (hi < 0 || lo < 0)
                return std::nullopt;
            out += char(hi << 4 | lo);
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

/// The decoded text of the encoded word that starts at `at`, and where it ends; nothing when none starts there.
std::optional<std::pair<std::string, size_t>> encodedWord(std::string_view s, size_t at, std::uint32_t codePage)
{
    if (s.compare(at, 2, "=?") != 0)
        return std::nullopt;
    // Real words are short; a bound keeps a field full of stray "=?" linear.
    s = s.substr(0, std::min(s.size(), at + 2048));
    const size_t q1 = s.find('?', at + 2);
    if (q1 == std::string_view::npos || q1 + 2 >= s.size() || s[q1 + 2] != '?')
        return std::nullopt;
    const size_t end = s.find("?=", q1 + 3);
    if (end == std::string_view::npos)
        return std::nullopt;
    std::string_view charset = s.substr(at + 2, q1 - at - 2);
    const std::string_view text = s.substr(q1 + 3, end - q1 - 3);
    if (charset.empty() || charset.size() > 64 || text.find_first_of(" \t?") != std::string_view::npos)
        return std::nullopt;
    charset = charset.substr(0, charset.find('*')); // a language tag may follow
    const char encoding = char(std::toupper(static_cast<unsigned char>(s[q1 + 1])));
    std::optional<std::string> bytes;
    if (encoding == 'B')
        bytes = base64(text);
    else if (encoding == 'Q')
        bytes = quoted(text);
    if (!bytes)
        return std::nullopt;
    return std::pair{decodeCharset(*bytes, charset, codePage), end + 2};
}

} // namespace

std::string decodeEncodedWords(std::string_view text, std::uint32_t fallbackCodePage)
{
    if (text.find("=?") == std::string_view::npos)
        return std::string(text);
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    size_t afterWord = std::string_view::npos; // where white space after a decoded word began in `out`
    while (i < text.size()) {
        if (text[i] == '=' && i + 1 < text.size() && text[i + 1] == '?') {
            if (auto word = encodedWord(text, i, fallbackCodePage)) {
                if (afterWord != std::string_view::npos)
                    out.resize(afterWord); // only white space separated it from the previous word
                out += word->first;
                i = word->second;
                afterWord = out.size();
                continue;
            }
        }
        if (text[i] != ' ' && text[i] != '\t')
            afterWord = std::string_view::npos;
        out += text[i++];
    }
    return out;
}

const std::vector<std::string_view>& peopleHeaderFields()
{
    // Message-ID, In-Reply-To, References, Received, Return-Path and Delivered-To hold identifiers and
    // mailbox routes, not people.
    static const std::vector<std::string_view> names{"From",
                                                     "Sender",
                                                     "Reply-To",
                                                     "To",
                                                     "Cc",
                                                     "Bcc",
                                                     "Resent-From",
                                                     "Resent-Sender",
                                                     "Resent-To",
                                                     "Resent-Cc",
                                                     "Disposition-Notification-To"};
    return names;
}

bool sameLetters(std::string_view a, std::string_view b)
{
    // ASCII only, whatever the locale: these are protocol words, not text.
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
}

std::vector<std::pair<std::string, std::string>> headerFields(std::string_view headers,
                                                              const std::vector<std::string_view>& names)
{
    std::vector<std::pair<std::string, std::string>> fields;
    bool inWanted = false;
    size_t pos = 0;
    while (pos < headers.size()) {
        size_t end = headers.find('\n', pos);
        if (end == std::string_view::npos)
            end = headers.size();
        std::string_view line = headers.substr(pos, end - pos);
        pos = end + 1;
        while (!line.empty() && (line.back() == '\r' || line.back() == '\0'))
            line.remove_suffix(1);
        if (line.empty()) {
            inWanted = false;
            continue;
        }
        if (line.front() == ' ' || line.front() == '\t') {
            // A folded line continues the field above it; one of white space alone adds nothing.
            const size_t text = line.find_first_not_of(" \t");
            if (inWanted && text != std::string_view::npos) {
                fields.back().second += ' ';
                fields.back().second += line.substr(text);
            }
            continue;
        }
        const size_t colon = line.find(':');
        inWanted = false;
        if (colon == std::string_view::npos)
            continue;
        std::string_view name = line.substr(0, colon);
        while (!name.empty() && (name.back() == ' ' || name.back() == '\t'))
            name.remove_suffix(1);
        const auto wanted =
            std::find_if(names.begin(), names.end(), [&](std::string_view n) { return sameLetters(n, name); });
        if (wanted == names.end())
            continue;
        inWanted = true;
        fields.emplace_back(std::string(*wanted), std::string(line.substr(colon + 1)));
    }
    // A NUL is no part of any address or name; as a space it still parts what it stood between, as in mail files.
    for (auto& field : fields)
        std::replace(field.second.begin(), field.second.end(), '\0', ' ');
    return fields;
}

} // namespace people
