#include "reading/cfb/Storage.h"

#include <algorithm>

namespace cfb {
namespace {

std::string narrow(std::u16string_view name)
{
    // For error messages only: ASCII stays, anything else becomes '?'.
    std::string text;
    for (char16_t c : name) {
        text += (c >= 0x20 && c < 0x7F) ? static_cast<char>(c) : '?';
    }
    return text;
}

} // namespace

bool Storage::isCompoundFile(const Image& image)
{
    image.present(0, std::min<std::uint64_t>(image.size(), 8)); // the signature
    return Header::hasSignature(image.data(), image.size());
}

Storage Storage::openRoot(Image image)
{
    return Storage(std::make_shared<const CompoundFile>(std::move(image)), CompoundFile::kRootEntry);
}

std::vector<ElementStat> Storage::enumElements() const
{
    const std::span<const std::uint32_t> children = m_file->children(m_entry);
    std::vector<ElementStat> stats;
    stats.reserve(children.size());
    for (std::uint32_t id : children) {
        const DirectoryEntry& e = m_file->entry(id);
        const bool stream = e.type == ObjectType::Stream;
        stats.push_back(
            {m_file->nameView(id), stream ? ElementType::Stream : ElementType::Storage, stream ? e.size : 0, id});
    }
    return stats;
}

std::uint32_t Storage::find(std::u16string_view name, ObjectType type) const
{
    const std::uint32_t id = m_file->findChild(m_entry, name, type);
    if (id != kNoStream) {
        return id;
    }
    throw FormatError(std::string(type == ObjectType::Stream ? "No stream" : "No storage") + " named \"" +
                      narrow(name) + "\"");
}

std::vector<std::uint8_t> Storage::readStream(std::u16string_view name) const
{
    return m_file->readStream(find(name, ObjectType::Stream));
}

Storage Storage::openStorage(std::u16string_view name) const
{
    return Storage(m_file, find(name, ObjectType::Storage));
}

std::uint32_t Storage::child(const ElementStat& element, ObjectType type) const
{
    // Only an element of this very storage is taken: an entry id from elsewhere could name anything.
    // Checked through the parent, not by a search of the children: a storage with thousands of recipients
    // would otherwise cost a search per recipient.
    if (m_file->parentOf(element.entry) != m_entry || m_file->entry(element.entry).type != type) {
        throw FormatError("No element \"" + narrow(element.name) + "\" here");
    }
    return element.entry;
}

std::vector<std::uint8_t> Storage::readStream(const ElementStat& element) const
{
    return m_file->readStream(child(element, ObjectType::Stream));
}

Storage Storage::openStorage(const ElementStat& element) const
{
    return Storage(m_file, child(element, ObjectType::Storage));
}

} // namespace cfb
