#include "inputs/FolderListing.h"

#include "platform/PathBytes.h"

#include <QFile>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace inputs {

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

bool isFolder(const QByteArray& path)
{
    struct stat facts;
    return stat(path.constData(), &facts) == 0 && S_ISDIR(facts.st_mode);
}

/// type is the entry's type as its directory gives it (DT_UNKNOWN when not known). A regular entry is opened
/// at once: the check on the open file below is the one that counts, and it saves a stat per file in a search.
QString whyNotOpenable(const QByteArray& name, unsigned char type)
{
    if (type != DT_REG) {
        // Anything else is looked at before opening: opening a device may do something.
        struct stat before;
        if (stat(name.constData(), &before) != 0)
            return QString::fromLocal8Bit(std::strerror(errno));
        if (!S_ISREG(before.st_mode))
            return QStringLiteral("not a regular file");
    }
    // Non-blocking, and checked again on the open file: the entry may have been replaced by a FIFO meanwhile.
    const int fd = open(name.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return QString::fromLocal8Bit(std::strerror(errno));
    struct stat opened;
    const bool regular = fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode);
    close(fd);
    return regular ? QString() : QStringLiteral("not a regular file");
}

} // namespace

bool IsOpenableFile(const QString& path)
{
    return whyNotOpenable(path).isEmpty();
}

QString whyNotOpenable(const QString& path)
{
    if (path.isEmpty())
        return QStringLiteral("empty path");
    return whyNotOpenable(platform::PathBytes(path), DT_UNKNOWN);
}

QStringList ListFolderFiles(const QString& folder, const QString& pattern, QStringList* leftOut)
{
    QStringList names;
    forEachFolderFile(folder, pattern, leftOut, [&](const QString& name) { names.append(name); });
    return names;
}

void forEachFolderFile(const QString& folder,
                       const QString& pattern,
                       QStringList* leftOut,
                       const std::function<void(const QString& name)>& found,
                       RegularFiles regular)
{
    const QString prefix = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
    const QByteArray prefixBytes = platform::PathBytes(prefix);
    DIR* dir = opendir(prefixBytes.constData());
    if (!dir) {
        if (leftOut)
            leftOut->append(prefix + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno)));
        return;
    }
    struct Entry
    {
        QString key; // the name in capitals: the order
        QString name;
        QByteArray raw;
        unsigned char type;
    };
    std::vector<Entry> entries;
    while (const dirent* entry = readdir(dir)) {
        const QByteArray raw(entry->d_name);
        if (raw == "." || raw == ".." || entry->d_type == DT_DIR)
            continue;
        // Kept byte for byte, so a name that is not valid UTF-8 can be opened again.
        QString name = platform::PathFromBytes(raw);
        if (!matchesPattern(name, pattern))
            continue;
        entries.push_back({name.toUpper(), std::move(name), raw, entry->d_type});
    }
    closedir(dir);
    // Sorted before the checks, so each name can go out as soon as it has passed.
    std::sort(entries.begin(), entries.end(),
              [](const Entry& a, const Entry& b) { return a.key != b.key ? a.key < b.key : a.name < b.name; });
    for (const Entry& entry : entries) {
        if (regular == RegularFiles::Trusted && entry.type == DT_REG) {
            found(entry.name);
            continue;
        }
        const QByteArray path = prefixBytes + entry.raw;
        const QString why = whyNotOpenable(path, entry.type);
        if (why.isEmpty())
            found(entry.name);
        else if (leftOut && !isFolder(path))
            leftOut->append(prefix + entry.name + QStringLiteral(": ") + why);
    }
}

bool matchesPattern(const QString& name, const QString& pattern)
{
    if (pattern == QLatin1String("*.*"))
        return true;
    const QString upperName = name.toUpper();
    if (!pattern.contains(QLatin1Char(';')))
        return matchesFrom(upperName, 0, pattern.toUpper(), 0);
    for (const QString& one : pattern.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        if (one == QLatin1String("*.*") || matchesFrom(upperName, 0, one.toUpper(), 0))
            return true;
    }
    return false;
}

void sortNames(QStringList& names)
{
    QList<std::pair<QString, QString>> keyed;
    keyed.reserve(names.size());
    for (const QString& name : names)
        keyed.append({name.toUpper(), name});
    std::sort(keyed.begin(), keyed.end());
    for (qsizetype i = 0; i < keyed.size(); ++i)
        names[i] = keyed[i].second;
}

} // namespace inputs
