/*
 * Answers property queries over one storage of a message file. On construction the storage's
 * direct elements are read into two name-indexed maps, one for streams and one for sub-storages. A
 * query by id first looks for an element whose name carries the id and decodes it by the type
 * digits in that name; failing that, it walks the fixed-size entries of the property stream, from
 * which integers are read. The maps may be dropped to save memory and are read again on the next
 * query, and disposing ends all queries because the storage handle is given up.
 */
#include "converter/OutlookStorage.h"

#include <algorithm>
#include <cstring>

namespace converter {
namespace {

const char* const kUnsupportedType = "MAPI property has an unsupported type and can not be retrieved.";

bool startsWith(std::u16string_view text, std::u16string_view prefix)
{
    // substr clamps to the length of the text, so a text shorter than the prefix compares unequal
    // instead of throwing.
    return text.substr(0, prefix.size()) == prefix;
}

// Makes a name fit for an exception text: a UTF-16 unit outside printable ASCII becomes one '?',
// so a surrogate pair gives two.
std::string printable(std::u16string_view name)
{
    std::string text;
    for (char16_t c : name) {
        text += (c >= 0x20 && c < 0x7F) ? static_cast<char>(c) : '?';
    }
    return text;
}

// True when the element name starts with the property prefix and then the id.
bool namesProperty(std::u16string_view name, std::string_view id)
{
    // The length test must come before the loop, which indexes the name past the prefix without a
    // check of its own.
    if (!startsWith(name, SUBSTG_PREFIX) || name.size() < SUBSTG_PREFIX.size() + id.size()) {
        return false;
    }
    for (std::size_t i = 0; i < id.size(); ++i) {
        if (name[SUBSTG_PREFIX.size() + i] != static_cast<char16_t>(id[i])) {
            return false;
        }
    }
    return true;
}

// Gives 0 to 15, or -1 for a character that is no hex digit; callers must test the sign before
// using the result.
int hexDigit(char16_t c)
{
    if (c >= u'0' && c <= u'9') {
        return c - u'0';
    }
    if (c >= u'A' && c <= u'F') {
        return c - u'A' + 10;
    }
    if (c >= u'a' && c <= u'f') {
        return c - u'a' + 10;
    }
    return -1;
}

// The type digits of a stream name: hexadecimal, white space around them allowed.
std::uint32_t parseTypeDigits(std::u16string_view digits)
{
    // The error texts quote the digits as they came, before trimming, so that stray white space
    // stays visible.
    const std::u16string trimmed = text::trim(digits);
    if (trimmed.empty()) {
        throw MessageError("Property type \"" + printable(digits) + "\" is not hexadecimal");
    }
    std::uint32_t value = 0;
    for (char16_t c : trimmed) {
        const int d = hexDigit(c);
        if (d < 0) {
            throw MessageError("Property type \"" + printable(digits) + "\" is not hexadecimal");
        }
        // For "001F" the value runs 0, 0, 1, 31. The caller passes four digits at most, so 32 bits
        // cannot overflow.
        value = value * 16 + static_cast<std::uint32_t>(d);
    }
    return value;
}

// The id an entry of the property stream must have to answer `id`: only four upper-case hex digits name one.
std::optional<std::uint16_t> propertyIdValue(std::string_view id)
{
    if (id.size() != 4) {
        return std::nullopt;
    }
    std::uint16_t value = 0;
    for (char c : id) {
        // hexDigit accepts lower case, so it is ruled out here first: "007D" gives 0x007D, "007d"
        // gives none.
        const int d = (c >= 'a' && c <= 'f') ? -1 : hexDigit(static_cast<char16_t>(c));
        if (d < 0) {
            return std::nullopt;
        }
        value = static_cast<std::uint16_t>(value * 16 + d);
    }
    return value;
}

} // namespace

namespace {

/// Any fixed order serves the look-up: length first, then the raw bytes, which memcmp compares fast. The names of
/// one storage mostly share a long prefix and length ("__substg1.0_...").
bool quickLess(std::u16string_view a, std::u16string_view b)
{
    if (a.size() != b.size())
        return a.size() < b.size();
    // The lengths are equal here, so one byte count serves both. The result is not alphabetical,
    // which is harmless as long as sorting and searching share this function.
    return std::memcmp(a.data(), b.data(), a.size() * sizeof(char16_t)) < 0;
}

} // namespace

// Sorts positions, not elements, so enumeration order survives in m_items. The index holds
// positions instead of pointers and therefore stays right when the map is moved.
void StatisticsMap::assign(std::vector<ElementStatistics> items)
{
    m_items = std::move(items);
    m_byName.resize(m_items.size());
    for (std::uint32_t i = 0; i < m_byName.size(); ++i) {
        m_byName[i] = i;
    }
    std::sort(m_byName.begin(), m_byName.end(),
              [&](std::uint32_t a, std::uint32_t b) { return quickLess(m_items[a].name, m_items[b].name); });
    // After sorting, equal names are neighbours, so one pass over adjacent pairs finds a
    // duplicate.
    const auto twin = std::adjacent_find(m_byName.begin(), m_byName.end(), [&](std::uint32_t a, std::uint32_t b) {
        return m_items[a].name == m_items[b].name;
    });
    if (twin != m_byName.end()) {
        throw MessageError("Two elements named \"" + printable(m_items[*twin].name) + "\" in one storage");
    }
}

// Binary search with the order used by assign. lower_bound yields the first name not less than the
// one sought, hence the equality test after it. The pointer returned is good until the map is
// assigned or replaced.
const ElementStatistics* StatisticsMap::find(std::u16string_view name) const
{
    const auto it =
        std::lower_bound(m_byName.begin(), m_byName.end(), name,
                         [&](std::uint32_t a, std::u16string_view n) { return quickLess(m_items[a].name, n); });
    return it != m_byName.end() && m_items[*it].name == name ? &m_items[*it] : nullptr;
}

OutlookStorage::OutlookStorage(StorageHandle handle) : OutlookStorage(std::move(handle), Statistics::Kept) {}

OutlookStorage::OutlookStorage(StorageHandle handle, Statistics statistics) : storage(std::move(handle))
{
    // LoadStorage: register the handle, then record every direct element by type.
    ReferenceManager::instance().AddItem(storage);
    try {
        loadStatistics();
    } catch (...) {
        // No destructor runs for a half-made object: release the handle here.
        ReferenceManager::instance().RemoveItem(storage);
        throw;
    }
    // Dropped after loading, not skipped, so that duplicate names have already been detected by
    // now.
    if (statistics == Statistics::Deferred) {
        DeferStatistics();
    }
}

void OutlookStorage::DeferStatistics()
{
    // Given back now, the memory serves the next part instead of new pages.
    streamStatistics = StatisticsMap();
    // Assigning a fresh map releases the buffers; clearing the vectors would keep their capacity.
    // Pointers obtained from find() dangle from here on.
    subStorageStatistics = StatisticsMap();
    // Tells dropped maps from those of a storage that has no elements, which would look equally
    // empty.
    m_statisticsDropped = true;
}

void OutlookStorage::loadStatistics() const
{
    std::vector<cfb::ElementStat> elements = storage->enumElements();
    std::size_t storageCount = 0;
    for (const cfb::ElementStat& element : elements) {
        // Counting first lets both vectors be reserved once. Elements of other types are counted
        // on the stream side but stored in neither list.
        storageCount += element.type == cfb::ElementType::Storage ? 1 : 0;
    }
    std::vector<ElementStatistics> streams;
    std::vector<ElementStatistics> storages;
    streams.reserve(elements.size() - storageCount);
    storages.reserve(storageCount);
    for (cfb::ElementStat& element : elements) {
        if (element.type == cfb::ElementType::Storage) {
            storages.push_back(std::move(element));
        } else if (element.type == cfb::ElementType::Stream) {
            streams.push_back(std::move(element));
        }
    }
    streamStatistics.assign(std::move(streams));
    subStorageStatistics.assign(std::move(storages));
}

void OutlookStorage::ensureStatistics() const
{
    if (m_statisticsDropped) {
        m_statisticsDropped = false;
        loadStatistics();
    }
}

// Within this destructor a virtual call no longer reaches a derived Disposing(). A derived class
// that overrides it must call Dispose() in its own destructor, while its members still exist.
OutlookStorage::~OutlookStorage()
{
    Dispose();
}

void OutlookStorage::Dispose()
{
    if (disposed) {
        return;
    }
    // Set before Disposing(), so a nested call returns at once and nothing is released twice. The
    // handle goes last, since RemoveItem still needs it.
    disposed = true;
    Disposing();
    ReferenceManager::instance().RemoveItem(storage);
    storage.reset();
}

void OutlookStorage::checkNotDisposed() const
{
    if (disposed) {
        throw MessageError("The message has been disposed");
    }
}

// A named element takes precedence over the property stream. An element of unspecified type also
// counts as no value and leads on to the stream.
PropertyValue OutlookStorage::GetMapiProperty(std::string_view id) const
{
    PropertyValue value = GetMapiPropertyFromStreamOrStorage(id);
    if (std::holds_alternative<std::monostate>(value)) {
        value = GetMapiPropertyFromPropertyStream(id);
    }
    return value;
}

namespace {

// An object value that the caller does not take is released at once rather than at process end.
void releaseUnused(const PropertyValue& value)
{
    if (const auto* handle = std::get_if<StorageHandle>(&value)) {
        ReferenceManager::instance().RemoveItem(*handle);
    }
}

} // namespace

std::optional<std::u16string> OutlookStorage::GetMapiPropertyString(std::string_view id) const
{
    PropertyValue value = GetMapiProperty(id);
    if (auto* textValue = std::get_if<std::u16string>(&value)) {
        return std::move(*textValue);
    }
    releaseUnused(value);
    return std::nullopt;
}

// The variant keeps 16-bit and 32-bit integers apart, so a PT_I2 value ends as none here and is
// not widened.
std::optional<std::int32_t> OutlookStorage::FindMapiPropertyInt32(std::string_view id) const
{
    const PropertyValue value = GetMapiProperty(id);
    if (const auto* number = std::get_if<std::int32_t>(&value)) {
        return *number;
    }
    releaseUnused(value);
    return std::nullopt;
}

std::string OutlookStorage::NotInt32Text(std::string_view id)
{
    return "Property " + std::string(id) + " is not a 32-bit integer";
}

std::int32_t OutlookStorage::GetMapiPropertyInt32(std::string_view id) const
{
    const std::optional<std::int32_t> number = FindMapiPropertyInt32(id);
    if (!number) {
        throw MessageError(NotInt32Text(id));
    }
    return *number;
}

std::vector<std::uint8_t> OutlookStorage::GetStreamBytes(std::u16string_view name) const
{
    // Comes first because Dispose() resets the handle that readStream is called on below.
    checkNotDisposed();
    ensureStatistics();
    const ElementStatistics* stats = streamStatistics.find(name);
    if (stats == nullptr) {
        throw MessageError("No stream named \"" + printable(name) + "\"");
    }
    return storage->readStream(*stats);
}

std::u16string OutlookStorage::GetStreamAsString(std::u16string_view name, text::Encoding encoding) const
{
    return text::decode(GetStreamBytes(name), encoding);
}

PropertyValue OutlookStorage::GetMapiPropertyFromStreamOrStorage(std::string_view id) const
{
    checkNotDisposed();
    ensureStatistics();
    const std::u16string_view* matched = nullptr;
    // Streams are searched before sub-storages, in enumeration order. If several elements share
    // the id but differ in type, the first one met decides.
    for (const StatisticsMap* map : {&streamStatistics, &subStorageStatistics}) {
        for (const ElementStatistics& stats : map->inOrder()) {
            if (namesProperty(stats.name, id)) {
                matched = &stats.name;
                break;
            }
        }
        if (matched != nullptr) {
            break;
        }
    }
    if (matched == nullptr) {
        return std::monostate{};
    }
    // The tag is the eight hex digits after the prefix: four of id, four of type.
    if (matched->size() < SUBSTG_PREFIX.size() + 8) {
        throw MessageError("Property element name \"" + printable(*matched) + "\" is too short");
    }
    // The prefix has 12 characters and the id 4, so the type starts at 16: "__substg1.0_1000001F"
    // gives "001F", which is PT_UNICODE.
    const std::uint32_t type = parseTypeDigits(std::u16string_view(*matched).substr(16, 4));
    // Cuts the name to 20 characters. The look-ups below need an element of exactly that name,
    // even when the match had a longer one.
    const std::u16string_view element = std::u16string_view(*matched).substr(0, SUBSTG_PREFIX.size() + 8);
    switch (type) {
    case PT_UNSPECIFIED:
        return std::monostate{};
    case PT_STRING8:
        // Decoded as UTF-8 whatever code page the message declares.
        return GetStreamAsString(element, text::Encoding::Utf8);
    case PT_UNICODE:
        return GetStreamAsString(element, text::Encoding::Utf16LittleEndian);
    case PT_BINARY:
        return GetStreamBytes(element);
    case PT_OBJECT: {
        // The match may have come from the streams, so an object type does not prove that a
        // sub-storage of this name exists.
        const ElementStatistics* stats = subStorageStatistics.find(element);
        if (stats == nullptr) {
            throw cfb::FormatError("No storage named \"" + printable(element) + "\"");
        }
        const cfb::Storage opened = storage->openStorage(*stats);
        auto copy = std::make_shared<cfb::Storage>(opened.copy());
        // The copy is registered in its own right; whoever takes the value has to remove it again,
        // as releaseUnused does for unwanted ones.
        ReferenceManager::instance().AddItem(copy);
        return copy;
    }
    default:
        throw MessageError(kUnsupportedType);
    }
}

PropertyValue OutlookStorage::GetMapiPropertyFromPropertyStream(std::string_view id) const
{
    if (streamStatistics.find(PROPERTIES_STREAM) == nullptr) {
        return std::monostate{};
    }
    const std::vector<std::uint8_t> bytes = GetStreamBytes(PROPERTIES_STREAM);
    const std::uint64_t size = bytes.size();
    // Reads up to four bytes, lowest first: 03 00 gives 3. The bounds test turns an entry running
    // past the end into an exception.
    auto read = [&](std::uint64_t offset, std::uint64_t count) {
        if (offset + count > size) {
            throw MessageError("Property stream entry at offset " + std::to_string(offset) + " is cut short");
        }
        std::uint32_t value = 0;
        for (std::uint64_t i = 0; i < count; ++i) {
            value |= static_cast<std::uint32_t>(bytes[offset + i]) << (8 * i);
        }
        return value;
    };
    // A negative header size cannot come from the format; it counts as no header at all.
    // An id no entry can have still walks the stream: a cut-short entry fails the look-up all the same.
    const std::optional<std::uint16_t> wanted = propertyIdValue(id);
    // Entries are 16 bytes long: type at 0, id at 2, value at 8. With a header of 32 bytes they
    // start at 32, 48, 64 and so on.
    for (std::uint64_t at = propHeaderSize > 0 ? static_cast<std::uint64_t>(propHeaderSize) : 0; at < size; at += 16) {
        const auto type = static_cast<std::uint16_t>(read(at, 2));
        const auto entryId = static_cast<std::uint16_t>(read(at + 2, 2));
        // An empty optional differs from any number, so a malformed id skips through all entries
        // and ends as no value.
        if (entryId != wanted) {
            continue;
        }
        if (type == PT_I2) {
            // The cast restores the sign: bytes FF FF read as 65535 and become -1.
            return static_cast<std::int16_t>(read(at + 8, 2));
        }
        if (type == PT_LONG) {
            return static_cast<std::int32_t>(read(at + 8, 4));
        }
        // Reached when the id matches but the type is neither integer kind; the search stops with
        // an error instead of trying later entries.
        throw MessageError(kUnsupportedType);
    }
    return std::monostate{};
}

} // namespace converter
