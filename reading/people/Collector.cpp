#include "reading/people/Collector.h"

#include "reading/people/Decoders.h"
#include "reading/people/Entries.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <string_view>
#include <unordered_set>

namespace people {

namespace {

// The provider of wrapped one-off entry identifiers (a list's envelope around an address written out in full).
constexpr std::array<std::uint8_t, 16> WrappedProvider = {0xC0, 0x91, 0xAD, 0xD3, 0x51, 0x9D, 0xCF, 0x11,
                                                          0xA4, 0xA9, 0x00, 0xAA, 0x00, 0x47, 0xFA, 0xA4};

std::string_view asChars(const Bytes& bytes)
{
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

/// A source's properties read as text in the code pages of its message; every failure reads as "absent".
class Properties
{
public:
    Properties(const PropertySource& source, std::uint32_t codePage, std::uint32_t nameCodePage)
        : m_source(source), m_codePage(codePage), m_nameCodePage(nameCodePage)
    {
    }

    const PropertySource& source() const
    {
        return m_source;
    }

    std::uint32_t codePage() const
    {
        return m_codePage;
    }

    std::uint32_t nameCodePage() const
    {
        return m_nameCodePage;
    }

    /// A string property in UTF-8: the Unicode form first, else the 8-bit form in the code page; trailing NULs
    /// dropped.
    std::optional<std::string> string(PropertyId id) const
    {
        return decode([&](ValueType type) { return m_source.value(id, type); }, m_codePage);
    }

    /// A display name in UTF-8: as string(), 8-bit text in the name code page, and encoded words decoded (some
    /// programs store a name as its header field wrote it).
    std::optional<std::string> name(PropertyId id) const
    {
        return asName(decode([&](ValueType type) { return m_source.value(id, type); }, m_nameCodePage));
    }

    std::optional<std::string> addressString(AddressProperty number) const
    {
        return decode([&](ValueType type) { return m_source.addressValue(number, type); }, m_codePage);
    }

    std::optional<std::string> addressName(AddressProperty number) const
    {
        return asName(decode([&](ValueType type) { return m_source.addressValue(number, type); }, m_nameCodePage));
    }

private:
    template <typename Read> static std::optional<std::string> decode(const Read& read, std::uint32_t codePage)
    {
        std::optional<std::string> text;
        if (auto wide = read(ValueType::StringUnicode))
            text = utf16LeToUtf8(asChars(*wide));
        else if (auto narrow = read(ValueType::StringAscii))
            text = decodeCodePage(asChars(*narrow), codePage);
        if (text) {
            while (!text->empty() && text->back() == '\0')
                text->pop_back();
        }
        return text;
    }

    std::optional<std::string> asName(std::optional<std::string> text) const
    {
        if (text)
            *text = decodeEncodedWords(*text, m_nameCodePage);
        return text;
    }

    const PropertySource& m_source;
    std::uint32_t m_codePage;
    std::uint32_t m_nameCodePage;
};

/// A display name as it came, or nothing when it is only the address again.
std::string nameBeside(std::optional<std::string> name, std::string_view address)
{
    if (!name)
        return {};
    std::string_view trimmed = *name;
    while (!trimmed.empty() && (trimmed.front() == '\'' || trimmed.front() == '"' || trimmed.front() == ' '))
        trimmed.remove_prefix(1);
    while (!trimmed.empty() && (trimmed.back() == '\'' || trimmed.back() == '"' || trimmed.back() == ' '))
        trimmed.remove_suffix(1);
    return sameLetters(trimmed, address) ? std::string() : std::move(*name);
}

/// The property ids of one mailbox: its SMTP form, its address, the address's type and the display name.
struct MailboxIds
{
    PropertyId smtp;
    PropertyId address;
    PropertyId type;
    PropertyId name;
};

constexpr MailboxIds Sender{PropertyId::MessageSenderSmtpAddress, PropertyId::MessageSenderEmailAddress,
                            PropertyId::MessageSenderAddressType, PropertyId::MessageSenderName};
constexpr MailboxIds SentRepresenting{
    PropertyId::MessageSentRepresentingSmtpAddress, PropertyId::MessageSentRepresentingEmailAddress,
    PropertyId::MessageSentRepresentingAddressType, PropertyId::MessageSentRepresentingName};
constexpr MailboxIds ReceivedBy{PropertyId::MessageReceivedBySmtpAddress, PropertyId::MessageReceivedByEmailAddress,
                                PropertyId::MessageReceivedByAddressType, PropertyId::MessageReceivedByName};
constexpr MailboxIds ReceivedRepresenting{
    PropertyId::MessageReceivedRepresentingSmtpAddress, PropertyId::MessageReceivedRepresentingEmailAddress,
    PropertyId::MessageReceivedRepresentingAddressType, PropertyId::MessageReceivedRepresentingName};
constexpr MailboxIds Recipient{PropertyId::SmtpAddress, PropertyId::EmailAddress, PropertyId::AddressType,
                               PropertyId::DisplayName};

/// A contact's e-mail address: its display name, its type and the address.
struct ContactEmail
{
    AddressProperty name;
    AddressProperty type;
    AddressProperty address;
};

constexpr ContactEmail ContactEmails[] = {
    {AddressProperty::ContactEmailDisplayName1, AddressProperty::ContactEmailAddressType1,
     AddressProperty::ContactEmailAddress1},
    {AddressProperty::ContactEmailDisplayName2, AddressProperty::ContactEmailAddressType2,
     AddressProperty::ContactEmailAddress2},
    {AddressProperty::ContactEmailDisplayName3, AddressProperty::ContactEmailAddressType3,
     AddressProperty::ContactEmailAddress3},
};

class Collector
{
public:
    MessageParts parts;

    void message(const PropertySource& source,
                 std::uint32_t parentCodePage,
                 std::uint32_t parentNameCodePage,
                 const std::string& prefix,
                 int depth)
    {
        // An embedded message without a code page of its own inherits its parent's; none at all reads as 1252.
        const auto codePage = source.int32(PropertyId::MessageCodepage);
        const Properties props(
            source, codePage && *codePage > 0 ? std::uint32_t(*codePage) : parentCodePage,
            nameCodePage(codePage, source.int32(PropertyId::MessageBodyCodepage), parentNameCodePage));

        if (auto headers = props.string(PropertyId::MessageTransportHeaders)) {
            for (auto& [field, value] : headerFields(*headers, peopleHeaderFields()))
                add(prefix + field, decodeEncodedWords(value, props.codePage()));
            if (depth == 0) {
                addTraitHeaders(parts.traits, *headers);
                static const std::vector<std::string_view> DateField{"Date"};
                const auto date = headerFields(*headers, DateField);
                if (!date.empty())
                    parts.dateHeader = date.front().second;
            }
        }
        if (depth == 0) {
            parts.fileTime = source.time(PropertyId::MessageClientSubmitTime).value_or(0);
            if (parts.fileTime == 0)
                parts.fileTime = source.time(PropertyId::MessageDeliveryTime).value_or(0);
        }
        mailbox(props, prefix + "sender", Sender);
        mailbox(props, prefix + "sender", SentRepresenting);
        mailbox(props, prefix + "received-by", ReceivedBy);
        mailbox(props, prefix + "received-representing", ReceivedRepresenting);
        const bool report = isNonDeliveryReport(props.string(PropertyId::MessageClass));
        source.forEachRecipient([&](const PropertySource& row) {
            const Properties r(row, props.codePage(), props.nameCodePage());
            const size_t before = parts.pieces.size();
            mailbox(r, prefix + "recipient", Recipient);
            if (report && parts.pieces.size() > before)
                bounce(r, parts.pieces.back().text);
            if (parts.pieces.size() > before) {
                static const char* const Roles[] = {"", "to", "cc", "bcc"};
                const auto type = row.int32(PropertyId::RecipientType);
                if (type && (*type & 0xF) >= 1 && (*type & 0xF) <= 3)
                    parts.pieces.back().role = Roles[*type & 0xF];
            }
        });
        if (auto entries = source.value(PropertyId::MessageReplyRecipientEntries, ValueType::BinaryData)) {
            for (std::string_view entry : flatEntryList(asChars(*entries)))
                oneOff(prefix + "reply-to-entry", entry, props);
        }
        contact(props, prefix);
        listMembers(props, prefix);
        bodies(props, prefix);
        if (depth >= MaxEmbeddingDepth)
            return;
        source.forEachAttachment([&](const PropertySource& attachment) {
            const auto method = attachment.int32(PropertyId::AttachmentMethod);
            if (method && *method != AttachmentMethodEmbeddedMessage)
                return;
            attachment.embeddedMessage([&](const PropertySource& inner) {
                message(inner, props.codePage(), props.nameCodePage(), "embedded/", depth + 1);
            });
        });
    }

private:
    static bool isNonDeliveryReport(const std::optional<std::string>& messageClass)
    {
        static constexpr std::string_view Report = "REPORT.IPM.Note.NDR";
        return messageClass && messageClass->size() >= Report.size() &&
               sameLetters(std::string_view(*messageClass).substr(0, Report.size()), Report);
    }

    /// A recipient row of a non-delivery report: the report names the recipients it could not reach, each with
    /// its diagnostic text, whose status code is kept.
    void bounce(const Properties& row, const std::string& address)
    {
        std::string status = statusCodeIn(row.string(PropertyId::SupplementaryInfo).value_or(std::string()));
        parts.traits.bounces.push_back({address, std::move(status)});
    }

    void add(std::string source, std::optional<std::string> text, bool structured = false, std::string name = {})
    {
        if (text && !text->empty())
            parts.pieces.push_back({std::move(source), std::move(*text), structured, std::move(name)});
    }

    void addAddress(std::string source, std::optional<std::string> address, std::optional<std::string> name)
    {
        if (!address || address->empty())
            return;
        std::string shown = nameBeside(std::move(name), *address);
        add(std::move(source), std::move(address), true, std::move(shown));
    }

    /// The SMTP form when there is one, else the address when its type is SMTP (or not given): an Exchange
    /// address is never taken.
    void mailbox(const Properties& props, std::string source, const MailboxIds& ids)
    {
        std::optional<std::string> address = props.string(ids.smtp);
        if (!address || address->empty()) {
            // Most messages lack most mailboxes: the address first, its type only when there is one.
            address = props.string(ids.address);
            if (!address || address->empty() || !isSmtpAddressType(props.string(ids.type)))
                return;
        }
        addAddress(std::move(source), std::move(address), props.name(ids.name));
    }

    /// An address written out in full in an entry identifier: a one-off identifier, or one wrapped in a list's
    /// envelope; nothing for an entry that points into an address book or a store, or a non-SMTP address. The
    /// entry's name is read in the name code page; its address as the message's code page reads it.
    static std::optional<OneOffEntry> oneOffAddress(std::string_view entryId, const Properties& props)
    {
        if (entryId.size() > 21 &&
            std::memcmp(entryId.data() + 4, WrappedProvider.data(), WrappedProvider.size()) == 0) {
            // The low bits of the type byte say what is wrapped: 0 is a one-off address.
            if ((static_cast<std::uint8_t>(entryId[20]) & 0x0F) != 0)
                return std::nullopt;
            entryId.remove_prefix(21);
        }
        auto entry = parseOneOffEntryId(entryId, props.codePage());
        if (!entry || !isSmtpAddressType(entry->addressType))
            return std::nullopt;
        if (props.nameCodePage() != props.codePage()) {
            if (auto again = parseOneOffEntryId(entryId, props.nameCodePage()))
                entry->name = std::move(again->name);
        }
        entry->name = decodeEncodedWords(entry->name, props.nameCodePage());
        return entry;
    }

    void oneOff(const std::string& source, std::string_view entryId, const Properties& props)
    {
        if (auto entry = oneOffAddress(entryId, props))
            addAddress(source, std::move(entry->address), std::move(entry->name));
    }

    /// A contact's three e-mail addresses; a name that is missing or only the address again gives way to the
    /// contact's "file under" name.
    void contact(const Properties& props, const std::string& prefix)
    {
        std::optional<std::optional<std::string>> fileAs;
        for (const ContactEmail& email : ContactEmails) {
            auto address = props.addressString(email.address);
            if (!address || address->empty() || !isSmtpAddressType(props.addressString(email.type)))
                continue;
            std::optional<std::string> name = props.addressName(email.name);
            if (!name || name->empty() || nameBeside(name, *address).empty()) {
                if (!fileAs)
                    fileAs = props.addressName(AddressProperty::AddressFileUnder);
                name = *fileAs;
            }
            addAddress(prefix + "contact", std::move(address), std::move(name));
        }
    }

    /// A distribution list's members written out in full. The one-off list holds each member so; the member list
    /// holds the same members, those of the store only as pointers, and is read for any member the first lacks.
    void listMembers(const Properties& props, const std::string& prefix)
    {
        const std::string source = prefix + "list-member";
        const size_t first = parts.pieces.size();
        for (const Bytes& entry :
             props.source().addressBinaries(AddressProperty::DistributionListMemberOneOffEntryIdentifiers))
            oneOff(source, asChars(entry), props);
        // A set, not a scan per member: a crafted list may hold many thousands of both.
        const auto lowered = [](std::string text) {
            for (char& c : text)
                c = c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
            return text;
        };
        std::unordered_set<std::string> listed;
        for (size_t i = first; i < parts.pieces.size(); ++i)
            listed.insert(lowered(parts.pieces[i].text));
        for (const Bytes& entry :
             props.source().addressBinaries(AddressProperty::DistributionListMemberEntryIdentifiers)) {
            auto member = oneOffAddress(asChars(entry), props);
            if (member && !listed.contains(lowered(member->address)))
                addAddress(source, std::move(member->address), std::move(member->name));
        }
    }

    void bodies(const Properties& props, const std::string& prefix)
    {
        add(prefix + "body", props.string(PropertyId::MessageBodyPlainText));

        const PropertySource& source = props.source();
        std::optional<HtmlParts> html;
        if (auto binary = source.value(PropertyId::MessageBodyHtml, ValueType::BinaryData))
            html = htmlVisibleText(asChars(*binary), props.codePage());
        else if (auto narrow = source.value(PropertyId::MessageBodyHtml, ValueType::StringAscii))
            html = htmlVisibleText(asChars(*narrow), props.codePage());
        else if (auto wide = source.value(PropertyId::MessageBodyHtml, ValueType::StringUnicode))
            html = htmlVisibleTextUtf8(utf16LeToUtf8(asChars(*wide)));
        if (html) {
            add(prefix + "html", std::move(html->text));
            for (auto& target : html->mailto)
                add(prefix + "html", std::move(target));
        }

        if (auto compressed = source.value(PropertyId::MessageBodyCompressedRtf, ValueType::BinaryData)) {
            if (auto rtf = decompressRtf(asChars(*compressed)))
                add(prefix + "rtf", rtfVisibleText(*rtf, props.codePage()));
        }
    }
};

} // namespace

MessageParts collectMessage(const PropertySource& message)
{
    Collector collector;
    collector.message(message, 0, 0, std::string(), 0);
    return std::move(collector.parts);
}

} // namespace people
