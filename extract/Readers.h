#pragma once

#include "extract/Findings.h"
#include "reading/cfb/Image.h"

#include <QString>

namespace extract {

/// The readers of the three ways to read a message file. Converter: the converter's text, converted in-process.
/// Isolated: the carried converter program per message, as the window's default run does (one thread only).
/// Thorough: every part of a message that names people, and the messages inside other mail files.
InputReader converterReader();
InputReader isolatedReader();
InputReader thoroughReader();

/// The findings of one message file's bytes, read from path, in the converter reading (exposed for tests): the
/// reason a rejected message gives is that of these bytes, whatever path holds now.
MessageFindings readConverted(const QString& path, cfb::Image bytes);

/// The findings of one message file's bytes in the thorough reading (exposed for tests and benchmarks).
MessageFindings readThoroughly(const QString& path);

} // namespace extract
