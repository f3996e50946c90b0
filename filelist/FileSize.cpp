#include "filelist/FileSize.h"

#include <QFile>
#include <QStringDecoder>
#include <algorithm>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace filelist {

namespace {

bool matchesFrom(const QString& name, qsizetype n, const QString& pattern, qsizetype p)
{
    // Iterative glob match; the last "*" seen is where a mismatch resumes.
    qsizetype starP = -1;
    qsizetype starN = 0;
    while (n < name.size()) {
        if (p < pattern.size() && (pattern[p] == QLatin1Char('?') || pattern[p] == name[n])) {
            ++n;
            ++p;
        } else if (p < pattern.size() && pattern[p] == QLatin1Char('*')) {
            starP = p++;
            starN = n;
        } else if (starP >= 0) {
            p = starP + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == QLatin1Char('*'))
        ++p;
    return p == pattern.size();
}

} // namespace

bool IsOpenableFile(const QString& path)
{
    if (path.isEmpty())
        return false;
    const QByteArray name = QFile::encodeName(path);
    struct stat before;
    if (stat(name.constData(), &before) != 0 || !S_ISREG(before.st_mode))
        return false;
    // Non-blocking, and checked again on the open file: the entry may have been replaced by a FIFO meanwhile.
    const int fd = open(name.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat opened;
    const bool regular = fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode);
    close(fd);
    return regular;
}

QStringList ListFolderFiles(const QString& folder, const QString& pattern)
{
    const QString prefix = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
    QStringList names;
    DIR* dir = opendir(QFile::encodeName(prefix).constData());
    if (!dir)
        return names;
    while (const dirent* entry = readdir(dir)) {
        const QByteArray raw(entry->d_name);
        if (raw == "." || raw == "..")
            continue;
        // A name that is not valid in the locale's encoding could not be named again to open it.
        QStringDecoder decode(QStringConverter::System, QStringConverter::Flag::Stateless);
        const QString name = decode(raw);
        if (decode.hasError())
            continue;
        if (MatchesPattern(name, pattern) && IsOpenableFile(prefix + name))
            names.append(name);
    }
    closedir(dir);
    SortNames(names);
    return names;
}

bool MatchesPattern(const QString& name, const QString& pattern)
{
    if (pattern == QLatin1String("*.*"))
        return true;
    return matchesFrom(name.toUpper(), 0, pattern.toUpper(), 0);
}

void SortNames(QStringList& names)
{
    QList<std::pair<QString, QString>> keyed;
    keyed.reserve(names.size());
    for (const QString& name : names)
        keyed.append({name.toUpper(), name});
    std::sort(keyed.begin(), keyed.end());
    for (qsizetype i = 0; i < keyed.size(); ++i)
        names[i] = keyed[i].second;
}

} // namespace filelist
