#include "extract/ReaderWorkers.h"

#include "platform/Module.h"
#include "platform/PathBytes.h"
#include "reading/files/FileDescriptor.h"

#include <QByteArray>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <span>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace extract {

namespace {

using Clock = std::chrono::steady_clock;

struct Limits
{
    unsigned long long memoryBytes = 1024ull << 20;
    long cpuSeconds = 300;
};

const Limits& limits()
{
    static const Limits read = [] {
        Limits l;
        const auto number = [](const char* name, unsigned long long& out) {
            const char* text = std::getenv(name);
            char* end = nullptr;
            const unsigned long long value = text ? std::strtoull(text, &end, 10) : 0;
            if (value > 0 && end && *end == '\0')
                out = value;
        };
        unsigned long long megabytes = l.memoryBytes >> 20, seconds = static_cast<unsigned long long>(l.cpuSeconds);
        number("ADDROVEX_READER_MEMORY_MB", megabytes);
        number("ADDROVEX_READER_CPU_SECONDS", seconds);
        l.memoryBytes = std::min(megabytes, 1ull << 30) << 20;
        l.cpuSeconds = static_cast<long>(std::min(seconds, 1ull << 30));
        return l;
    }();
    return read;
}

/// 1234567 as "1,234,567".
std::string grouped(std::uint64_t n)
{
    std::string digits = std::to_string(n);
    for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3)
        digits.insert(static_cast<std::size_t>(at), ",");
    return digits;
}

std::string signalName(int signal)
{
    const char* abbreviation = ::sigabbrev_np(signal);
    return abbreviation ? std::string("SIG") + abbreviation : "signal " + std::to_string(signal);
}

/// One worker process and its end of the socket.
class Worker
{
public:
    Worker(pid_t pid, int socket) : m_pid(pid), m_socket(socket) {}
    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;
    ~Worker()
    {
        end(false);
    }

    /// Waits for bytes, up to the time set with wait(), and decodes them into `events`; false once the worker is
    /// gone, has sent what breaks the protocol, or stayed silent that long (end() then says which).
    bool receive(std::vector<sandbox::FrameDecoder::Event>& events)
    {
        // Straight into the decoder's buffer: an mbox's bodies pass through here.
        constexpr std::size_t Chunk = 256u << 10;
        char* into = m_decoder.room(Chunk);
        ssize_t got;
        do
            got = ::recv(m_socket.get(), into, Chunk, 0);
        while (got < 0 && errno == EINTR);
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            m_silent = true;
            return false;
        }
        if (got <= 0)
            return false;
        if (!m_decoder.received(static_cast<std::size_t>(got), events)) {
            m_broken = true;
            return false;
        }
        return true;
    }

    /// How long receive() waits for the worker's next bytes.
    void wait(std::chrono::seconds timeout)
    {
        const timeval limit{static_cast<time_t>(timeout.count()), 0};
        ::setsockopt(m_socket.get(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    }

    /// Asks for the files (at most MaxFilesPerRequest), the part `selection` of each, in one request.
    bool send(std::span<const WorkerFile> files, const sandbox::Selection& selection = {})
    {
        const std::size_t count = std::min(files.size(), sandbox::MaxFilesPerRequest);
        std::uint8_t kinds[1 + sandbox::MaxFilesPerRequest];
        int fds[sandbox::MaxFilesPerRequest];
        kinds[0] = static_cast<std::uint8_t>(count);
        for (std::size_t i = 0; i < count; ++i) {
            kinds[1 + i] = static_cast<std::uint8_t>(files[i].kind);
            fds[i] = files[i].fd;
        }
        char part[sandbox::SelectionBytes];
        sandbox::encodeSelection(selection, part);
        iovec io[2]{{kinds, 1 + count}, {part, sizeof part}};
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof fds)] = {};
        msghdr header{};
        header.msg_iov = io;
        header.msg_iovlen = 2;
        header.msg_control = control;
        header.msg_controllen = CMSG_SPACE(sizeof(int) * count);
        cmsghdr* c = CMSG_FIRSTHDR(&header);
        c->cmsg_level = SOL_SOCKET;
        c->cmsg_type = SCM_RIGHTS;
        c->cmsg_len = CMSG_LEN(sizeof(int) * count);
        std::memcpy(CMSG_DATA(c), fds, sizeof(int) * count);
        ssize_t sent;
        do
            sent = ::sendmsg(m_socket.get(), &header, MSG_NOSIGNAL);
        while (sent < 0 && errno == EINTR);
        return sent == static_cast<ssize_t>(1 + count + sizeof part);
    }

    /// Gives the worker its CPU time for the next stretch: what it has used plus the limit. The soft limit only:
    /// the worker's filter keeps it from raising its own, and SIGXCPU ends it.
    void allowCpu()
    {
        clockid_t clock;
        timespec used{};
        if (::clock_getcpuclockid(m_pid, &clock) != 0 || ::clock_gettime(clock, &used) != 0)
            return;
        rlimit current{};
        if (::prlimit(m_pid, RLIMIT_CPU, nullptr, &current) != 0)
            return;
        const rlim_t wanted = static_cast<rlim_t>(used.tv_sec) + 1 + static_cast<rlim_t>(limits().cpuSeconds);
        const rlimit next{std::min(wanted, current.rlim_max), current.rlim_max};
        ::prlimit(m_pid, RLIMIT_CPU, &next, nullptr);
        m_cpuGiven = Clock::now();
    }
    Clock::time_point cpuGiven() const
    {
        return m_cpuGiven;
    }

    /// Ends the worker and says how it ended ("" for a worker that ended by itself with status 0). A worker that
    /// closed its socket has a moment to end by itself; one that broke the protocol or fell silent is killed.
    std::string end(bool kill)
    {
        if (m_pid < 0)
            return m_ended;
        m_socket.reset(); // an idle worker ends on its own once its socket closes
        kill = kill || m_broken || m_silent;
        int status = 0;
        pid_t r = 0;
        for (int wait = 0; !kill && r == 0 && wait < 200; ++wait) {
            r = ::waitpid(m_pid, &status, WNOHANG);
            if (r == 0)
                ::usleep(10000);
        }
        if (r <= 0) {
            ::kill(m_pid, SIGKILL);
            do
                r = ::waitpid(m_pid, &status, 0);
            while (r < 0 && errno == EINTR);
        }
        m_pid = -1;
        if (m_broken)
            m_ended = "sent what no reader sends (" + m_decoder.error() + ")";
        else if (m_silent)
            m_ended = "stopped answering";
        else if (r < 0)
            m_ended = "stopped";
        else if (WIFSIGNALED(status) && WTERMSIG(status) == SIGXCPU)
            m_ended = "stopped (SIGXCPU: out of CPU time)";
        else if (WIFSIGNALED(status))
            m_ended = "stopped (" + signalName(WTERMSIG(status)) + ")";
        else if (WIFEXITED(status) && WEXITSTATUS(status) != 0)
            m_ended = "stopped (exit status " + std::to_string(WEXITSTATUS(status)) + ")";
        else
            m_ended = "stopped";
        return m_ended;
    }

    bool pending() const
    {
        return m_decoder.pending();
    }

    sandbox::Hello hello;

private:
    pid_t m_pid;
    files::FileDescriptor m_socket;
    sandbox::FrameDecoder m_decoder;
    Clock::time_point m_cpuGiven;
    bool m_broken = false;
    bool m_silent = false;
    std::string m_ended;
};

/// The locale's variables, and nothing else of the environment: the reader decodes as the engine would.
std::vector<std::string> workerEnvironment()
{
    std::vector<std::string> kept;
    for (char** variable = environ; variable && *variable; ++variable) {
        const std::string_view text(*variable);
        if (text.starts_with("LANG=") || text.starts_with("LC_") || text.starts_with("LANGUAGE="))
            kept.emplace_back(text);
    }
    return kept;
}

void warnUnfiltered(const std::string& why)
{
    static std::once_flag once;
    std::call_once(once, [&] {
        std::fprintf(stderr, "%s: the mail and archive readers run without their system-call filter: %s\n",
                     program_invocation_short_name, why.c_str());
    });
}

std::unique_ptr<Worker> startWorker(QString& failure)
{
    const QString folder = platform::ModuleFolder();
    if (folder.isEmpty()) {
        failure = QStringLiteral("cannot start addrovex-reader: the program's own folder cannot be found");
        return nullptr;
    }
    const QString path = folder + QStringLiteral("/addrovex-reader");
    const QByteArray bytes = platform::PathBytes(path);
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
        failure = QStringLiteral("cannot start ") + platform::PrintablePath(path) + QStringLiteral(": ") +
                  QString::fromLocal8Bit(std::strerror(errno));
        return nullptr;
    }
    files::FileDescriptor ours(pair[0]);
    const files::FileDescriptor theirs(pair[1]);
    // Room for a few large messages in the socket: a worker whose write waits for the engine to read holds up
    // its reader's threads.
    const int room = 4 << 20;
    ::setsockopt(theirs.get(), SOL_SOCKET, SO_SNDBUF, &room, sizeof room);
    ::setsockopt(ours.get(), SOL_SOCKET, SO_RCVBUF, &room, sizeof room);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    // What a library says on its way down (an uncaught exception, a GLib warning) is not the user's to read.
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, theirs.get(), sandbox::EngineSocket);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    const std::string memory = std::to_string(limits().memoryBytes);
    char* const argv[] = {const_cast<char*>("addrovex-reader"), const_cast<char*>(memory.c_str()), nullptr};
    const std::vector<std::string> environment = workerEnvironment();
    std::vector<char*> envp;
    for (const std::string& variable : environment)
        envp.push_back(const_cast<char*>(variable.c_str()));
    envp.push_back(nullptr);

    pid_t pid = -1;
    const int rc = ::posix_spawn(&pid, bytes.constData(), &actions, &attributes, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (rc != 0) {
        failure = QStringLiteral("cannot start ") + platform::PrintablePath(path) + QStringLiteral(": ") +
                  QString::fromLocal8Bit(std::strerror(rc));
        return nullptr;
    }
    auto worker = std::make_unique<Worker>(pid, ours.release());

    // The greeting comes once its readers are loaded and its filter is on.
    std::vector<sandbox::FrameDecoder::Event> events;
    worker->wait(std::chrono::seconds(60));
    while (events.empty()) {
        if (!worker->receive(events)) {
            failure = QStringLiteral("the reading worker ") + platform::PrintablePath(path) + QLatin1Char(' ') +
                      QString::fromStdString(worker->end(false));
            return nullptr;
        }
    }
    worker->hello = std::move(events.front().hello);
    // Silence far beyond what the CPU limit allows, on a machine busy with other work, is a worker that hangs.
    worker->wait(std::chrono::seconds(limits().cpuSeconds * 3 + 5));
    if (!worker->hello.filtered)
        warnUnfiltered(worker->hello.filterError);
    return worker;
}

/// The workers waiting for a file, at most one per core; more start while every one is busy.
class Pool
{
public:
    std::unique_ptr<Worker> take(QString& failure)
    {
        {
            const std::lock_guard lock(m_mutex);
            if (!m_idle.empty()) {
                std::unique_ptr<Worker> worker = std::move(m_idle.back());
                m_idle.pop_back();
                return worker;
            }
        }
        return startWorker(failure);
    }

    void giveBack(std::unique_ptr<Worker> worker)
    {
        // Counted once: the count reads a file of the system each time, and workers come back after every input.
        static const std::size_t Cores = std::max(1u, std::thread::hardware_concurrency());
        const std::lock_guard lock(m_mutex);
        if (m_idle.size() < Cores)
            m_idle.push_back(std::move(worker));
    }

private:
    std::mutex m_mutex;
    std::vector<std::unique_ptr<Worker>> m_idle;
};

Pool& pool()
{
    static Pool workers;
    return workers;
}

} // namespace

WorkerReading readInWorker(sandbox::InputKind kind,
                           int fd,
                           const std::function<bool(sandbox::Message&&)>& message,
                           const std::function<bool(const std::string&)>& problem,
                           const sandbox::Selection& selection)
{
    WorkerReading reading;
    std::unique_ptr<Worker> worker = pool().take(reading.failure);
    if (!worker)
        return reading;
    const bool archive = kind == sandbox::InputKind::Archive;
    const std::string& missing = archive ? worker->hello.archiveError : worker->hello.mailError;
    if (!missing.empty()) {
        reading.failure = QString::fromStdString(missing);
        pool().giveBack(std::move(worker));
        return reading;
    }

    const char* reader = archive ? "the archive reader " : "the mail reader ";
    std::uint64_t messages = 0;
    const auto stopped = [&](bool kill) {
        std::string text = reader + worker->end(kill);
        if (messages > 0 && (archive || kind == sandbox::InputKind::Mbox))
            text += " after " + grouped(messages) + (messages == 1 ? " message" : " messages");
        reading.failure = QString::fromStdString(text);
        return reading;
    };
    const WorkerFile file{kind, fd};
    if (!worker->send(std::span(&file, 1), selection))
        return stopped(false);
    // The limit given less than a quarter second ago still leaves this file all of it: a worker's two threads
    // and the one that hands on their messages cannot spend a second in that time.
    if (Clock::now() - worker->cpuGiven() > std::chrono::milliseconds(250))
        worker->allowCpu();

    std::vector<sandbox::FrameDecoder::Event> events;
    for (;;) {
        events.clear();
        if (!worker->receive(events))
            return stopped(false);
        for (sandbox::FrameDecoder::Event& event : events) {
            bool more = true;
            if (event.type == sandbox::FrameType::MessageEnd) {
                ++messages;
                more = message(std::move(event.message));
            } else if (event.type == sandbox::FrameType::Problem) {
                more = problem(event.text);
            } else if (event.type == sandbox::FrameType::Done) {
                reading.error = std::move(event.text);
                // A worker that says more once done is not given the next file.
                if (&event == &events.back() && !worker->pending())
                    pool().giveBack(std::move(worker));
                return reading;
            }
            if (!more) {
                worker->end(true);
                reading.declined = true;
                return reading;
            }
        }
        // A file of many messages gets its CPU time anew as its messages come.
        if (Clock::now() - worker->cpuGiven() > std::chrono::seconds(1))
            worker->allowCpu();
    }
}

namespace {

/// Reads files of kind Eml or Emlx (at most MaxFilesPerRequest) in one request to one worker, filling their answers;
/// how many were answered whole before the worker stopped (all of them when it did not).
std::size_t askTogether(std::span<const WorkerFile> files, std::span<FileAnswer> answers, std::string& stopped)
{
    QString failure;
    std::unique_ptr<Worker> worker = pool().take(failure);
    if (!worker) {
        for (FileAnswer& answer : answers)
            answer.reading.failure = failure;
        return files.size();
    }
    if (!worker->hello.mailError.empty()) {
        for (FileAnswer& answer : answers)
            answer.reading.failure = QString::fromStdString(worker->hello.mailError);
        pool().giveBack(std::move(worker));
        return files.size();
    }
    std::size_t answered = 0;
    if (worker->send(files)) {
        if (Clock::now() - worker->cpuGiven() > std::chrono::milliseconds(250))
            worker->allowCpu();
        std::vector<sandbox::FrameDecoder::Event> events;
        while (worker->receive(events)) {
            std::size_t taken = 0;
            for (; taken < events.size() && answered < files.size(); ++taken) {
                sandbox::FrameDecoder::Event& event = events[taken];
                FileAnswer& answer = answers[answered];
                if (event.type == sandbox::FrameType::MessageEnd) {
                    answer.events.emplace_back(std::move(event.message));
                } else if (event.type == sandbox::FrameType::Problem) {
                    answer.events.emplace_back(std::move(event.text));
                } else if (event.type == sandbox::FrameType::Done) {
                    answer.reading.error = std::move(event.text);
                    ++answered;
                }
            }
            // A worker that says more than it was asked for is not given the next files.
            const bool clean = taken == events.size() && !worker->pending();
            events.clear();
            if (answered == files.size()) {
                if (clean) {
                    pool().giveBack(std::move(worker));
                    return answered;
                }
                break;
            }
        }
    }
    stopped = "the mail reader " + worker->end(answered == files.size());
    // What the worker said of the file it stopped in is not kept: that file is read again or told of as a whole.
    if (answered < files.size())
        answers[answered].events.clear();
    return answered;
}

} // namespace

std::vector<FileAnswer> readTogetherInWorker(std::span<const WorkerFile> files)
{
    std::vector<FileAnswer> answers(files.size());
    for (std::size_t first = 0; first < files.size(); first += sandbox::MaxFilesPerRequest) {
        const std::size_t count = std::min(files.size() - first, sandbox::MaxFilesPerRequest);
        const auto asked = files.subspan(first, count);
        const auto told = std::span(answers).subspan(first, count);
        std::string stopped;
        const std::size_t answered = askTogether(asked, told, stopped);
        if (answered == count)
            continue;
        // The worker stopped in one of the files it had not answered, and held what it read of them: with one
        // left, that one stopped it; otherwise each is read again alone, so that only the file that stops a
        // worker is told of, and no other's reading is lost. A file that makes the reader spin thus spends its
        // CPU time twice.
        if (answered + 1 == count) {
            told[answered].reading.failure = QString::fromStdString(stopped);
            continue;
        }
        for (std::size_t i = answered; i < count; ++i) {
            FileAnswer& answer = told[i];
            answer = {};
            // The stopped worker may have read on from the descriptor's offset, which the engine's copy shares.
            ::lseek(asked[i].fd, 0, SEEK_SET);
            answer.reading = readInWorker(
                asked[i].kind, asked[i].fd,
                [&](sandbox::Message&& message) {
                    answer.events.emplace_back(std::move(message));
                    return true;
                },
                [&](const std::string& problem) {
                    answer.events.emplace_back(problem);
                    return true;
                });
        }
    }
    return answers;
}

} // namespace extract
