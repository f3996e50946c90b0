/*
 * Turns a tree of named streams and storages into the bytes of a compound file, and builds message
 * fixtures on top of that. MsgBuilder converts its properties and nested parts to elements
 * recursively and hands them to CfbBuilder, whose build() flattens the tree, settles the sector
 * counts, assigns sectors and fills in the image. The returned Layout records where each part
 * landed, so the put functions can patch single fields afterwards.
 */
#include "CfbBuilder.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace cfbtest {
namespace {

constexpr std::uint32_t kEndOfChain = 0xFFFFFFFE;
constexpr std::uint32_t kFreeSector = 0xFFFFFFFF;
constexpr std::uint32_t kFatSector = 0xFFFFFFFD;
constexpr std::uint32_t kDifatSector = 0xFFFFFFFC;
constexpr std::uint32_t kNoStream = 0xFFFFFFFF;
constexpr std::uint32_t kMiniSize = 64;
constexpr std::uint64_t kCutoff = 4096;

// Gives the count of d-sized units that hold n, not a rounded byte size: 100 bytes in units of 64
// give 2, and 0 gives 0.
std::uint64_t roundUp(std::uint64_t n, std::uint64_t d)
{
    return (n + d - 1) / d;
}

// Flattened directory entry while laying out.
struct Node
{
    std::u16string name;
    std::uint8_t type = 0; // 1 storage, 2 stream, 5 root
    // Borrowed from the Element, which must outlive the node; null for the root.
    const std::vector<std::uint8_t>* data = nullptr;
    std::vector<std::uint32_t> children;
    std::uint32_t left = kNoStream;
    std::uint32_t right = kNoStream;
    std::uint32_t child = kNoStream;
    std::uint32_t start = kEndOfChain;
    std::uint64_t size = 0;
    // Tells whether start counts mini sectors or regular sectors.
    bool mini = false;
    std::string path;
};

// Names compare as the format orders them: shorter first, then by upper-cased UTF-16 units.
bool lessName(const std::u16string& a, const std::u16string& b)
{
    if (a.size() != b.size()) {
        return a.size() < b.size();
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        const char16_t x = (a[i] >= u'a' && a[i] <= u'z') ? a[i] - 32 : a[i];
        const char16_t y = (b[i] >= u'a' && b[i] <= u'z') ? b[i] - 32 : b[i];
        if (x != y) {
            return x < y;
        }
    }
    return false;
}

// Builds a balanced search tree over order[lo, hi) and returns its root id. For children A, B, C,
// mid is 1, so B becomes the root with A left and C right; an empty range gives kNoStream.
std::uint32_t balance(std::vector<Node>& nodes, const std::vector<std::uint32_t>& order, std::size_t lo, std::size_t hi)
{
    if (lo >= hi) {
        return kNoStream;
    }
    const std::size_t mid = lo + (hi - lo) / 2;
    const std::uint32_t id = order[mid];
    nodes[id].left = balance(nodes, order, lo, mid);
    nodes[id].right = balance(nodes, order, mid + 1, hi);
    return id;
}

// Appends each node before its children, so a node's index is also its directory entry id. Parents
// are addressed by index because push_back may move the nodes and invalidate references.
void flatten(std::vector<Node>& nodes, std::uint32_t parent, const std::vector<Element>& elements)
{
    for (const Element& e : elements) {
        Node n;
        n.name = utf16(e.name);
        // The 64-byte name field has room for 32 UTF-16 units, one of them the terminator.
        if (n.name.size() > 31) {
            throw std::invalid_argument("compound-file names have at most 31 characters: " + e.name);
        }
        n.type = e.isStorage ? 1 : 2;
        n.data = &e.data;
        n.size = e.data.size();
        n.path = nodes[parent].path.empty() ? e.name : nodes[parent].path + "/" + e.name;
        const auto id = static_cast<std::uint32_t>(nodes.size());
        nodes.push_back(std::move(n));
        nodes[parent].children.push_back(id);
        if (e.isStorage) {
            flatten(nodes, id, e.children);
        }
    }
}

} // namespace

std::vector<std::uint8_t> bytes(std::size_t count, std::uint8_t fill)
{
    return std::vector<std::uint8_t>(count, fill);
}

std::vector<std::uint8_t> utf8Bytes(std::string_view text)
{
    return std::vector<std::uint8_t>(text.begin(), text.end());
}

// The lead byte gives the length and first bits, and each following byte adds six; input cut off
// inside a character ends early. Code points from 0x10000 become a surrogate pair: U+1F600 leaves
// 0xF600, giving 0xD83D and 0xDE00.
std::u16string utf16(std::string_view utf8)
{
    std::u16string out;
    for (std::size_t i = 0; i < utf8.size();) {
        const auto b = static_cast<unsigned char>(utf8[i]);
        char32_t cp = b;
        int extra = 0;
        if (b >= 0xF0) {
            cp = b & 0x07;
            extra = 3;
        } else if (b >= 0xE0) {
            cp = b & 0x0F;
            extra = 2;
        } else if (b >= 0xC0) {
            cp = b & 0x1F;
            extra = 1;
        }
        ++i;
        for (int k = 0; k < extra && i < utf8.size(); ++k, ++i) {
            cp = (cp << 6) | (static_cast<unsigned char>(utf8[i]) & 0x3F);
        }
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (cp >> 10));
            out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        } else {
            out += static_cast<char16_t>(cp);
        }
    }
    return out;
}

std::vector<std::uint8_t> utf16Bytes(std::string_view utf8)
{
    std::vector<std::uint8_t> out;
    for (char16_t c : utf16(utf8)) {
        out.push_back(static_cast<std::uint8_t>(c & 0xFF));
        out.push_back(static_cast<std::uint8_t>(c >> 8));
    }
    return out;
}

Element Element::stream(std::string name, std::vector<std::uint8_t> data)
{
    return Element{std::move(name), false, std::move(data), {}};
}

Element Element::storage(std::string name, std::vector<Element> children)
{
    return Element{std::move(name), true, {}, std::move(children)};
}

// Writes the low byte first; at() throws if the offset lies outside the image. The wider writers
// are built on this one.
void putU16(std::vector<std::uint8_t>& image, std::uint64_t offset, std::uint16_t value)
{
    image.at(offset) = static_cast<std::uint8_t>(value);
    image.at(offset + 1) = static_cast<std::uint8_t>(value >> 8);
}

void putU32(std::vector<std::uint8_t>& image, std::uint64_t offset, std::uint32_t value)
{
    putU16(image, offset, static_cast<std::uint16_t>(value));
    putU16(image, offset + 2, static_cast<std::uint16_t>(value >> 16));
}

void putU64(std::vector<std::uint8_t>& image, std::uint64_t offset, std::uint64_t value)
{
    putU32(image, offset, static_cast<std::uint32_t>(value));
    putU32(image, offset + 4, static_cast<std::uint32_t>(value >> 32));
}

// The header fills the first sector-sized block, so sector 0 begins at 512 or 4096.
std::uint64_t Layout::sectorOffset(std::uint32_t sector) const
{
    return (static_cast<std::uint64_t>(sector) + 1) * sectorSize;
}

// Splits the entry id into a directory sector and a 128-byte slot: with 512-byte sectors, id 6 is
// slot 2 of the second directory sector. An unknown path throws.
std::uint64_t Layout::entryOffset(const std::string& path) const
{
    const std::uint32_t id = entryIds.at(path);
    const std::uint32_t perSector = sectorSize / 128;
    return sectorOffset(directorySectors.at(id / perSector)) + (id % perSector) * 128ull;
}

// Each FAT sector holds sectorSize / 4 entries, so with 512-byte sectors, sector 130 is entry 2 of
// the second FAT sector.
std::uint64_t Layout::fatEntryOffset(std::uint32_t sector) const
{
    const std::uint32_t perSector = sectorSize / 4;
    return sectorOffset(fatSectors.at(sector / perSector)) + (sector % perSector) * 4ull;
}

std::uint64_t Layout::miniFatEntryOffset(std::uint32_t miniSector) const
{
    const std::uint32_t perSector = sectorSize / 4;
    return sectorOffset(miniFatSectors.at(miniSector / perSector)) + (miniSector % perSector) * 4ull;
}

CfbBuilder::CfbBuilder(WriteOptions options) : m_options(options)
{
    if (options.version != 3 && options.version != 4) {
        throw std::invalid_argument("compound-file version must be 3 or 4");
    }
}

CfbBuilder& CfbBuilder::add(Element element)
{
    m_root.push_back(std::move(element));
    return *this;
}

Written CfbBuilder::build() const
{
    const std::uint32_t ss = m_options.version == 3 ? 512 : 4096;
    const std::uint32_t perFat = ss / 4;
    Written out;
    Layout& layout = out.layout;
    layout.sectorSize = ss;

    std::vector<Node> nodes(1);
    nodes[0].name = u"Root Entry";
    nodes[0].type = 5;
    flatten(nodes, 0, m_root);

    for (Node& n : nodes) {
        // Sorting a copy leaves entry ids in the order the elements were flattened; only the tree
        // links follow the names.
        std::vector<std::uint32_t> order = n.children;
        if (m_options.sortChildren) {
            std::stable_sort(order.begin(), order.end(),
                             [&](std::uint32_t a, std::uint32_t b) { return lessName(nodes[a].name, nodes[b].name); });
        }
        n.child = balance(nodes, order, 0, order.size());
    }

    // Mini stream: every stream under the cutoff, each in whole consecutive mini sectors.
    std::vector<std::uint32_t> miniFat;
    std::vector<std::uint8_t> miniStream;
    std::uint64_t bigSectors = 0;
    for (Node& n : nodes) {
        // Empty streams take no sector, so their start remains end of chain.
        if (n.type != 2 || n.size == 0) {
            continue;
        }
        if (n.size < kCutoff) {
            n.mini = true;
            n.start = static_cast<std::uint32_t>(miniFat.size());
            const auto count = static_cast<std::uint32_t>(roundUp(n.size, kMiniSize));
            for (std::uint32_t k = 0; k < count; ++k) {
                // Each mini sector points to the next: a 150-byte stream starting at 4 takes three
                // and stores 5, 6 and end of chain.
                miniFat.push_back(k + 1 == count ? kEndOfChain : n.start + k + 1);
            }
            miniStream.insert(miniStream.end(), n.data->begin(), n.data->end());
            // Padding to a whole mini sector keeps the data in step with miniFat, so the next
            // start number matches its byte position.
            miniStream.resize(miniFat.size() * kMiniSize, 0);
        } else {
            bigSectors += roundUp(n.size, ss);
        }
    }

    const std::uint64_t dirSectors = roundUp(nodes.size() * 128, ss);
    const std::uint64_t miniFatSectors = roundUp(miniFat.size() * 4, ss);
    const std::uint64_t miniStreamSectors = roundUp(miniStream.size(), ss);
    const std::uint64_t other = dirSectors + miniFatSectors + miniStreamSectors + bigSectors;
    std::uint64_t fatCount = std::max<std::uint64_t>(1, m_options.minFatSectors);
    std::uint64_t difatCount = 0;
    // The FAT also describes its own sectors and the DIFAT sectors, so its size depends on itself
    // and the loop repeats until the counts settle. In version 3 with 128 other sectors, one FAT
    // sector makes 129 to cover, which needs 2; the next pass has 130 and still needs 2.
    for (;;) {
        const std::uint64_t needFat =
            std::max<std::uint64_t>(m_options.minFatSectors, roundUp(fatCount + difatCount + other, perFat));
        // The header lists the first 109 FAT sectors, and a DIFAT sector lists perFat - 1 more. In
        // version 3, 237 FAT sectors leave 128 over, which takes two DIFAT sectors of 127.
        const std::uint64_t needDifat = needFat > 109 ? roundUp(needFat - 109, perFat - 1) : 0;
        if (needFat == fatCount && needDifat == difatCount) {
            break;
        }
        fatCount = std::max(fatCount, needFat);
        difatCount = needDifat;
    }
    const std::uint64_t total = fatCount + difatCount + other;
    std::vector<std::uint32_t> fat(fatCount * perFat, kFreeSector);
    std::uint32_t next = 0;
    // Hands out consecutive sector numbers and fills in their FAT entries. A nonzero mark is
    // stored as it is; with mark 0 the sectors are chained, so three sectors from 7 get 8, 9 and
    // end of chain.
    auto take = [&](std::uint64_t count, std::vector<std::uint32_t>& ids, std::uint32_t mark) {
        for (std::uint64_t k = 0; k < count; ++k) {
            ids.push_back(next);
            fat[next] = mark != 0 ? mark : (k + 1 == count ? kEndOfChain : next + 1);
            ++next;
        }
    };
    // These calls fix the order of the parts in the file. Whatever is taken must also be counted
    // in total, or its sectors would lie beyond the image.
    take(fatCount, layout.fatSectors, kFatSector);
    take(difatCount, layout.difatSectors, kDifatSector);
    take(dirSectors, layout.directorySectors, 0);
    take(miniFatSectors, layout.miniFatSectors, 0);
    take(miniStreamSectors, layout.miniStreamSectors, 0);

    std::vector<std::uint8_t>& img = out.bytes;
    // The extra block is the header; the zero fill also supplies the padding after stream data.
    img.assign(ss + total * ss, 0);
    for (Node& n : nodes) {
        if (n.type == 2 && !n.mini && n.size > 0) {
            std::vector<std::uint32_t> ids;
            take(roundUp(n.size, ss), ids, 0);
            n.start = ids.front();
            // One copy is enough because the stream's sectors are consecutive.
            std::memcpy(&img[layout.sectorOffset(n.start)], n.data->data(), n.size);
        }
    }
    // The root entry carries the first sector and length of the mini stream.
    nodes[0].start = miniStream.empty() ? kEndOfChain : layout.miniStreamSectors.front();
    nodes[0].size = miniStream.size();

    // Header.
    static const std::uint8_t signature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
    std::memcpy(img.data(), signature, 8);
    putU16(img, 24, 0x003E);
    putU16(img, 26, static_cast<std::uint16_t>(m_options.version));
    putU16(img, 28, 0xFFFE);
    // The sector size as a power of two: 2^9 is 512 and 2^12 is 4096.
    putU16(img, 30, m_options.version == 3 ? 9 : 12);
    putU16(img, 32, 6);
    putU32(img, 40, m_options.version == 3 ? 0 : static_cast<std::uint32_t>(dirSectors));
    putU32(img, 44, static_cast<std::uint32_t>(fatCount));
    putU32(img, 48, layout.directorySectors.front());
    putU32(img, 56, 4096);
    putU32(img, 60, layout.miniFatSectors.empty() ? kEndOfChain : layout.miniFatSectors.front());
    putU32(img, 64, static_cast<std::uint32_t>(miniFatSectors));
    putU32(img, 68, layout.difatSectors.empty() ? kEndOfChain : layout.difatSectors.front());
    putU32(img, 72, static_cast<std::uint32_t>(difatCount));
    // Unused slots need the free mark, because a zero would name sector 0.
    for (std::uint32_t i = 0; i < 109; ++i) {
        putU32(img, 76 + 4 * i, i < layout.fatSectors.size() ? layout.fatSectors[i] : kFreeSector);
    }
    // DIFAT sectors: perFat - 1 FAT sector numbers each, then the next DIFAT sector.
    std::size_t listed = 109;
    // The index listed runs on across all DIFAT sectors, starting after the 109 numbers in the
    // header.
    for (std::size_t d = 0; d < layout.difatSectors.size(); ++d) {
        const std::uint64_t base = layout.sectorOffset(layout.difatSectors[d]);
        for (std::uint32_t k = 0; k + 1 < perFat; ++k, ++listed) {
            putU32(img, base + 4 * k, listed < layout.fatSectors.size() ? layout.fatSectors[listed] : kFreeSector);
        }
        putU32(img, base + 4 * (perFat - 1),
               d + 1 < layout.difatSectors.size() ? layout.difatSectors[d + 1] : kEndOfChain);
    }
    for (std::size_t i = 0; i < fat.size(); ++i) {
        putU32(img, layout.sectorOffset(layout.fatSectors[i / perFat]) + 4 * (i % perFat), fat[i]);
    }
    // The table fills whole sectors, so slots beyond the used entries are marked free.
    for (std::size_t i = 0; i < layout.miniFatSectors.size() * perFat; ++i) {
        putU32(img, layout.sectorOffset(layout.miniFatSectors[i / perFat]) + 4 * (i % perFat),
               i < miniFat.size() ? miniFat[i] : kFreeSector);
    }
    for (std::size_t i = 0; i < miniStream.size(); i += ss) {
        const std::size_t count = std::min<std::size_t>(ss, miniStream.size() - i);
        std::memcpy(&img[layout.sectorOffset(layout.miniStreamSectors[i / ss])], &miniStream[i], count);
    }
    // Directory, padded with unallocated entries.
    const std::uint32_t perDir = ss / 128;
    for (std::size_t id = 0; id < dirSectors * perDir; ++id) {
        const std::uint64_t at = layout.sectorOffset(layout.directorySectors[id / perDir]) + (id % perDir) * 128;
        // An unused entry stays zero except for its links, where 0 would refer to the root entry.
        if (id >= nodes.size()) {
            putU32(img, at + 68, kNoStream);
            putU32(img, at + 72, kNoStream);
            putU32(img, at + 76, kNoStream);
            continue;
        }
        const Node& n = nodes[id];
        for (std::size_t c = 0; c < n.name.size(); ++c) {
            putU16(img, at + 2 * c, n.name[c]);
        }
        // Length in bytes with the terminator: "Root Entry" has 10 units, so 22 is stored.
        putU16(img, at + 64, static_cast<std::uint16_t>((n.name.size() + 1) * 2));
        img[at + 66] = n.type;
        img[at + 67] = 1; // black
        putU32(img, at + 68, n.left);
        putU32(img, at + 72, n.right);
        putU32(img, at + 76, n.child);
        // Storages have no data of their own; the root is type 5 and keeps its mini stream values.
        putU32(img, at + 116, n.type == 1 ? 0 : n.start);
        putU64(img, at + 120, n.type == 1 ? 0 : n.size);
        // If two elements share a path, the later one replaces the earlier in the map.
        layout.entryIds[n.path] = static_cast<std::uint32_t>(id);
        if (n.type == 2) {
            layout.startSectors[n.path] = n.start;
        }
    }
    return out;
}

MsgBuilder& MsgBuilder::headers(std::string_view utf8)
{
    return property(0x007D, kTypeUnicode, utf16Bytes(utf8));
}

MsgBuilder& MsgBuilder::body(std::string_view utf8)
{
    return property(0x1000, kTypeUnicode, utf16Bytes(utf8));
}

MsgBuilder& MsgBuilder::property(std::uint16_t id, std::uint16_t type, std::vector<std::uint8_t> data)
{
    char name[32];
    std::snprintf(name, sizeof name, "__substg1.0_%04X%04X", static_cast<unsigned>(id), static_cast<unsigned>(type));
    return element(Element::stream(name, std::move(data)));
}

// Entries collect in m_fixed until elements() puts a header in front of them; bytes 4 to 7 stay
// zero.
MsgBuilder& MsgBuilder::fixedProperty(std::uint16_t id, std::uint16_t type, std::uint64_t value)
{
    std::vector<std::uint8_t> entry(16, 0);
    putU16(entry, 0, type);
    putU16(entry, 2, id);
    putU64(entry, 8, value);
    m_fixed.insert(m_fixed.end(), entry.begin(), entry.end());
    return *this;
}

MsgBuilder& MsgBuilder::element(Element e)
{
    m_elements.push_back(std::move(e));
    return *this;
}

MsgBuilder& MsgBuilder::withoutPropertyStream()
{
    m_propertyStream = false;
    return *this;
}

MsgBuilder& MsgBuilder::recipient()
{
    return recipient(MsgBuilder());
}

MsgBuilder& MsgBuilder::recipient(const MsgBuilder& part)
{
    // The part is copied, so later changes to the given builder have no effect here.
    m_parts.push_back({Part::Recipient, {part}});
    return *this;
}

MsgBuilder& MsgBuilder::attachment(std::int32_t method)
{
    MsgBuilder part;
    // Casting to 32 bits first stops sign extension into the upper half: -1 is stored as
    // 0xFFFFFFFF.
    part.fixedProperty(0x3705, kTypeLong, static_cast<std::uint32_t>(method));
    return attachment(part);
}

MsgBuilder& MsgBuilder::attachment(const MsgBuilder& part)
{
    m_parts.push_back({Part::Attachment, {part}});
    return *this;
}

MsgBuilder& MsgBuilder::embedded(const MsgBuilder& inner)
{
    m_parts.push_back({Part::Embedded, {inner}});
    return *this;
}

// Own elements come first, then the property stream, then the parts. Nested builders go through
// this same method with the header size of their level.
std::vector<Element> MsgBuilder::elements(int headerSize) const
{
    std::vector<Element> out = m_elements;
    if (m_propertyStream) {
        std::vector<std::uint8_t> stream(static_cast<std::size_t>(headerSize), 0);
        stream.insert(stream.end(), m_fixed.begin(), m_fixed.end());
        out.push_back(Element::stream("__properties_version1.0", std::move(stream)));
    }
    // Recipients and attachments are numbered separately from 0; embedded messages share the
    // attachment numbers.
    int recipients = 0;
    int attachments = 0;
    for (const Part& part : m_parts) {
        char name[32];
        if (part.kind == Part::Recipient) {
            std::snprintf(name, sizeof name, "__recip_version1.0_#%08X", recipients++);
            out.push_back(Element::storage(name, part.builders.front().elements(8)));
            continue;
        }
        std::snprintf(name, sizeof name, "__attach_version1.0_#%08X", attachments++);
        if (part.kind == Part::Attachment) {
            out.push_back(Element::storage(name, part.builders.front().elements(8)));
            continue;
        }
        // A temporary builder supplies the attachment around the inner message, so the method
        // entry is present even if the inner message has no property stream.
        MsgBuilder holder;
        holder.fixedProperty(0x3705, kTypeLong, 5);
        holder.element(Element::storage("__substg1.0_3701000D", part.builders.front().elements(24)));
        out.push_back(Element::storage(name, holder.elements(8)));
    }
    return out;
}

Written MsgBuilder::write(const WriteOptions& options) const
{
    CfbBuilder builder(options);
    for (Element& e : elements(32)) {
        builder.add(std::move(e));
    }
    return builder.build();
}

std::vector<std::uint8_t> MsgBuilder::build(const WriteOptions& options) const
{
    return write(options).bytes;
}

bool MsgBuilder::save(const std::string& path) const
{
    const std::vector<std::uint8_t> bytes = build();
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return false;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // fclose comes first in the condition so that the file is closed after a short write too; it
    // flushes buffered data and can itself report failure.
    return std::fclose(file) == 0 && written;
}

} // namespace cfbtest
