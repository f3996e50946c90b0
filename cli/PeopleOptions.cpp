/*
 * Loads the name tables and then the exclusion rules, stopping at the first file that fails, and
 * builds from them the marks and the sieve.
 */
#include "cli/PeopleOptions.h"

#include <QFileInfo>

namespace cli {

QString PeopleOptions::load(const CliOptions& options, const QString& executableFolder)
{
    const QString own = extract::defaultNameTableFile(executableFolder);
    if (QFileInfo::exists(own)) {
        if (QString error = m_tables.load(own); !error.isEmpty())
            return error;
    } else {
        m_warning = own + QStringLiteral(" is missing: robots and shared mailboxes are told only by their form");
    }
    for (const QString& file : options.rolesFiles) {
        if (QString error = m_tables.load(file); !error.isEmpty())
            return error;
    }
    for (const QString& file : options.excludeFrom) {
        if (QString error = m_exclusions.load(file); !error.isEmpty())
            return error;
    }
    // Built last, so after a failed load m_marks is still null and marks() must not be called.
    m_marks = std::make_unique<extract::MarkBook>(m_tables, options.me);
    m_sieve.leaveOut = options.leaveOut;
    // Points into this object, which must therefore outlive copies of the sieve.
    m_sieve.exclusions = m_exclusions.isEmpty() ? nullptr : &m_exclusions;
    return {};
}

} // namespace cli
