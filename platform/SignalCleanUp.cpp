#include "platform/SignalCleanUp.h"

#include "platform/PathBytes.h"

#include <QDir>
#include <QRandomGenerator>
#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace platform {

namespace {

// What a signal handler needs to clean up: a fixed table. An entry's path is written only while it is not in
// use; its descriptor is -1 until the folder is open (the folder is then still empty).
struct SignalEntry
{
    std::atomic<bool> used = false;
    std::atomic<int> descriptor = -1;
    char path[PATH_MAX] = {};
};
std::array<SignalEntry, 16> g_signalEntries;
constexpr int CleanedSignals[] = {SIGINT, SIGTERM, SIGHUP};

/// Removes the files in the folder open at descriptor. Straight from the kernel's listing: readdir may
/// allocate, which a signal handler must not.
void removeFiles(int descriptor)
{
    alignas(dirent64) char buffer[4096];
    ::lseek(descriptor, 0, SEEK_SET);
    long got = 0;
    while ((got = ::syscall(SYS_getdents64, descriptor, buffer, sizeof buffer)) > 0) {
        for (long at = 0; at < got;) {
            const auto* entry = reinterpret_cast<const dirent64*>(buffer + at);
            if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
                ::unlinkat(descriptor, entry->d_name, 0);
            at += entry->d_reclen;
        }
    }
}

void cleanUpOnSignal(int signal)
{
    for (const SignalEntry& entry : g_signalEntries) {
        if (!entry.used)
            continue;
        if (const int descriptor = entry.descriptor; descriptor >= 0)
            removeFiles(descriptor);
        ::rmdir(entry.path);
    }
    ::signal(signal, SIG_DFL);
    ::raise(signal);
}

/// Holds the signals back from this thread while the table changes.
class SignalsBlocked
{
public:
    SignalsBlocked()
    {
        sigset_t blocked;
        sigemptyset(&blocked);
        for (const int signal : CleanedSignals)
            sigaddset(&blocked, signal);
        pthread_sigmask(SIG_BLOCK, &blocked, &m_previous);
    }
    ~SignalsBlocked()
    {
        pthread_sigmask(SIG_SETMASK, &m_previous, nullptr);
    }
    SignalsBlocked(const SignalsBlocked&) = delete;
    SignalsBlocked& operator=(const SignalsBlocked&) = delete;

private:
    sigset_t m_previous;
};

void installSignalCleanUp()
{
    for (const int signal : CleanedSignals) {
        struct sigaction current
        {
        };
        // A signal the caller ignores (nohup) or handles itself keeps its disposition.
        if (::sigaction(signal, nullptr, &current) != 0 || current.sa_handler != SIG_DFL ||
            (current.sa_flags & SA_SIGINFO) != 0)
            continue;
        struct sigaction cleanUp
        {
        };
        cleanUp.sa_handler = cleanUpOnSignal;
        sigemptyset(&cleanUp.sa_mask);
        ::sigaction(signal, &cleanUp, nullptr);
    }
}

/// A free entry holding path, in use from now on; -1 when none is free or the path is too long.
int claimEntry(const QByteArray& path, int descriptor)
{
    if (path.size() >= PATH_MAX)
        return -1;
    const SignalsBlocked blocked;
    for (std::size_t slot = 0; slot < g_signalEntries.size(); ++slot) {
        SignalEntry& entry = g_signalEntries[slot];
        if (entry.used)
            continue;
        std::memcpy(entry.path, path.constData(), std::size_t(path.size()) + 1);
        entry.descriptor = descriptor;
        entry.used = true;
        installSignalCleanUp();
        return int(slot);
    }
    return -1;
}

} // namespace

int RemoveOnSignal(int descriptor, const QByteArray& path)
{
    return claimEntry(path, descriptor);
}

void ForgetOnSignal(int slot)
{
    if (slot < 0)
        return;
    const SignalsBlocked blocked;
    SignalEntry& entry = g_signalEntries[std::size_t(slot)];
    entry.used = false;
    entry.descriptor = -1;
}

ScratchFolder::ScratchFolder(const QString& base)
{
    // The name is chosen and handed to the signal handler before the folder is made: mkdtemp would make it
    // first, and a signal in between would leave it behind.
    static constexpr char Letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    for (int attempt = 0; attempt < 100; ++attempt) {
        QByteArray name = PathBytes(base) + "/addrovex-";
        for (int i = 0; i < 6; ++i)
            name += Letters[QRandomGenerator::system()->bounded(int(sizeof Letters) - 1)];
        const int slot = claimEntry(name, -1);
        if (::mkdir(name.constData(), 0700) == 0) {
            m_slot = slot;
            m_path = name;
            break;
        }
        const int error = errno;
        ForgetOnSignal(slot);
        if (error != EEXIST) {
            m_error = QString::fromLocal8Bit(std::strerror(error));
            return;
        }
    }
    if (m_path.isEmpty()) {
        m_error = QStringLiteral("no free name");
        return;
    }
    m_descriptor = ::open(m_path.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (m_descriptor >= 0 && m_slot >= 0)
        g_signalEntries[std::size_t(m_slot)].descriptor = m_descriptor;
}

ScratchFolder::~ScratchFolder()
{
    if (m_path.isEmpty())
        return;
    if (m_descriptor >= 0)
        removeFiles(m_descriptor);
    else
        QDir(path()).removeRecursively();
    ::rmdir(m_path.constData());
    ForgetOnSignal(m_slot);
    if (m_descriptor >= 0)
        ::close(m_descriptor);
}

QString ScratchFolder::path() const
{
    return PathFromBytes(m_path);
}

QString ScratchFolder::errorString() const
{
    return m_error;
}

} // namespace platform
