/*
 * Writes the message files that the tests read, building them with MsgBuilder and storing them
 * through writeBytes(). Failure comes back as an empty path, so callers have to check the result.
 */
#include "MessageFixtures.h"

#include "CfbBuilder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace testing {

namespace {

QString writeBytes(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    // A short write counts as a failure too, not just a file that cannot be opened.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return {};
    return path;
}

} // namespace

// The block ends with CR LF, so a caller can append another header line, such as a Cc.
std::string MessageHeaders(const std::string& from, const std::string& to, const std::string& subject)
{
    return "Received: by mail.example.com\r\nFrom: " + from + "\r\nTo: " + to + "\r\nSubject: " + subject +
           "\r\nDate: Tue, 4 Mar 2014 14:05:09 +0000\r\n";
}

QString WriteMessage(const QString& path, const std::string& headers, const std::string& body)
{
    cfbtest::MsgBuilder message;
    if (!headers.empty())
        message.headers(headers);
    if (!body.empty())
        message.body(body);
    const std::vector<std::uint8_t> bytes = message.build();
    return writeBytes(path, QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size())));
}

QString WriteNotAMessage(const QString& path)
{
    return writeBytes(path, QByteArray("This is plain text, not a message: a@example.com\r\n"));
}

} // namespace testing
