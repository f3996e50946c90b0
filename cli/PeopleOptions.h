#pragma once

#include "cli/CliOptions.h"
#include "extract/AddressKinds.h"
#include "extract/ExclusionRules.h"
#include "extract/PeopleMarks.h"

#include <QString>
#include <memory>

namespace cli {

/// The kinds and marks of a thorough run as the options ask for them: the name tables (the program's own and
/// --roles), the user's own addresses, the exclusion rules and what is left out.
class PeopleOptions
{
public:
    /// Reads the tables and rule files; the error text when one cannot be used (a usage error), else empty.
    /// `executableFolder` is where the program's own table is looked for.
    QString load(const CliOptions& options, const QString& executableFolder);

    /// Whether a listing leaves anything out.
    bool sieves() const
    {
        return m_sieve.leaveOut != 0 || !m_exclusions.isEmpty();
    }

    extract::MarkBook& marks()
    {
        return *m_marks;
    }
    const extract::PeopleSieve& sieve() const
    {
        return m_sieve;
    }
    /// Said on standard error when the program's own table is missing; empty otherwise.
    const QString& warning() const
    {
        return m_warning;
    }

private:
    extract::NameTables m_tables;
    extract::ExclusionRules m_exclusions;
    std::unique_ptr<extract::MarkBook> m_marks;
    extract::PeopleSieve m_sieve;
    QString m_warning;
};

} // namespace cli
