#pragma once

#include "cli/CliOptions.h"
#include "extract/Engine.h"

#include <QString>
#include <QStringList>

namespace cli {

/// What a --contacts run ended with: whether some input could not be read, and the output file's problem.
struct ContactsOutcome
{
    int unreadable = 0;
    QString writeFailure; ///< empty when the contacts were written
};

/// Reads the messages thoroughly, gathers their people and writes them in the asked format to standard output,
/// or to --output FILE.
ContactsOutcome
RunContacts(const CliOptions& options, const QStringList& messages, const extract::EngineSettings& settings);

} // namespace cli
