/*
 * Loads a message from a compound file into a tree of recipients, attachments and embedded
 * messages, then derives the four header values and the body from its properties. Construction
 * does the loading: the constructor calls LoadMessage, which hands attachment storages to
 * LoadAttachmentStorage, which constructs a further Message one level deeper for an embedded one.
 * One failure pointer runs through that recursion: null means throw, otherwise the text is
 * recorded and each level stops. Header scans the transport headers on first use and keeps the
 * result for later calls.
 */
#include "converter/Message.h"

#include <array>

namespace converter {
namespace {

// A text shorter than the prefix compares unequal, because substr cuts the count to what is there.
bool startsWith(std::u16string_view text, std::u16string_view prefix)
{
    return text.substr(0, prefix.size()) == prefix;
}

// Keeps empty parts, so n separators give n + 1 parts: " a b" split at a space gives "", "a" and
// "b". The parts are views into the text, which must outlive them.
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
    // Empty text or a sign alone is not a number.
    if (i == trimmed.size()) {
        return std::nullopt;
    }
    long long value = 0;
    for (; i < trimmed.size(); ++i) {
        if (trimmed[i] < u'0' || trimmed[i] > u'9') {
            return std::nullopt;
        }
        value = value * 10 + (trimmed[i] - u'0');
        // Checking after each digit keeps value far from overflowing a long long. 2147483648
        // itself passes here because it is valid with a minus sign; without one, the check after
        // the loop refuses it.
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

// Throws the failure, or records it for a caller that asked not to be thrown at.
bool loadFailed(std::string* failure, std::string what)
{
    if (failure == nullptr) {
        throw MessageError(what);
    }
    *failure = std::move(what);
    return false;
}

} // namespace

Message::Message(cfb::Image fileBytes) : Message(OpenRoot(std::move(fileBytes)), 0) {}

Message::Message(StorageHandle handle, int depth) : Message(std::move(handle), depth, nullptr) {}

// A constructor has no result to return, so with a non-null failure the caller must test that
// string afterwards; non-empty means the object is only partly loaded.
Message::Message(StorageHandle handle, int depth, std::string* failure) : OutlookStorage(std::move(handle))
{
    LoadMessage(depth, failure);
}

// Dispose is called here because, once the base destructor runs, virtual calls no longer reach
// Message and its lists are gone. ConvertToText also calls Dispose itself, so a second call has to
// be harmless.
Message::~Message()
{
    Dispose();
}

// Returns null with the reason in failure for what the loader itself rejects. Exceptions from the
// container reader still pass through, so callers need a handler as well.
std::unique_ptr<Message> Message::Load(cfb::Image fileBytes, std::string& failure)
{
    failure.clear();
    // This test must come before the bytes are moved into openRoot.
    if (!cfb::Storage::isCompoundFile(fileBytes)) {
        failure = "The provided stream is not a valid IStorage";
        return nullptr;
    }
    std::unique_ptr<Message> message(
        new Message(std::make_shared<cfb::Storage>(cfb::Storage::openRoot(std::move(fileBytes))), 0, &failure));
    if (!failure.empty()) {
        return nullptr; // its parts are released with it, as after a throw
    }
    return message;
}

StorageHandle Message::OpenRoot(cfb::Image fileBytes)
{
    if (!cfb::Storage::isCompoundFile(fileBytes)) {
        throw MessageError("The provided stream is not a valid IStorage");
    }
    return std::make_shared<cfb::Storage>(cfb::Storage::openRoot(std::move(fileBytes)));
}

bool Message::LoadMessage(int depth, std::string* failure)
{
    // Limits the recursion through embedded messages; the outermost message has depth 0.
    if (depth > kMaxEmbeddingDepth) {
        return loadFailed(failure,
                          "Embedded messages nest deeper than " + std::to_string(kMaxEmbeddingDepth) + " levels");
    }
    for (const ElementStatistics& stats : subStorageStatistics.inOrder()) {
        // Other storages (named properties, object properties of the message itself) are never read.
        if (startsWith(stats.name, RECIP_STORAGE_PREFIX)) {
            auto recipient =
                std::make_unique<Recipient>(std::make_shared<cfb::Storage>(storage->openStorage(stats)));
            recipient->propHeaderSize = PROPERTIES_STREAM_HEADER_ATTACH_OR_RECIP;
            // Recipients are listed in the order inOrder gives their storages, as are attachments
            // and embedded messages in their own lists.
            recipients.push_back(std::move(recipient));
        } else if (startsWith(stats.name, ATTACH_STORAGE_PREFIX) &&
                   !LoadAttachmentStorage(std::make_shared<cfb::Storage>(storage->openStorage(stats)), depth,
                                          failure)) {
            return false;
        }
    }
    return true;
}

bool Message::LoadAttachmentStorage(StorageHandle handle, int depth, std::string* failure)
{
    auto attachment = std::make_unique<Attachment>(std::move(handle));
    // Set before the first property lookup below, since the property header size here differs from
    // that of an embedded message.
    attachment->propHeaderSize = PROPERTIES_STREAM_HEADER_ATTACH_OR_RECIP;
    const std::optional<std::int32_t> method = attachment->FindMapiPropertyInt32(PR_ATTACH_METHOD);
    if (!method) {
        return loadFailed(failure, NotInt32Text(PR_ATTACH_METHOD));
    }
    if (*method != ATTACH_EMBEDDED_MSG) {
        attachment->DeferStatistics(); // nothing more is read from it
        attachments.push_back(std::move(attachment));
        return true;
    }
    PropertyValue data = attachment->GetMapiProperty(PR_ATTACH_DATA);
    // get_if gives null when the property holds another kind of value or none, so that case
    // becomes a load failure.
    auto* object = std::get_if<StorageHandle>(&data);
    if (object == nullptr) {
        return loadFailed(failure, "An embedded-message attachment does not hold an object storage");
    }
    std::unique_ptr<Message> embedded(new Message(std::move(*object), depth + 1, failure));
    // With a null failure the constructor would have thrown instead. Returning here destroys the
    // partly loaded message before it is listed.
    if (failure != nullptr && !failure->empty()) {
        return false;
    }
    // The parent owns the embedded message through its messages list. Both this link and the
    // header size are set after the constructor has run, so loading cannot rely on them.
    embedded->parentMessage = this;
    embedded->propHeaderSize = PROPERTIES_STREAM_HEADER_EMBEDED;
    messages.push_back(std::move(embedded));
    // Only the embedded message is listed; the attachment object itself is released on return.
    return true;
}

// Disposed entries stay in their lists, and the destructors of Message and Attachment call Dispose
// on them once more.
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

namespace {

// Everything after the first colon, with every further colon deleted.
void appendAfterColon(std::u16string& value, std::u16string_view line)
{
    for (char16_t c : line.substr(line.find(u':') + 1)) {
        if (c != u':') {
            value += c;
        }
    }
}

// The Date value from one "Date: " line; false with `error` set when the line cannot be read. Words are counted
// from 1; the first is empty because a space follows the colon, so "Tue, 4 Mar 2014 14:05:09 +0000" has the time
// as word 6.
bool readDateLine(std::u16string_view line, std::u16string& value, const char*& error)
{
    // A named copy, because words and time below are views into it.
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
    // Cleared only after the checks have passed, so a later Date line replaces the value of an
    // earlier one.
    value.clear();
    // Copies the empty first word too, giving " Tue, 4 Mar 2014 " for the example; the leading
    // space is trimmed later.
    for (std::size_t i = 0; i < 5; ++i) {
        value.append(words[i]);
        value += u' ';
    }
    const std::u16string minuteAndSecond = u":" + std::u16string(time[1]) + u":" + std::u16string(time[2]);
    // 14:05:09 becomes "2:05:09 PM" and 00:05:09 becomes "12:05:09 AM", while 09:05:09 keeps its
    // digits as "09:05:09 AM". Minutes and seconds are copied as text, and the zone after the time
    // is dropped.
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
}

// The four values in one walk over the lines (split at LF) rather than one per value: the labels begin with
// different letters, so a line gives at most one. From, To and Subject join every line of their label in order;
// the last Date line decides, unless an earlier one cannot be read.
std::array<Message::HeaderOutcome, 4> scanHeaders(std::u16string_view headers)
{
    using Field = Message::HeaderField;
    // Indexed by the numeric value of HeaderField, so its enumerators must stay within 0 to 3.
    std::array<Message::HeaderOutcome, 4> values;
    std::u16string& date = values[static_cast<std::size_t>(Field::Date)].value;
    const char*& dateError = values[static_cast<std::size_t>(Field::Date)].error;
    auto take = [&](Field field, std::u16string_view line, std::u16string_view label) {
        // The match is case-sensitive and includes the space after the colon, which readDateLine
        // counts on for its empty first word.
        if (!startsWith(line, label)) {
            return;
        }
        if (field != Field::Date) {
            // After one unreadable Date line, later ones are skipped and the first error stands.
            appendAfterColon(values[static_cast<std::size_t>(field)].value, line);
        } else if (dateError == nullptr && !readDateLine(line, date, dateError)) {
            date.clear();
        }
    };
    for (std::size_t start = 0;;) {
        const std::size_t lf = headers.find(u'\n', start);
        const std::u16string_view line =
            headers.substr(start, lf == std::u16string_view::npos ? std::u16string_view::npos : lf - start);
        // Guards line[0], which an empty line does not have. A folded continuation line starts
        // with white space and so matches no case.
        if (!line.empty()) {
            switch (line[0]) {
            case u'F':
                take(Field::From, line, u"From: ");
                break;
            case u'T':
                take(Field::To, line, u"To: ");
                break;
            case u'S':
                take(Field::Subject, line, u"Subject: ");
                break;
            case u'D':
                take(Field::Date, line, u"Date: ");
                break;
            default:
                break;
            }
        }
        // Tested after the line is handled, so a last line without LF still counts.
        if (lf == std::u16string_view::npos) {
            break;
        }
        start = lf + 1;
    }
    // Trimming waits until all lines are joined. A label that never occurred leaves an empty value
    // and no error.
    for (Message::HeaderOutcome& outcome : values) {
        if (outcome.error == nullptr) {
            outcome.value = text::trim(outcome.value);
        }
    }
    return values;
}

std::u16string valueOrThrow(Message::HeaderOutcome outcome)
{
    if (outcome.error != nullptr) {
        throw MessageError(outcome.error);
    }
    return std::move(outcome.value);
}

} // namespace

// Missing transport headers are reported for each field and not remembered, so the property is
// looked up again on the next call.
Message::HeaderOutcome Message::Header(HeaderField field) const
{
    if (!headerValues) {
        const std::optional<std::u16string> headers = GetMapiPropertyString(PR_MESSAGE_HEADER);
        if (!headers) {
            return {std::u16string(), "The message has no transport headers"};
        }
        headerValues = scanHeaders(*headers);
    }
    return (*headerValues)[static_cast<std::size_t>(field)];
}

// Like the three accessors below, throws MessageError where Header reports an error, but returns
// an empty string when the headers lack the line.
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

// No value means the message has no such property; TryFormText then writes an empty body instead
// of failing.
std::optional<std::u16string> Message::BodyText() const
{
    return GetMapiPropertyString(PR_BODY);
}

} // namespace converter
