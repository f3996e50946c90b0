/*
 * Builds the problem line for an unreadable message, leaving off the last colon when no reason is
 * given.
 */
#include "extract/Findings.h"

namespace extract {

QString unreadableMessageProblem(const QString& path, const QString& reason)
{
    QString problem = path + QStringLiteral(": not a readable message");
    if (!reason.isEmpty())
        problem += QStringLiteral(": ") + reason;
    return problem;
}

} // namespace extract
