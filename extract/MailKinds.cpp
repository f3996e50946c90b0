#include "extract/MailKinds.h"

namespace extract {

QStringList MessageFilePatterns(bool /*thorough*/)
{
    return {QStringLiteral("*.msg")};
}

bool ReadOtherMailFile(const QString& /*path*/, const DeliverFindings& /*deliver*/)
{
    return false;
}

} // namespace extract
