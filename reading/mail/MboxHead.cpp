/*
 * Judges a file by its first bytes; the path form defers to the descriptor form.
 */
#include "reading/mail/MboxHead.h"

#include "reading/files/RegularFile.h"

#include <unistd.h>

namespace mail {

bool looksLikeMbox(int fd)
{
    // 3 bytes of mark plus 5 of "From ".
    char head[8];
    // pread leaves the caller's file offset unmoved.
    const ssize_t got = ::pread(fd, head, sizeof head, 0);
    return got > 0 && startsWithFrom(std::string_view(head, size_t(got)));
}

bool looksLikeMbox(const std::string& path)
{
    std::string problem;
    const files::FileDescriptor file(files::openRegularFile(path, problem));
    return file.get() >= 0 && looksLikeMbox(file.get());
}

} // namespace mail
