/*
 * Turns what lstat and stat report about a path into a sum of attribute bits. A mount table is
 * first reduced to the device numbers of its pseudo filesystems, and fileAttributes then looks up
 * the entry's device in that set. The set is a snapshot, so later mounts are not seen until a new
 * one is taken.
 */
#include "inputs/FileAttributes.h"

#include "platform/Failure.h"
#include "platform/PathBytes.h"

#include <QFile>
#include <QList>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace inputs {

namespace {

bool isPseudoFilesystem(const QByteArray& type)
{
    static const QSet<QByteArray> pseudo = {"proc",        "sysfs",    "devtmpfs",  "devpts",     "cgroup",
                                            "cgroup2",     "debugfs",  "tracefs",   "securityfs", "pstore",
                                            "bpf",         "configfs", "fusectl",   "mqueue",     "hugetlbfs",
                                            "binfmt_misc", "efivarfs", "selinuxfs", "nsfs",       "rpc_pipefs"};
    return pseudo.contains(type);
}

// Windows keeps read-only as a property of the file; the closest fact here is the permission bits for this
// user. Root's override is deliberately not counted, so a file marked read-only stays read-only for root too.
bool isWritableByMode(const struct stat& st)
{
    // The first matching class decides alone, as in the kernel: an owner facing mode 0464 counts
    // as unable to write, although the group may.
    if (geteuid() == st.st_uid)
        return st.st_mode & S_IWUSR;
    bool inGroup = getegid() == st.st_gid;
    if (!inGroup) {
        // A size of 0 only asks for the number of groups. The loop runs to the second call's
        // result, so a failure (-1) reads no entries.
        const int count = getgroups(0, nullptr);
        if (count > 0) {
            QList<gid_t> groups(count);
            const int got = getgroups(count, groups.data());
            for (int i = 0; i < got && !inGroup; ++i)
                inGroup = groups[i] == st.st_gid;
        }
    }
    return st.st_mode & (inGroup ? S_IWGRP : S_IWOTH);
}

} // namespace

SystemMounts::SystemMounts(QSet<dev_t> devices) : m_devices(std::move(devices)) {}

SystemMounts SystemMounts::current()
{
    QFile table(QStringLiteral("/proc/self/mountinfo"));
    // Without a readable table the set stays empty, and no entry gets the System bit.
    if (!table.open(QIODevice::ReadOnly))
        return {};
    return fromMountInfo(table.readAll());
}

SystemMounts SystemMounts::fromMountInfo(const QByteArray& mountInfo)
{
    // Each line: id parent major:minor root mount-point options [optional fields] - type source options
    QSet<dev_t> devices;
    for (const QByteArray& line : mountInfo.split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        // The number of optional fields varies, so the type is found from the "-": in "22 28 0:21
        // / /proc rw shared:5 - proc proc rw" it is field 8, after the separator at 7, and device
        // 0:21 is kept.
        const qsizetype separator = fields.indexOf("-");
        if (fields.size() < 3 || separator < 0 || separator + 1 >= fields.size())
            continue;
        if (!isPseudoFilesystem(fields[separator + 1]))
            continue;
        const QList<QByteArray> numbers = fields[2].split(':');
        bool majorOk = false;
        bool minorOk = false;
        const uint major = numbers.value(0).toUInt(&majorOk);
        const uint minor = numbers.value(1).toUInt(&minorOk);
        if (majorOk && minorOk)
            devices.insert(makedev(major, minor));
    }
    return SystemMounts(devices);
}

bool SystemMounts::isSystem(dev_t device) const
{
    return m_devices.contains(device);
}

int fileAttributes(const QString& path, const SystemMounts& mounts)
{
    QString entry = path;
    // With a trailing "/", lstat would follow a link to its folder. The size test keeps the root
    // "/" intact.
    while (entry.size() > 1 && entry.endsWith(QLatin1Char('/')))
        entry.chop(1);
    const QByteArray name = platform::PathBytes(entry);
    struct stat own;
    if (entry.isEmpty() || lstat(name.constData(), &own) != 0)
        throw platform::Failure(QStringLiteral("File not found: ") + path);

    // Example: a link ".x" to a read-only regular file gives 1024 + 32 + 1 + 2 = 1059.
    int value = 0;
    struct stat target = own;
    if (S_ISLNK(own.st_mode)) {
        value |= ReparsePoint;
        // A dangling link has no target to describe: it stays a bare reparse point.
        if (stat(name.constData(), &target) != 0)
            target = own;
    }
    if (S_ISDIR(target.st_mode))
        value |= Directory;
    else if (S_ISREG(target.st_mode))
        value |= Archive;
    if (!S_ISLNK(target.st_mode) && !isWritableByMode(target))
        value |= ReadOnly;
    if (entry.mid(entry.lastIndexOf(QLatin1Char('/')) + 1).startsWith(QLatin1Char('.')))
        value |= Hidden;
    // The device is that of the entry itself, so a link on a disk pointing into /proc is not a
    // system entry.
    if (mounts.isSystem(own.st_dev))
        value |= System;
    return value;
}

} // namespace inputs
