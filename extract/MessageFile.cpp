#include "extract/MessageFile.h"

#include "platform/PathBytes.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace extract {

namespace {

// Below this size a file is read: mapping and unmapping cost more than copying a few pages (see
// bench/hostile.sh for the figures), and the memory is small anyway.
constexpr off_t MapFrom = 1 << 20;

class Descriptor
{
public:
    explicit Descriptor(int fd) : m_fd(fd) {}
    ~Descriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const
    {
        return m_fd;
    }

private:
    int m_fd;
};

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

void unmap(std::uint8_t* data, std::size_t size)
{
    ::munmap(data, size);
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

std::optional<cfb::Image> ReadMessageFile(const QString& path, QString& problem, MessageFileAccess access)
{
    const QByteArray name = platform::PathBytes(path);
    if (name.contains('\0')) {
        problem = QStringLiteral("the path holds a NUL character");
        return std::nullopt;
    }
    const Descriptor file(::open(name.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (file.get() < 0) {
        problem = systemError(errno);
        return std::nullopt;
    }
    struct stat facts
    {
    };
    if (::fstat(file.get(), &facts) != 0) {
        problem = systemError(errno);
        return std::nullopt;
    }
    if (!S_ISREG(facts.st_mode)) {
        problem = QStringLiteral("not a regular file");
        return std::nullopt;
    }
    const auto size = std::size_t(facts.st_size);
    const bool map = size > 0 && (access == MessageFileAccess::Map ||
                                  (access == MessageFileAccess::Automatic && facts.st_size >= MapFrom));
    if (!map)
        return readWhole(file.get(), size, problem);
    void* mapped = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, file.get(), 0);
    if (mapped == MAP_FAILED) {
        problem = systemError(errno);
        return std::nullopt;
    }
    return cfb::Image(static_cast<std::uint8_t*>(mapped), size, unmap);
}

} // namespace extract
