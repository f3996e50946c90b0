#pragma once

#include <unistd.h>
#include <utility>

// Standard C++ only: the readers and the engine hold their descriptors with it alike.
namespace files {

/// Closes the descriptor it holds when it goes.
class FileDescriptor
{
public:
    explicit FileDescriptor(int fd = -1) noexcept : m_fd(fd) {}
    FileDescriptor(FileDescriptor&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    ~FileDescriptor()
    {
        reset();
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    FileDescriptor& operator=(FileDescriptor&&) = delete;

    int get() const noexcept
    {
        return m_fd;
    }
    /// Gives the descriptor up, unclosed.
    int release() noexcept
    {
        return std::exchange(m_fd, -1);
    }
    /// Closes the descriptor held and holds fd instead.
    void reset(int fd = -1) noexcept
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = fd;
    }

private:
    int m_fd;
};

} // namespace files
