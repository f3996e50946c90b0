#include "extract/mail/MboxHead.h"

#include "extract/mail/MailFile.h"

#include <fcntl.h>
#include <unistd.h>

namespace mailfile {

bool LooksLikeMbox(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    char head[8];
    const ssize_t got = ::pread(fd, head, sizeof head, 0);
    ::close(fd);
    return got > 0 && StartsWithFrom(std::string_view(head, size_t(got)));
}

} // namespace mailfile
