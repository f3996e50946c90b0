/*
 * Collects every text in a message file that may name people: header fields, sender, recipients
 * and bodies, from the message and those embedded in it. Collector.message does this for one
 * storage and calls itself for embedded messages, appending to one shared list of pieces, each
 * labelled with its source. Properties is its view of a storage and turns read failures into
 * absent values, so a damaged part costs only itself. The code page must be set on it before
 * strings are read, because 8-bit text is decoded with it.
 */
#include "converter/thorough/Thorough.h"

#include "converter/cfb/Storage.h"
#include "converter/thorough/Decoders.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <string_view>
#include <unordered_map>

namespace thorough {

namespace {

// Embedded messages nest at most this deep, as in the converter.
constexpr int MaxDepth = 256;

// A view without a copy; the vector has to outlive it.
std::string_view asChars(const std::vector<std::uint8_t>& bytes)
{
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

std::u16string ascii16(std::string_view s)
{
    return std::u16string(s.begin(), s.end());
}

bool startsWith(const std::u16string& name, std::u16string_view prefix)
{
    return name.size() >= prefix.size() && std::u16string_view(name).substr(0, prefix.size()) == prefix;
}

// A missing or empty type counts as SMTP, so an address is dropped only when its type clearly says
// something else.
bool isSmtp(const std::optional<std::string>& addressType)
{
    if (!addressType || addressType->empty())
        return true;
    std::string upper = *addressType;
    for (char& c : upper)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    return upper == "SMTP";
}

/// Reads the properties of one storage; every failure reads as "absent".
class Properties
{
public:
    // headerSize is the number of bytes before the first entry in this storage's property stream.
    // It differs by kind of storage: 32 for the file's root, 24 for an embedded message, 8 for
    // recipients and attachments.
    Properties(const cfb::Storage& storage, int headerSize) : m_storage(storage), m_headerSize(headerSize)
    {
        try {
            m_elements = storage.enumElements();
        } catch (...) {
            m_elements.clear();
        }
        // Indexed once: a message with tens of thousands of recipients looks each of them up by name.
        m_index.reserve(m_elements.size());
        for (std::size_t i = 0; i < m_elements.size(); ++i)
            m_index.emplace(key(m_elements[i].name, m_elements[i].type), i); // the first of equal names wins
    }

    // Separate from the constructor because a message's code page is itself a property, read
    // through int32 first.
    void setCodePage(std::uint32_t codePage)
    {
        m_codePage = codePage;
    }

    std::uint32_t codePage() const
    {
        return m_codePage;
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

    // Variable-length properties are streams named by id and type: "007D" and "001F" give
    // "__substg1.0_007D001F".
    std::optional<std::vector<std::uint8_t>> property(std::string_view id, std::string_view type) const
    {
        return stream(u"__substg1.0_" + ascii16(id) + ascii16(type));
    }

    /// A string property in UTF-8: the Unicode form first, else the 8-bit form in the code page; trailing NULs
    /// dropped.
    std::optional<std::string> string(std::string_view id) const
    {
        std::optional<std::string> text;
        if (auto wide = property(id, "001F"))
            text = Utf16LeToUtf8(asChars(*wide));
        else if (auto narrow = property(id, "001E"))
            text = DecodeCodePage(asChars(*narrow), m_codePage);
        if (text) {
            while (!text->empty() && text->back() == '\0')
                text->pop_back();
        }
        return text;
    }

    /// A 32-bit integer from the fixed-length property stream.
    std::optional<std::int32_t> int32(std::uint16_t id) const
    {
        const auto raw = stream(u"__properties_version1.0");
        if (!raw || m_headerSize < 0)
            return std::nullopt;
        // Entries of 16 bytes: type at 0, id at 2, value at 8, all little-endian. An incomplete
        // entry at the end is ignored.
        for (size_t at = size_t(m_headerSize); at + 16 <= raw->size(); at += 16) {
            const auto u16 = [&](size_t o) { return std::uint16_t((*raw)[at + o] | (*raw)[at + o + 1] << 8); };
            if (u16(2) != id)
                continue;
            // The first entry with this id decides; one of another type is not searched past.
            if (u16(0) != 0x0003)
                return std::nullopt;
            return std::int32_t(std::uint32_t((*raw)[at + 8]) | std::uint32_t((*raw)[at + 9]) << 8 |
                                std::uint32_t((*raw)[at + 10]) << 16 | std::uint32_t((*raw)[at + 11]) << 24);
        }
        return std::nullopt;
    }

    /// The names of the direct sub-storages that start with prefix, in enumeration order.
    std::vector<std::u16string> storages(std::u16string_view prefix) const
    {
        std::vector<std::u16string> names;
        for (const auto& e : m_elements) {
            if (e.type == cfb::ElementType::Storage && startsWith(e.name, prefix))
                names.push_back(e.name);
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
    static std::u16string key(std::u16string_view name, cfb::ElementType type)
    {
        // The type goes in front so that a stream and a storage of the same name get different
        // keys.
        std::u16string k(1, char16_t(type));
        k += name;
        return k;
    }

    const cfb::ElementStat* find(std::u16string_view name, cfb::ElementType type) const
    {
        const auto found = m_index.find(key(name, type));
        return found == m_index.end() ? nullptr : &m_elements[found->second];
    }

    // Only a reference: the storage must live as long as this object.
    const cfb::Storage& m_storage;
    int m_headerSize;
    std::vector<cfb::ElementStat> m_elements;
    std::unordered_map<std::u16string, std::size_t> m_index; ///< type and name to the element's position
    std::uint32_t m_codePage = 0;
};

class Collector
{
public:
    std::vector<Piece> pieces;

    // prefix labels the pieces and is the same "embedded/" at every depth below the root.
    // parentCodePage is used only when the message has no positive one of its own.
    void message(
        const cfb::Storage& storage, int headerSize, std::uint32_t parentCodePage, const std::string& prefix, int depth)
    {
        Properties props(storage, headerSize);
        // An embedded message without a code page of its own inherits its parent's; none at all reads as 1252.
        const auto codePage = props.int32(0x3FFD);
        props.setCodePage(codePage && *codePage > 0 ? std::uint32_t(*codePage) : parentCodePage);

        if (auto headers = props.string("007D")) {
            for (auto& [field, value] : HeaderFields(*headers, PeopleHeaderFields()))
                add(prefix + field, std::move(value));
        }
        // Two sets of sender properties, each tried on its own, so a message may yield two sender
        // pieces.
        sender(props, prefix, "5D01", "0C1F", "0C1E");
        sender(props, prefix, "5D02", "0065", "0064");
        for (const auto& name : props.storages(u"__recip_version1.0_#")) {
            if (auto recipient = props.openStorage(name)) {
                Properties r(*recipient, 8);
                // Recipient strings are decoded with the code page of their message.
                r.setCodePage(props.codePage());
                // A filled SMTP property wins; the general address is taken only if its type
                // passes as SMTP.
                if (auto smtp = r.string("39FE"); smtp && !smtp->empty())
                    add(prefix + "recipient", *smtp);
                else if (isSmtp(r.string("3002")))
                    add(prefix + "recipient", r.string("3003"));
            }
        }
        bodies(props, prefix);
        // Comes after the message's own texts, so at the limit only its attachments are left out.
        if (depth >= MaxDepth)
            return;
        for (const auto& name : props.storages(u"__attach_version1.0_#")) {
            const auto attachment = props.openStorage(name);
            if (!attachment)
                continue;
            Properties a(*attachment, 8);
            // Only attachments that hold a message are followed. A missing method is accepted as
            // long as the inner storage exists.
            const auto method = a.int32(0x3705);
            if ((method && *method != 5) || !a.hasStorage(u"__substg1.0_3701000D"))
                continue;
            if (auto inner = a.openStorage(u"__substg1.0_3701000D"))
                message(*inner, 24, props.codePage(), "embedded/", depth + 1);
        }
    }

private:
    // The one place that appends, which keeps absent and empty texts out of the result.
    void add(std::string source, std::optional<std::string> text)
    {
        if (text && !text->empty())
            pieces.push_back({std::move(source), std::move(*text)});
    }

    // Prefers the SMTP property and falls back to the general address, as for recipients.
    void sender(const Properties& props,
                const std::string& prefix,
                std::string_view smtpId,
                std::string_view addressId,
                std::string_view typeId)
    {
        if (auto smtp = props.string(smtpId); smtp && !smtp->empty())
            add(prefix + "sender", *smtp);
        else if (isSmtp(props.string(typeId)))
            add(prefix + "sender", props.string(addressId));
    }

    void bodies(const Properties& props, const std::string& prefix)
    {
        add(prefix + "body", props.string("1000"));

        // The HTML body is stored in one of several forms; the first found is used, and only the
        // Unicode form needs no code page.
        std::optional<HtmlParts> html;
        if (auto binary = props.property("1013", "0102"))
            html = HtmlVisibleText(asChars(*binary), props.codePage());
        else if (auto narrow = props.property("1013", "001E"))
            html = HtmlVisibleText(asChars(*narrow), props.codePage());
        else if (auto wide = props.property("1013", "001F"))
            html = HtmlVisibleTextUtf8(Utf16LeToUtf8(asChars(*wide)));
        if (html) {
            add(prefix + "html", std::move(html->text));
            // Link targets are not part of the visible text, so each becomes a piece of its own.
            for (auto& target : html->mailto)
                add(prefix + "html", std::move(target));
        }

        // RTF that fails to decompress adds nothing, and the other bodies are kept.
        if (auto compressed = props.property("1009", "0102")) {
            if (auto rtf = DecompressRtf(asChars(*compressed)))
                add(prefix + "rtf", RtfVisibleText(*rtf, props.codePage()));
        }
    }
};

} // namespace

// Copies the bytes; the overload below takes over an image without copying the file.
std::vector<Piece> CollectPieces(const std::vector<std::uint8_t>& fileBytes)
{
    return CollectPieces(cfb::Image(fileBytes));
}

std::vector<Piece> CollectPieces(cfb::Image fileBytes)
{
    // Not guarded, unlike the reads further down: an exception from opening the root reaches the
    // caller.
    const cfb::Storage root = cfb::Storage::openRoot(std::move(fileBytes));
    Collector collector;
    collector.message(root, 32, 0, std::string(), 0);
    // A member is not moved implicitly on return; without std::move the whole list would be
    // copied.
    return std::move(collector.pieces);
}

} // namespace thorough
