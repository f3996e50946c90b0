#include "extract/Conversion.h"

#include "extract/ConverterFolder.h"
#include "extract/ConverterImage.h"
#include "platform/Failure.h"
#include "platform/FileFacts.h"

#include <QFile>
#include <QProcess>

namespace extract {

namespace {

// Waiting on the process's end in slices: an ended converter is noticed at once, and the window still gets
// its events at least this often.
constexpr int WaitSliceMs = 50;

const QString EmptyFileText = QStringLiteral("empty file");

/// Deletes the file when the scope ends, however it ends.
class DeleteWhenDone
{
public:
    explicit DeleteWhenDone(QString path) : m_path(std::move(path)) {}
    ~DeleteWhenDone()
    {
        DeleteFileQuietly(m_path);
    }
    DeleteWhenDone(const DeleteWhenDone&) = delete;
    DeleteWhenDone& operator=(const DeleteWhenDone&) = delete;

private:
    QString m_path;
};

} // namespace

QString ConvertMsgToText(const QString& messagePath, const std::function<void()>& yield)
{
    return ConvertWithConverter(ConverterImage(), messagePath, yield);
}

QString ConvertWithConverter(const QByteArray& image, const QString& messagePath, const std::function<void()>& yield)
{
    if (image.isEmpty())
        throw platform::Failure(QStringLiteral("Resource not found"));
    const QString folder = ConverterFolder();
    const QString converterPath = folder + QStringLiteral("/MSGToTXT.exe");
    const QString outputPath = folder + QStringLiteral("/MSGToTXT.txt");

    WriteFileBytes(image, converterPath, yield);
    const DeleteWhenDone converterFile(converterPath);
    if (!QFile::setPermissions(converterPath, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
        throw platform::Failure(QStringLiteral("Cannot make the converter executable: ") + converterPath);
    DeleteFileQuietly(outputPath);
    if (RunAndWait(converterPath, {messagePath, outputPath}, yield) == RunFailedBase + int(QProcess::FailedToStart))
        throw platform::Failure(QStringLiteral("Cannot start the converter ") + converterPath);
    return platform::IsOrdinaryFile(outputPath) ? ReadTextFile(outputPath) : QString();
}

int RunAndWait(const QString& program, const QStringList& arguments, const std::function<void()>& yield)
{
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start(QIODevice::NotOpen);
    if (!process.waitForStarted(-1))
        return RunFailedBase + int(process.error());
    while (!process.waitForFinished(WaitSliceMs) && process.state() != QProcess::NotRunning) {
        if (yield)
            yield();
    }
    if (process.exitStatus() == QProcess::CrashExit)
        return RunFailedBase + int(QProcess::Crashed);
    return process.exitCode();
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
    return TextFromBytes(file.readAll());
}

QString TextFromBytes(const QByteArray& bytes)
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

QString TextFromConverterOutput(const std::optional<QByteArray>& output)
{
    if (!output)
        return QString();
    if (output->isEmpty())
        return EmptyFileText;
    return TextFromBytes(*output);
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
