#pragma once

#include "cli/CliOptions.h"
#include "cli/PeopleOptions.h"
#include "extract/Findings.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace cli {

/// What a --contacts run ended with: whether some input could not be read, and the output file's problem.
struct ContactsOutcome
{
    bool harvested = true; ///< false when the harvest failed: then nothing was printed or written
    int unreadable = 0;
    QString writeFailure; ///< empty when the contacts were written
};

/// Harvests a run into the sink (a run over the messages, or a merge of partial files) and returns how many
/// messages could not be read, or nothing when the harvest itself failed (a partial file proved unusable).
using ContactsHarvest = std::function<std::optional<int>(extract::ResultSink& sink)>;

/// Gathers the people of a thorough run, each with its kind and marks, and writes those kept in the asked format to
/// standard output, or to --output FILE.
ContactsOutcome RunContacts(const CliOptions& options, PeopleOptions& people, const ContactsHarvest& harvest);

} // namespace cli
