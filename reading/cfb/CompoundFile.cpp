#include "reading/cfb/CompoundFile.h"

#include <algorithm>
#include <unordered_set>

namespace cfb {
namespace {

std::string num(std::uint64_t n)
{
    return std::to_string(n);
}

[[noreturn]] void malformed(const std::string& structure, const std::string& detail)
{
    throw FormatError("Malformed " + structure + " (" + detail + ")");
}

std::uint64_t divideRoundingUp(std::uint64_t n, std::uint64_t d)
{
    return n / d + (n % d != 0 ? 1 : 0);
}

// Little-endian values inside a sector already fetched whole.
std::uint16_t le16(const std::uint8_t* p)
{
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

std::uint32_t le32(const std::uint8_t* p)
{
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

} // namespace

CompoundFile::CompoundFile(Image image) : m_image(std::move(image)), m_view(m_image), m_header(Header::parse(m_view))
{
    // A partly present last sector still counts; reads inside it are checked against the image's end.
    const std::uint64_t sectors = divideRoundingUp(m_view.size() - m_header.sectorSize, m_header.sectorSize);
    if (sectors > kMaxRegularSector) {
        malformed("file", num(sectors) + " sectors exceed the largest sector number");
    }
    m_sectorCount = static_cast<std::uint32_t>(sectors);
    loadFat();
    loadDirectory();
    loadTree();
    loadMiniStream();
}

std::vector<std::uint32_t> CompoundFile::chain(const std::vector<std::uint32_t>& table,
                                               std::uint32_t start,
                                               std::uint64_t wanted,
                                               std::uint32_t limit,
                                               const char* what) const
{
    if (++m_walk == 0) {
        std::fill(m_marks.begin(), m_marks.end(), 0);
        m_walk = 1;
    }
    std::vector<std::uint32_t> ids;
    std::uint32_t current = start;
    while (wanted == 0 || ids.size() < wanted) {
        // Section 2.3 ends a chain with ENDOFCHAIN; some writers leave FREESECT there instead,
        // which cannot lead anywhere, so it ends a chain too.
        if (current == kEndOfChain || current == kFreeSector) {
            if (wanted == 0) {
                break;
            }
            malformed(what, "chain from sector " + num(start) + " ends after " + num(ids.size()) + " of " +
                                num(wanted) + " sectors");
        }
        if (current >= limit || current >= table.size()) {
            malformed(what, "sector " + num(current) + " out of range, " +
                                num(std::min<std::uint64_t>(limit, table.size())) + " sectors");
        }
        if (m_marks[current] == m_walk) {
            malformed(what, "chain from sector " + num(start) + " comes back to sector " + num(current));
        }
        m_marks[current] = m_walk;
        ids.push_back(current);
        current = table[current];
    }
    return ids;
}

void CompoundFile::loadFat()
{
    const std::uint32_t perSector = m_header.sectorSize / 4;
    if (m_header.fatSectorCount > m_sectorCount) {
        malformed("header", num(m_header.fatSectorCount) + " FAT sectors, but the file has only " + num(m_sectorCount) +
                                " sectors");
    }
    std::vector<std::uint32_t> fatSectors;
    fatSectors.reserve(m_header.fatSectorCount);
    for (std::uint32_t i = 0; i < kHeaderDifatEntries && fatSectors.size() < m_header.fatSectorCount; ++i) {
        fatSectors.push_back(m_header.difat[i]);
    }
    // DIFAT sectors: perSector - 1 FAT sector numbers, then the next DIFAT sector. The header's
    // DIFAT sector count is not trusted; the chain is followed as far as the FAT count needs.
    std::unordered_set<std::uint32_t> seen;
    std::uint32_t difat = m_header.firstDifatSector;
    while (fatSectors.size() < m_header.fatSectorCount) {
        if (difat >= m_sectorCount) {
            malformed("DIFAT", "chain ends at sector " + num(difat) + " with " + num(fatSectors.size()) + " of " +
                                   num(m_header.fatSectorCount) + " FAT sectors found");
        }
        if (!seen.insert(difat).second) {
            malformed("DIFAT", "sector " + num(difat) + " pointed to twice");
        }
        const std::uint64_t base = sectorOffset(difat);
        for (std::uint32_t i = 0; i + 1 < perSector && fatSectors.size() < m_header.fatSectorCount; ++i) {
            fatSectors.push_back(m_view.u32At(base + 4 * i));
        }
        difat = m_view.u32At(base + 4 * (perSector - 1));
    }
    m_fat.reserve(static_cast<std::size_t>(fatSectors.size()) * perSector);
    for (std::size_t i = 0; i < fatSectors.size(); ++i) {
        const std::uint32_t sector = fatSectors[i];
        if (sector >= m_sectorCount) {
            malformed("DIFAT", "FAT sector " + num(i) + " is sector " + num(sector) + ", but the file has only " +
                                   num(m_sectorCount) + " sectors");
        }
        const std::uint8_t* p = m_view.range(sectorOffset(sector), m_header.sectorSize);
        for (std::uint32_t k = 0; k < perSector; ++k, p += 4) {
            m_fat.push_back(le32(p));
        }
    }
    m_marks.assign(m_sectorCount, 0);
}

void CompoundFile::loadDirectory()
{
    const std::vector<std::uint32_t> sectors =
        chain(m_fat, m_header.firstDirectorySector, 0, m_sectorCount, "directory chain");
    if (sectors.empty()) {
        malformed("directory", "no directory sectors");
    }
    const std::uint32_t perSector = m_header.sectorSize / kDirectoryEntrySize;
    m_entries.resize(sectors.size() * perSector);
    m_names.reserve(m_entries.size() * 20); // most names are property streams' 20 units
    for (std::size_t s = 0; s < sectors.size(); ++s) {
        const std::uint64_t base = sectorOffset(sectors[s]);
        const std::uint8_t* sector = m_view.range(base, m_header.sectorSize); // the whole sector must be present
        for (std::uint32_t k = 0; k < perSector; ++k) {
            const std::uint32_t id = static_cast<std::uint32_t>(s * perSector + k);
            const std::uint8_t* p = sector + static_cast<std::size_t>(k) * kDirectoryEntrySize;
            DirectoryEntry& e = m_entries[id];
            const std::uint8_t type = p[66];
            if (type != 1 && type != 2 && type != 5) {
                continue; // unallocated or unknown: only an error if the tree reaches it
            }
            const std::uint16_t nameBytes = le16(p + 64);
            if (nameBytes > 64 || nameBytes % 2 != 0) {
                malformed("directory", "entry " + num(id) + " has a name length of " + num(nameBytes) + " bytes");
            }
            e.type = static_cast<ObjectType>(type);
            e.nameLength = nameBytes == 0 ? 0 : static_cast<std::uint16_t>(nameBytes / 2 - 1);
            e.nameOffset = static_cast<std::uint32_t>(m_names.size());
            char16_t units[32];
            for (std::uint16_t i = 0; i < e.nameLength; ++i) {
                units[i] = static_cast<char16_t>(le16(p + 2u * i));
            }
            m_names.append(units, e.nameLength);
            e.left = le32(p + 68);
            e.right = le32(p + 72);
            e.child = le32(p + 76);
            e.startSector = le32(p + 116);
            e.size = le32(p + 120) | (static_cast<std::uint64_t>(le32(p + 124)) << 32);
            if (m_header.majorVersion == 3) {
                // Section 2.6.3: older writers left the high half of a version 3 size uninitialised.
                e.size &= 0xFFFFFFFFu;
            }
        }
    }
    if (m_entries[kRootEntry].type != ObjectType::Root) {
        malformed("directory", "entry 0 is not the root storage");
    }
}

void CompoundFile::loadTree()
{
    // Every storage's children are listed by an in-order walk of its red-black tree. Both the walk
    // over storages and the walk inside one tree use explicit stacks, and every entry may be reached
    // once only, so a loop or a shared subtree is an error rather than endless work.
    const std::uint32_t count = static_cast<std::uint32_t>(m_entries.size());
    m_childRanges.assign(count, {0, 0});
    m_childIds.reserve(count);
    m_parents.assign(count, kNoStream);
    std::vector<bool> visited(count, false);
    visited[kRootEntry] = true;
    std::vector<std::uint32_t> storages{kRootEntry};
    std::vector<std::uint32_t> path;
    // Gives the entry to descend to, or kNoStream to stop this branch.
    auto reach = [&](std::uint32_t id, std::uint32_t from) {
        if (id == kNoStream) {
            return id;
        }
        if (id >= count) {
            malformed("directory", "entry " + num(from) + " points to entry " + num(id) + ", but there are only " +
                                       num(count) + " entries");
        }
        const ObjectType type = m_entries[id].type;
        if (type != ObjectType::Storage && type != ObjectType::Stream) {
            // Section 2.6.1: an unallocated entry holds nothing. Real files (written by a mail
            // client) point at one as a sibling; it ends that branch, as if the pointer were NOSTREAM.
            return kNoStream;
        }
        if (visited[id]) {
            malformed("directory", "loop in tree: entry " + num(id) + " reached twice");
        }
        visited[id] = true;
        return id;
    };
    while (!storages.empty()) {
        const std::uint32_t storage = storages.back();
        storages.pop_back();
        // Each storage's children are walked in one go, so they lie together in one list for all storages.
        const auto first = static_cast<std::uint32_t>(m_childIds.size());
        std::uint32_t current = reach(m_entries[storage].child, storage);
        path.clear();
        while (current != kNoStream || !path.empty()) {
            while (current != kNoStream) {
                path.push_back(current);
                current = reach(m_entries[current].left, current);
            }
            const std::uint32_t node = path.back();
            path.pop_back();
            m_childIds.push_back(node);
            m_parents[node] = storage;
            if (m_entries[node].type == ObjectType::Storage) {
                storages.push_back(node);
            }
            current = reach(m_entries[node].right, node);
        }
        m_childRanges[storage] = {first, static_cast<std::uint32_t>(m_childIds.size()) - first};
    }
}

void CompoundFile::loadMiniStream()
{
    const DirectoryEntry& root = m_entries[kRootEntry];
    if (root.size > m_view.size()) {
        malformed("mini stream", "declares " + num(root.size) + " bytes in a file of " + num(m_view.size()) + " bytes");
    }
    const std::uint64_t miniSectors = divideRoundingUp(root.size, kMiniSectorSize);
    if (root.size == 0) {
        return;
    }
    m_miniStreamSectors =
        chain(m_fat, root.startSector, divideRoundingUp(root.size, m_header.sectorSize), m_sectorCount, "mini stream");
    const std::vector<std::uint32_t> miniFatSectors =
        chain(m_fat, m_header.firstMiniFatSector, 0, m_sectorCount, "mini FAT chain");
    const std::uint32_t perSector = m_header.sectorSize / 4;
    m_miniFat.reserve(miniFatSectors.size() * perSector);
    for (std::uint32_t sector : miniFatSectors) {
        const std::uint8_t* p = m_view.range(sectorOffset(sector), m_header.sectorSize);
        for (std::uint32_t k = 0; k < perSector; ++k, p += 4) {
            m_miniFat.push_back(le32(p));
        }
    }
    m_miniSectorCount = static_cast<std::uint32_t>(std::min<std::uint64_t>(miniSectors, m_miniFat.size()));
    if (m_miniSectorCount > m_marks.size()) {
        m_marks.resize(m_miniSectorCount, 0);
    }
}

namespace {

char16_t capital(char16_t unit)
{
    return unit >= u'a' && unit <= u'z' ? static_cast<char16_t>(unit - (u'a' - u'A')) : unit;
}

/// The order of names of one length in a well-formed tree: unit by unit with ASCII letters as capitals (the
/// tree's own rule, for the names messages use). Names that differ only in case then follow their units, so
/// the order is total.
template <typename First, typename Second> int orderOfNames(std::size_t length, First first, Second second)
{
    int tie = 0;
    for (std::size_t i = 0; i < length; ++i) {
        const char16_t u = first(i);
        const char16_t v = second(i);
        if (u == v) {
            continue;
        }
        const char16_t cu = capital(u);
        const char16_t cv = capital(v);
        if (cu != cv) {
            return cu < cv ? -1 : 1;
        }
        if (tie == 0) {
            tie = u < v ? -1 : 1;
        }
    }
    return tie;
}

} // namespace

int CompoundFile::compareNames(std::uint32_t a, std::uint32_t b) const
{
    return compareName(a, nameView(b));
}

int CompoundFile::compareName(std::uint32_t id, std::u16string_view name) const
{
    const std::u16string_view own = nameView(id);
    if (own.size() != name.size()) {
        return own.size() < name.size() ? -1 : 1;
    }
    return orderOfNames(
        own.size(), [own](std::size_t i) { return own[i]; }, [name](std::size_t i) { return name[i]; });
}

std::uint32_t CompoundFile::findChild(std::uint32_t storageId, std::u16string_view name, ObjectType type) const
{
    const std::span<const std::uint32_t> list = children(storageId);
    if (list.size() <= 32) {
        for (std::uint32_t id : list) {
            if (m_entries[id].type == type && nameView(id) == name) {
                return id;
            }
        }
        return kNoStream;
    }
    auto [it, made] = m_nameIndex.try_emplace(storageId);
    std::vector<std::uint32_t>& byName = it->second;
    if (made) {
        byName.resize(list.size());
        for (std::uint32_t position = 0; position < list.size(); ++position) {
            byName[position] = position;
        }
        // A well-formed tree lists its names in this order already; only a damaged one needs sorting.
        bool sorted = true;
        for (std::size_t k = 1; k < list.size() && sorted; ++k) {
            sorted = compareNames(list[k - 1], list[k]) <= 0;
        }
        if (!sorted) {
            std::sort(byName.begin(), byName.end(), [&](std::uint32_t a, std::uint32_t b) {
                const int order = compareNames(list[a], list[b]);
                return order < 0 || (order == 0 && a < b);
            });
        }
    }
    // Equal names are malformed but possible; the first in tree order wins, as in the scan above.
    auto at = std::lower_bound(byName.begin(), byName.end(), name,
                               [&](std::uint32_t p, std::u16string_view n) { return compareName(list[p], n) < 0; });
    for (; at != byName.end() && compareName(list[*at], name) == 0; ++at) {
        if (m_entries[list[*at]].type == type) {
            return list[*at];
        }
    }
    return kNoStream;
}

std::vector<std::uint8_t> CompoundFile::readStream(std::uint32_t id) const
{
    const DirectoryEntry& e = m_entries[id];
    if (e.type != ObjectType::Stream) {
        malformed("stream", "entry " + num(id) + " is not a stream");
    }
    if (e.size > m_view.size()) {
        malformed("stream", "entry " + num(id) + " declares " + num(e.size) + " bytes in a file of " +
                                num(m_view.size()) + " bytes");
    }
    std::vector<std::uint8_t> bytes;
    if (e.size == 0) {
        return bytes;
    }
    bytes.reserve(static_cast<std::size_t>(e.size));
    std::uint64_t remaining = e.size;
    if (e.size < kMiniStreamCutoff) {
        const std::vector<std::uint32_t> ids =
            chain(m_miniFat, e.startSector, divideRoundingUp(e.size, kMiniSectorSize), m_miniSectorCount, "mini FAT");
        for (std::uint32_t mini : ids) {
            const std::uint64_t inStream = static_cast<std::uint64_t>(mini) * kMiniSectorSize;
            const std::uint64_t index = inStream / m_header.sectorSize;
            if (index >= m_miniStreamSectors.size()) {
                malformed("mini FAT", "mini sector " + num(mini) + " lies beyond the mini stream");
            }
            const std::uint64_t count = std::min<std::uint64_t>(remaining, kMiniSectorSize);
            const std::uint8_t* p =
                m_view.range(sectorOffset(m_miniStreamSectors[index]) + inStream % m_header.sectorSize, count);
            bytes.insert(bytes.end(), p, p + count);
            remaining -= count;
        }
    } else {
        const std::vector<std::uint32_t> ids =
            chain(m_fat, e.startSector, divideRoundingUp(e.size, m_header.sectorSize), m_sectorCount, "FAT");
        for (std::uint32_t sector : ids) {
            const std::uint64_t count = std::min<std::uint64_t>(remaining, m_header.sectorSize);
            const std::uint8_t* p = m_view.range(sectorOffset(sector), count);
            bytes.insert(bytes.end(), p, p + count);
            remaining -= count;
        }
    }
    return bytes;
}

} // namespace cfb
