/*
 * Reads a message's header fields and delivery-status text into a MessageTraits that the caller
 * passes in. addTraitHeaders splits a header block and hands each field to addTraitField, which
 * can also be called directly; addDeliveryStatus reads the blocks of a report on its own and uses
 * statusCodeIn for the codes. Results build up over calls made in any order: the automated flag is
 * set but not cleared, and addresses and bounces are appended, duplicates included. Only listId is
 * replaced, so the last List-Id read wins.
 */
#include "reading/people/MessageTraits.h"

#include "reading/people/Decoders.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>

namespace people {

namespace {

char lower(char c)
{
    // std::tolower is undefined for negative values other than EOF, which a byte from 0x80 up
    // would be where char is signed.
    return char(std::tolower(static_cast<unsigned char>(c)));
}

std::string lowered(std::string_view text)
{
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), lower);
    return out;
}

// Narrows the view without copying, so the result is valid only as long as the characters behind
// text. Text of nothing but white space gives an empty view.
std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
        text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
        text.remove_suffix(1);
    return text;
}

/// The first word of a value, without comments: "auto-replied (vacation)" gives "auto-replied".
std::string firstWord(std::string_view value)
{
    value = trimmed(value);
    size_t end = 0;
    while (end < value.size() && !std::isspace(static_cast<unsigned char>(value[end])) && value[end] != '(' &&
           value[end] != ';')
        ++end;
    return lowered(value.substr(0, end));
}

/// The addresses of the <mailto:...> targets of a list header field, without their ?query.
std::vector<std::string> mailtoTargets(std::string_view value)
{
    std::vector<std::string> out;
    size_t at = 0;
    while ((at = value.find('<', at)) != std::string_view::npos) {
        const size_t end = value.find('>', at);
        // An unclosed bracket ends the search; targets found before it are kept.
        if (end == std::string_view::npos)
            break;
        std::string_view target = trimmed(value.substr(at + 1, end - at - 1));
        // Moves past this target before the tests below, so that a skipped one is not found again.
        at = end + 1;
        if (target.size() < 7 || !sameLetters(target.substr(0, 7), "mailto:"))
            continue;
        target.remove_prefix(7);
        // Without a '?', find gives npos and substr keeps the whole target.
        target = target.substr(0, target.find('?'));
        if (target.find('@') != std::string_view::npos)
            out.emplace_back(trimmed(target));
    }
    return out;
}

/// "rfc822; a@b.c" gives "a@b.c"; a value without a type is taken as it is.
std::string typedAddress(std::string_view value)
{
    const size_t semicolon = value.find(';');
    if (semicolon != std::string_view::npos)
        value.remove_prefix(semicolon + 1);
    value = trimmed(value);
    // The size test comes first because front() and back() may not be called on an empty view.
    if (value.size() >= 2 && value.front() == '<' && value.back() == '>')
        value = value.substr(1, value.size() - 2);
    return std::string(value);
}

} // namespace

const std::vector<std::string_view>& traitHeaderFields()
{
    static const std::vector<std::string_view> names = {
        "Auto-Submitted", "Precedence", "List-Id", "List-Post", "List-Help", "List-Unsubscribe", "List-Subscribe"};
    return names;
}

void addTraitField(MessageTraits& traits, std::string_view name, std::string_view value)
{
    if (sameLetters(name, "Auto-Submitted")) {
        const std::string word = firstWord(value);
        // An empty value says nothing, and a later "no" does not undo an earlier mark.
        if (!word.empty() && word != "no")
            traits.automated = true;
    } else if (sameLetters(name, "Precedence")) {
        const std::string word = firstWord(value);
        if (word == "bulk" || word == "junk")
            traits.automated = true;
    } else if (sameLetters(name, "List-Id")) {
        // Searched from the end, since the description before the identifier may hold brackets
        // too: "News <old> <News.b.c>" gives "news.b.c". Without a usable pair the whole value is
        // taken.
        const size_t open = value.rfind('<');
        const size_t close = value.rfind('>');
        if (open != std::string_view::npos && close != std::string_view::npos && close > open)
            traits.listId = lowered(trimmed(value.substr(open + 1, close - open - 1)));
        else
            traits.listId = lowered(trimmed(value));
    } else if (sameLetters(name, "List-Post")) {
        for (std::string& target : mailtoTargets(value))
            traits.listPost.push_back(std::move(target));
    } else if (sameLetters(name, "List-Help") || sameLetters(name, "List-Unsubscribe") ||
               sameLetters(name, "List-Subscribe")) {
        for (std::string& target : mailtoTargets(value))
            traits.listServices.push_back(std::move(target));
    }
}

void addTraitHeaders(MessageTraits& traits, std::string_view headers)
{
    for (const auto& [field, value] : headerFields(headers, traitHeaderFields()))
        addTraitField(traits, field, value);
}

void addDeliveryStatus(MessageTraits& traits, std::string_view content)
{
    // Blocks of fields separated by empty lines: the first is about the message, each other about a recipient.
    static const std::vector<std::string_view> RecipientFields = {"Final-Recipient", "Original-Recipient", "Action",
                                                                  "Status"};
    size_t start = 0;
    while (start < content.size()) {
        // The block ends before a line with nothing but white space on it (left out: it would read as a folded
        // line of nothing), or at the end.
        size_t blockEnd = start;
        // blockEnd is where the last non-blank line ends, while end runs on to the start of the
        // next line. For "A: 1\nB: 2\n\nC: 3" the first block is bytes 0 to 8 and the next starts
        // at 11. As end moves forward on each pass, the outer loop finishes; a run of blank lines
        // just gives empty blocks.
        size_t end = start;
        for (;;) {
            const size_t newline = content.find('\n', end);
            const size_t lineEnd = newline == std::string_view::npos ? content.size() : newline;
            const bool blank = trimmed(content.substr(end, lineEnd - end)).empty();
            if (!blank)
                blockEnd = lineEnd;
            end = newline == std::string_view::npos ? content.size() : newline + 1;
            if (blank || newline == std::string_view::npos)
                break;
        }
        // Declared inside the loop so that no value carries over from one recipient's block to the
        // next.
        std::string recipient, original, action, status;
        for (const auto& [field, value] : headerFields(content.substr(start, blockEnd - start), RecipientFields)) {
            if (sameLetters(field, "Final-Recipient"))
                recipient = typedAddress(value);
            else if (sameLetters(field, "Original-Recipient"))
                original = typedAddress(value);
            else if (sameLetters(field, "Action"))
                action = firstWord(value);
            else
                status = statusCodeIn(value);
        }
        // The original address only stands in when the block gives no final one.
        if (recipient.empty())
            recipient = original;
        // firstWord has put the action in lower case, so "Failed (no such user)" matches too. A
        // recipient without an '@' is dropped.
        if (action == "failed" && recipient.find('@') != std::string::npos)
            traits.bounces.push_back({std::move(recipient), std::move(status)});
        start = end;
    }
}

std::string statusCodeIn(std::string_view text)
{
    // class "." subject "." detail: one digit, then one to three, then one to three.
    for (size_t i = 0; i + 5 <= text.size(); ++i) {
        if ((text[i] != '2' && text[i] != '4' && text[i] != '5') || text[i + 1] != '.' ||
            (i > 0 && (std::isdigit(static_cast<unsigned char>(text[i - 1])) || text[i - 1] == '.')))
            continue;
        size_t j = i + 2;
        int groups = 0;
        // In "550 5.7.26 denied" the first two fives fail for want of a dot after them; the third
        // starts a code whose groups read "7" and "26", giving "5.7.26". Leaving early keeps
        // groups below 2, which the test after the loop rejects.
        for (; groups < 2; ++groups) {
            const size_t digits = j;
            while (j < text.size() && j - digits < 3 && std::isdigit(static_cast<unsigned char>(text[j])))
                ++j;
            if (j == digits)
                break;
            if (groups == 0) {
                if (j >= text.size() || text[j] != '.')
                    break;
                ++j;
            }
        }
        // A digit here would be the fourth of the last group, so "5.1.1234" is not cut down to
        // "5.1.123".
        if (groups == 2 && (j == text.size() || !std::isdigit(static_cast<unsigned char>(text[j]))))
            return std::string(text.substr(i, j - i));
    }
    return {};
}

} // namespace people
