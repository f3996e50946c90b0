/*
 * Picks one of two ways to write by looking at what the path names now, and hides the choice
 * behind one device. open() must come first: it sets m_direct, and device(), commit() and the
 * plain fail() follow that flag to m_file or m_save. Failures leave as platform::Failure with the
 * target's path in the text.
 */
#include "results/SaveTarget.h"

#include "platform/Failure.h"
#include "platform/PathBytes.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace results {

SaveTarget::SaveTarget(const QString& path) : m_path(path), m_save(path) {}

void SaveTarget::fail(const QString& why) const
{
    throw platform::Failure(QStringLiteral("Cannot write ") + m_path + QStringLiteral(": ") + why);
}

void SaveTarget::fail() const
{
    fail(m_direct ? m_file.errorString() : m_save.errorString());
}

void SaveTarget::open()
{
    const QByteArray name = platform::PathBytes(m_path);
    struct stat facts
    {
    };
    // stat() follows symbolic links, so a link to a device is treated as the device.
    if (::stat(name.constData(), &facts) != 0 || S_ISREG(facts.st_mode)) {
        if (!m_save.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
            fail();
        return;
    }
    if (S_ISDIR(facts.st_mode))
        fail(QStringLiteral("it is a folder"));
    if (!S_ISCHR(facts.st_mode) && !S_ISFIFO(facts.st_mode))
        fail(S_ISBLK(facts.st_mode) ? QStringLiteral("it is a block device; not written to")
                                    : QStringLiteral("it is not a regular file, character device or FIFO"));
    // Without blocking: a FIFO no program reads from fails at once instead of waiting for a reader.
    const int fd = ::open(name.constData(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        fail(errno == ENXIO ? QStringLiteral("no program reads from it")
                            : QString::fromLocal8Bit(std::strerror(errno)));
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    // Set before m_file is opened, so that fail() below reports the error of m_file and not that
    // of m_save.
    m_direct = true;
    if (!m_file.open(fd, QIODevice::WriteOnly | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        fail();
    }
}

QFileDevice& SaveTarget::device()
{
    return m_direct ? static_cast<QFileDevice&>(m_file) : static_cast<QFileDevice&>(m_save);
}

void SaveTarget::commit()
{
    if (!m_direct) {
        if (!m_save.commit())
            fail();
        return;
    }
    // The result is kept across close(), which can then report an error of its own.
    const bool flushed = m_file.flush();
    m_file.close();
    if (!flushed || m_file.error() != QFileDevice::NoError)
        fail();
}

} // namespace results
