/*
 * Builds files, folders, pipes and links below one temporary folder and deletes them at the end.
 * Creation goes through check(), which fails the running test but lets the method carry on and
 * return its path. Text paths become bytes through QFile::encodeName before a POSIX call, while
 * the raw methods take bytes directly.
 */
#include "tests/support/TempTree.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace testing {

namespace {

void check(bool ok, const QString& what)
{
    if (!ok)
        QTest::qFail(qPrintable(QStringLiteral("cannot create ") + what), __FILE__, __LINE__);
}

void makeParent(const QString& path)
{
    check(QDir().mkpath(QFileInfo(path).path()), path);
}

void removeTree(const QByteArray& path)
{
    struct stat st;
    // lstat does not follow links, so a link to a folder is itself unlinked and its target stays
    // untouched.
    if (lstat(path.constData(), &st) != 0)
        return;
    if (!S_ISDIR(st.st_mode)) {
        unlink(path.constData());
        return;
    }
    // A test may have removed permissions; listing and emptying the folder needs all three for the
    // owner.
    chmod(path.constData(), 0700);
    if (DIR* dir = opendir(path.constData())) {
        while (const dirent* entry = readdir(dir)) {
            const QByteArray name(entry->d_name);
            if (name != "." && name != "..")
                removeTree(path + '/' + name);
        }
        closedir(dir);
    }
    // Works only once the folder is empty, hence the recursion first.
    rmdir(path.constData());
}

} // namespace

TempTree::~TempTree()
{
    if (m_dir.isValid())
        removeTree(QFile::encodeName(m_dir.path()));
}

TempTree::TempTree()
{
    // Open to other users, so a search run under another user sees exactly the permissions a test sets.
    check(m_dir.isValid() && chmod(QFile::encodeName(m_dir.path()).constData(), 0755) == 0, m_dir.path());
}

QString TempTree::path() const
{
    return m_dir.path();
}

QString TempTree::at(const QString& relative) const
{
    return m_dir.path() + QLatin1Char('/') + relative;
}

QString TempTree::folder(const QString& relative)
{
    const QString p = at(relative);
    check(QDir().mkpath(p), p);
    return p;
}

QString TempTree::file(const QString& relative, const QByteArray& content, mode_t mode)
{
    const QString p = at(relative);
    makeParent(p);
    QFile f(p);
    check(f.open(QIODevice::WriteOnly) && f.write(content) == content.size(), p);
    f.close();
    // Set explicitly, because the mode given to a new file depends on the umask.
    check(chmod(QFile::encodeName(p).constData(), mode) == 0, p);
    return p;
}

QString TempTree::fifo(const QString& relative)
{
    const QString p = at(relative);
    makeParent(p);
    check(mkfifo(QFile::encodeName(p).constData(), 0644) == 0, p);
    return p;
}

QString TempTree::symlink(const QString& relative, const QString& target)
{
    const QString p = at(relative);
    makeParent(p);
    // The leading :: selects the POSIX function instead of this method.
    check(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(p).constData()) == 0, p);
    return p;
}

QByteArray TempTree::rawFolder(const QByteArray& relative)
{
    const QByteArray p = QFile::encodeName(m_dir.path()) + '/' + relative;
    // mkdir makes one level, so the parent must already exist.
    check(mkdir(p.constData(), 0755) == 0, QString::fromLatin1(p));
    return p;
}

QByteArray TempTree::rawFile(const QByteArray& relative)
{
    const QByteArray p = QFile::encodeName(m_dir.path()) + '/' + relative;
    // O_EXCL makes an existing name fail the test.
    const int fd = open(p.constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    check(fd >= 0, QString::fromLatin1(p));
    if (fd >= 0)
        close(fd);
    return p;
}

} // namespace testing
