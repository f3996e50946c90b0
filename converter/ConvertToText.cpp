#include "converter/ConvertToText.h"

#include "converter/Message.h"

namespace converter {
namespace {

// An empty value ends the run. A value ending in U+0000 loses its last two units (a C string
// terminator and the character before it, as the converter always did); if it is that one
// character alone there is nothing to cut, which ends the run too. False with `error` set when
// the value cannot be formed or ends the run.
bool adjust(
    const Message& message, Message::HeaderField field, const char* name, std::u16string& value, std::string& error)
{
    Message::HeaderOutcome outcome = message.Header(field);
    if (outcome.error != nullptr) {
        error = outcome.error;
        return false;
    }
    value = std::move(outcome.value);
    if (value.empty()) {
        error = std::string("The ") + name + " value is empty";
        return false;
    }
    if (value.back() == u'\0') {
        if (value.size() == 1) {
            error = std::string("The ") + name + " value is a lone NUL";
            return false;
        }
        value.resize(value.size() - 2);
    }
    return true;
}

} // namespace

FormedText TryFormText(const Message& message)
{
    FormedText formed;
    std::u16string to;
    std::u16string from;
    std::u16string subject;
    std::u16string date;
    if (!adjust(message, Message::HeaderField::To, "To", to, formed.error) ||
        !adjust(message, Message::HeaderField::From, "From", from, formed.error) ||
        !adjust(message, Message::HeaderField::Subject, "Subject", subject, formed.error) ||
        !adjust(message, Message::HeaderField::Date, "Date", date, formed.error)) {
        return formed;
    }
    const std::optional<std::u16string> body = message.BodyText();
    // Written as UTF-8 piece by piece into one buffer of the exact size. Every value meets ASCII at its ends, so no
    // surrogate pair spans two pieces.
    const std::u16string_view pieces[] = {
        u"From: ", from,          u"\r\nTo: ", to,          u"\r\nSubject: ",
        subject,   u"\r\nDate: ", date,        u"\r\n\r\n", body ? *body : std::u16string_view(),
        u"\r\n"};
    std::size_t size = 0;
    for (std::u16string_view piece : pieces) {
        size += text::utf8Size(piece);
    }
    formed.text.resize(size);
    char* at = formed.text.data();
    for (std::u16string_view piece : pieces) {
        at = text::writeUtf8(at, piece);
    }
    return formed;
}

std::string FormText(const Message& message)
{
    FormedText formed = TryFormText(message);
    if (!formed.error.empty()) {
        throw MessageError(formed.error);
    }
    return std::move(formed.text);
}

std::optional<std::string> ConvertToText(const std::vector<std::uint8_t>& fileBytes)
{
    return ConvertToText(cfb::Image(fileBytes));
}

std::optional<std::string> ConvertToText(cfb::Image fileBytes)
{
    std::string rejection;
    return ConvertToText(std::move(fileBytes), rejection);
}

std::optional<std::string> ConvertToText(cfb::Image fileBytes, std::string& rejection)
{
    rejection.clear();
    std::unique_ptr<Message> message;
    try {
        message = Message::Load(std::move(fileBytes), rejection);
    } catch (const std::exception& e) {
        rejection = e.what();
        return std::nullopt;
    }
    if (!message) {
        return std::nullopt;
    }
    std::string text;
    try {
        text = TryFormText(*message).text;
    } catch (const std::exception&) {
        text.clear();
    }
    message->Dispose();
    return text;
}

} // namespace converter
