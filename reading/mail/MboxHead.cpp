#include "reading/mail/MboxHead.h"

#include "reading/files/RegularFile.h"

#include <unistd.h>

namespace mail {

bool LooksLikeMbox(int fd)
{
    char head[8];
    const ssize_t got = ::pread(fd, head, sizeof head, 0);
    return got > 0 && StartsWithFrom(std::string_view(head, size_t(got)));
}

bool LooksLikeMbox(const std::string& path)
{
    std::string problem;
    const files::FileDescriptor file(files::OpenRegularFile(path, problem));
    return file.get() >= 0 && LooksLikeMbox(file.get());
}

} // namespace mail
