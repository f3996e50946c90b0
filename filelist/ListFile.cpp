#include "filelist/ListFile.h"

#include "platform/Dialogs.h"
#include "platform/Failure.h"
#include "platform/FileFacts.h"
#include "platform/RowList.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

namespace filelist {

QString DecodeListFile(const QByteArray& bytes)
{
    const QByteArrayView bom("\xEF\xBB\xBF");
    const QByteArrayView body =
        bytes.startsWith(bom) ? QByteArrayView(bytes).sliced(bom.size()) : QByteArrayView(bytes);
    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    const QString text = utf8(body);
    if (!utf8.hasError())
        return text;
    return QString::fromLatin1(body.data(), body.size());
}

QStringList SplitListLines(const QString& text)
{
    QStringList entries;
    qsizetype pos = 0;
    while (pos < text.size()) {
        qsizetype end = text.indexOf(QLatin1Char('\r'), pos);
        if (end < 0)
            end = text.size();
        const QString line = text.mid(pos, end - pos);
        pos = end + 1;
        if (pos < text.size() && text[pos] == QLatin1Char('\n'))
            ++pos;
        QStringList pieces = line.split(QLatin1Char('\n'));
        // The end of the file closes a last line ended by LF, as it does one ended by CR LF: Linux text files
        // end that way, and an empty entry after every list would be noise.
        if (end == text.size() && pieces.size() > 1 && pieces.last().isEmpty())
            pieces.removeLast();
        entries.append(pieces);
    }
    return entries;
}

void ReadListFile(platform::RowList& list, const QString& path, platform::Dialogs& dialogs)
{
    if (!platform::IsExistingFile(path)) {
        dialogs.inform(QStringLiteral("File not found"));
        return;
    }
    // Only a regular file is opened: a FIFO would wait for a writer, and a folder has no lines.
    if (!QFileInfo(path).isFile())
        throw platform::Failure(QStringLiteral("Path/File access error: ") + path);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw platform::Failure(file.errorString() + QStringLiteral(": ") + path);
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw platform::Failure(file.errorString() + QStringLiteral(": ") + path);
    file.close();
    for (const QString& entry : SplitListLines(DecodeListFile(bytes)))
        list.appendRow({entry});
}

} // namespace filelist
