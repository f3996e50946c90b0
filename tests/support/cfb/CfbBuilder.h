#pragma once

// Writes small compound files and .msg fixtures for tests. Standard C++ only.
//
// A compound file is described as a tree of elements under the root storage:
//
//     using namespace cfbtest;
//     Written file = CfbBuilder({.version = 4})
//                        .add(Element::stream("Small", bytes(100)))            // goes to the mini stream
//                        .add(Element::storage("Folder", {Element::stream("Big", bytes(5000))}))
//                        .build();
//     file.bytes;                                 // the image
//     file.layout.entryOffset("Folder/Big");      // where its directory entry sits, for patching
//
// A .msg fixture is a property bag that becomes the root storage (property-stream header of 32
// bytes), with recipients and attachments (header 8) and embedded messages (header 24):
//
//     std::vector<std::uint8_t> msg = MsgBuilder()
//         .headers("From: Ann\r\nTo: Bob\r\nSubject: Hi\r\nDate: Tue, 4 Mar 2014 14:05:09 +0000\r\n")
//         .body("Hello")                          // __substg1.0_1000001F, UTF-16LE
//         .recipient()
//         .attachment(1)                          // attachment method 1 in its property stream
//         .embedded(MsgBuilder().headers("Subject: inner\r\n"))
//         .build();
//
// Every string given as std::string is UTF-8; names and Unicode properties are written as UTF-16LE.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cfbtest {

std::vector<std::uint8_t> bytes(std::size_t count, std::uint8_t fill = 0x41);
std::vector<std::uint8_t> utf8Bytes(std::string_view text);
std::vector<std::uint8_t> utf16Bytes(std::string_view utf8);
std::u16string utf16(std::string_view utf8);

/// One stream or storage of a compound file under construction.
struct Element
{
    std::string name;
    bool isStorage = false;
    std::vector<std::uint8_t> data;
    std::vector<Element> children;

    static Element stream(std::string name, std::vector<std::uint8_t> data);
    static Element storage(std::string name, std::vector<Element> children = {});
};

struct WriteOptions
{
    int version = 3;                 ///< 3: 512-byte sectors; 4: 4096-byte sectors
    bool sortChildren = true;        ///< false keeps the given order in each storage's tree
    std::uint32_t minFatSectors = 0; ///< more than 109 forces DIFAT sectors
};

/// Where things went, so a test can patch one field of a valid image.
struct Layout
{
    std::uint32_t sectorSize = 0;
    std::vector<std::uint32_t> fatSectors;
    std::vector<std::uint32_t> difatSectors;
    std::vector<std::uint32_t> directorySectors;
    std::vector<std::uint32_t> miniFatSectors;
    std::vector<std::uint32_t> miniStreamSectors;
    std::map<std::string, std::uint32_t> entryIds;     ///< by path "Folder/Name"; the root is ""
    std::map<std::string, std::uint32_t> startSectors; ///< first (mini) sector of each stream

    std::uint64_t sectorOffset(std::uint32_t sector) const;
    std::uint64_t entryOffset(const std::string& path) const;
    std::uint64_t fatEntryOffset(std::uint32_t sector) const;
    std::uint64_t miniFatEntryOffset(std::uint32_t miniSector) const;
};

struct Written
{
    std::vector<std::uint8_t> bytes;
    Layout layout;
};

/// Lays out a compound file: header, FAT, DIFAT, directory (balanced trees, all black), mini FAT,
/// mini stream (streams under 4096 bytes) and the other streams, each part in consecutive sectors.
class CfbBuilder
{
public:
    explicit CfbBuilder(WriteOptions options = {});
    CfbBuilder& add(Element element);
    Written build() const;

private:
    WriteOptions m_options;
    std::vector<Element> m_root;
};

// Little-endian patches for malformed-file tests.
void putU16(std::vector<std::uint8_t>& image, std::uint64_t offset, std::uint16_t value);
void putU32(std::vector<std::uint8_t>& image, std::uint64_t offset, std::uint32_t value);
void putU64(std::vector<std::uint8_t>& image, std::uint64_t offset, std::uint64_t value);

// MAPI property types used by the fixtures.
constexpr std::uint16_t kTypeI2 = 0x0002;
constexpr std::uint16_t kTypeLong = 0x0003;
constexpr std::uint16_t kTypeObject = 0x000D;
constexpr std::uint16_t kTypeString8 = 0x001E;
constexpr std::uint16_t kTypeUnicode = 0x001F;
constexpr std::uint16_t kTypeBinary = 0x0102;

/// A message, recipient or attachment storage: property streams, property-stream entries, and
/// (for messages) recipients, attachments and embedded messages, in the order they were added.
class MsgBuilder
{
public:
    /// Transport headers, property 007D as UTF-16 (__substg1.0_007D001F).
    MsgBuilder& headers(std::string_view utf8);
    /// Plain-text body, property 1000 as UTF-16 (__substg1.0_1000001F).
    MsgBuilder& body(std::string_view utf8);
    /// A property stream __substg1.0_<id><type> with these bytes, e.g. (0x1000, kTypeString8, utf8Bytes("Hi")).
    MsgBuilder& property(std::uint16_t id, std::uint16_t type, std::vector<std::uint8_t> data);
    /// A 16-byte entry of __properties_version1.0: type, id, flags 0, the value's 8 bytes.
    MsgBuilder& fixedProperty(std::uint16_t id, std::uint16_t type, std::uint64_t value);
    /// Any other element, e.g. a stream with an odd name.
    MsgBuilder& element(Element element);
    /// Leaves out __properties_version1.0 altogether.
    MsgBuilder& withoutPropertyStream();

    /// A recipient storage __recip_version1.0_#<n>.
    MsgBuilder& recipient();
    MsgBuilder& recipient(const MsgBuilder& part);
    /// An attachment storage __attach_version1.0_#<n> with attachment method `method` (PT_LONG).
    MsgBuilder& attachment(std::int32_t method);
    /// An attachment storage made of `part` as it is (add the method yourself, or leave it out).
    MsgBuilder& attachment(const MsgBuilder& part);
    /// An attachment with method 5 whose __substg1.0_3701000D storage holds `inner`.
    MsgBuilder& embedded(const MsgBuilder& inner);

    /// The storage's elements, with a property stream whose header is `headerSize` bytes.
    std::vector<Element> elements(int headerSize) const;
    /// The top-level .msg (property-stream header 32).
    std::vector<std::uint8_t> build(const WriteOptions& options = {}) const;
    Written write(const WriteOptions& options = {}) const;
    /// build() written to the file at `path` (replaced); false when it cannot be written.
    bool save(const std::string& path) const;

private:
    struct Part
    {
        enum Kind
        {
            Recipient,
            Attachment,
            Embedded,
        } kind;
        std::vector<MsgBuilder> builders; // one element, kept in a vector because MsgBuilder is incomplete here
    };

    std::vector<Element> m_elements;
    std::vector<std::uint8_t> m_fixed;
    bool m_propertyStream = true;
    std::vector<Part> m_parts;
};

} // namespace cfbtest
