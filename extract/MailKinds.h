#pragma once

#include "extract/Findings.h"

#include <QString>
#include <QStringList>

namespace extract {

/// The name patterns a folder search collects: "*.msg", and with the thorough reading the other mail files it
/// reads.
QStringList MessageFilePatterns(bool thorough);

/// Whether the name is that of a mail file only the thorough reading reads (.eml, .emlx, .mbox, .pst, .ost).
bool IsOtherMailFileName(const QString& path);

/// Reads a mail file that is not a .msg message (a file of many messages, an archive) in the thorough reading,
/// delivering its messages as FILE//#N; false, delivering nothing, when the file is of no such kind.
bool ReadOtherMailFile(const QString& path, const DeliverFindings& deliver);

} // namespace extract
