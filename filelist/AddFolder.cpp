/*
 * Walks a folder tree breadth first and appends the accepted files it finds to a row list.
 * addTreeFiles drives the search: it makes a one-entry list, CollectSubfolders grows it level by
 * level through readLevel, and each collected folder is then listed for files. Folder paths carry
 * a trailing slash throughout, because names are joined to them by plain concatenation. The set of
 * visited folders and the yield timer live in the FolderSearch object, so folders one call has
 * visited stay visited for later calls on it.
 */
#include "filelist/AddFolder.h"

#include "filelist/FileSize.h"
#include "platform/Dialogs.h"
#include "platform/Failure.h"
#include "platform/RowList.h"

#include <QFile>
#include <QStringDecoder>
#include <QStringEncoder>
#include <cerrno>
#include <dirent.h>
#include <sys/stat.h>

namespace filelist {

namespace {

QString withSeparator(const QString& folder)
{
    return folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
}

// The raw bytes decide whether the name is usable and break ties in sorting; name is empty when
// they do not decode.
struct Subfolder
{
    QByteArray raw;
    QString name;
};

/// The subfolders of a folder (links to folders included), in name order. denied is set when the folder may not
/// be read; any other failure ends the list where it happened.
QList<Subfolder> readSubfolders(const QString& folder, bool& denied)
{
    denied = false;
    QList<Subfolder> found;
    const QByteArray prefix = QFile::encodeName(folder);
    DIR* dir = opendir(prefix.constData());
    if (!dir) {
        denied = errno == EACCES || errno == EPERM;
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
        // The directory entry does not tell where a link leads, and some file systems report no
        // type at all, so these are resolved with stat(), which follows links. A dangling link
        // fails there and is dropped.
        if (entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN) {
            struct stat st;
            isFolder = stat((prefix + raw).constData(), &st) == 0 && S_ISDIR(st.st_mode);
        }
        if (!isFolder)
            continue;
        QStringDecoder decode(QStringConverter::System, QStringConverter::Flag::Stateless);
        QString name = decode(raw);
        found.append({raw, decode.hasError() ? QString() : name});
    }
    closedir(dir);
    // Ignores case first, then compares bytes so that names differing only in case keep a fixed
    // order: "b", "a", "A" becomes "A", "a", "b".
    std::sort(found.begin(), found.end(), [](const Subfolder& a, const Subfolder& b) {
        const QString ua = a.name.toUpper();
        const QString ub = b.name.toUpper();
        return ua != ub ? ua < ub : a.raw < b.raw;
    });
    return found;
}

} // namespace

// Refuses control characters (0 to 31 and 127 to 159), the question mark, and text the system
// encoding cannot express, such as a lone surrogate.
bool IsUnsafeFolderName(const QString& name)
{
    for (const QChar c : name) {
        const char16_t u = c.unicode();
        if (u < 32 || (u >= 127 && u <= 159) || u == u'?')
            return true;
    }
    QStringEncoder encode(QStringConverter::System, QStringConverter::Flag::Stateless);
    // The encoder converts lazily: the work happens when the result becomes a QByteArray, so this
    // variable must be filled before hasError() means anything.
    const QByteArray bytes = encode(name);
    return encode.hasError();
}

bool IsUnsafeFolderName(const QByteArray& rawName)
{
    QStringDecoder decode(QStringConverter::System, QStringConverter::Flag::Stateless);
    const QString name = decode(rawName);
    return decode.hasError() || IsUnsafeFolderName(name);
}

QString ChooseFolder(platform::Dialogs& dialogs, const QString& title)
{
    return dialogs.chooseFolder(title);
}

QStringList StartFolderList(const QString& folder)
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

// Restarts the timer after the callback returns, so time spent in the callback does not count
// towards the next turn.
void FolderSearch::yield()
{
    if (m_yield)
        m_yield();
    m_sinceYield.start();
}

void FolderSearch::yieldNowAndThen()
{
    constexpr qint64 TurnEveryMs = 10;
    // The timer is invalid until the first yield, so the first call yields at once; later calls do
    // so only when 10 ms have passed.
    if (!m_sinceYield.isValid() || m_sinceYield.elapsed() >= TurnEveryMs)
        yield();
}

// Returns true only the first time a folder is met. Device and inode identify it rather than its
// path, so a link leading back up the tree cannot make the search loop. A folder that stat()
// cannot reach counts as not new.
bool FolderSearch::markVisited(const QString& folder)
{
    struct stat st;
    if (stat(QFile::encodeName(folder).constData(), &st) != 0)
        return false;
    const std::pair<dev_t, ino_t> key{st.st_dev, st.st_ino};
    if (m_visited.contains(key))
        return false;
    m_visited.insert(key);
    return true;
}

bool FolderSearch::isSearched(const QString& folder) const
{
    // The root is searched whatever attributes it would report.
    if (folder == QLatin1String("/"))
        return true;
    const int value = FileAttributes(folder, m_mounts);
    return value != UnsearchedFolder && value != UnsearchedLinkedFolder;
}

bool FolderSearch::isAcceptedFile(const QString& folder, const QString& name) const
{
    if (name.startsWith(QLatin1Char('~')))
        return false;
    const QString path = folder + name;
    return IsOpenableFile(path) && FileAttributes(path, m_mounts) != SkippedHiddenFile;
}

QStringList FolderSearch::readLevel(QStringList& level)
{
    QStringList next;
    // Denied folders are removed from level during the loop, so the loop runs over a copy.
    const QStringList snapshot = level;
    for (const QString& folder : snapshot) {
        yield();
        if (!isSearched(folder))
            continue;
        bool denied = false;
        const QList<Subfolder> subfolders = readSubfolders(folder, denied);
        if (denied) {
            // A folder whose contents are denied is left out with its files, without a word.
            level.removeOne(folder);
            continue;
        }
        for (const Subfolder& sub : subfolders) {
            yield();
            // This check also drops names that did not decode, whose empty name would otherwise
            // build a path from the parent and a bare slash.
            if (IsUnsafeFolderName(sub.raw))
                continue;
            const QString path = folder + sub.name + QLatin1Char('/');
            if (markVisited(path))
                next.append(path);
        }
    }
    return next;
}

void FolderSearch::CollectSubfolders(QStringList& folders, bool recurse)
{
    // The starting folders are marked first, so a link inside the tree that points back to one of
    // them does not add it again.
    for (const QString& folder : std::as_const(folders))
        markVisited(folder);
    // Every level is read before any of it joins the list, so a failure leaves the list as it was.
    QList<QStringList> levels;
    QStringList level = readLevel(folders);
    while (!level.isEmpty()) {
        levels.append(level);
        if (!recurse)
            break;
        // Passes the stored level itself, not a copy, so folders found to be denied disappear from
        // the result too. With /a/b/, /a/b/c/ and /a/d/ under /a/, the levels are b and d, then c.
        level = readLevel(levels.last());
    }
    QStringList found;
    for (const QStringList& l : std::as_const(levels)) {
        for (const QString& folder : l) {
            yield();
            // readLevel does not descend into unsearched folders but leaves them in their level,
            // so they are filtered out here.
            if (isSearched(folder))
                found.append(folder);
        }
    }
    folders.append(found);
}

void FolderSearch::addTreeFiles(const QString& folder, const QString& pattern, platform::RowList& rows)
{
    QStringList folders = StartFolderList(folder);
    CollectSubfolders(folders, true);
    for (const QString& f : std::as_const(folders)) {
        yieldNowAndThen();
        for (const QString& name : ListFolderFiles(f, pattern)) {
            if (isAcceptedFile(f, name))
                rows.appendRow({f + name});
        }
    }
}

void AddFolderTreeFiles(const QString& folder,
                        const QString& pattern,
                        platform::RowList& rows,
                        const std::function<void()>& yield)
{
    FolderSearch(yield).addTreeFiles(folder, pattern, rows);
}

} // namespace filelist
