#include "reading/people/MsgFile.h"

#include "reading/cfb/Storage.h"
#include "reading/people/Decoders.h"
#include "reading/people/Entries.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cctype>
#include <limits>
#include <optional>
#include <string_view>

namespace people {

namespace {

// Embedded messages nest at most this deep, as in the converter.
constexpr int MaxDepth = 256;

std::string_view asChars(const std::vector<std::uint8_t>& bytes)
{
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

std::u16string ascii16(std::string_view s)
{
    return std::u16string(s.begin(), s.end());
}

bool startsWith(std::u16string_view name, std::u16string_view prefix)
{
    return name.substr(0, prefix.size()) == prefix;
}

std::string hex(std::uint32_t value, int digits)
{
    static const char Digits[] = "0123456789ABCDEF";
    std::string out(size_t(digits), '0');
    for (int i = digits - 1; i >= 0; --i, value >>= 4)
        out[size_t(i)] = Digits[value & 0xF];
    return out;
}

/// Reads the properties of one storage; every failure reads as "absent".
class Properties
{
public:
    Properties(const cfb::Storage& storage, int headerSize) : m_storage(storage), m_headerSize(headerSize)
    {
        try {
            m_elements = storage.enumElements();
        } catch (...) {
            m_elements.clear();
        }
        // Indexed once: a message with tens of thousands of recipients looks each of them up by name. An open
        // table of positions over the names the elements already hold: no key is copied, nothing is allocated
        // per element.
        if (m_elements.size() >= std::numeric_limits<std::uint32_t>::max() / 4)
            m_elements.clear(); // beyond what 32-bit positions (and a directory) can hold: read as unreadable
        m_slots.assign(std::bit_ceil(std::max<std::size_t>(16, m_elements.size() * 2)), 0);
        const std::size_t mask = m_slots.size() - 1;
        for (std::size_t i = 0; i < m_elements.size(); ++i) {
            const cfb::ElementStat& e = m_elements[i];
            for (std::size_t at = hashName(e.name, e.type) & mask;; at = (at + 1) & mask) {
                if (m_slots[at] == 0) {
                    m_slots[at] = std::uint32_t(i + 1);
                    break;
                }
                const cfb::ElementStat& held = m_elements[m_slots[at] - 1];
                if (held.type == e.type && held.name == e.name)
                    break; // the first of equal names wins
            }
        }
    }

    void setCodePage(std::uint32_t codePage)
    {
        m_codePage = codePage;
    }

    std::uint32_t codePage() const
    {
        return m_codePage;
    }

    void setNameCodePage(std::uint32_t codePage)
    {
        m_nameCodePage = codePage;
    }

    std::uint32_t nameCodePage() const
    {
        return m_nameCodePage;
    }

    bool hasStorage(std::u16string_view name) const
    {
        return find(name, cfb::ElementType::Storage) != nullptr;
    }

    std::optional<std::vector<std::uint8_t>> stream(std::u16string_view name) const
    {
        const cfb::ElementStat* element = find(name, cfb::ElementType::Stream);
        if (!element)
            return std::nullopt;
        try {
            return m_storage.readStream(*element);
        } catch (...) {
            return std::nullopt;
        }
    }

    std::optional<std::vector<std::uint8_t>> property(std::string_view id, std::string_view type) const
    {
        // The name is spelt out on the stack: properties are looked up by the dozen in every storage.
        constexpr std::u16string_view Prefix = u"__substg1.0_";
        std::array<char16_t, 32> name;
        if (Prefix.size() + id.size() + type.size() > name.size())
            return stream(std::u16string(Prefix) + ascii16(id) + ascii16(type));
        auto end = std::copy(Prefix.begin(), Prefix.end(), name.begin());
        end = std::copy(id.begin(), id.end(), end);
        end = std::copy(type.begin(), type.end(), end);
        return stream(std::u16string_view(name.data(), std::size_t(end - name.begin())));
    }

    /// A string property in UTF-8: the Unicode form first, else the 8-bit form in the code page; trailing NULs
    /// dropped.
    std::optional<std::string> string(std::string_view id) const
    {
        return string(id, m_codePage);
    }

    /// A display name in UTF-8: as string(), 8-bit text in the name code page, and encoded words decoded (some
    /// programs store a name as its header field wrote it).
    std::optional<std::string> name(std::string_view id) const
    {
        std::optional<std::string> text = string(id, m_nameCodePage);
        if (text)
            *text = DecodeEncodedWords(*text, m_nameCodePage);
        return text;
    }

    /// The values of a multi-valued binary property: its length stream counts them, one stream holds each.
    std::vector<std::vector<std::uint8_t>> binaries(std::string_view id) const
    {
        std::vector<std::vector<std::uint8_t>> values;
        const auto lengths = property(id, "1102");
        if (!lengths)
            return values;
        const size_t count = std::min(lengths->size() / 8, m_elements.size());
        for (size_t i = 0; i < count; ++i) {
            if (auto value = stream(u"__substg1.0_" + ascii16(id) + u"1102-" + ascii16(hex(std::uint32_t(i), 8))))
                values.push_back(std::move(*value));
        }
        return values;
    }

    /// A 32-bit integer from the fixed-length property stream.
    std::optional<std::int32_t> int32(std::uint16_t id) const
    {
        const auto raw = stream(u"__properties_version1.0");
        if (!raw || m_headerSize < 0)
            return std::nullopt;
        for (size_t at = size_t(m_headerSize); at + 16 <= raw->size(); at += 16) {
            const auto u16 = [&](size_t o) { return std::uint16_t((*raw)[at + o] | (*raw)[at + o + 1] << 8); };
            if (u16(2) != id)
                continue;
            if (u16(0) != 0x0003)
                return std::nullopt;
            return std::int32_t(std::uint32_t((*raw)[at + 8]) | std::uint32_t((*raw)[at + 9]) << 8 |
                                std::uint32_t((*raw)[at + 10]) << 16 | std::uint32_t((*raw)[at + 11]) << 24);
        }
        return std::nullopt;
    }

    /// A 64-bit time (PT_SYSTIME) from the fixed-length property stream; 0 when absent.
    std::uint64_t fileTime(std::uint16_t id) const
    {
        const auto raw = stream(u"__properties_version1.0");
        if (!raw || m_headerSize < 0)
            return 0;
        for (size_t at = size_t(m_headerSize); at + 16 <= raw->size(); at += 16) {
            const auto u16 = [&](size_t o) { return std::uint16_t((*raw)[at + o] | (*raw)[at + o + 1] << 8); };
            if (u16(2) != id)
                continue;
            if (u16(0) != 0x0040)
                return 0;
            std::uint64_t value = 0;
            for (int b = 7; b >= 0; --b)
                value = value << 8 | (*raw)[at + 8 + size_t(b)];
            return value;
        }
        return 0;
    }

    /// The names of the direct sub-storages that start with prefix, in enumeration order.
    std::vector<std::u16string> storages(std::u16string_view prefix) const
    {
        std::vector<std::u16string> names;
        for (const auto& e : m_elements) {
            if (e.type == cfb::ElementType::Storage && startsWith(e.name, prefix))
                names.emplace_back(e.name);
        }
        return names;
    }

    std::optional<cfb::Storage> openStorage(std::u16string_view name) const
    {
        const cfb::ElementStat* element = find(name, cfb::ElementType::Storage);
        if (!element)
            return std::nullopt;
        try {
            return m_storage.openStorage(*element);
        } catch (...) {
            return std::nullopt;
        }
    }

private:
    std::optional<std::string> string(std::string_view id, std::uint32_t codePage) const
    {
        std::optional<std::string> text;
        if (auto wide = property(id, "001F"))
            text = Utf16LeToUtf8(asChars(*wide));
        else if (auto narrow = property(id, "001E"))
            text = DecodeCodePage(asChars(*narrow), codePage);
        if (text) {
            while (!text->empty() && text->back() == '\0')
                text->pop_back();
        }
        return text;
    }

    static std::size_t hashName(std::u16string_view name, cfb::ElementType type)
    {
        std::uint64_t h = 0xCBF29CE484222325u ^ std::uint64_t(type); // FNV-1a over the UTF-16 units
        for (const char16_t c : name)
            h = (h ^ c) * 0x100000001B3u;
        return std::size_t(h ^ (h >> 29));
    }

    const cfb::ElementStat* find(std::u16string_view name, cfb::ElementType type) const
    {
        const std::size_t mask = m_slots.size() - 1;
        for (std::size_t at = hashName(name, type) & mask; m_slots[at] != 0; at = (at + 1) & mask) {
            const cfb::ElementStat& e = m_elements[m_slots[at] - 1];
            if (e.type == type && e.name == name)
                return &e;
        }
        return nullptr;
    }

    const cfb::Storage& m_storage;
    int m_headerSize;
    std::vector<cfb::ElementStat> m_elements;
    std::vector<std::uint32_t> m_slots; ///< by hash of type and name: an element's position + 1, or 0 when free
    std::uint32_t m_codePage = 0;
    std::uint32_t m_nameCodePage = 0;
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
    const bool same =
        trimmed.size() == address.size() &&
        std::equal(trimmed.begin(), trimmed.end(), address.begin(), [](char a, char b) {
            return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
        });
    return same ? std::string() : std::move(*name);
}

class Collector
{
public:
    explicit Collector(NamedProperties named) : m_named(std::move(named)) {}

    std::vector<Piece> pieces;
    std::uint64_t fileTime = 0;
    std::string dateHeader;

    void message(const cfb::Storage& storage,
                 int headerSize,
                 std::uint32_t parentCodePage,
                 std::uint32_t parentNameCodePage,
                 const std::string& prefix,
                 int depth)
    {
        Properties props(storage, headerSize);
        // An embedded message without a code page of its own inherits its parent's; none at all reads as 1252.
        const auto codePage = props.int32(0x3FFD);
        props.setCodePage(codePage && *codePage > 0 ? std::uint32_t(*codePage) : parentCodePage);
        props.setNameCodePage(NameCodePage(codePage, props.int32(0x3FDE), parentNameCodePage));

        if (auto headers = props.string("007D")) {
            for (auto& [field, value] : HeaderFields(*headers, PeopleHeaderFields()))
                add(prefix + field, DecodeEncodedWords(value, props.codePage()));
            if (depth == 0) {
                static const std::vector<std::string_view> DateField{"Date"};
                const auto date = HeaderFields(*headers, DateField);
                if (!date.empty())
                    dateHeader = date.front().second;
            }
        }
        if (depth == 0) {
            fileTime = props.fileTime(0x0039);
            if (fileTime == 0)
                fileTime = props.fileTime(0x0E06);
        }
        mailbox(props, prefix + "sender", {"5D01", "0C1F", "0C1E", "0C1A"});
        mailbox(props, prefix + "sender", {"5D02", "0065", "0064", "0042"});
        mailbox(props, prefix + "received-by", {"5D07", "0076", "0075", "0040"});
        mailbox(props, prefix + "received-representing", {"5D08", "0078", "0077", "0044"});
        for (const auto& name : props.storages(u"__recip_version1.0_#")) {
            if (auto recipient = props.openStorage(name)) {
                Properties r(*recipient, 8);
                r.setCodePage(props.codePage());
                r.setNameCodePage(props.nameCodePage());
                const size_t before = pieces.size();
                mailbox(r, prefix + "recipient", {"39FE", "3003", "3002", "3001"});
                if (pieces.size() > before) {
                    static const char* const Roles[] = {"", "to", "cc", "bcc"};
                    const auto type = r.int32(0x0C15);
                    if (type && (*type & 0xF) >= 1 && (*type & 0xF) <= 3)
                        pieces.back().role = Roles[*type & 0xF];
                }
            }
        }
        if (auto entries = props.property("004F", "0102")) {
            for (std::string_view entry : FlatEntryList(asChars(*entries)))
                oneOff(prefix + "reply-to-entry", entry, props);
        }
        namedAddresses(props, prefix);
        bodies(props, prefix);
        if (depth >= MaxDepth)
            return;
        for (const auto& name : props.storages(u"__attach_version1.0_#")) {
            const auto attachment = props.openStorage(name);
            if (!attachment)
                continue;
            Properties a(*attachment, 8);
            const auto method = a.int32(0x3705);
            if ((method && *method != 5) || !a.hasStorage(u"__substg1.0_3701000D"))
                continue;
            if (auto inner = a.openStorage(u"__substg1.0_3701000D"))
                message(*inner, 24, props.codePage(), props.nameCodePage(), "embedded/", depth + 1);
        }
    }

private:
    /// The property ids of one mailbox: its SMTP form, its address, the address's type and the display name.
    struct MailboxIds
    {
        std::string_view smtp;
        std::string_view address;
        std::string_view type;
        std::string_view name;
    };

    void add(std::string source, std::optional<std::string> text, bool structured = false, std::string name = {})
    {
        if (text && !text->empty())
            pieces.push_back({std::move(source), std::move(*text), structured, std::move(name)});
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
            if (!address || address->empty() || !IsSmtpAddressType(props.string(ids.type)))
                return;
        }
        addAddress(std::move(source), std::move(address), props.name(ids.name));
    }

    void oneOff(const std::string& source, std::string_view entryId, const Properties& props)
    {
        auto entry = ParseOneOffEntryId(entryId, props.codePage());
        if (!entry || !IsSmtpAddressType(entry->addressType))
            return;
        // The entry's name in the name code page; its address stays as the message's code page reads it.
        if (props.nameCodePage() != props.codePage()) {
            if (auto again = ParseOneOffEntryId(entryId, props.nameCodePage()))
                entry->name = std::move(again->name);
        }
        addAddress(source, std::move(entry->address), DecodeEncodedWords(entry->name, props.nameCodePage()));
    }

    std::optional<std::string> namedId(std::uint32_t number) const
    {
        if (auto id = m_named.id(AddressPropertySet, number))
            return hex(*id, 4);
        return std::nullopt;
    }

    /// A contact's three e-mail addresses and a distribution list's members, stored under named properties.
    void namedAddresses(const Properties& props, const std::string& prefix)
    {
        if (m_named.empty())
            return;
        struct Email
        {
            std::uint32_t name, type, address;
        };
        static constexpr Email Emails[] = {
            {0x8080, 0x8082, 0x8083}, {0x8090, 0x8092, 0x8093}, {0x80A0, 0x80A2, 0x80A3}};
        std::optional<std::optional<std::string>> fileAs;
        for (const Email& email : Emails) {
            const auto addressId = namedId(email.address);
            auto address = addressId ? props.string(*addressId) : std::nullopt;
            if (!address || address->empty())
                continue;
            if (const auto typeId = namedId(email.type); typeId && !IsSmtpAddressType(props.string(*typeId)))
                continue;
            std::optional<std::string> name;
            if (const auto nameId = namedId(email.name))
                name = props.name(*nameId);
            if (!name || name->empty() || nameBeside(name, *address).empty()) {
                if (!fileAs) {
                    const auto fileAsId = namedId(0x8005);
                    fileAs = fileAsId ? props.name(*fileAsId) : std::nullopt;
                }
                name = *fileAs;
            }
            addAddress(prefix + "contact", std::move(address), std::move(name));
        }
        // One-off members, then the one-off entries among the members (the others point into a mailbox).
        for (const std::uint32_t members : {0x8054u, 0x8055u}) {
            if (const auto id = namedId(members)) {
                for (const auto& entry : props.binaries(*id))
                    oneOff(prefix + "list-member", asChars(entry), props);
            }
        }
    }

    void bodies(const Properties& props, const std::string& prefix)
    {
        add(prefix + "body", props.string("1000"));

        std::optional<HtmlParts> html;
        if (auto binary = props.property("1013", "0102"))
            html = HtmlVisibleText(asChars(*binary), props.codePage());
        else if (auto narrow = props.property("1013", "001E"))
            html = HtmlVisibleText(asChars(*narrow), props.codePage());
        else if (auto wide = props.property("1013", "001F"))
            html = HtmlVisibleTextUtf8(Utf16LeToUtf8(asChars(*wide)));
        if (html) {
            add(prefix + "html", std::move(html->text));
            for (auto& target : html->mailto)
                add(prefix + "html", std::move(target));
        }

        if (auto compressed = props.property("1009", "0102")) {
            if (auto rtf = DecompressRtf(asChars(*compressed)))
                add(prefix + "rtf", RtfVisibleText(*rtf, props.codePage()));
        }
    }

    NamedProperties m_named;
};

/// The file's map of named properties; empty when it has none or it cannot be read.
NamedProperties namedProperties(const cfb::Storage& root)
{
    Properties rootProps(root, 32);
    const auto storage = rootProps.openStorage(u"__nameid_version1.0");
    if (!storage)
        return {};
    Properties map(*storage, -1);
    const auto guids = map.property("0002", "0102");
    const auto entries = map.property("0003", "0102");
    const auto strings = map.property("0004", "0102");
    if (!entries)
        return {};
    return NamedProperties::parse(guids ? asChars(*guids) : std::string_view(), asChars(*entries),
                                  strings ? asChars(*strings) : std::string_view());
}

} // namespace

std::vector<Piece> CollectPieces(const std::vector<std::uint8_t>& fileBytes)
{
    return CollectPieces(cfb::Image(fileBytes));
}

std::vector<Piece> CollectPieces(cfb::Image fileBytes)
{
    return CollectMessage(std::move(fileBytes)).pieces;
}

MessageParts CollectMessage(cfb::Image fileBytes)
{
    const cfb::Storage root = cfb::Storage::openRoot(std::move(fileBytes));
    Collector collector(namedProperties(root));
    collector.message(root, 32, 0, 0, std::string(), 0);
    return {std::move(collector.pieces), collector.fileTime, std::move(collector.dateHeader)};
}

} // namespace people
