#pragma once

#include <QSet>
#include <QString>
#include <sys/types.h>

namespace inputs {

/// Attribute bits in the values the folder search compares against. On Linux they are derived from the entry:
/// hidden is a name starting with ".", read-only a file whose permission bits give the user no write access,
/// archive a regular file, reparse point a symbolic link, system an entry on a kernel pseudo filesystem.
enum Attribute : int
{
    ReadOnly = 1,
    Hidden = 2,
    System = 4,
    Directory = 16,
    Archive = 32,
    ReparsePoint = 1024
};

/// The devices of the mounted kernel pseudo filesystems (proc, sysfs, devtmpfs, cgroup and their like):
/// what makes an entry a system entry.
class SystemMounts
{
public:
    SystemMounts() = default;
    explicit SystemMounts(QSet<dev_t> devices);

    /// The pseudo filesystems mounted now, read from the kernel's mount table.
    static SystemMounts current();
    /// The devices of the pseudo filesystems named in a mount table in the kernel's mountinfo layout.
    static SystemMounts fromMountInfo(const QByteArray& mountInfo);

    bool isSystem(dev_t device) const;

private:
    QSet<dev_t> m_devices;
};

/// The attribute value of a file or folder (a sum of Attribute bits). A trailing "/" is ignored, so a link to a
/// folder keeps its reparse-point bit. Throws platform::Failure when the entry does not exist.
int fileAttributes(const QString& path, const SystemMounts& mounts);

} // namespace inputs
