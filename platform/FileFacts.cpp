/*
 * Answers questions about paths by asking the file system afresh at each call, with nothing
 * cached. Symbolic links are followed, so a link counts as what it points to, and a failed stat()
 * reads as a no. MaildirPartOf() tests the folder's own name first and asks IsMaildir() about the
 * parent only when that name fits.
 */
#include "platform/FileFacts.h"

#include "platform/PathBytes.h"

#include <QFileInfo>
#include <sys/stat.h>

namespace platform {

bool IsExistingFile(const QString& path)
{
    if (path.isEmpty())
        return false;
    // By its bytes: a name that is not valid UTF-8 exists too (see PathBytes).
    struct stat facts
    {
    };
    return ::stat(PathBytes(path).constData(), &facts) == 0;
}

bool IsOrdinaryFile(const QString& path)
{
    const QFileInfo info(path);
    return info.isFile() && !info.fileName().startsWith(QLatin1Char('.'));
}

bool IsMaildir(const QString& folder)
{
    QByteArray base = PathBytes(folder);
    if (!base.endsWith('/'))
        base += '/';
    for (const char* part : {"cur", "new", "tmp"}) {
        struct stat facts
        {
        };
        if (::stat((base + part).constData(), &facts) != 0 || !S_ISDIR(facts.st_mode))
            return false;
    }
    return true;
}

MaildirPart MaildirPartOf(const QString& folder)
{
    QStringView path(folder);
    if (path.endsWith(u'/'))
        path.chop(1);
    // The slash stays with the parent: "/mail/cur/" splits into "/mail/" and "cur", and "/cur"
    // leaves "/" rather than an empty path.
    const qsizetype slash = path.lastIndexOf(u'/');
    const QStringView name = path.mid(slash + 1);
    const bool messages = name == u"cur" || name == u"new";
    // "cur" alone is the working folder's.
    const QString parent = slash < 0 ? QStringLiteral(".") : path.left(slash + 1).toString();
    if ((!messages && name != u"tmp") || !IsMaildir(parent))
        return MaildirPart::None;
    return messages ? MaildirPart::Messages : MaildirPart::Delivering;
}

} // namespace platform
