#include "inputs/ListFile.h"

#include <QStringDecoder>

namespace inputs {

QString decodeListFile(const QByteArray& bytes)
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

QStringList splitListLines(const QString& text)
{
    QStringList entries;
    forEachListLine(text, [&](QString&& entry) {
        entries.append(std::move(entry));
        return true;
    });
    return entries;
}

void forEachListLine(const QString& text, const std::function<bool(QString&& entry)>& entry)
{
    // Each entry is copied once out of the text: a list of thousands of paths is read before a run starts.
    const QStringView all(text);
    qsizetype pos = 0;
    while (pos < all.size()) {
        qsizetype end = all.indexOf(u'\r', pos);
        if (end < 0)
            end = all.size();
        const QStringView line = all.sliced(pos, end - pos);
        pos = end + 1;
        if (pos < all.size() && all[pos] == u'\n')
            ++pos;
        // A CR-ended line may hold LFs: each ends an entry too.
        qsizetype start = 0;
        for (qsizetype lf = line.indexOf(u'\n'); lf >= 0; lf = line.indexOf(u'\n', start)) {
            if (!entry(line.sliced(start, lf - start).toString()))
                return;
            start = lf + 1;
        }
        // The end of the file closes a last line ended by LF, as it does one ended by CR LF: Linux text files
        // end that way, and an empty entry after every list would be noise.
        if (!(end == all.size() && start > 0 && start == line.size()) && !entry(line.sliced(start).toString()))
            return;
    }
}

} // namespace inputs
