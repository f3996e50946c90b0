/*
 * Tells from a file's first eight bytes whether it starts as an mbox does.
 */
#include "extract/mail/MboxHead.h"

#include "extract/mail/MailFile.h"
#include "extract/mail/RegularFile.h"

#include <unistd.h>

namespace mailfile {

bool LooksLikeMbox(int fd)
{
    char head[8];
    // pread leaves the file offset alone, so a later reader still starts where it would have.
    const ssize_t got = ::pread(fd, head, sizeof head, 0);
    return got > 0 && StartsWithFrom(std::string_view(head, size_t(got)));
}

bool LooksLikeMbox(const std::string& path)
{
    std::string problem;
    const platform::FileDescriptor file(OpenRegularFile(path, problem));
    return file.get() >= 0 && LooksLikeMbox(file.get());
}

} // namespace mailfile
