#pragma once

#include "reading/cfb/CompoundFile.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace cfb {

/// Element types as storage statistics report them: 1 storage, 2 stream.
enum class ElementType : int
{
    Storage = 1,
    Stream = 2,
};

/// Name, type and size of one direct element of a storage.
struct ElementStat
{
    std::u16string_view name; ///< valid while the compound file is open (while any Storage of it lives)
    ElementType type = ElementType::Stream;
    std::uint64_t size = 0;
    std::uint32_t entry = 0; ///< its directory entry, for reading it again without a lookup by name
};

/// An open storage: the root of a compound file or a storage inside it. Cheap to copy; every
/// copy shares the one validated file image.
class Storage
{
public:
    /// True when the bytes start like a compound file (signature test only).
    static bool isCompoundFile(const Image& image);

    /// Validates the whole image and gives its root storage; throws FormatError.
    static Storage openRoot(Image image);
    static Storage openRoot(const std::vector<std::uint8_t>& bytes)
    {
        return openRoot(Image(bytes));
    }

    /// The direct elements in the order of the storage's red-black tree.
    std::vector<ElementStat> enumElements() const;

    /// All bytes of the direct child stream of that name; throws when there is none.
    std::vector<std::uint8_t> readStream(std::u16string_view name) const;

    /// The direct child storage of that name; throws when there is none.
    Storage openStorage(std::u16string_view name) const;

    /// The same for an element that enumElements() of this storage gave: no lookup by name.
    std::vector<std::uint8_t> readStream(const ElementStat& element) const;
    Storage openStorage(const ElementStat& element) const;

    /// A storage that holds everything this one holds. Shares the read-only image, so it costs
    /// nothing and stays valid on its own.
    Storage copy() const
    {
        return *this;
    }

private:
    Storage(std::shared_ptr<const CompoundFile> file, std::uint32_t entry) : m_file(std::move(file)), m_entry(entry) {}

    std::uint32_t find(std::u16string_view name, ObjectType type) const;
    std::uint32_t child(const ElementStat& element, ObjectType type) const;

    std::shared_ptr<const CompoundFile> m_file;
    std::uint32_t m_entry = CompoundFile::kRootEntry;
};

} // namespace cfb
