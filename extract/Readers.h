#pragma once

#include "extract/Findings.h"
#include "reading/cfb/Image.h"
#include "reading/files/FilePart.h"

#include <QString>

namespace extract {

/// The readers of the three ways to read a message file. Converter: the converter's text, converted in-process.
/// Isolated: the carried converter program per message, as the window's default run does (one thread only).
/// Thorough: every part of a message that names people, and the messages inside other mail files.
InputReader converterReader();
InputReader isolatedReader();
InputReader thoroughReader();
/// The thorough reading of only part of some mail files (an mbox or archive split among shards, or one whose
/// reading goes on where a run stopped): `partOf` gives it by path, all of a file by default.
InputReader thoroughReader(std::function<files::FilePart(const QString& path)> partOf);

/// The findings of one message file's bytes, read from path, in the converter reading (exposed for tests): the
/// reason a rejected message gives is that of these bytes, whatever path holds now.
MessageFindings readConverted(const QString& path, cfb::Image bytes);

/// The findings of one message file's bytes in the thorough reading (exposed for tests and benchmarks).
MessageFindings readThoroughly(const QString& path);

} // namespace extract
