#pragma once

#include "extract/Findings.h"

#include <QString>

namespace extract {

/// Reads a mail file that is not a .msg message (a file of many messages, an archive) in the thorough reading,
/// delivering its messages as FILE//#N; false, delivering nothing, when the file is of no such kind.
bool readOtherMailFile(const QString& path, const DeliverFindings& deliver);

} // namespace extract
