#include "converter/ConvertToText.h"

#include "converter/Message.h"

namespace converter {
namespace {

// An empty value ends the run. A value ending in U+0000 loses its last two units (a C string
// terminator and the character before it, as the converter always did); if it is that one
// character alone there is nothing to cut, which ends the run too.
std::u16string adjust(std::u16string value, const char* name)
{
    if (value.empty()) {
        throw MessageError(std::string("The ") + name + " value is empty");
    }
    if (value.back() == u'\0') {
        if (value.size() == 1) {
            throw MessageError(std::string("The ") + name + " value is a lone NUL");
        }
        value.resize(value.size() - 2);
    }
    return value;
}

} // namespace

std::string FormText(const Message& message)
{
    const std::u16string to = adjust(message.To(), "To");
    const std::u16string from = adjust(message.From(), "From");
    const std::u16string subject = adjust(message.Subject(), "Subject");
    const std::u16string date = adjust(message.DateSent(), "Date");
    const std::u16string body = message.BodyText().value_or(std::u16string());
    std::u16string out;
    out.reserve(from.size() + to.size() + subject.size() + date.size() + body.size() + 40);
    out.append(u"From: ").append(from).append(u"\r\n");
    out.append(u"To: ").append(to).append(u"\r\n");
    out.append(u"Subject: ").append(subject).append(u"\r\n");
    out.append(u"Date: ").append(date).append(u"\r\n");
    out.append(u"\r\n");
    out.append(body).append(u"\r\n");
    return text::toUtf8(out);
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
        text = FormText(*message);
    } catch (const std::exception&) {
        text.clear();
    }
    message->Dispose();
    return text;
}

} // namespace converter
