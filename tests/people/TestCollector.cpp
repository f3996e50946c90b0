// The one reading of what names people, over a table of properties: what both the .msg and the archive source
// hand it. The sources themselves are checked against real files (TestThorough, the archive corpus).
#include "reading/people/Collector.h"
#include "tests/people/EntryFixtures.h"

#include <QtTest>
#include <map>
#include <memory>

using people::AddressProperty;
using people::Bytes;
using people::PropertyId;
using people::ValueType;

namespace {

// Copies by the view's own length, so the NUL bytes inside a std::string fixture survive. A plain
// literal ends at its first NUL before it gets here.
Bytes bytesOf(std::string_view s)
{
    return Bytes(s.begin(), s.end());
}

// Writes UTF-16 with the low byte first and no terminator. U+00E9 becomes E9 00, and a character
// beyond the 16-bit range is two QChars and so takes four bytes.
Bytes utf16(const QString& text)
{
    Bytes out;
    for (const QChar c : text) {
        out.push_back(std::uint8_t(c.unicode() & 0xFF));
        out.push_back(std::uint8_t(c.unicode() >> 8));
    }
    return out;
}

/// A message, recipient row or attachment as a table of properties.
class FakeSource final : public people::PropertySource
{
public:
    // Files the value under the id together with the Unicode type, so a lookup of the same id as
    // 8-bit text or binary finds nothing. A second call with the same id replaces the first value.
    // Like the other setters it returns the object itself, so a row can be built in one
    // expression.
    FakeSource& text(PropertyId id, const QString& value)
    {
        m_values[{id, ValueType::StringUnicode}] = utf16(value);
        return *this;
    }
    /// 8-bit text, bytes as given.
    FakeSource& narrow(PropertyId id, std::string_view value)
    {
        m_values[{id, ValueType::StringAscii}] = bytesOf(value);
        return *this;
    }
    // Uses the same map as text() and narrow(), told apart by the type in the key, so one id may
    // hold a text and a binary value side by side.
    FakeSource& binary(PropertyId id, std::string_view value)
    {
        m_values[{id, ValueType::BinaryData}] = bytesOf(value);
        return *this;
    }
    // Numbers live in a map of their own, so value() never sees them, whatever type it is asked
    // for.
    FakeSource& number(PropertyId id, std::int32_t value)
    {
        m_numbers[id] = value;
        return *this;
    }
    FakeSource& time(PropertyId id, std::uint64_t value)
    {
        m_times[id] = value;
        return *this;
    }
    FakeSource& addressText(AddressProperty number, const QString& value)
    {
        m_named[{number, ValueType::StringUnicode}] = utf16(value);
        return *this;
    }
    // Appends to what the number already holds, where the other property setters replace. The
    // entries keep their order, which the list tests rely on.
    FakeSource& addressList(AddressProperty number, const std::vector<std::string>& entries)
    {
        for (const auto& entry : entries)
            m_lists[number].push_back(bytesOf(entry));
        return *this;
    }
    // Takes the row by value and moves it in, so a temporary chain can be passed. Rows are handed
    // out later in the order of these calls.
    FakeSource& recipient(FakeSource row)
    {
        m_recipients.push_back(std::move(row));
        return *this;
    }
    /// An attachment; with a message inside when `inner` is given.
    FakeSource& attachment(FakeSource own, std::shared_ptr<FakeSource> inner = {})
    {
        // The inner message is stored on the attachment and not on the message that owns the
        // attachment. A reader therefore has to go through forEachAttachment() first and call
        // embeddedMessage() on what it receives.
        own.m_embedded = std::move(inner);
        m_attachments.push_back(std::move(own));
        return *this;
    }

    // Needs both id and type to match. A property set to an empty string is present and gives
    // empty bytes, while one that was not set gives nullopt; row() with an empty name makes the
    // first case.
    std::optional<Bytes> value(PropertyId id, ValueType type) const override
    {
        const auto found = m_values.find({id, type});
        return found == m_values.end() ? std::nullopt : std::optional<Bytes>(found->second);
    }
    // An absent number is nullopt and not 0, so a reader can tell a missing recipient type or
    // attachment method from a stored zero.
    std::optional<std::int32_t> int32(PropertyId id) const override
    {
        const auto found = m_numbers.find(id);
        return found == m_numbers.end() ? std::nullopt : std::optional<std::int32_t>(found->second);
    }
    std::optional<std::uint64_t> time(PropertyId id) const override
    {
        const auto found = m_times.find(id);
        return found == m_times.end() ? std::nullopt : std::optional<std::uint64_t>(found->second);
    }
    std::optional<Bytes> addressValue(AddressProperty number, ValueType type) const override
    {
        const auto found = m_named.find({number, type});
        return found == m_named.end() ? std::nullopt : std::optional<Bytes>(found->second);
    }
    // Looks up with find(), since operator[] would insert and cannot be used on a const map. An
    // absent list and an empty one look the same to the caller.
    std::vector<Bytes> addressBinaries(AddressProperty number) const override
    {
        const auto found = m_lists.find(number);
        return found == m_lists.end() ? std::vector<Bytes>() : found->second;
    }
    // Passes references to the stored rows without copying them, so they are valid only as long as
    // this source lives and is not changed.
    void forEachRecipient(const std::function<void(const PropertySource&)>& recipient) const override
    {
        for (const auto& row : m_recipients)
            recipient(row);
    }
    void forEachAttachment(const std::function<void(const PropertySource&)>& attachment) const override
    {
        for (const auto& one : m_attachments)
            attachment(one);
    }
    // Calls back once when a message is inside and not at all otherwise. The silence is the only
    // sign that an attachment holds no message.
    void embeddedMessage(const std::function<void(const PropertySource&)>& message) const override
    {
        if (m_embedded)
            message(*m_embedded);
    }

private:
    // The type is part of the key because the same property may come as Unicode or as 8-bit text,
    // and the reader has to ask for the one it can decode.
    std::map<std::pair<PropertyId, ValueType>, Bytes> m_values;
    std::map<PropertyId, std::int32_t> m_numbers;
    std::map<PropertyId, std::uint64_t> m_times;
    std::map<std::pair<AddressProperty, ValueType>, Bytes> m_named;
    std::map<AddressProperty, std::vector<Bytes>> m_lists;
    // The class is still incomplete here. std::vector allows that for its element type since
    // C++17, so a source can hold sources of its own kind.
    std::vector<FakeSource> m_recipients;
    std::vector<FakeSource> m_attachments;
    // A pointer, since a class cannot hold itself by value. Copies of a source share the inner
    // message, which keeps deep nestings cheap to copy into the test table.
    std::shared_ptr<FakeSource> m_embedded;
};

// A negative type leaves the recipient type out altogether, which is how a row without a role is
// made. The name is set even when it is empty.
FakeSource row(const QString& address, const QString& name, int type)
{
    FakeSource r;
    r.text(PropertyId::SmtpAddress, address).text(PropertyId::DisplayName, name);
    if (type >= 0)
        r.number(PropertyId::RecipientType, type);
    return r;
}

/// A message in an attachment of the given method (none when negative).
FakeSource attached(FakeSource inner, int method = 5)
{
    FakeSource message;
    FakeSource own;
    // The tests expect a message under the default method 5 to be read and one under method 1 to
    // be skipped. A negative value sets no method at all.
    if (method >= 0)
        own.number(PropertyId::AttachmentMethod, method);
    // The returned outer message holds nothing but this attachment, so whatever is collected from
    // it must come from the inner message, unless the caller adds more to the result.
    message.attachment(own, std::make_shared<FakeSource>(std::move(inner)));
    return message;
}

/// Each piece as "source=text", then "|name", "*" for a structured one and "/role" when a role is given.
QStringList piecesOf(const people::MessageParts& parts)
{
    QStringList out;
    for (const auto& p : parts.pieces) {
        QString line = QString::fromStdString(p.source) + "=" + QString::fromStdString(p.text);
        if (!p.name.empty())
            line += "|" + QString::fromStdString(p.name);
        if (p.structured)
            line += "*";
        if (!p.role.empty())
            line += "/" + QString::fromStdString(p.role);
        out << line;
    }
    return out;
}

} // namespace

// Lets a FakeSource travel through the QVariant-based columns of the test table. The macro
// specializes a template in the global namespace, so it has to stay outside the unnamed one, and
// the type needs a public default constructor, copy constructor and destructor.
Q_DECLARE_METATYPE(FakeSource)

class TestCollector : public QObject
{
    Q_OBJECT

private slots:
    void pieces_data()
    {
        QTest::addColumn<FakeSource>("message");
        QTest::addColumn<QStringList>("expected");

        // clang-format off
        QTest::addRow("mailboxes: the SMTP form first, else an SMTP or untyped address; Exchange left out")
            << FakeSource()
                   .text(PropertyId::MessageSenderSmtpAddress, "ann@example.com")
                   .text(PropertyId::MessageSenderEmailAddress, "/O=ORG/CN=ANN")
                   .text(PropertyId::MessageSenderName, "Ann")
                   .text(PropertyId::MessageSentRepresentingEmailAddress, "/O=ORG/CN=BOSS")
                   .text(PropertyId::MessageSentRepresentingAddressType, "EX")
                   .text(PropertyId::MessageReceivedByEmailAddress, "me@example.com")
                   .text(PropertyId::MessageReceivedByAddressType, "smtp")
                   .text(PropertyId::MessageReceivedByName, "'ME@example.com'")
                   .text(PropertyId::MessageReceivedRepresentingEmailAddress, "desk@example.com")
                   .text(PropertyId::MessageReceivedRepresentingName, "Front Desk")
            << QStringList{"sender=ann@example.com|Ann*", "received-by=me@example.com*",
                           "received-representing=desk@example.com|Front Desk*"};
        // The bcc row's type is 3 | 0x10 = 19 and still has to read as bcc, so the role comes from
        // the low bits alone. The row of type -1 has no type property and keeps its address
        // without a role.
        QTest::addRow("recipients with their roles, in table order; an Exchange row left out")
            << FakeSource()
                   .recipient(row("to@example.com", "To Person", 1))
                   .recipient(row("cc@example.com", "", 2))
                   .recipient(row("bcc@example.com", "Hidden", 3 | 0x10))
                   .recipient(row("plain@example.com", "", -1))
                   .recipient(FakeSource()
                                  .text(PropertyId::EmailAddress, "/O=ORG/CN=EVE")
                                  .text(PropertyId::AddressType, "EX"))
            << QStringList{"recipient=to@example.com|To Person*/to", "recipient=cc@example.com*/cc",
                           "recipient=bcc@example.com|Hidden*/bcc", "recipient=plain@example.com*"};
        // Four entries go in and two come out, in their old order. "X" is a one-off entry too, but
        // its type is EX, so the form of an entry alone does not admit it. The last one has no
        // name and so shows no "|".
        QTest::addRow("reply-to entries: one-off and wrapped addresses; address-book entries left out")
            << FakeSource().binary(PropertyId::MessageReplyRecipientEntries,
                                   testing::flatEntryList({testing::oneOffEntry("Reply One", "SMTP", "r1@example.com"),
                                                           testing::addressBookEntry("/O=ORG/CN=R2"),
                                                           testing::oneOffEntry("X", "EX", "/O=ORG/CN=X"),
                                                           testing::oneOffEntry("", "SMTP", "r3@example.com")}))
            << QStringList{"reply-to-entry=r1@example.com|Reply One*", "reply-to-entry=r3@example.com*"};
        // The first slot's display name only repeats its address, so "Lee, Ann" takes its place.
        // The third slot has a real name and keeps it. Neither of these has an address type, which
        // must not count against them; the second is typed EX and drops out.
        QTest::addRow("contact: typed and untyped addresses; the file-under name when none or only the address")
            << FakeSource()
                   .addressText(AddressProperty::ContactEmailAddress1, "ann@example.com")
                   .addressText(AddressProperty::ContactEmailDisplayName1, "ann@example.com")
                   .addressText(AddressProperty::ContactEmailAddress2, "/O=ORG/CN=ANN")
                   .addressText(AddressProperty::ContactEmailAddressType2, "EX")
                   .addressText(AddressProperty::ContactEmailAddress3, "a.lee@example.org")
                   .addressText(AddressProperty::ContactEmailDisplayName3, "Ann (work)")
                   .addressText(AddressProperty::AddressFileUnder, "Lee, Ann")
            << QStringList{"contact=ann@example.com|Lee, Ann*", "contact=a.lee@example.org|Ann (work)*"};
        QTest::addRow("list: the one-off members, then members only the other list holds")
            << FakeSource()
                   .addressList(AddressProperty::DistributionListMemberOneOffEntryIdentifiers,
                                {testing::oneOffEntry("Bob", "SMTP", "bob@example.com"),
                                 testing::oneOffEntry("Dan", "EX", "/O=ORG/CN=DAN")})
                   .addressList(AddressProperty::DistributionListMemberEntryIdentifiers,
                                {testing::addressBookEntry("/O=ORG/CN=EVE"),
                                 testing::oneOffEntry("Bob again", "SMTP", "BOB@example.com"),
                                 testing::oneOffEntry("Fay", "SMTP", "fay@example.com")})
            << QStringList{"list-member=bob@example.com|Bob*", "list-member=fay@example.com|Fay*"};
        QTest::addRow("list without one-off members: the member list alone")
            << FakeSource().addressList(AddressProperty::DistributionListMemberEntryIdentifiers,
                                        {testing::oneOffEntry("Fay", "SMTP", "fay@example.com")})
            << QStringList{"list-member=fay@example.com|Fay*"};
        // The blank after a header's colon stays in the value, hence "From= ". Subject is not
        // among the fields that name people. The HTML body gives two pieces: its visible text, and
        // then the target of the mailto link, which the text does not show.
        QTest::addRow("header fields and bodies, encoded words decoded")
            << FakeSource()
                   .text(PropertyId::MessageTransportHeaders,
                         "From: =?utf-8?q?Andr=C3=A9?= <andre@example.com>\r\nSubject: x\r\nCc: c@example.com\r\n\r\n")
                   .text(PropertyId::MessageBodyPlainText, "write to body@example.com")
                   .binary(PropertyId::MessageBodyHtml, "<p>see <a href=\"mailto:h@example.com\">here</a></p>")
            << QStringList{QString::fromUtf8("From= Andr\xC3\xA9 <andre@example.com>"), "Cc= c@example.com",
                           "body=write to body@example.com", "html= see here ", "html=h@example.com"};
        // The bytes C8 E2 E0 ED are four Cyrillic letters in code page 1251 and accented Latin
        // ones in 1252, so the name comes out right only when the message's own number is used.
        // The sender has no address type and is still taken.
        QTest::addRow("8-bit names in the message's code page")
            << FakeSource()
                   .number(PropertyId::MessageCodepage, 1251)
                   .narrow(PropertyId::MessageSenderEmailAddress, "ivan@example.com")
                   .narrow(PropertyId::MessageSenderName, "\xC8\xE2\xE0\xED")
            << QStringList{QString::fromUtf8("sender=ivan@example.com|\xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD*")};
        // attached() returns the outer message, so the number chained to it is the parent's, while
        // the inner message has none. The parent's 1251 has to reach the inner name for the
        // letters to match.
        QTest::addRow("an embedded message inherits its parent's code page")
            << attached(FakeSource()
                            .narrow(PropertyId::MessageSenderEmailAddress, "ivan@example.com")
                            .narrow(PropertyId::MessageSenderName, "\xC8\xE2\xE0\xED"))
                   .number(PropertyId::MessageCodepage, 1251)
            << QStringList{QString::fromUtf8("embedded/sender=ivan@example.com|\xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD*")};
        // The inner message is really there and would give a piece, so the empty result shows that
        // the method decides before the content is read.
        QTest::addRow("an attachment of another method is not read as a message")
            << attached(FakeSource().text(PropertyId::MessageBodyPlainText, "x@example.com"), 1) << QStringList{};
        QTest::addRow("an attachment without a method is read when it holds a message")
            << attached(FakeSource().text(PropertyId::MessageBodyPlainText, "x@example.com"), -1)
            << QStringList{"embedded/body=x@example.com"};
        // clang-format on
    }

    // Compares whole lists, so a piece too many or two pieces in the wrong order fail as well as a
    // missing one.
    void pieces()
    {
        QFETCH(FakeSource, message);
        QFETCH(QStringList, expected);
        QCOMPARE(piecesOf(people::collectMessage(message)), expected);
    }

    void dates_data()
    {
        QTest::addColumn<FakeSource>("message");
        QTest::addColumn<quint64>("fileTime");
        QTest::addColumn<QString>("dateHeader");

        const QString headers = "Date: Tue, 1 Dec 2026 10:00:00 +0000\r\nFrom: a@example.com\r\n\r\n";
        // Both times are set, so 111 shows the order of preference and not just presence. The date
        // header is returned beside the time, as raw text with its leading blank.
        QTest::addRow("submit time first") << FakeSource()
                                                  .time(PropertyId::MessageClientSubmitTime, 111)
                                                  .time(PropertyId::MessageDeliveryTime, 222)
                                                  .text(PropertyId::MessageTransportHeaders, headers)
                                           << quint64(111) << " Tue, 1 Dec 2026 10:00:00 +0000";
        QTest::addRow("else the delivery time")
            << FakeSource().time(PropertyId::MessageDeliveryTime, 222) << quint64(222) << "";
        // Here 0 and the empty string mean that nothing was found. The inner 333 and its Date
        // field must not move up to the outer message.
        QTest::addRow("an embedded message's dates are not the message's")
            << attached(FakeSource()
                            .time(PropertyId::MessageClientSubmitTime, 333)
                            .text(PropertyId::MessageTransportHeaders, headers))
            << quint64(0) << "";
    }

    void dates()
    {
        QFETCH(FakeSource, message);
        QFETCH(quint64, fileTime);
        QFETCH(QString, dateHeader);
        const people::MessageParts parts = people::collectMessage(message);
        // QCOMPARE wants both sides to have one type, and quint64 need not be the same type as
        // std::uint64_t, so the value is cast.
        QCOMPARE(quint64(parts.fileTime), fileTime);
        QCOMPARE(QString::fromStdString(parts.dateHeader), dateHeader);
    }

    // Messages inside messages are read to a fixed depth, so a file nesting without end still ends.
    void embeddingDepth()
    {
        // The text starts as the innermost message, and each turn of the loop wraps it once more.
        // The wrappers have no content, so any piece found could come only from the bottom.
        FakeSource message = FakeSource().text(PropertyId::MessageBodyPlainText, "deep@example.com");
        for (int depth = 0; depth < people::MaxEmbeddingDepth + 5; ++depth)
            message = attached(std::move(message));
        const auto parts = people::collectMessage(message);
        QVERIFY(parts.pieces.empty());

        FakeSource reachable = FakeSource().text(PropertyId::MessageBodyPlainText, "deep@example.com");
        for (int depth = 0; depth < people::MaxEmbeddingDepth; ++depth)
            reachable = attached(std::move(reachable));
        // At exactly MaxEmbeddingDepth levels the text is still read, so the limit is inclusive.
        // The source says "embedded/" once, however deep the message lies.
        QCOMPARE(piecesOf(people::collectMessage(reachable)), QStringList{"embedded/body=deep@example.com"});
    }
};

// Makes a main() without an application object, as nothing here needs an event loop. The moc file
// included below it is needed because a class with Q_OBJECT is defined in a .cpp.
QTEST_APPLESS_MAIN(TestCollector)
#include "TestCollector.moc"
