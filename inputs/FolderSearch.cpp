#include "inputs/FolderSearch.h"

#include "inputs/FolderListing.h"
#include "platform/Failure.h"
#include "platform/FileFacts.h"
#include "platform/PathBytes.h"

#include <QFile>
#include <QStringDecoder>
#include <QStringEncoder>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>

namespace inputs {

namespace {

QString withSeparator(const QString& folder)
{
    return folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
}

struct Subfolder
{
    QByteArray raw;
    QString name;
};

/// The subfolders of a folder (links to folders included), in name order. denied is set when the folder may not
/// be read; any other failure ends the list where it happened.
QList<Subfolder> readSubfolders(const QString& folder, bool& denied, QString& problem)
{
    denied = false;
    QList<Subfolder> found;
    const QByteArray prefix = platform::PathBytes(folder);
    DIR* dir = opendir(prefix.constData());
    if (!dir) {
        denied = errno == EACCES || errno == EPERM;
        problem = QString::fromLocal8Bit(std::strerror(errno));
        return found;
    }
    for (;;) {
        errno = 0;
        const dirent* entry = readdir(dir);
        // A read error ends this folder's list; what was read so far stays.
        if (!entry)
            break;
        const QByteArray raw(entry->d_name);
        if (raw == "." || raw == "..")
            continue;
        bool isFolder = entry->d_type == DT_DIR;
        if (entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN) {
            struct stat st;
            isFolder = stat((prefix + raw).constData(), &st) == 0 && S_ISDIR(st.st_mode);
        }
        if (!isFolder)
            continue;
        found.append({raw, platform::PathFromBytes(raw)});
    }
    closedir(dir);
    std::sort(found.begin(), found.end(), [](const Subfolder& a, const Subfolder& b) {
        const QString ua = a.name.toUpper();
        const QString ub = b.name.toUpper();
        return ua != ub ? ua < ub : a.raw < b.raw;
    });
    return found;
}

} // namespace

namespace {

bool holdsUnsafeCharacter(const QString& name)
{
    for (const QChar c : name) {
        const char16_t u = c.unicode();
        if (platform::IsControlCharacter(u) || u == u'?')
            return true;
    }
    return false;
}

} // namespace

bool IsUnsafeFolderName(const QString& name)
{
    if (holdsUnsafeCharacter(name))
        return true;
    QStringEncoder encode(QStringConverter::System, QStringConverter::Flag::Stateless);
    const QByteArray bytes = encode(name);
    return encode.hasError();
}

bool IsUnsafeFolderName(const QByteArray& rawName)
{
    return holdsUnsafeCharacter(platform::PathFromBytes(rawName));
}

QStringList startFolderList(const QString& folder)
{
    return {withSeparator(folder)};
}

FolderSearch::FolderSearch(std::function<void()> yield, SystemMounts mounts)
    : m_yield(std::move(yield)), m_mounts(std::move(mounts))
{
}

const SystemMounts& FolderSearch::mounts() const
{
    return m_mounts;
}

void FolderSearch::yield()
{
    if (m_yield)
        m_yield();
    m_sinceYield.start();
}

void FolderSearch::yieldNowAndThen()
{
    constexpr qint64 TurnEveryMs = 10;
    if (!m_sinceYield.isValid() || m_sinceYield.elapsed() >= TurnEveryMs)
        yield();
}

bool FolderSearch::markVisited(const QString& folder)
{
    struct stat st;
    if (stat(platform::PathBytes(folder).constData(), &st) != 0) {
        // A path over the system's limit, say: the folder is left out, and named.
        m_leftOut.append(folder + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    const std::pair<dev_t, ino_t> key{st.st_dev, st.st_ino};
    if (m_visited.contains(key))
        return false;
    m_visited.insert(key);
    return true;
}

bool FolderSearch::isSearched(const QString& folder) const
{
    if (folder == QLatin1String("/"))
        return true;
    const int value = fileAttributes(folder, m_mounts);
    return value != UnsearchedFolder && value != UnsearchedLinkedFolder;
}

bool FolderSearch::isAcceptedFile(const QString& folder, const QString& name) const
{
    if (name.startsWith(QLatin1Char('~')))
        return false;
    const QString path = folder + name;
    if (!IsOpenableFile(path))
        return false;
    // Only a name starting with "." is hidden, so only such a file can be skipped as one.
    return !name.startsWith(QLatin1Char('.')) || fileAttributes(path, m_mounts) != SkippedHiddenFile;
}

QStringList FolderSearch::readLevel(QStringList& level)
{
    QStringList next;
    const QStringList snapshot = level;
    for (const QString& folder : snapshot) {
        yield();
        if (!isSearched(folder))
            continue;
        bool denied = false;
        QString problem;
        const QList<Subfolder> subfolders = readSubfolders(folder, denied, problem);
        if (denied) {
            // A folder whose contents are denied is left out with its files; the caller may name it.
            level.removeOne(folder);
            m_leftOut.append(folder + QStringLiteral(": ") + problem);
            continue;
        }
        // Any other failure (a path too long, say) shows again when its files are listed, and is named there.
        for (const Subfolder& sub : subfolders) {
            yield();
            if (IsUnsafeFolderName(sub.raw)) {
                m_leftOut.append(folder + sub.name +
                                 QStringLiteral("/: a folder name with a control character or "
                                                "\"?\" is not searched"));
                continue;
            }
            const QString path = folder + sub.name + QLatin1Char('/');
            if (markVisited(path))
                next.append(path);
        }
    }
    return next;
}

void FolderSearch::CollectSubfolders(QStringList& folders, bool recurse)
{
    for (const QString& folder : std::as_const(folders))
        markVisited(folder);
    // Every level is read before any of it joins the list, so a failure leaves the list as it was.
    QList<QStringList> levels;
    QStringList level = readLevel(folders);
    while (!level.isEmpty()) {
        levels.append(level);
        if (!recurse)
            break;
        level = readLevel(levels.last());
    }
    QStringList found;
    for (const QStringList& l : std::as_const(levels)) {
        for (const QString& folder : l) {
            yield();
            if (isSearched(folder))
                found.append(folder);
        }
    }
    folders.append(found);
}

std::optional<QString> FolderSearch::patternIn(const QString& folder, const QString& pattern) const
{
    // Maildir messages are Internet messages without a suffix: a search for .eml files takes them too, and leaves
    // out those still being delivered. A search for every name ("*.*", a dropped folder) takes every file as it is.
    if (!pattern.split(u';').contains(QLatin1String("*.eml"), Qt::CaseInsensitive))
        return pattern;
    switch (platform::MaildirPartOf(folder)) {
    case platform::MaildirPart::Messages:
        return QStringLiteral("*.*");
    case platform::MaildirPart::Delivering:
        return std::nullopt;
    case platform::MaildirPart::None:
        break;
    }
    return pattern;
}

QStringList FolderSearch::folderFiles(const QString& folder, const QString& pattern)
{
    const std::optional<QString> folderPattern = patternIn(folder, pattern);
    return folderPattern ? ListFolderFiles(folder, *folderPattern, &m_leftOut) : QStringList();
}

const QStringList& FolderSearch::leftOut() const
{
    return m_leftOut;
}

void FolderSearch::forEachTreeFile(const QString& folder,
                                   const QString& pattern,
                                   const std::function<void(const QString& path)>& found,
                                   RegularFiles regular)
{
    QStringList folders = startFolderList(folder);
    CollectSubfolders(folders, true);
    for (const QString& f : std::as_const(folders)) {
        yieldNowAndThen();
        const std::optional<QString> folderPattern = patternIn(f, pattern);
        if (!folderPattern)
            continue;
        // The listing has just found each file openable: only the name rules are left to apply.
        forEachFolderFile(
            f, *folderPattern, &m_leftOut,
            [&](const QString& name) {
                if (!name.startsWith(QLatin1Char('~')) &&
                    (!name.startsWith(QLatin1Char('.')) || fileAttributes(f + name, m_mounts) != SkippedHiddenFile))
                    found(f + name);
            },
            regular);
    }
}

} // namespace inputs
