#include "extract/MessageFile.h"

#include "platform/PathBytes.h"
#include "reading/cfb/ByteView.h"
#include "reading/files/RegularFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace extract {

namespace {

// Below this size a file is read whole in one call; from it on, block by block as the reader needs them, so
// attachments nobody reads are neither copied nor held (see bench/hostile.sh for the figures).
constexpr off_t LazyFrom = 64 << 10;

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

void unmap(std::uint8_t* data, std::size_t size)
{
    ::munmap(data, size);
}

/// Reads an image's blocks from the open file when the reader first needs them.
class FileSource : public cfb::Image::Source
{
public:
    explicit FileSource(files::FileDescriptor file) : m_file(std::move(file)) {}

    void read(std::uint64_t offset, std::uint8_t* into, std::size_t count) override
    {
        std::size_t done = 0;
        while (done < count) {
            const ssize_t got = ::pread(m_file.get(), into + done, count - done, off_t(offset + done));
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0)
                throw std::runtime_error(std::strerror(errno));
            if (got == 0)
                throw cfb::FormatError("the file became shorter while it was read");
            done += std::size_t(got);
        }
    }

private:
    files::FileDescriptor m_file;
};

// From this size the lazy image's memory is mapped for it alone, so that the untouched bulk of a huge file never
// counts against the process; below it, the allocator's reused memory costs fewer page faults.
constexpr std::size_t OwnPagesFrom = std::size_t(32) << 20;

/// An image of the file's size into which blocks are read as the reader needs them.
std::optional<cfb::Image> readLazily(files::FileDescriptor file, std::size_t size, QString& problem)
{
    if (size < OwnPagesFrom)
        return cfb::Image(size, std::make_unique<FileSource>(std::move(file)));
    void* pages = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (pages == MAP_FAILED) {
        problem = systemError(errno);
        return std::nullopt;
    }
    return cfb::Image(static_cast<std::uint8_t*>(pages), size, unmap, std::make_unique<FileSource>(std::move(file)));
}

std::optional<cfb::Image> readWhole(int fd, std::size_t size, QString& problem)
{
    cfb::Image image(size);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t got = ::read(fd, image.data() + done, size - done);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            problem = systemError(errno);
            return std::nullopt;
        }
        if (got == 0) {
            problem = QStringLiteral("the file became shorter while it was read");
            return std::nullopt;
        }
        done += std::size_t(got);
    }
    return image;
}

} // namespace

std::optional<cfb::Image> readMessageFile(const QString& path, QString& problem, MessageFileAccess access)
{
    const QByteArray name = platform::PathBytes(path);
    std::string why;
    files::FileDescriptor file(files::openRegularFile(name.toStdString(), why));
    struct stat facts
    {
    };
    if (file.get() < 0 || ::fstat(file.get(), &facts) != 0) {
        problem = file.get() < 0 ? QString::fromLocal8Bit(why) : systemError(errno);
        return std::nullopt;
    }
    const auto size = std::size_t(facts.st_size);
    if (size > 0 &&
        (access == MessageFileAccess::Lazy || (access == MessageFileAccess::Automatic && facts.st_size >= LazyFrom)))
        return readLazily(std::move(file), size, problem);
    if (size == 0 || access != MessageFileAccess::Map)
        return readWhole(file.get(), size, problem);
    void* mapped = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, file.get(), 0);
    if (mapped == MAP_FAILED) {
        problem = systemError(errno);
        return std::nullopt;
    }
    return cfb::Image(static_cast<std::uint8_t*>(mapped), size, unmap);
}

} // namespace extract
