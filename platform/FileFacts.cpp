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

} // namespace platform
