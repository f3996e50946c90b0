#pragma once

#include <QString>
#include <string>

namespace testing {

/// Header lines that make the converter write a text: From, To, Subject and a date it can read.
std::string MessageHeaders(const std::string& from, const std::string& to, const std::string& subject = "Hi");

/// Writes a .msg file with these transport headers and plain-text body (either may be empty to leave it out);
/// creates missing folders. Returns the path, or empty when it could not be written.
QString WriteMessage(const QString& path, const std::string& headers, const std::string& body);

/// Writes bytes that are no compound file.
QString WriteNotAMessage(const QString& path);

} // namespace testing
