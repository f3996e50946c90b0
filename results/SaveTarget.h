#pragma once

#include <QFile>
#include <QSaveFile>
#include <QString>

namespace results {

/// The file a save writes. A regular file (or a name not yet taken) is written beside the target and put in its
/// place only by commit(), so a failed save never costs the old file. A character device or a FIFO is written
/// straight into, as cp does: a rename would put a regular file in the node's place. Any other kind of node (a
/// block device, a socket, a folder) is refused.
class SaveTarget
{
public:
    explicit SaveTarget(const QString& path);

    /// Opens the target for writing; throws platform::Failure ("Cannot write PATH: why").
    void open();
    /// Where the bytes go, once open.
    QFileDevice& device();
    /// Puts the written file in place (or ends the direct write); throws platform::Failure.
    void commit();
    /// "Cannot write PATH: " and the device's error.
    [[noreturn]] void fail() const;
    [[noreturn]] void fail(const QString& why) const;

private:
    QString m_path;
    bool m_direct = false;
    QSaveFile m_save;
    QFile m_file;
};

} // namespace results
