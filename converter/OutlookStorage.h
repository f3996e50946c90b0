#pragma once

#include "converter/ReferenceManager.h"
#include "converter/Text.h"

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace converter {

class Message;

/// A failure to read a message or one of its values. Load failures, lookups and values all throw it
/// (the container reader's cfb::FormatError passes through as well).
class MessageError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

/// A property value: none, text, bytes, an object storage, a 16-bit or a 32-bit integer.
using PropertyValue =
    std::variant<std::monostate, std::u16string, std::vector<std::uint8_t>, StorageHandle, std::int16_t, std::int32_t>;

// Property ids as four upper-case hex digits, and the names of the message format's parts.
inline constexpr std::string_view PR_MESSAGE_HEADER = "007D";
inline constexpr std::string_view PR_BODY = "1000";
inline constexpr std::string_view PR_ATTACH_METHOD = "3705";
inline constexpr std::string_view PR_ATTACH_DATA = "3701";
inline constexpr std::int32_t ATTACH_EMBEDDED_MSG = 5;
inline constexpr std::u16string_view PROPERTIES_STREAM = u"__properties_version1.0";
inline constexpr std::u16string_view RECIP_STORAGE_PREFIX = u"__recip_version1.0_#";
inline constexpr std::u16string_view ATTACH_STORAGE_PREFIX = u"__attach_version1.0_#";
inline constexpr std::u16string_view SUBSTG_PREFIX = u"__substg1.0_";
inline constexpr std::int32_t PROPERTIES_STREAM_HEADER_TOP = 32;
inline constexpr std::int32_t PROPERTIES_STREAM_HEADER_EMBEDED = 24;
inline constexpr std::int32_t PROPERTIES_STREAM_HEADER_ATTACH_OR_RECIP = 8;

inline constexpr std::uint16_t PT_UNSPECIFIED = 0x0000;
inline constexpr std::uint16_t PT_I2 = 0x0002;
inline constexpr std::uint16_t PT_LONG = 0x0003;
inline constexpr std::uint16_t PT_OBJECT = 0x000D;
inline constexpr std::uint16_t PT_STRING8 = 0x001E;
inline constexpr std::uint16_t PT_UNICODE = 0x001F;
inline constexpr std::uint16_t PT_BINARY = 0x0102;

/// Name, element type, size and directory entry of one element of a storage. The entry opens or reads the
/// element again without a look-up by name, which for a storage with many elements first sorts all their names.
using ElementStatistics = cfb::ElementStat;

/// Element statistics keyed by exact name, kept in enumeration order.
class StatisticsMap
{
public:
    /// Takes all elements at once; two of the same name make the storage unreadable.
    void assign(std::vector<ElementStatistics> items);
    const ElementStatistics* find(std::u16string_view name) const;
    const std::vector<ElementStatistics>& inOrder() const
    {
        return m_items;
    }

private:
    std::vector<ElementStatistics> m_items;
    // Positions sorted by name: four bytes per element, where a hash map would copy every name.
    std::vector<std::uint32_t> m_byName;
};

/// Base of every object over one storage of a message file: answers property queries by id.
class OutlookStorage
{
public:
    /// Takes ownership of the handle and loads the storage's element statistics.
    explicit OutlookStorage(StorageHandle storage);

    /// Kept: as above. Deferred: the statistics are read and checked (a storage with two elements of one
    /// name fails to load all the same), then dropped and read again on the first property query; for
    /// parts of which the conversion reads nothing, so that their names do not all stay in memory at once.
    enum class Statistics
    {
        Kept,
        Deferred,
    };
    OutlookStorage(StorageHandle storage, Statistics statistics);

    /// Gives the element statistics back until the next property query reads them again: for a part the
    /// conversion has done with.
    void DeferStatistics();
    virtual ~OutlookStorage();
    OutlookStorage(const OutlookStorage&) = delete;
    OutlookStorage& operator=(const OutlookStorage&) = delete;

    PropertyValue GetMapiProperty(std::string_view id) const;
    /// The value if it is text; none for no value or a value of another kind.
    std::optional<std::u16string> GetMapiPropertyString(std::string_view id) const;
    /// The value if it is a 32-bit integer; throws NotInt32Text(id) otherwise (a 16-bit value does not count).
    std::int32_t GetMapiPropertyInt32(std::string_view id) const;
    /// The same without the throw: none when the value is not a 32-bit integer.
    std::optional<std::int32_t> FindMapiPropertyInt32(std::string_view id) const;
    static std::string NotInt32Text(std::string_view id);
    /// All bytes of a direct child stream listed in streamStatistics.
    std::vector<std::uint8_t> GetStreamBytes(std::u16string_view name) const;
    std::u16string GetStreamAsString(std::u16string_view name, text::Encoding encoding) const;

    /// Releases this object and everything it owns; runs once.
    void Dispose();

    StorageHandle storage;
    std::int32_t propHeaderSize = PROPERTIES_STREAM_HEADER_TOP;
    const Message* parentMessage = nullptr;
    // Empty while deferred; property queries read them through ensureStatistics().
    mutable StatisticsMap streamStatistics;
    mutable StatisticsMap subStorageStatistics;
    bool disposed = false;

protected:
    /// Releases what a derived object owns, before its own storage goes.
    virtual void Disposing() {}

    void checkNotDisposed() const;

private:
    void loadStatistics() const;
    void ensureStatistics() const;

    mutable bool m_statisticsDropped = false;

    PropertyValue GetMapiPropertyFromStreamOrStorage(std::string_view id) const;
    PropertyValue GetMapiPropertyFromPropertyStream(std::string_view id) const;
};

} // namespace converter
