#pragma once

#include "extract/Findings.h"

#include <QString>

namespace extract {

/// Reads a mail file that is not a .msg message (a file of many messages, an archive) in the thorough reading,
/// delivering its messages as FILE//#N; false, delivering nothing, when the file is of no such kind.
bool readOtherMailFile(const QString& path, const DeliverFindings& deliver);

/// Whether `path` is named as a lone mail message is (.eml, .emlx, a file in a folder cur/ or new/): the thorough
/// reading reads a few of those in one go (EngineSettings::readTogether).
bool mayReadTogether(const QString& path);

} // namespace extract
