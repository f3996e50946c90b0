#pragma once

#include "reading/people/PropertyIds.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace people {

using Bytes = std::vector<std::uint8_t>;

/// The properties of one message as its file stores them: a .msg file's storage, an archive's item, or a test's
/// table. Each answer is what is stored, undecoded; whatever cannot be read reads as absent, so the collector
/// decides alone what names people.
class PropertySource
{
public:
    virtual ~PropertySource() = default;

    /// A variable-length value (a string in either form, binary data) as stored.
    virtual std::optional<Bytes> value(PropertyId id, ValueType type) const = 0;
    virtual std::optional<std::int32_t> int32(PropertyId id) const = 0;
    /// A FILETIME value; nothing when absent or of another type.
    virtual std::optional<std::uint64_t> time(PropertyId id) const = 0;

    /// A named property of the contact and distribution-list set, as value() reads it.
    virtual std::optional<Bytes> addressValue(AddressProperty number, ValueType type) const = 0;
    /// The values of a multi-valued binary of that set, in order.
    virtual std::vector<Bytes> addressBinaries(AddressProperty number) const = 0;

    /// Each row of the recipient table, in order.
    virtual void forEachRecipient(const std::function<void(const PropertySource&)>& recipient) const = 0;
    /// Each attachment's own properties, in order.
    virtual void forEachAttachment(const std::function<void(const PropertySource&)>& attachment) const = 0;
    /// Of an attachment: the message it holds, handed to `message`; nothing is called when it holds none.
    virtual void embeddedMessage(const std::function<void(const PropertySource&)>& message) const = 0;
};

} // namespace people
