#pragma once

#include "reading/files/FileDescriptor.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

// Mail files are opened by the rules message files are: a FIFO would wait for a writer forever and a device has
// no end, so the open never blocks and anything but a regular file is refused. Standard C++, for the engine and
// both reader modules alike.
namespace files {

/// Opens the file with the name's bytes as the file system stores them; -1, and `problem` says why ("not a
/// regular file", the system's error text), when it cannot be read. The caller closes it.
inline int openRegularFile(const std::string& name, std::string& problem)
{
    if (name.find('\0') != std::string::npos) {
        problem = "the path holds a NUL character";
        return -1;
    }
    const int fd = ::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        problem = std::strerror(errno);
        return -1;
    }
    struct stat facts
    {
    };
    if (::fstat(fd, &facts) != 0 || !S_ISREG(facts.st_mode)) {
        problem = "not a regular file";
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace files
