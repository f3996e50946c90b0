#include "converter/Message.h"

namespace converter {
namespace {

bool startsWith(std::u16string_view text, std::u16string_view prefix)
{
    return text.substr(0, prefix.size()) == prefix;
}

/// Calls use(line) for every line (split at LF) that starts with label, in order, until it answers false. Looks
/// only for the label, at a line's start, rather than splitting every line of a long header block.
template <typename Use> void forEachLineStartingWith(std::u16string_view text, std::u16string_view label, Use use)
{
    std::size_t at = text.find(label);
    while (at != std::u16string_view::npos) {
        const std::size_t lf = text.find(u'\n', at);
        const std::size_t end = lf == std::u16string_view::npos ? text.size() : lf;
        if ((at == 0 || text[at - 1] == u'\n') && !use(text.substr(at, end - at))) {
            return;
        }
        if (lf == std::u16string_view::npos) {
            return;
        }
        at = text.find(label, at == 0 || text[at - 1] == u'\n' ? lf + 1 : at + 1);
    }
}

std::vector<std::u16string_view> split(std::u16string_view text, char16_t separator)
{
    std::vector<std::u16string_view> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t at = text.find(separator, start);
        if (at == std::u16string_view::npos) {
            parts.push_back(text.substr(start));
            return parts;
        }
        parts.push_back(text.substr(start, at - start));
        start = at + 1;
    }
}

// A whole decimal number with optional white space around it and an optional sign.
std::optional<long long> parseWholeNumber(std::u16string_view text)
{
    const std::u16string trimmed = text::trim(text);
    std::size_t i = 0;
    bool negative = false;
    if (i < trimmed.size() && (trimmed[i] == u'+' || trimmed[i] == u'-')) {
        negative = trimmed[i] == u'-';
        ++i;
    }
    if (i == trimmed.size()) {
        return std::nullopt;
    }
    long long value = 0;
    for (; i < trimmed.size(); ++i) {
        if (trimmed[i] < u'0' || trimmed[i] > u'9') {
            return std::nullopt;
        }
        value = value * 10 + (trimmed[i] - u'0');
        if (value > 2147483648LL) {
            return std::nullopt; // beyond a 32-bit integer
        }
    }
    value = negative ? -value : value;
    if (value > 2147483647LL) {
        return std::nullopt;
    }
    return value;
}

} // namespace

Message::Message(cfb::Image fileBytes) : Message(OpenRoot(std::move(fileBytes)), 0) {}

Message::Message(StorageHandle handle, int depth) : OutlookStorage(std::move(handle))
{
    LoadMessage(depth);
}

Message::~Message()
{
    Dispose();
}

StorageHandle Message::OpenRoot(cfb::Image fileBytes)
{
    if (!cfb::Storage::isCompoundFile(fileBytes)) {
        throw MessageError("The provided stream is not a valid IStorage");
    }
    return std::make_shared<cfb::Storage>(cfb::Storage::openRoot(std::move(fileBytes)));
}

void Message::LoadMessage(int depth)
{
    if (depth > kMaxEmbeddingDepth) {
        throw MessageError("Embedded messages nest deeper than " + std::to_string(kMaxEmbeddingDepth) + " levels");
    }
    for (const ElementStatistics& stats : subStorageStatistics.inOrder()) {
        // Other storages (named properties, object properties of the message itself) are never read.
        if (startsWith(stats.name, RECIP_STORAGE_PREFIX)) {
            auto recipient =
                std::make_unique<Recipient>(std::make_shared<cfb::Storage>(storage->openStorage(stats)));
            recipient->propHeaderSize = PROPERTIES_STREAM_HEADER_ATTACH_OR_RECIP;
            recipients.push_back(std::move(recipient));
        } else if (startsWith(stats.name, ATTACH_STORAGE_PREFIX)) {
            LoadAttachmentStorage(std::make_shared<cfb::Storage>(storage->openStorage(stats)), depth);
        }
    }
}

void Message::LoadAttachmentStorage(StorageHandle handle, int depth)
{
    auto attachment = std::make_unique<Attachment>(std::move(handle));
    attachment->propHeaderSize = PROPERTIES_STREAM_HEADER_ATTACH_OR_RECIP;
    const std::int32_t method = attachment->GetMapiPropertyInt32(PR_ATTACH_METHOD);
    if (method != ATTACH_EMBEDDED_MSG) {
        attachments.push_back(std::move(attachment));
        return;
    }
    PropertyValue data = attachment->GetMapiProperty(PR_ATTACH_DATA);
    auto* object = std::get_if<StorageHandle>(&data);
    if (object == nullptr) {
        throw MessageError("An embedded-message attachment does not hold an object storage");
    }
    auto embedded = std::make_unique<Message>(std::move(*object), depth + 1);
    embedded->parentMessage = this;
    embedded->propHeaderSize = PROPERTIES_STREAM_HEADER_EMBEDED;
    messages.push_back(std::move(embedded));
    // Only the embedded message is listed; the attachment object itself is released on return.
}

void Message::Disposing()
{
    for (auto& message : messages) {
        message->Dispose();
    }
    for (auto& recipient : recipients) {
        recipient->Dispose();
    }
    for (auto& attachment : attachments) {
        attachment->Dispose();
    }
}

const std::u16string* Message::TransportHeaders() const
{
    if (!transportHeaders) {
        transportHeaders = GetMapiPropertyString(PR_MESSAGE_HEADER);
    }
    return transportHeaders ? &*transportHeaders : nullptr;
}

namespace {

std::u16string labelledValue(std::u16string_view headers, std::u16string_view label)
{
    std::u16string value;
    forEachLineStartingWith(headers, label, [&](std::u16string_view line) {
        // Everything after the first colon, with every further colon deleted.
        for (char16_t c : line.substr(line.find(u':') + 1)) {
            if (c != u':') {
                value += c;
            }
        }
        return true;
    });
    return text::trim(value);
}

Message::HeaderOutcome dateValue(std::u16string_view headers)
{
    std::u16string value;
    const char* error = nullptr;
    forEachLineStartingWith(headers, u"Date: ", [&](std::u16string_view line) {
        // The last Date line decides, unless an earlier one cannot be read. Words are counted from 1; the first is
        // empty because a space follows the colon, so "Tue, 4 Mar 2014 14:05:09 +0000" has the time as word 6.
        const std::u16string rest = std::u16string(line.substr(line.find(u':') + 1)) + u":";
        const std::vector<std::u16string_view> words = split(rest, u' ');
        if (words.size() < 6) {
            error = "The Date header has fewer than six words";
            return false;
        }
        const std::vector<std::u16string_view> time = split(words[5], u':');
        if (time.size() < 3) {
            error = "The Date header's time has no seconds";
            return false;
        }
        const std::optional<long long> hour = parseWholeNumber(time[0]);
        if (!hour) {
            error = "The Date header's hour is not a whole number";
            return false;
        }
        value.clear();
        for (std::size_t i = 0; i < 5; ++i) {
            value.append(words[i]);
            value += u' ';
        }
        const std::u16string minuteAndSecond = u":" + std::u16string(time[1]) + u":" + std::u16string(time[2]);
        if (*hour > 12) {
            value += text::fromAscii(std::to_string(*hour - 12)) + minuteAndSecond + u" PM";
        } else if (*hour == 12) {
            value += std::u16string(time[0]) + minuteAndSecond + u" PM";
        } else if (*hour == 0) {
            value += u"12" + minuteAndSecond + u" AM";
        } else {
            value += std::u16string(time[0]) + minuteAndSecond + u" AM";
        }
        return true;
    });
    if (error != nullptr) {
        return {std::u16string(), error};
    }
    return {text::trim(value)};
}

std::u16string valueOrThrow(Message::HeaderOutcome outcome)
{
    if (outcome.error != nullptr) {
        throw MessageError(outcome.error);
    }
    return std::move(outcome.value);
}

} // namespace

Message::HeaderOutcome Message::Header(HeaderField field) const
{
    const std::u16string* headers = TransportHeaders();
    if (headers == nullptr) {
        return {std::u16string(), "The message has no transport headers"};
    }
    switch (field) {
    case HeaderField::From:
        return {labelledValue(*headers, u"From: ")};
    case HeaderField::To:
        return {labelledValue(*headers, u"To: ")};
    case HeaderField::Subject:
        return {labelledValue(*headers, u"Subject: ")};
    case HeaderField::Date:
        break;
    }
    return dateValue(*headers);
}

std::u16string Message::From() const
{
    return valueOrThrow(Header(HeaderField::From));
}

std::u16string Message::To() const
{
    return valueOrThrow(Header(HeaderField::To));
}

std::u16string Message::Subject() const
{
    return valueOrThrow(Header(HeaderField::Subject));
}

std::u16string Message::DateSent() const
{
    return valueOrThrow(Header(HeaderField::Date));
}

std::optional<std::u16string> Message::BodyText() const
{
    return GetMapiPropertyString(PR_BODY);
}

} // namespace converter
