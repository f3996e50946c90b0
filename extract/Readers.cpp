#include "extract/Readers.h"

#include "converter/ConvertToText.h"
#include "converter/Message.h"
#include "extract/Conversion.h"
#include "extract/Harvest.h"
#include "extract/MailKinds.h"
#include "extract/MessageFile.h"
#include "extract/PieceFindings.h"
#include "platform/FileFacts.h"
#include "reading/people/MsgFile.h"

#include <exception>
#include <optional>

namespace extract {

namespace {

struct FileBytes
{
    std::optional<cfb::Image> bytes;
    QString problem;
};

FileBytes readWhole(const QString& path)
{
    FileBytes result;
    result.bytes = ReadMessageFile(path, result.problem);
    if (!result.bytes)
        result.problem = path + QStringLiteral(": ") + result.problem;
    return result;
}

/// Why the converter's reader rejects a file; read again, as this is only needed when it failed.
QString rejection(const QString& path)
{
    QString problem;
    std::optional<cfb::Image> bytes = ReadMessageFile(path, problem);
    if (!bytes)
        return problem;
    try {
        converter::Message message(std::move(*bytes));
        message.Dispose();
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    }
    return {};
}

} // namespace

InputReader ConverterReader()
{
    return [](const QString& path, const DeliverFindings& deliver) {
        MessageFindings findings{path, {}, {}};
        FileBytes file = readWhole(path);
        if (!file.bytes) {
            findings.problem = file.problem;
            deliver(std::move(findings));
            return;
        }
        std::optional<std::string> text;
        try {
            text = converter::ConvertToText(std::move(*file.bytes));
        } catch (const std::exception&) {
            text.reset();
        }
        if (!text)
            findings.problem = UnreadableMessageProblem(path, rejection(path));
        const std::optional<QByteArray> output =
            text ? std::optional<QByteArray>(QByteArray(text->data(), qsizetype(text->size()))) : std::nullopt;
        for (QString& address : ValidAddresses(TextFromConverterOutput(output)))
            findings.found.push_back({std::move(address), {}});
        deliver(std::move(findings));
    };
}

InputReader IsolatedReader()
{
    return [](const QString& path, const DeliverFindings& deliver) {
        MessageFindings findings{path, {}, {}};
        if (!platform::IsExistingFile(path)) {
            findings.problem = path + QStringLiteral(": No such file");
            deliver(std::move(findings));
            return;
        }
        QString text;
        try {
            text = ConvertMsgToText(path);
        } catch (const std::exception& e) {
            findings.problem = path + QStringLiteral(": ") + QString::fromLocal8Bit(e.what());
            deliver(std::move(findings));
            return;
        }
        // The converter leaves no output file exactly when it could not load the message.
        if (text.isEmpty())
            findings.problem = UnreadableMessageProblem(path, rejection(path));
        for (QString& address : ValidAddresses(text))
            findings.found.push_back({std::move(address), {}});
        deliver(std::move(findings));
    };
}

MessageFindings ReadThoroughly(const QString& path)
{
    MessageFindings findings{path, {}, {}};
    FileBytes file = readWhole(path);
    if (!file.bytes) {
        findings.problem = file.problem;
        return findings;
    }
    try {
        const people::MessageParts parts = people::CollectMessage(std::move(*file.bytes));
        AppendFound(parts.pieces, findings.found);
        findings.date = MessageDate(parts.fileTime, QString::fromStdString(parts.dateHeader));
    } catch (const std::exception& e) {
        findings.problem = UnreadableMessageProblem(path, QString::fromUtf8(e.what()));
    }
    return findings;
}

InputReader ThoroughReader()
{
    return [](const QString& path, const DeliverFindings& deliver) {
        if (!ReadOtherMailFile(path, deliver))
            deliver(ReadThoroughly(path));
    };
}

} // namespace extract
