// addrovex-reader: the worker the engine reads mail files and archives in. It loads both readers, makes ready
// what they would otherwise load lazily, puts its limits and its system-call filter on, and then reads the files
// the engine hands it one after the other, answering in frames (ReaderProtocol.h). It opens nothing itself: a
// file that takes a reader over finds no file, socket or program within reach, and a fault ends this process
// only.

#include "extract/modules/MailModule.h"
#include "extract/modules/PstModule.h"
#include "extract/sandbox/ReaderProtocol.h"
#include "extract/sandbox/SyscallFilter.h"

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <iconv.h>
#include <mutex>
#include <string>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#ifdef ADDROVEX_TEST_READERS
#include <fcntl.h>
#endif

namespace {

using namespace extract::sandbox;

/// The folder of this executable: the readers lie beside it.
std::string ownFolder()
{
    std::vector<char> buffer(4096);
    const ssize_t size = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (size <= 0 || static_cast<std::size_t>(size) >= buffer.size())
        return {};
    std::string path(buffer.data(), static_cast<std::size_t>(size));
    return path.substr(0, path.rfind('/'));
}

/// A reader's table from the library beside this program; null, with `error` as the engine words it, when not.
const void* loadReader(const std::string& folder, const char* fileName, const char* entryName, std::string& error)
{
    const std::string path = folder + '/' + fileName;
    const auto failure = [&](const char* reason) {
        std::string text = reason ? reason : "unknown error";
        // The loader's own text starts with the path again.
        if (text.starts_with(path + ": "))
            text.erase(0, path.size() + 2);
        error = "cannot load " + path + ": " + text;
        return nullptr;
    };
    if (folder.empty())
        return failure("the program's own folder cannot be found");
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle)
        return failure(::dlerror());
    using Entry = const void* (*)();
    const auto entry = reinterpret_cast<Entry>(::dlsym(handle, entryName));
    if (!entry)
        return failure(::dlerror());
    const void* table = entry();
    return table ? table : failure("the library gave no table");
}

// The code pages mail and archives are written in. Their converters are loaded while files can still be opened
// and kept open, so that later conversions find them loaded; a rarer one fails to load under the filter and its
// text is read as Windows-1252, as for any name the converter does not know.
constexpr const char* CommonCharsets[] = {
    "ISO-8859-1", "ISO-8859-2",  "ISO-8859-3",  "ISO-8859-4",  "ISO-8859-5",  "ISO-8859-6",  "ISO-8859-7", "ISO-8859-8",
    "ISO-8859-9", "ISO-8859-10", "ISO-8859-13", "ISO-8859-14", "ISO-8859-15", "ISO-8859-16", "CP1250",     "CP1251",
    "CP1252",     "CP1253",      "CP1254",      "CP1255",      "CP1256",      "CP1257",      "CP1258",     "CP874",
    "CP437",      "CP850",       "CP852",       "CP866",       "KOI8-R",      "KOI8-U",      "MACINTOSH",  "TIS-620",
    "SHIFT_JIS",  "CP932",       "EUC-JP",      "ISO-2022-JP", "GB2312",      "GBK",         "GB18030",    "BIG5",
    "BIG5-HKSCS", "CP936",       "CP950",       "EUC-KR",      "CP949",       "ISO-2022-KR", "UTF-16",     "UTF-16LE",
    "UTF-16BE",   "UTF-32",      "UTF-7",       "US-ASCII"};

std::vector<iconv_t> keepConvertersLoaded()
{
    std::vector<iconv_t> open;
    for (const char* charset : CommonCharsets) {
        const iconv_t cd = ::iconv_open("UTF-8", charset);
        if (cd != iconv_t(-1))
            open.push_back(cd);
    }
    return open;
}

// A message that takes the mail reader through what it sets up on first use: the MIME walk, both transfer
// encodings, encoded words, an attached message.
constexpr char WarmUpMessage[] = "From: =?ISO-8859-1?Q?J=F6rg?= <a@example.com>\r\n"
                                 "To: =?UTF-8?B?w6k=?= <b@example.com>, group: c@example.com;\r\n"
                                 "Date: Mon, 1 Jan 2024 10:00:00 +0000\r\n"
                                 "MIME-Version: 1.0\r\n"
                                 "Content-Type: multipart/mixed; boundary=b\r\n\r\n"
                                 "--b\r\nContent-Type: text/plain; charset=koi8-r\r\n"
                                 "Content-Transfer-Encoding: quoted-printable\r\n\r\nd@example.com =E1\r\n"
                                 "--b\r\nContent-Type: text/html; charset=utf-8\r\n"
                                 "Content-Transfer-Encoding: base64\r\n\r\nPGI+ZUBleGFtcGxlLmNvbTwvYj4=\r\n"
                                 "--b\r\nContent-Type: message/rfc822\r\n\r\n"
                                 "From: f@example.com\r\nSubject: inner\r\n\r\nbody\r\n"
                                 "--b--\r\n";

void warmUp(const mail::ModuleTable& reader)
{
    const int fd = ::memfd_create("warm-up", MFD_CLOEXEC);
    if (fd < 0)
        return;
    if (::write(fd, WarmUpMessage, sizeof WarmUpMessage - 1) == static_cast<ssize_t>(sizeof WarmUpMessage - 1)) {
        reader.readEml(
            fd, [](mail::MailMessage&&) {}, [](const std::string&) {});
        ::lseek(fd, 0, SEEK_SET);
        reader.readMbox(
            fd, [](mail::MailMessage&&) {}, [](const std::string&) {}, {});
    }
    ::close(fd);
}

/// The frames of a request (a reader may call from its threads). Those of a file of many messages go out as each
/// message or problem is whole, so that a worker that stops has sent all it read before; those of lone messages
/// go out with the end of the request, in one write.
class Answer
{
public:
    void message(const std::string& name,
                 const std::vector<people::Piece>& pieces,
                 std::uint64_t fileTime,
                 const std::string& dateHeader,
                 const std::string& damage,
                 const people::MessageTraits& traits,
                 std::uint64_t next = 0)
    {
        const std::lock_guard lock(m_mutex);
        std::size_t start = m_writer.buffer().size();
        m_writer.message(name, fileTime, dateHeader, damage, traits, next);
        std::uint64_t bytes = m_writer.buffer().size() - start;
        // Within what the engine takes of one message: the pieces beyond are left out.
        for (std::size_t i = 0; i < pieces.size() && i < MaxPieces; ++i) {
            start = m_writer.buffer().size();
            m_writer.piece(pieces[i]);
            bytes += m_writer.buffer().size() - start;
            if (bytes > MaxMessageBytes) {
                m_writer.buffer().resize(start);
                break;
            }
            if (m_writer.buffer().size() > (1u << 20))
                flush();
        }
        m_writer.messageEnd();
        flushNowAndThen();
    }
    void problem(const std::string& text)
    {
        const std::lock_guard lock(m_mutex);
        m_writer.problem(text);
        flushNowAndThen();
    }
    /// Whether the next file holds one message only.
    void begin(bool lone)
    {
        const std::lock_guard lock(m_mutex);
        m_lone = lone;
    }
    /// The file's end; its frames go out now when `last` (the request's last file), or when many have gathered.
    void done(const std::string& error, bool last)
    {
        const std::lock_guard lock(m_mutex);
        m_writer.done(error);
        if (last || m_writer.buffer().size() > (1u << 20))
            flush();
    }
    void hello(const Hello& hello)
    {
        const std::lock_guard lock(m_mutex);
        m_writer.hello(hello);
        flush();
    }

private:
    void flushNowAndThen()
    {
        if (!m_lone)
            flush();
    }
    void flush()
    {
        std::string& bytes = m_writer.buffer();
        std::size_t at = 0;
        while (at < bytes.size()) {
            const ssize_t sent = ::write(EngineSocket, bytes.data() + at, bytes.size() - at);
            if (sent < 0 && errno == EINTR)
                continue;
            if (sent <= 0)
                ::_exit(3); // the engine is gone
            at += static_cast<std::size_t>(sent);
        }
        bytes.clear();
    }

    std::mutex m_mutex;
    bool m_lone = false;
    FrameWriter m_writer;
};

/// One file of a request: its kind and its descriptor (-1 when none came with it).
struct RequestedFile
{
    InputKind kind;
    int fd;
};

/// The next request: a count, one kind byte per file and the part of a file of many messages to read, with the
/// files' descriptors beside them, in the same order; false once the engine is gone.
bool nextRequest(std::vector<RequestedFile>& files, Selection& selection)
{
    std::uint8_t count = 0;
    iovec io{&count, 1};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * MaxFilesPerRequest)];
    msghdr header{};
    header.msg_iov = &io;
    header.msg_iovlen = 1;
    header.msg_control = control;
    header.msg_controllen = sizeof control;
    ssize_t got;
    do
        got = ::recvmsg(EngineSocket, &header, MSG_CMSG_CLOEXEC);
    while (got < 0 && errno == EINTR);
    if (got <= 0)
        return false;
    // The kinds and the selection come with the count; a stream may still hand them on in more reads.
    const std::size_t asked = std::min<std::size_t>(count, MaxFilesPerRequest);
    char rest[MaxFilesPerRequest + SelectionBytes];
    for (std::size_t have = 0; have < asked + SelectionBytes;) {
        const ssize_t more = ::read(EngineSocket, rest + have, asked + SelectionBytes - have);
        if (more < 0 && errno == EINTR)
            continue;
        if (more <= 0)
            return false;
        have += static_cast<std::size_t>(more);
    }
    files.clear();
    for (std::size_t i = 0; i < asked; ++i)
        files.push_back({static_cast<InputKind>(rest[i]), -1});
    char part[SelectionBytes];
    std::memcpy(part, rest + asked, SelectionBytes);
    selection = decodeSelection(part);
    std::size_t given = 0;
    for (cmsghdr* c = CMSG_FIRSTHDR(&header); c; c = CMSG_NXTHDR(&header, c)) {
        if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS || c->cmsg_len < CMSG_LEN(0))
            continue;
        const std::size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        for (std::size_t i = 0; i < count; ++i) {
            int fd;
            std::memcpy(&fd, CMSG_DATA(c) + i * sizeof(int), sizeof fd);
            if (given < files.size())
                files[given++].fd = fd;
            else
                ::close(fd);
        }
    }
    return true;
}

#ifdef ADDROVEX_TEST_READERS
/// Test builds only: a message whose text holds "ADDROVEX-TEST-" and FAULT, LOOP, HANG or HOG makes the reader
/// fault, spin, wait for ever or take memory until there is none when it is delivered; PROBE makes it try what
/// its filter refuses and say how each attempt ended.
void testHook(const std::vector<people::Piece>& pieces, Answer& answer)
{
    for (const people::Piece& piece : pieces) {
        const std::size_t at = piece.text.find("ADDROVEX-TEST-");
        if (at == std::string::npos)
            continue;
        const std::string_view what = std::string_view(piece.text).substr(at + 14);
        if (what.starts_with("FAULT"))
            *static_cast<volatile int*>(nullptr) = 1;
        if (what.starts_with("LOOP"))
            for (;;)
                asm volatile("");
        if (what.starts_with("HOG")) {
            std::vector<char*> taken;
            for (;;) {
                taken.push_back(new char[64u << 20]);
                *static_cast<volatile char*>(taken.back()) = 1;
            }
        }
        if (what.starts_with("HANG"))
            for (;;)
                ::sleep(1000);
        if (what.starts_with("PROBE")) {
            const auto outcome = [](const char* call, long result) {
                return std::string("probe: ") + call + ": " + (result >= 0 ? "succeeded" : std::strerror(errno));
            };
            answer.problem(outcome("open", ::open("/etc/hostname", O_RDONLY)));
            answer.problem(outcome("socket", ::socket(AF_UNIX, SOCK_STREAM, 0)));
            answer.problem(outcome("socket", ::socket(AF_INET, SOCK_STREAM, 0)));
            char* const argv[] = {const_cast<char*>("/bin/true"), nullptr};
            answer.problem(outcome("execve", ::execve("/bin/true", argv, nullptr)));
            const pid_t child = ::fork();
            if (child == 0)
                ::_exit(0);
            answer.problem(outcome("fork", child));
        }
    }
}
#else
void testHook(const std::vector<people::Piece>&, Answer&) {}
#endif

} // namespace

int main(int argc, char** argv)
{
    // Nothing of the engine's but the socket and the standard streams.
    ::close_range(EngineSocket + 1, ~0u, 0);
    std::setlocale(LC_ALL, "");
    // A fault leaves no core file behind; the memory limit is the engine's (bytes, first argument).
    const rlimit noCore{0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);
    // The scratch file holds at most one message made UTF-8 from UTF-16.
    const rlimit scratchSize{8ull << 30, 8ull << 30};
    ::setrlimit(RLIMIT_FSIZE, &scratchSize);
    if (argc > 1) {
        const unsigned long long bytes = std::strtoull(argv[1], nullptr, 10);
        if (bytes > 0) {
            const rlimit memory{bytes, bytes};
            ::setrlimit(RLIMIT_AS, &memory);
        }
    }

    Hello hello;
    const std::string folder = ownFolder();
    const auto* mailReader =
        static_cast<const mail::ModuleTable*>(loadReader(folder, mail::ModuleFile, mail::ModuleEntry, hello.mailError));
    const auto* archiveReader =
        static_cast<const pst::ModuleTable*>(loadReader(folder, pst::ModuleFile, pst::ModuleEntry, hello.archiveError));
    const std::vector<iconv_t> converters = keepConvertersLoaded();
    // Where the mail reader would make a temporary file: one made now, unnamed, emptied after each file.
    std::FILE* scratch = std::tmpfile();
    if (mailReader) {
        if (scratch)
            mailReader->useScratchFile(::fileno(scratch));
        warmUp(*mailReader);
    }

    hello.filterError = installSyscallFilter();
    hello.filtered = hello.filterError.empty();
    Answer answer;
    answer.hello(hello);

    // One file of a request, its descriptor closed after: the reader's error for the whole file.
    const auto read = [&](const RequestedFile& file, const Selection& selection) -> std::string {
        if (file.fd < 0)
            return "no file came with the request";
        const auto onMail = [&](mail::MailMessage&& m) {
            testHook(m.pieces, answer);
            answer.message(m.name, m.pieces, 0, m.dateHeader, m.damage, m.traits, m.next);
        };
        const auto onProblem = [&](const std::string& text) { answer.problem(text); };
        std::string error;
        answer.begin(file.kind == InputKind::Eml || file.kind == InputKind::Emlx);
        if (file.kind == InputKind::Archive) {
            if (archiveReader)
                error = archiveReader->readArchive(
                    file.fd,
                    [&](pst::ArchiveMessage&& m) {
                        testHook(m.pieces, answer);
                        answer.message(m.name, m.pieces, m.fileTime, m.dateHeader, {}, m.traits, m.next);
                    },
                    onProblem, {}, selection);
            else
                error = hello.archiveError;
        } else if (!mailReader) {
            error = hello.mailError;
        } else if (file.kind == InputKind::Eml) {
            error = mailReader->readEml(file.fd, onMail, onProblem);
        } else if (file.kind == InputKind::Emlx) {
            error = mailReader->readEmlx(file.fd, onMail, onProblem);
        } else if (file.kind == InputKind::Mbox) {
            error = mailReader->readMbox(file.fd, onMail, onProblem, selection);
        } else {
            error = "no such kind of file";
        }
        ::close(file.fd);
        struct stat facts
        {
        };
        if (scratch && ::fstat(::fileno(scratch), &facts) == 0 && facts.st_size > 0)
            ::ftruncate(::fileno(scratch), 0);
        return error;
    };

    std::vector<RequestedFile> files;
    Selection selection;
    while (nextRequest(files, selection)) {
        for (std::size_t i = 0; i < files.size(); ++i)
            answer.done(read(files[i], selection), i + 1 == files.size());
    }
    for (const iconv_t cd : converters)
        ::iconv_close(cd);
    return 0;
}
