#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>
#include <sys/types.h>

namespace testing {

/// A folder tree built by a test in a temporary folder. Paths are relative to the top; every call creates the
/// missing folders on the way and fails the running test when the file system refuses.
class TempTree
{
public:
    TempTree();
    /// Removes the tree, also what QTemporaryDir cannot: closed folders and names that are not valid text.
    ~TempTree();
    TempTree(const TempTree&) = delete;
    TempTree& operator=(const TempTree&) = delete;

    /// The top folder, without a trailing "/".
    QString path() const;
    QString at(const QString& relative) const;

    QString folder(const QString& relative);
    QString file(const QString& relative, const QByteArray& content = "x", mode_t mode = 0644);
    QString fifo(const QString& relative);
    QString symlink(const QString& relative, const QString& target);
    /// A folder whose name is given as raw bytes, for names that are not valid text.
    QByteArray rawFolder(const QByteArray& relative);
    QByteArray rawFile(const QByteArray& relative);

private:
    QTemporaryDir m_dir;
};

} // namespace testing
