#pragma once

#include "reading/cfb/Image.h"

#include <cstdint>
#include <stdexcept>
#include <string>

namespace cfb {

/// The one error kind for a file that is not a well-formed compound file.
class FormatError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

/// Little-endian reads from the file image; every read is checked against the image's end.
class ByteView
{
public:
    ByteView(const std::uint8_t* data, std::uint64_t size) : m_data(data), m_size(size) {}
    /// A view of a whole image; a lazy one reads what is looked at.
    explicit ByteView(const Image& image)
        : m_data(image.data()), m_size(image.size()), m_lazy(image.lazy() ? &image : nullptr)
    {
    }

    std::uint64_t size() const
    {
        return m_size;
    }

    [[gnu::always_inline]] const std::uint8_t* range(std::uint64_t offset, std::uint64_t count) const
    {
        check(offset, count);
        if (m_lazy) [[unlikely]] {
            m_lazy->present(offset, count);
        }
        return m_data + offset;
    }

    std::uint16_t u16At(std::uint64_t offset) const
    {
        const std::uint8_t* p = range(offset, 2);
        return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
    }

    std::uint32_t u32At(std::uint64_t offset) const
    {
        const std::uint8_t* p = range(offset, 4);
        return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
               (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
    }

    std::uint64_t u64At(std::uint64_t offset) const
    {
        return static_cast<std::uint64_t>(u32At(offset)) | (static_cast<std::uint64_t>(u32At(offset + 4)) << 32);
    }

private:
    // The comparison stays inline at every read; the message is built out of line, only when it fails.
    void check(std::uint64_t offset, std::uint64_t count) const
    {
        if (count > m_size || offset > m_size - count) [[unlikely]] {
            outOfRange(offset, count);
        }
    }

    [[noreturn, gnu::cold, gnu::noinline]] void outOfRange(std::uint64_t offset, std::uint64_t count) const
    {
        throw FormatError("Read of " + std::to_string(count) + " bytes at offset " + std::to_string(offset) +
                          " lies beyond the end of the file (" + std::to_string(m_size) + " bytes)");
    }

    const std::uint8_t* m_data;
    std::uint64_t m_size;
    const Image* m_lazy = nullptr;
};

} // namespace cfb
