#include "converter/ConvertToText.h"

#include "converter/Message.h"

namespace converter {
namespace {

// An empty value ends the run. A value ending in U+0000 loses its last two units (a C string
// terminator and the character before it, as the converter always did); if it is that one
// character alone there is nothing to cut, which ends the run too. False with `error` set when
// the value cannot be formed or ends the run.
bool adjust(const Message& message, Message::HeaderField field, const char* name, std::u16string& value,
            std::string& error)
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
    const std::size_t bodySize = body ? body->size() : 0;
    std::u16string out;
    out.reserve(from.size() + to.size() + subject.size() + date.size() + bodySize + 40);
    out.append(u"From: ").append(from).append(u"\r\n");
    out.append(u"To: ").append(to).append(u"\r\n");
    out.append(u"Subject: ").append(subject).append(u"\r\n");
    out.append(u"Date: ").append(date).append(u"\r\n");
    out.append(u"\r\n");
    if (body) {
        out.append(*body);
    }
    out.append(u"\r\n");
    formed.text = text::toUtf8(out);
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
    std::unique_ptr<Message> message;
    try {
        message = std::make_unique<Message>(std::move(fileBytes));
    } catch (const std::exception&) {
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
