/*
 * Picks chosen fields out of a raw mail header block and supplies the list of fields that name
 * people. HeaderFields walks the block line by line and carries one piece of state, whether the
 * field last seen was wanted, so that folded lines join the right value or are dropped with
 * theirs. Results keep the order of the block, and a repeated field gives one entry each time.
 */
#include "converter/thorough/Decoders.h"

#include <algorithm>
#include <cctype>

namespace thorough {

namespace {

// Header names match whatever their case, so "FROM" finds "From".
bool sameLetters(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

} // namespace

const std::vector<std::string_view>& PeopleHeaderFields()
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

std::vector<std::pair<std::string, std::string>> HeaderFields(std::string_view headers,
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
        // For a last line without a newline this lands one past the end, which ends the loop.
        pos = end + 1;
        while (!line.empty() && (line.back() == '\r' || line.back() == '\0'))
            line.remove_suffix(1);
        // An empty line ends the current field but not the scan; fields after it are still found.
        if (line.empty()) {
            inWanted = false;
            continue;
        }
        if (line.front() == ' ' || line.front() == '\t') {
            // A folded line continues the field above it.
            if (inWanted) {
                fields.back().second += ' ';
                fields.back().second += line.substr(line.find_first_not_of(" \t"));
            }
            continue;
        }
        const size_t colon = line.find(':');
        // Cleared before the colon test, so that a line without a colon also cuts off folded lines
        // after it.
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
        // Set only together with a new entry, which guarantees that fields.back() exists when a
        // folded line follows.
        inWanted = true;
        // Stores the spelling from names, not the one in the header. The value keeps the blank
        // after the colon: "from: a" gives "From" and " a".
        fields.emplace_back(std::string(*wanted), std::string(line.substr(colon + 1)));
    }
    return fields;
}

} // namespace thorough
