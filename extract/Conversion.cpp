#include "extract/Conversion.h"

#include "extract/ConverterFolder.h"
#include "extract/ConverterImage.h"
#include "platform/Failure.h"
#include "platform/FileFacts.h"
#include "platform/PathBytes.h"
#include "reading/files/FileDescriptor.h"

#include <QFile>
#include <QProcess>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace extract {

namespace {

// Waiting on the process's end in slices: an ended converter is noticed at once, and the window still gets
// its events at least this often.
constexpr int WaitSliceMs = 50;

const QString EmptyFileText = QStringLiteral("empty file");
constexpr const char ConverterName[] = "MSGToTXT.exe";
constexpr const char OutputName[] = "MSGToTXT.txt";

/// Deletes the file in the folder when the scope ends, however it ends.
class DeleteWhenDone
{
public:
    DeleteWhenDone(int folder, const char* name) : m_folder(folder), m_name(name) {}
    ~DeleteWhenDone()
    {
        ::unlinkat(m_folder, m_name, 0);
    }
    DeleteWhenDone(const DeleteWhenDone&) = delete;
    DeleteWhenDone& operator=(const DeleteWhenDone&) = delete;

private:
    int m_folder;
    const char* m_name;
};

QString systemError()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

QString descriptorPath(int fd)
{
    return QStringLiteral("/proc/self/fd/") + QString::number(fd);
}

/// Writes the converter into the private folder: created there, never an entry found there (a link would be
/// written through), and made executable through the same descriptor. Returns the converter opened for reading,
/// which is what gets started: no name is looked up again in between.
int writeConverter(const QByteArray& image, int folder, const QString& shownPath)
{
    auto fail = [&](const QString& what) -> int {
        throw platform::Failure(what + shownPath + QStringLiteral(": ") + systemError());
    };
    constexpr int Create = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
    files::FileDescriptor file(::openat(folder, ConverterName, Create, 0700));
    if (file.get() < 0 && errno == EEXIST) {
        // Left by a run that ended abruptly; only this user can have put it into the private folder.
        ::unlinkat(folder, ConverterName, 0);
        file.reset(::openat(folder, ConverterName, Create, 0700));
    }
    if (file.get() < 0)
        fail(QStringLiteral("Cannot write "));
    for (qsizetype done = 0; done < image.size();) {
        const ssize_t written = ::write(file.get(), image.constData() + done, size_t(image.size() - done));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            fail(QStringLiteral("Cannot write "));
        done += written;
    }
    if (::fchmod(file.get(), 0700) != 0)
        fail(QStringLiteral("Cannot make the converter executable: "));
    struct stat written
    {
    };
    if (::fstat(file.get(), &written) != 0)
        fail(QStringLiteral("Cannot write "));
    // Closed before it is started: a program still open for writing cannot run.
    file.reset();
    const int program = ::openat(folder, ConverterName, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    struct stat opened
    {
    };
    if (program < 0 || ::fstat(program, &opened) != 0 || opened.st_dev != written.st_dev ||
        opened.st_ino != written.st_ino) {
        if (program >= 0)
            ::close(program);
        throw platform::Failure(QStringLiteral("Cannot start the converter ") + shownPath);
    }
    return program;
}

/// The converter's output file, read without following a link: nothing when there is none.
std::optional<QByteArray> readOutput(int folder, const QString& shownPath)
{
    const files::FileDescriptor file(::openat(folder, OutputName, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (file.get() < 0) {
        if (errno == ENOENT)
            return std::nullopt;
        throw platform::Failure(QStringLiteral("Cannot open ") + shownPath + QStringLiteral(": ") + systemError());
    }
    struct stat facts
    {
    };
    if (::fstat(file.get(), &facts) != 0 || !S_ISREG(facts.st_mode))
        return std::nullopt;
    QByteArray bytes;
    char block[65536];
    for (;;) {
        const ssize_t got = ::read(file.get(), block, sizeof block);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            throw platform::Failure(QStringLiteral("Cannot read ") + shownPath + QStringLiteral(": ") + systemError());
        if (got == 0)
            break;
        bytes.append(block, got);
    }
    return bytes;
}

int runWith(const QString& program,
            const QStringList& arguments,
            const std::function<void()>& yield,
            const std::function<void()>& inChild,
            QByteArray* errors = nullptr);

/// The converter's failure line ("RIZ2URE: reason") without its name and line end. When the message could not be
/// read, the line names it by the descriptor it was handed: only the system's reason is kept, as the in-process
/// reader gives it.
QString converterReason(const QByteArray& errors)
{
    QByteArray line = errors.trimmed();
    if (line.startsWith("RIZ2URE: "))
        line = line.mid(9);
    if (line.startsWith("Cannot open message file \"/proc/self/fd/") ||
        line.startsWith("Cannot read message file \"/proc/self/fd/")) {
        if (const qsizetype end = line.indexOf("\": "); end >= 0)
            line = line.mid(end + 3);
    }
    return QString::fromUtf8(line);
}

} // namespace

QString ConvertMsgToText(const QString& messagePath, const std::function<void()>& yield, QString* rejection)
{
    return convertWithConverter(converterImage(), messagePath, yield, rejection);
}

QString convertWithConverter(const QByteArray& image,
                             const QString& messagePath,
                             const std::function<void()>& yield,
                             QString* rejection)
{
    if (rejection)
        rejection->clear();
    if (image.isEmpty())
        throw platform::Failure(QStringLiteral("Resource not found"));
    const PrivateFolder& folder = openConverterFolder();
    const int folderFd = folder.descriptor;
    const QString converterPath = folder.path + QLatin1Char('/') + QLatin1String(ConverterName);
    const QString outputPath = folder.path + QLatin1Char('/') + QLatin1String(OutputName);
    ::unlinkat(folderFd, OutputName, 0);
    if (yield)
        yield(); // before every conversion, whether or not the message can be opened

    // The message is opened here, without blocking, and handed to the converter as that open file: a FIFO or
    // device is refused instead of waiting for ever, and the file checked is the file read.
    const QByteArray messageName = platform::PathBytes(messagePath);
    if (messageName.contains('\0'))
        throw platform::Failure(QStringLiteral("the path holds a NUL character")); // it would be cut there
    if (messageName.isEmpty())
        return QString(); // no file has that name: the converter would write nothing
    const files::FileDescriptor message(::open(messageName.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat facts
    {
    };
    if (message.get() < 0 || ::fstat(message.get(), &facts) != 0) {
        if (rejection)
            *rejection = systemError();
        return QString();
    }
    if (!S_ISREG(facts.st_mode) && !S_ISDIR(facts.st_mode))
        throw platform::Failure(QStringLiteral("not a regular file"));
    // The converter names a folder only by the descriptor it was handed: the reason is said as the in-process
    // reader says it.
    const bool messageIsFolder = S_ISDIR(facts.st_mode);

    const files::FileDescriptor program(writeConverter(image, folderFd, converterPath));
    const DeleteWhenDone converterFile(folderFd, ConverterName);
    // Names below /proc/self/fd reach the open files themselves: nothing anyone renames meanwhile is followed.
    const int messageFd = message.get();
    const auto inheritFiles = [messageFd, folderFd] {
        ::fcntl(messageFd, F_SETFD, 0);
        ::fcntl(folderFd, F_SETFD, 0);
    };
    QByteArray errors;
    const int code =
        runWith(descriptorPath(program.get()),
                {descriptorPath(messageFd), descriptorPath(folderFd) + QLatin1Char('/') + QLatin1String(OutputName)},
                yield, inheritFiles, rejection ? &errors : nullptr);
    if (code == RunFailedBase + int(QProcess::FailedToStart))
        throw platform::Failure(QStringLiteral("Cannot start the converter ") + converterPath);
    const std::optional<QByteArray> output = readOutput(folderFd, outputPath);
    if (rejection && !output)
        *rejection = messageIsFolder ? QStringLiteral("not a regular file") : converterReason(errors);
    return textFromConverterOutput(output);
}

namespace {

int runWith(const QString& program,
            const QStringList& arguments,
            const std::function<void()>& yield,
            const std::function<void()>& inChild,
            QByteArray* errors)
{
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    if (!errors)
        process.setStandardErrorFile(QProcess::nullDevice());
    if (inChild)
        process.setChildProcessModifier(inChild);
    // Standard error is read only when asked for: otherwise no channel is opened at all.
    process.start(errors ? QIODevice::ReadOnly : QIODevice::NotOpen);
    if (!process.waitForStarted(-1))
        return RunFailedBase + int(process.error());
    while (!process.waitForFinished(WaitSliceMs) && process.state() != QProcess::NotRunning) {
        if (yield)
            yield();
    }
    if (errors)
        *errors = process.readAllStandardError();
    if (process.exitStatus() == QProcess::CrashExit)
        return RunFailedBase + int(QProcess::Crashed);
    return process.exitCode();
}

} // namespace

int RunAndWait(const QString& program, const QStringList& arguments, const std::function<void()>& yield)
{
    return runWith(program, arguments, yield, {});
}

QString ReadTextFile(const QString& path)
{
    if (!platform::IsExistingFile(path))
        return QString();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw platform::Failure(QStringLiteral("Cannot open ") + path + QStringLiteral(": ") + file.errorString());
    if (file.size() <= 0)
        return EmptyFileText;
    return textFromBytes(file.readAll());
}

QString textFromBytes(const QByteArray& bytes)
{
    if (!bytes.isEmpty() && (uchar(bytes.front()) == 255 || uchar(bytes.front()) == 254)) {
        // Raw UTF-16 little-endian, two bytes to a character; a last odd byte has no character.
        QString text(bytes.size() / 2, Qt::Uninitialized);
        char16_t* out = reinterpret_cast<char16_t*>(text.data());
        for (qsizetype i = 0; i < text.size(); ++i)
            out[i] = char16_t(uchar(bytes[2 * i]) | uchar(bytes[2 * i + 1]) << 8);
        return text;
    }
    return QString::fromLatin1(bytes);
}

QString textFromConverterOutput(const std::optional<QByteArray>& output)
{
    if (!output)
        return QString();
    if (output->isEmpty())
        return EmptyFileText;
    return textFromBytes(*output);
}

void WriteFileBytes(const QByteArray& bytes, const QString& path, const std::function<void()>& yield)
{
    if (yield)
        yield();
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw platform::Failure(QStringLiteral("Cannot write ") + path + QStringLiteral(": ") + file.errorString());
    if (file.write(bytes) != bytes.size() || !file.flush())
        throw platform::Failure(QStringLiteral("Cannot write ") + path + QStringLiteral(": ") + file.errorString());
    file.close();
}

void DeleteFileQuietly(const QString& path)
{
    QFile::remove(path);
}

} // namespace extract
