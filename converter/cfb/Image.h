#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace cfb {

/// The bytes of a whole file, owned. Unlike a vector it is not zeroed before it is filled: for a
/// file of a few megabytes that pass alone costs as much as the rest of a conversion.
class Image
{
public:
    explicit Image(std::size_t size) : m_bytes(new std::uint8_t[size]), m_size(size) {}

    explicit Image(const std::vector<std::uint8_t>& bytes) : Image(bytes.size())
    {
        if (!bytes.empty()) {
            std::memcpy(m_bytes.get(), bytes.data(), bytes.size());
        }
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
    std::unique_ptr<std::uint8_t[]> m_bytes;
    std::size_t m_size;
};

} // namespace cfb
