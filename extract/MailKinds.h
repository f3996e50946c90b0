#pragma once

#include "extract/Findings.h"
#include "reading/files/FilePart.h"

#include <QString>

namespace extract {

/// Reads a mail file that is not a .msg message (a file of many messages, an archive) in the thorough reading,
/// delivering its messages as FILE//#N; false, delivering nothing, when the file is of no such kind. Of an mbox
/// or archive only `part` is read; other files are read whole.
bool readOtherMailFile(const QString& path, const DeliverFindings& deliver, const files::FilePart& part = {});

/// What the thorough reading takes the file for when it can read it in parts: an mbox or a .pst/.ost archive.
enum class PartedFile
{
    No,
    Mbox,
    Archive
};
PartedFile partedFile(const QString& path);

/// Whether `path` is named as a lone mail message is (.eml, .emlx, a file in a folder cur/ or new/): the thorough
/// reading reads a few of those in one go (EngineSettings::readTogether).
bool mayReadTogether(const QString& path);

} // namespace extract
