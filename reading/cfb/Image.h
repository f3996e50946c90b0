#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace cfb {

/// The bytes of a whole file. Either owned as an array, which unlike a vector is not zeroed before it is
/// filled (for a file of a few megabytes that pass alone costs as much as the rest of a conversion), or lent
/// by the caller together with the function that gives them back (a read-only file mapping, say). Lent bytes
/// may come with a Source: then each block is read from it when it is first looked at, so a reader that needs
/// only a message's directory and properties does not copy its attachments.
class Image
{
public:
    /// Gives back lent bytes once the image is gone.
    using Release = void (*)(std::uint8_t* data, std::size_t size);

    /// Fills an image lazily. read() fills `into` with count bytes from offset, or throws (FormatError for a
    /// file that is shorter than it said).
    class Source
    {
    public:
        virtual ~Source() = default;
        virtual void read(std::uint64_t offset, std::uint8_t* into, std::size_t count) = 0;
    };

    /// The unit a Source is read in, and how many of them a read takes at least (where absent).
    static constexpr unsigned BlockShift = 12;
    static constexpr std::uint64_t ReadAhead = 16;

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

    /// An owned array filled from source on demand: only bytes made present by present() may be read.
    Image(std::size_t size, std::unique_ptr<Source> source) : Image(size)
    {
        m_source = std::move(source);
        m_present.assign(((size >> BlockShift) + 64) / 64, 0);
    }

    /// Lent bytes filled from source on demand.
    Image(std::uint8_t* data, std::size_t size, Release release, std::unique_ptr<Source> source)
        : m_bytes(data, Releaser{release, size}), m_size(size), m_source(std::move(source)),
          m_present(((size >> BlockShift) + 64) / 64, 0)
    {
    }

    /// Whether bytes must be made present before they are read.
    bool lazy() const
    {
        return m_source != nullptr;
    }

    /// Makes [offset, offset + count) present; the range must lie inside the image. Const because it changes
    /// only what is cached, not what the image holds.
    [[gnu::always_inline]] void present(std::uint64_t offset, std::uint64_t count) const
    {
        if (!m_source || count == 0) {
            return;
        }
        const std::uint64_t first = offset >> BlockShift;
        const std::uint64_t last = (offset + count - 1) >> BlockShift;
        if (first == last && (m_present[first >> 6] >> (first & 63) & 1) != 0) {
            return;
        }
        fill(first, last);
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

    /// Reads the absent blocks of first..last, each run of them in one read.
    [[gnu::noinline]] void fill(std::uint64_t first, std::uint64_t last) const
    {
        for (std::uint64_t block = first; block <= last;) {
            if ((m_present[block >> 6] >> (block & 63) & 1) != 0) {
                ++block;
                continue;
            }
            // Reading on past what was asked, up to ReadAhead blocks, costs less than another read later: the
            // parts of a message mostly lie together.
            const std::uint64_t blocks = (m_size + (std::uint64_t{1} << BlockShift) - 1) >> BlockShift;
            const std::uint64_t limit = std::min(std::max(last + 1, block + ReadAhead), blocks);
            std::uint64_t end = block + 1;
            while (end < limit && (m_present[end >> 6] >> (end & 63) & 1) == 0) {
                ++end;
            }
            const std::uint64_t from = block << BlockShift;
            const std::uint64_t to = std::min<std::uint64_t>(end << BlockShift, m_size);
            m_source->read(from, m_bytes.get() + from, static_cast<std::size_t>(to - from));
            for (; block < end; ++block) {
                m_present[block >> 6] |= std::uint64_t{1} << (block & 63);
            }
        }
    }

    std::unique_ptr<std::uint8_t[], Releaser> m_bytes;
    std::size_t m_size;
    std::unique_ptr<Source> m_source;
    mutable std::vector<std::uint64_t> m_present; ///< a bit per block: read from the source
};

} // namespace cfb
