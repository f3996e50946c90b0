#include "reading/people/MsgFile.h"

#include "reading/cfb/Storage.h"
#include "reading/people/Collector.h"
#include "reading/people/Entries.h"

#include <algorithm>
#include <array>
#include <bit>
#include <limits>
#include <memory>
#include <optional>
#include <string_view>

namespace people {

namespace {

// Where the fixed-length property stream's entries start: after a header of 32 bytes at the top, 24 in an
// embedded message and 8 in a recipient or an attachment; the named-property map's storage has none.
constexpr int TopHeaderSize = 32;
constexpr int EmbeddedHeaderSize = 24;
constexpr int RowHeaderSize = 8;

std::string_view asChars(const Bytes& bytes)
{
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

bool startsWith(std::u16string_view name, std::u16string_view prefix)
{
    return name.substr(0, prefix.size()) == prefix;
}

/// Appends a number as upper-case hex digits.
template <typename Out> Out appendHex(Out out, std::uint32_t value, int digits)
{
    static constexpr char Digits[] = "0123456789ABCDEF";
    for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4)
        *out++ = char16_t(Digits[(value >> shift) & 0xF]);
    return out;
}

/// The properties of one storage of a .msg file; every failure reads as "absent".
class StorageSource final : public PropertySource
{
public:
    StorageSource(const cfb::Storage& storage, int headerSize, const NamedProperties& named)
        : m_storage(storage), m_headerSize(headerSize), m_named(named)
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

    std::optional<Bytes> value(PropertyId id, ValueType type) const override
    {
        return property(std::uint16_t(id), std::uint16_t(type));
    }

    std::optional<std::int32_t> int32(PropertyId id) const override
    {
        const auto entry = fixedEntry(std::uint16_t(id));
        if (!entry || entry->type != std::uint16_t(ValueType::Integer32BitSigned))
            return std::nullopt;
        return std::int32_t(std::uint32_t(entry->value));
    }

    std::optional<std::uint64_t> time(PropertyId id) const override
    {
        const auto entry = fixedEntry(std::uint16_t(id));
        if (!entry || entry->type != std::uint16_t(ValueType::Filetime))
            return std::nullopt;
        return entry->value;
    }

    std::optional<Bytes> addressValue(AddressProperty number, ValueType type) const override
    {
        if (const auto id = m_named.id(AddressPropertySet, std::uint32_t(number)))
            return property(*id, std::uint16_t(type));
        return std::nullopt;
    }

    /// A multi-valued binary is stored as a stream of lengths that counts the values and one stream per value.
    std::vector<Bytes> addressBinaries(AddressProperty number) const override
    {
        std::vector<Bytes> values;
        const auto id = m_named.id(AddressPropertySet, std::uint32_t(number));
        if (!id)
            return values;
        constexpr auto Multiple = std::uint16_t(ValueType::MultiValueBinaryData);
        const auto lengths = property(*id, Multiple);
        if (!lengths)
            return values;
        const size_t count = std::min(lengths->size() / 8, m_elements.size());
        for (size_t i = 0; i < count; ++i) {
            std::array<char16_t, 40> name;
            auto end = propertyName(name.begin(), *id, Multiple);
            *end++ = u'-';
            end = appendHex(end, std::uint32_t(i), 8);
            if (auto value = stream(std::u16string_view(name.data(), std::size_t(end - name.begin()))))
                values.push_back(std::move(*value));
        }
        return values;
    }

    void forEachRecipient(const std::function<void(const PropertySource&)>& recipient) const override
    {
        forEachStorage(u"__recip_version1.0_#", RowHeaderSize, recipient);
    }

    void forEachAttachment(const std::function<void(const PropertySource&)>& attachment) const override
    {
        forEachStorage(u"__attach_version1.0_#", RowHeaderSize, attachment);
    }

    void embeddedMessage(const std::function<void(const PropertySource&)>& message) const override
    {
        // The embedded message's storage is the attachment's data object.
        if (const auto inner = openStorage(u"__substg1.0_3701000D"))
            message(StorageSource(*inner, EmbeddedHeaderSize, m_named));
    }

    std::optional<Bytes> property(std::uint16_t id, std::uint16_t type) const
    {
        // The name is spelt out on the stack: properties are looked up by the dozen in every storage.
        std::array<char16_t, 32> name;
        const auto end = propertyName(name.begin(), id, type);
        return stream(std::u16string_view(name.data(), std::size_t(end - name.begin())));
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
    struct FixedEntry
    {
        std::uint16_t type;
        std::uint64_t value;
    };

    template <typename Out> static Out propertyName(Out out, std::uint16_t id, std::uint16_t type)
    {
        constexpr std::u16string_view Prefix = u"__substg1.0_";
        out = std::copy(Prefix.begin(), Prefix.end(), out);
        out = appendHex(out, id, 4);
        return appendHex(out, type, 4);
    }

    std::optional<Bytes> stream(std::u16string_view name) const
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

    /// The entry of the fixed-length property stream with this id: its type and its 8 value bytes.
    std::optional<FixedEntry> fixedEntry(std::uint16_t id) const
    {
        const auto raw = stream(u"__properties_version1.0");
        if (!raw || m_headerSize < 0)
            return std::nullopt;
        for (size_t at = size_t(m_headerSize); at + 16 <= raw->size(); at += 16) {
            const auto u16 = [&](size_t o) { return std::uint16_t((*raw)[at + o] | (*raw)[at + o + 1] << 8); };
            if (u16(2) != id)
                continue;
            std::uint64_t value = 0;
            for (int b = 7; b >= 0; --b)
                value = value << 8 | (*raw)[at + 8 + size_t(b)];
            return FixedEntry{u16(0), value};
        }
        return std::nullopt;
    }

    /// Each direct sub-storage whose name starts with prefix, in enumeration order, as a source of its own.
    void forEachStorage(std::u16string_view prefix,
                        int headerSize,
                        const std::function<void(const PropertySource&)>& each) const
    {
        for (const auto& e : m_elements) {
            if (e.type != cfb::ElementType::Storage || !startsWith(e.name, prefix))
                continue;
            // Opened by name: of two storages with one name, the first is read each time.
            if (const auto storage = openStorage(e.name))
                each(StorageSource(*storage, headerSize, m_named));
        }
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
    const NamedProperties& m_named;
    std::vector<cfb::ElementStat> m_elements;
    std::vector<std::uint32_t> m_slots; ///< by hash of type and name: an element's position + 1, or 0 when free
};

/// The file's map of named properties; empty when it has none or it cannot be read.
NamedProperties namedProperties(const cfb::Storage& root)
{
    const NamedProperties none;
    const StorageSource rootSource(root, TopHeaderSize, none);
    const auto storage = rootSource.openStorage(u"__nameid_version1.0");
    if (!storage)
        return {};
    const StorageSource map(*storage, -1, none);
    const auto guids = map.property(0x0002, 0x0102);
    const auto entries = map.property(0x0003, 0x0102);
    const auto strings = map.property(0x0004, 0x0102);
    if (!entries)
        return {};
    return NamedProperties::parse(guids ? asChars(*guids) : std::string_view(), asChars(*entries),
                                  strings ? asChars(*strings) : std::string_view());
}

} // namespace

std::vector<Piece> collectPieces(const std::vector<std::uint8_t>& fileBytes)
{
    return collectPieces(cfb::Image(fileBytes));
}

std::vector<Piece> collectPieces(cfb::Image fileBytes)
{
    return collectMessage(std::move(fileBytes)).pieces;
}

MessageParts collectMessage(cfb::Image fileBytes)
{
    const cfb::Storage root = cfb::Storage::openRoot(std::move(fileBytes));
    const NamedProperties named = namedProperties(root);
    return collectMessage(StorageSource(root, TopHeaderSize, named));
}

} // namespace people
