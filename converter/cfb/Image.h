#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace cfb {

/// The bytes of a whole file. Either owned as an array, which unlike a vector is not zeroed before it is
/// filled (for a file of a few megabytes that pass alone costs as much as the rest of a conversion), or lent
/// by the caller together with the function that gives them back (a read-only file mapping, say).
class Image
{
public:
    /// Gives back lent bytes once the image is gone.
    using Release = void (*)(std::uint8_t* data, std::size_t size);

    explicit Image(std::size_t size) : m_bytes(new std::uint8_t[size], Releaser{nullptr, size}), m_size(size) {}

    explicit Image(const std::vector<std::uint8_t>& bytes) : Image(bytes.size())
    {
        if (!bytes.empty()) {
            std::memcpy(m_bytes.get(), bytes.data(), bytes.size());
        }
    }

    /// Lent bytes: release(data, size) runs when the image is destroyed. They are only ever read.
    Image(std::uint8_t* data, std::size_t size, Release release) : m_bytes(data, Releaser{release, size}), m_size(size)
    {
    }

    std::uint8_t* data()
    {
        return m_bytes.get();
    }
    const std::uint8_t* data() const
    {
        return m_bytes.get();
    }
    std::size_t size() const
    {
        return m_size;
    }

private:
    struct Releaser
    {
        Release release;
        std::size_t size;
        void operator()(std::uint8_t* data) const
        {
            if (release) {
                release(data, size);
            } else {
                delete[] data;
            }
        }
    };

    std::unique_ptr<std::uint8_t[], Releaser> m_bytes;
    std::size_t m_size;
};

} // namespace cfb
