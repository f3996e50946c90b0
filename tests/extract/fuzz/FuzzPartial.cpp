// libFuzzer target: a merge's check and read of partial files over one input, taken as one file or, split at
// each record separator (0x1E, which a partial file never holds raw), as the files of several shards.
#include "cli/PartialResults.h"

#include <QStringList>
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int MaxShards = 64;

/// The bytes as a regular file of their own, named through /proc as the merge opens it; -1 when none was made.
int memoryFile(const char* data, std::size_t size)
{
    const int fd = memfd_create("partial", MFD_CLOEXEC);
    for (std::size_t done = 0; fd >= 0 && done < size;) {
        const ssize_t n = write(fd, data + done, size - done);
        if (n <= 0) {
            close(fd);
            return -1;
        }
        done += std::size_t(n);
    }
    return fd;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const char* const begin = reinterpret_cast<const char*>(data);
    const char* const end = begin + size;
    std::vector<int> fds;
    QStringList files;
    for (const char* from = begin;;) {
        const char* stop = fds.size() + 1 < MaxShards ? std::find(from, end, '\x1e') : end;
        const int fd = memoryFile(from, std::size_t(stop - from));
        if (fd < 0)
            std::abort();
        fds.push_back(fd);
        files.append(QStringLiteral("/proc/self/fd/%1").arg(fd));
        if (stop == end)
            break;
        from = stop + 1;
    }
    cli::PartialMerge merge;
    if (merge.check(files).isEmpty()) {
        // Every piece must be there in full: touch each.
        qsizetype sum = 0;
        const QString failure = merge.read([&](extract::MessageFindings&& findings) {
            sum += findings.source.size() + findings.problem.size();
            for (const extract::Found& found : findings.found)
                sum += found.address.size() + found.field.size() + found.name.size() + found.role.size();
        });
        // What the check accepted reads through: only a file changed in between may fail the read.
        if (!failure.isEmpty())
            std::abort();
        (void)sum;
    }
    for (const int fd : fds)
        close(fd);
    return 0;
}
