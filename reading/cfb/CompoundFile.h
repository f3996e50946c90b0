#pragma once

#include "reading/cfb/ByteView.h"
#include "reading/cfb/Header.h"
#include "reading/cfb/Image.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace cfb {

/// Object types of a directory entry ([MS-CFB] 2.6.1).
enum class ObjectType : std::uint8_t
{
    Unallocated = 0,
    Storage = 1,
    Stream = 2,
    Root = 5,
};

struct DirectoryEntry
{
    ObjectType type = ObjectType::Unallocated;
    std::uint32_t left = kNoStream;
    std::uint32_t right = kNoStream;
    std::uint32_t child = kNoStream;
    std::uint32_t startSector = 0;
    std::uint64_t size = 0;       // already cut to 32 bits for version 3
    std::uint32_t nameOffset = 0; // its name's first unit among the file's decoded names
    std::uint16_t nameLength = 0; // in UTF-16 units, without the terminating NUL
};

/// A whole compound file held in memory, validated layer by layer when it is opened:
/// header, DIFAT, FAT, directory (tree included), mini FAT and the mini stream's chain.
/// Stream chains are checked when a stream is read, so a damaged stream nobody reads
/// does not make the file unreadable.
class CompoundFile
{
public:
    /// Takes the image and validates it; throws FormatError naming the structure and the numbers.
    explicit CompoundFile(Image image);
    CompoundFile(const CompoundFile&) = delete;
    CompoundFile& operator=(const CompoundFile&) = delete;

    static constexpr std::uint32_t kRootEntry = 0;

    const DirectoryEntry& entry(std::uint32_t id) const
    {
        return m_entries[id];
    }
    /// An entry's name, decoded when the directory was loaded; valid as long as the file is.
    std::u16string_view nameView(std::uint32_t id) const
    {
        const DirectoryEntry& e = m_entries[id];
        return std::u16string_view(m_names).substr(e.nameOffset, e.nameLength);
    }
    /// The first direct child of a storage with that exact name and type, or kNoStream.
    std::uint32_t findChild(std::uint32_t storageId, std::u16string_view name, ObjectType type) const;

    /// The direct children of a storage in the order of an in-order walk of its red-black tree.
    std::span<const std::uint32_t> children(std::uint32_t storageId) const
    {
        const auto [first, count] = m_childRanges[storageId];
        return std::span<const std::uint32_t>(m_childIds).subspan(first, count);
    }

    /// The storage an entry is a direct child of; kNoStream for the root and for entries no tree reaches.
    std::uint32_t parentOf(std::uint32_t id) const
    {
        return id < m_parents.size() ? m_parents[id] : kNoStream;
    }

    /// All bytes of a stream entry, as many as its recorded size.
    std::vector<std::uint8_t> readStream(std::uint32_t id) const;

    std::uint16_t majorVersion() const
    {
        return m_header.majorVersion;
    }

private:
    void loadFat();
    void loadDirectory();
    void loadTree();
    void loadMiniStream();

    std::uint64_t sectorOffset(std::uint32_t sector) const
    {
        return (static_cast<std::uint64_t>(sector) + 1) * m_header.sectorSize;
    }

    /// Follows a chain from `start` through `table` whose ids must be below `limit`. Stops after
    /// `wanted` ids (or at the end of the chain when wanted is 0); a chain that ends early, leaves
    /// the range or comes back to a sector it already passed is malformed.
    std::vector<std::uint32_t> chain(const std::vector<std::uint32_t>& table,
                                     std::uint32_t start,
                                     std::uint64_t wanted,
                                     std::uint32_t limit,
                                     const char* what) const;

    Image m_image;
    ByteView m_view;
    Header m_header;
    std::uint32_t m_sectorCount = 0;
    std::vector<std::uint32_t> m_fat;
    std::vector<std::uint32_t> m_miniFat;
    std::vector<DirectoryEntry> m_entries;
    std::u16string m_names;                ///< every entry's name, decoded once when the directory is loaded
    std::vector<std::uint32_t> m_childIds; ///< every storage's children, one storage after another
    std::vector<std::pair<std::uint32_t, std::uint32_t>> m_childRanges; ///< per entry: first child, count
    std::vector<std::uint32_t> m_parents; ///< every entry is reached once, so it has one parent
    std::vector<std::uint32_t> m_miniStreamSectors;
    std::uint32_t m_miniSectorCount = 0;

    // Name indexes (name to position in the children list) of storages with many children, made on the
    // first lookup, so that opening every part of a message with thousands of recipients stays linear.
    // Positions sorted by name, then position: four bytes per child.
    mutable std::unordered_map<std::uint32_t, std::vector<std::uint32_t>> m_nameIndex;

    /// Orders a child's name against a name without decoding it: negative, zero or positive. Length first, then
    /// the tree's own order (see orderOfNames), so that a well-formed storage's children need no sorting.
    int compareName(std::uint32_t id, std::u16string_view name) const;
    int compareNames(std::uint32_t a, std::uint32_t b) const;

    // Visit marks for chain walks: a sector is seen in this walk when its mark equals the
    // walk's number, so no walk needs a fresh bitset.
    mutable std::vector<std::uint32_t> m_marks;
    mutable std::uint32_t m_walk = 0;
};

} // namespace cfb
