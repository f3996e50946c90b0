#pragma once

#include "converter/Attachment.h"
#include "converter/OutlookStorage.h"
#include "converter/Recipient.h"

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace converter {

/// A message storage with its recipients, attachments and embedded messages, all loaded on
/// construction, and the five text values the converter writes.
class Message : public OutlookStorage
{
public:
    /// Embedded messages nest at most this deep; a deeper file fails to load instead of
    /// exhausting the stack.
    static constexpr int kMaxEmbeddingDepth = 256;

    /// Loads a whole .msg file held in memory. Throws MessageError("The provided stream is not a
    /// valid IStorage") when it is not a compound file, and any load failure of the tree.
    explicit Message(cfb::Image fileBytes);
    explicit Message(const std::vector<std::uint8_t>& fileBytes) : Message(cfb::Image(fileBytes)) {}

    /// Loads the message over an open storage, taking ownership of the handle. `depth` counts
    /// the messages this one is embedded in.
    explicit Message(StorageHandle storage, int depth = 0);
    ~Message() override;

    /// Loads a whole .msg file like the constructor, but answers what the message itself gets wrong (not a
    /// compound file, an attachment without a method, nesting too deep) with null and the constructor's
    /// exception text in `failure`. A file the container reader rejects still throws.
    static std::unique_ptr<Message> Load(cfb::Image fileBytes, std::string& failure);

    /// The four values cut out of the transport headers (property 007D).
    enum class HeaderField
    {
        From,
        To,
        Subject,
        Date,
    };

    /// A header value, or why it cannot be formed: `error` is then the text the accessors below throw.
    struct HeaderOutcome
    {
        std::u16string value;
        const char* error = nullptr;
    };

    /// The value without an exception for what the message itself lacks (transport headers, a usable Date
    /// line): nearly every conversion that fails does so here, and a throw costs more than the rest of the run.
    /// A damaged container or a disposed message still throws.
    HeaderOutcome Header(HeaderField field) const;

    // Cut out of the transport headers, read once and kept; throw when they cannot be formed.
    std::u16string From() const;
    std::u16string To() const;
    std::u16string Subject() const;
    std::u16string DateSent() const;
    /// The plain-text body (property 1000), or none.
    std::optional<std::u16string> BodyText() const;

    std::vector<std::unique_ptr<Recipient>> recipients;
    std::vector<std::unique_ptr<Attachment>> attachments;
    std::vector<std::unique_ptr<Message>> messages;

protected:
    void Disposing() override;

private:
    // With `failure` null a load failure throws; otherwise it is recorded there and loading stops (false).
    Message(StorageHandle storage, int depth, std::string* failure);
    static StorageHandle OpenRoot(cfb::Image fileBytes);
    bool LoadMessage(int depth, std::string* failure);
    bool LoadAttachmentStorage(StorageHandle handle, int depth, std::string* failure);
    // The four header values, cut from the transport headers together on the first request and kept. A message
    // without them is asked again each time (a disposed one then fails as such).
    mutable std::optional<std::array<HeaderOutcome, 4>> headerValues;
};

} // namespace converter
