/*
 * Turns one message file into findings in three ways and passes them to the caller's deliver
 * callback. The converter and thorough ways first load the file into memory; the isolated way
 * hands the path to the converter program. A missing file, a rejected message or a standard
 * exception from conversion or collection becomes the findings' problem text, so the run still
 * hears of that file. The thorough way first offers the path to the reader of other mail files and
 * treats it as one message only when that declines.
 */
#include "extract/Readers.h"

#include "converter/ConvertToText.h"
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

// The problem text gets its path prefix only when there are no bytes, so callers test bytes first
// and then use problem as it stands.
FileBytes readWhole(const QString& path)
{
    FileBytes result;
    result.bytes = readMessageFile(path, result.problem);
    if (!result.bytes)
        result.problem = path + QStringLiteral(": ") + result.problem;
    return result;
}

} // namespace

MessageFindings readConverted(const QString& path, cfb::Image bytes)
{
    MessageFindings findings{path, {}, {}};
    std::optional<std::string> text;
    // Why the converter rejects the message is kept from this reading: the file may be another by now.
    std::string rejection;
    try {
        text = converter::ConvertToText(std::move(bytes), rejection);
    } catch (const std::exception& e) {
        text.reset();
        rejection = e.what();
    }
    // Only an unset text is a rejection here: a message that converts to an empty string has no
    // problem and simply yields what is found in it.
    if (!text)
        findings.problem = unreadableMessageProblem(path, QString::fromUtf8(rejection));
    const std::optional<QByteArray> output =
        text ? std::optional<QByteArray>(QByteArray(text->data(), qsizetype(text->size()))) : std::nullopt;
    for (QString& address : validAddresses(textFromConverterOutput(output)))
        findings.found.push_back({std::move(address), {}});
    return findings;
}

InputReader converterReader()
{
    return [](const QString& path, const DeliverFindings& deliver) {
        FileBytes file = readWhole(path);
        if (!file.bytes) {
            deliver({path, {}, file.problem});
            return;
        }
        deliver(readConverted(path, std::move(*file.bytes)));
    };
}

InputReader isolatedReader()
{
    // Here empty text does count as a rejection, unlike in readConverted, because this converter
    // reports its result only through the text and the rejection reason. Each path through the
    // lambda delivers exactly once.
    return [](const QString& path, const DeliverFindings& deliver) {
        MessageFindings findings{path, {}, {}};
        if (!platform::IsExistingFile(path)) {
            findings.problem = path + QStringLiteral(": No such file");
            deliver(std::move(findings));
            return;
        }
        QString text;
        QString rejection;
        try {
            text = ConvertMsgToText(path, {}, &rejection);
        } catch (const std::exception& e) {
            findings.problem = path + QStringLiteral(": ") + QString::fromLocal8Bit(e.what());
            deliver(std::move(findings));
            return;
        }
        // The converter leaves no output file exactly when it could not load the message; it says why itself.
        if (text.isEmpty())
            findings.problem = unreadableMessageProblem(path, rejection);
        for (QString& address : validAddresses(text))
            findings.found.push_back({std::move(address), {}});
        deliver(std::move(findings));
    };
}

MessageFindings readThoroughly(const QString& path)
{
    MessageFindings findings{path, {}, {}};
    FileBytes file = readWhole(path);
    if (!file.bytes) {
        findings.problem = file.problem;
        return findings;
    }
    // Pieces are appended before the date is worked out, so if a later step throws, the addresses
    // already found stay in the findings beside the problem.
    try {
        people::MessageParts parts = people::collectMessage(std::move(*file.bytes));
        appendFound(parts.pieces, findings.found);
        findings.date = messageDate(parts.fileTime, QString::fromStdString(parts.dateHeader));
        findings.traits = std::move(parts.traits);
    } catch (const std::exception& e) {
        findings.problem = unreadableMessageProblem(path, QString::fromUtf8(e.what()));
    }
    return findings;
}

InputReader thoroughReader()
{
    return [](const QString& path, const DeliverFindings& deliver) {
        // True means the file was dealt with there, through the same deliver; reading it again as
        // a single message would report it twice.
        if (!readOtherMailFile(path, deliver))
            deliver(readThoroughly(path));
    };
}

// partOf must hold a callable. It is asked once per file when the reader runs, not when it is
// built, and a file read as a single message is read whole whatever part it names.
InputReader thoroughReader(std::function<files::FilePart(const QString& path)> partOf)
{
    return [partOf = std::move(partOf)](const QString& path, const DeliverFindings& deliver) {
        if (!readOtherMailFile(path, deliver, partOf(path)))
            deliver(readThoroughly(path));
    };
}

} // namespace extract
