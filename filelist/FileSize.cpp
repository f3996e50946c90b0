/*
 * Lists the files of one folder that match a name pattern and can really be opened for reading.
 * ListFolderFiles filters by pattern first, because the openability test costs system calls for
 * each name, and sorts what remains. An empty reason from WhyNotOpenable means the file can be
 * opened.
 */
#include "filelist/FileSize.h"

#include "platform/PathBytes.h"

#include <QFile>
#include <algorithm>
#include <cerrno>
#include <cstring>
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
    // Matching "A.B.MSG" against "*.MSG", the star first takes nothing, then grows by one
    // character per mismatch until it covers "A.B" and the rest fits.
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
    // The name is used up, so the remaining pattern may only be stars, which match nothing.
    while (p < pattern.size() && pattern[p] == QLatin1Char('*'))
        ++p;
    return p == pattern.size();
}

bool isFolder(const QByteArray& path)
{
    struct stat facts;
    return stat(path.constData(), &facts) == 0 && S_ISDIR(facts.st_mode);
}

} // namespace

bool IsOpenableFile(const QString& path)
{
    return WhyNotOpenable(path).isEmpty();
}

QString WhyNotOpenable(const QString& path)
{
    if (path.isEmpty())
        return QStringLiteral("empty path");
    const QByteArray name = platform::PathBytes(path);
    struct stat before;
    // stat() follows links, so a link to a regular file passes. Checking the type before open()
    // keeps devices and FIFOs from being opened at all in the usual case.
    if (stat(name.constData(), &before) != 0)
        return QString::fromLocal8Bit(std::strerror(errno));
    if (!S_ISREG(before.st_mode))
        return QStringLiteral("not a regular file");
    // Non-blocking, and checked again on the open file: the entry may have been replaced by a FIFO meanwhile.
    const int fd = open(name.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return QString::fromLocal8Bit(std::strerror(errno));
    struct stat opened;
    const bool regular = fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode);
    close(fd);
    return regular ? QString() : QStringLiteral("not a regular file");
}

QStringList ListFolderFiles(const QString& folder, const QString& pattern, QStringList* leftOut)
{
    const QString prefix = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
    QStringList names;
    DIR* dir = opendir(platform::PathBytes(prefix).constData());
    if (!dir) {
        if (leftOut)
            leftOut->append(prefix + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno)));
        return names;
    }
    while (const dirent* entry = readdir(dir)) {
        const QByteArray raw(entry->d_name);
        if (raw == "." || raw == "..")
            continue;
        // Kept byte for byte, so a name that is not valid UTF-8 can be opened again.
        const QString name = platform::PathFromBytes(raw);
        if (!MatchesPattern(name, pattern) || entry->d_type == DT_DIR)
            continue;
        const QString why = WhyNotOpenable(prefix + name);
        // A link to a folder passes the DT_DIR test above and fails as not regular; it is no lost
        // file, so it is not reported.
        if (why.isEmpty())
            names.append(name);
        else if (leftOut && !isFolder(platform::PathBytes(prefix + name)))
            leftOut->append(prefix + name + QStringLiteral(": ") + why);
    }
    closedir(dir);
    SortNames(names);
    return names;
}

bool MatchesPattern(const QString& name, const QString& pattern)
{
    // Taken as every name, including those without a dot, which the plain glob would refuse.
    if (pattern == QLatin1String("*.*"))
        return true;
    const QString upperName = name.toUpper();
    if (!pattern.contains(QLatin1Char(';')))
        return matchesFrom(upperName, 0, pattern.toUpper(), 0);
    // Empty parts are skipped, so "*.msg;;*.eml" means two patterns and ";" alone matches nothing.
    for (const QString& one : pattern.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        if (one == QLatin1String("*.*") || matchesFrom(upperName, 0, one.toUpper(), 0))
            return true;
    }
    return false;
}

void SortNames(QStringList& names)
{
    // Upper-casing once per name spares repeating it in each comparison; the original spelling,
    // second in the pair, settles ties.
    QList<std::pair<QString, QString>> keyed;
    keyed.reserve(names.size());
    for (const QString& name : names)
        keyed.append({name.toUpper(), name});
    std::sort(keyed.begin(), keyed.end());
    for (qsizetype i = 0; i < keyed.size(); ++i)
        names[i] = keyed[i].second;
}

} // namespace filelist
