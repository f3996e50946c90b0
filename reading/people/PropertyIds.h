#pragma once

#include <cstdint>

// The message properties the people reading looks at, one table for every source. Names follow the archive
// library's header where it has them (its LIBPFF_ENTRY_TYPE_ and LIBPFF_VALUE_TYPE_ names, in our case); the SMTP
// forms it does not name are called after the property they belong to.
namespace people {

enum class PropertyId : std::uint16_t
{
    MessageClass = 0x001A,
    MessageClientSubmitTime = 0x0039,
    MessageReceivedByName = 0x0040,
    MessageSentRepresentingName = 0x0042,
    MessageReceivedRepresentingName = 0x0044,
    MessageReplyRecipientEntries = 0x004F,
    MessageSentRepresentingAddressType = 0x0064,
    MessageSentRepresentingEmailAddress = 0x0065,
    MessageReceivedByAddressType = 0x0075,
    MessageReceivedByEmailAddress = 0x0076,
    MessageReceivedRepresentingAddressType = 0x0077,
    MessageReceivedRepresentingEmailAddress = 0x0078,
    MessageTransportHeaders = 0x007D,
    NonDeliveryReportReasonCode = 0x0C04,
    NonDeliveryReportDiagnosticCode = 0x0C05,
    RecipientType = 0x0C15,
    MessageSenderName = 0x0C1A,
    SupplementaryInfo = 0x0C1B, ///< a non-delivery report recipient's diagnostic text

    MessageSenderAddressType = 0x0C1E,
    MessageSenderEmailAddress = 0x0C1F,
    NonDeliveryReportStatusCode = 0x0C20,
    MessageDeliveryTime = 0x0E06,
    MessageBodyPlainText = 0x1000,
    MessageBodyCompressedRtf = 0x1009,
    MessageBodyHtml = 0x1013,
    DisplayName = 0x3001,
    AddressType = 0x3002,
    EmailAddress = 0x3003,
    AttachmentDataObject = 0x3701,
    AttachmentMethod = 0x3705,
    SmtpAddress = 0x39FE,
    MessageBodyCodepage = 0x3FDE,
    MessageCodepage = 0x3FFD,
    MessageSenderSmtpAddress = 0x5D01,
    MessageSentRepresentingSmtpAddress = 0x5D02,
    MessageReceivedBySmtpAddress = 0x5D07,
    MessageReceivedRepresentingSmtpAddress = 0x5D08,
};

/// Named properties of the contact and distribution-list property set (people::AddressPropertySet), by number.
enum class AddressProperty : std::uint32_t
{
    AddressFileUnder = 0x8005,
    DistributionListMemberOneOffEntryIdentifiers = 0x8054,
    DistributionListMemberEntryIdentifiers = 0x8055,
    ContactEmailDisplayName1 = 0x8080,
    ContactEmailAddressType1 = 0x8082,
    ContactEmailAddress1 = 0x8083,
    ContactEmailDisplayName2 = 0x8090,
    ContactEmailAddressType2 = 0x8092,
    ContactEmailAddress2 = 0x8093,
    ContactEmailDisplayName3 = 0x80A0,
    ContactEmailAddressType3 = 0x80A2,
    ContactEmailAddress3 = 0x80A3,
};

enum class ValueType : std::uint16_t
{
    Integer32BitSigned = 0x0003,
    StringAscii = 0x001E, ///< 8-bit text in the message's code page, whatever the name says
    StringUnicode = 0x001F,
    Filetime = 0x0040,
    BinaryData = 0x0102,
    MultiValueBinaryData = 0x1102,
};

/// An attachment method: the attachment is a message of its own.
constexpr std::int32_t AttachmentMethodEmbeddedMessage = 5;

} // namespace people
