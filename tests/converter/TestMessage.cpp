/*
 * Checks how a Message is loaded from compound-file bytes, how its properties, headers, date and
 * body are read, and how its storages are released. The files are put together in memory with
 * MsgBuilder, often damaged or odd on purpose. Small helpers turn values, exceptions and load
 * failures into strings, so that data rows can state any result as text. The registry of open
 * storages is shared by the whole process, so a test that left a handle behind would upset the
 * counts of those after it.
 */
#include "CfbBuilder.h"
#include "converter/Message.h"

#include <QTest>
#include <atomic>
#include <functional>
#include <memory>
#include <thread>

using namespace cfbtest;
using converter::Message;
using converter::PropertyValue;

namespace {

const char* const kHeaders = "From: Ann\r\nTo: Bob\r\nSubject: Hi\r\nDate: Tue, 4 Mar 2014 14:05:09 +0000\r\n";

QString text(const std::u16string& s)
{
    return QString::fromUtf16(s.data(), static_cast<qsizetype>(s.size()));
}

QByteArray toBytes(const std::vector<std::uint8_t>& v)
{
    return QByteArray(reinterpret_cast<const char*>(v.data()), static_cast<qsizetype>(v.size()));
}

/// A message with two recipients, two attachments and an embedded message holding another: nine storages open
/// while it is loaded.
std::vector<std::uint8_t> treeMessage()
{
    // The __nameid_version1.0 storage is neither recipient, attachment nor embedded message, and
    // it must not add to the nine.
    return MsgBuilder()
        .headers(kHeaders)
        .recipient()
        .recipient()
        .attachment(1)
        .embedded(MsgBuilder().recipient().embedded(MsgBuilder().attachment(6)))
        .attachment(7)
        .element(Element::storage("__nameid_version1.0", {Element::stream("x", bytes(3))}))
        .build();
}

std::size_t openHandles()
{
    return converter::ReferenceManager::instance().count();
}

// What a property value is, as one comparable string: "none", "text:...", "bytes:<hex>", "i16:n",
// "i32:n", "storage" or "error:<message>".
QString describe(const std::function<PropertyValue()>& lookup)
{
    // The lookup runs inside the try, so an exception it throws becomes an ordinary result that a
    // row can expect.
    try {
        const PropertyValue value = lookup();
        if (std::holds_alternative<std::monostate>(value)) {
            return "none";
        }
        if (const auto* s = std::get_if<std::u16string>(&value)) {
            return "text:" + text(*s);
        }
        if (const auto* b = std::get_if<std::vector<std::uint8_t>>(&value)) {
            return "bytes:" + QString::fromLatin1(toBytes(*b).toHex());
        }
        if (const auto* i = std::get_if<std::int16_t>(&value)) {
            return "i16:" + QString::number(*i);
        }
        if (const auto* i = std::get_if<std::int32_t>(&value)) {
            return "i32:" + QString::number(*i);
        }
        // An object value stays registered until it is released, as an embedded message would.
        converter::ReferenceManager::instance().RemoveItem(std::get<converter::StorageHandle>(value));
        return "storage";
    } catch (const std::exception& e) {
        return "error:" + QString::fromUtf8(e.what());
    }
}

QString loadError(const std::vector<std::uint8_t>& file)
{
    // An empty result means the file loaded. The message is destroyed before the function returns,
    // so the caller can check at once that no handle is left.
    try {
        Message message(file);
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    }
    return {};
}

// The same failure through Message::Load: its failure text, or what it throws for a damaged container.
QString loadFailure(const std::vector<std::uint8_t>& file)
{
    try {
        std::string failure;
        const std::unique_ptr<Message> message = Message::Load(cfb::Image(file), failure);
        // Null with an empty text would break the agreement that a failed load gives its reason,
        // so it gets a text that no row expects.
        if (message == nullptr && failure.empty()) {
            return "null without a reason";
        }
        return QString::fromStdString(failure);
    } catch (const std::exception& e) {
        // The prefix lets loadFails tell a thrown error from one handed back in the failure text.
        return "thrown:" + QString::fromUtf8(e.what());
    }
}

MsgBuilder nested(int depth)
{
    // Built from the inside out. With depth 2 the "bottom" message is wrapped twice, giving an
    // outer message, one embedded in it and "bottom" within that, so depth counts the embeddings
    // and not the messages.
    MsgBuilder inner = MsgBuilder().body("bottom");
    for (int i = 0; i < depth; ++i) {
        inner = MsgBuilder().embedded(inner);
    }
    return inner;
}

} // namespace

class TestMessage : public QObject
{
    Q_OBJECT

private slots:
    void loadsTheWholeTree();
    void handlesOfMessagesOnSeveralThreads();
    void loadFails_data();
    void loadFails();
    void loadAnswersWithTheMessage();
    void partsAnswerAfterLoading();
    void embeddingDepthLimit();
    void propertyLookup_data();
    void propertyLookup();
    void bodyFromTheFirstEnumeratedStream_data();
    void bodyFromTheFirstEnumeratedStream();
    void headerValues_data();
    void headerValues();
    void dateSent_data();
    void dateSent();
    void withoutTransportHeaders();
    void valuesAreReadAfresh();
    void noValueAfterDispose();
};

void TestMessage::loadsTheWholeTree()
{
    // The inner block makes the destructor run after the explicit Dispose, so the last count also
    // shows that the two together release nothing twice.
    const auto file = treeMessage();
    {
        Message message(file);
        // The bytes that come before the first entry of a property stream depend on the kind of
        // storage: 32 for the outermost message, 24 for an embedded one, 8 for a recipient or
        // attachment. A wrong size would shift each entry read after it.
        QCOMPARE(message.propHeaderSize, 32);
        QCOMPARE(message.recipients.size(), 2u);
        QCOMPARE(message.attachments.size(), 2u);
        QCOMPARE(message.messages.size(), 1u);
        QCOMPARE(message.recipients[0]->propHeaderSize, 8);
        QCOMPARE(message.attachments[1]->propHeaderSize, 8);
        // The attachment with method 7 was added third but is found at index 1, because the
        // embedded message added before it goes to messages and not to attachments.
        QCOMPARE(message.attachments[1]->GetMapiPropertyInt32("3705"), 7);

        const Message& embedded = *message.messages[0];
        QCOMPARE(embedded.propHeaderSize, 24);
        // Compares addresses: the parent pointer must lead to the very object that holds the
        // embedded message.
        QCOMPARE(embedded.parentMessage, &message);
        QCOMPARE(embedded.recipients.size(), 1u);
        QCOMPARE(embedded.messages.size(), 1u);
        const Message& innermost = *embedded.messages[0];
        QCOMPARE(innermost.propHeaderSize, 24);
        QCOMPARE(innermost.parentMessage, &embedded);
        QCOMPARE(innermost.attachments.size(), 1u);
        QVERIFY(message.parentMessage == nullptr);

        // root, 2 recipients, 2 attachments, embedded + its recipient, innermost + its attachment
        QCOMPARE(openHandles(), 9u);
        message.Dispose();
        QVERIFY(message.disposed);
        QCOMPARE(openHandles(), 0u);
    }
    QCOMPARE(openHandles(), 0u);
}

void TestMessage::handlesOfMessagesOnSeveralThreads()
{
    // Messages read side by side on worker threads register and release their storages in the one registry:
    // each message counts its own nine, none is lost or left behind, and a handle listed twice counts once.
    const auto file = treeMessage();
    // These three messages stay open while the threads work, so a thread that released a handle
    // not its own would bring the count below 27.
    std::vector<std::unique_ptr<Message>> held;
    for (int i = 0; i < 3; ++i)
        held.push_back(std::make_unique<Message>(file));
    QCOMPARE(openHandles(), 27u);
    // Workers only count failures. A QCOMPARE inside the lambda would merely return from the
    // lambda, so the check waits until the threads are joined.
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 200; ++i) {
                // Loaded and destroyed in each pass: 4 threads times 200 loads times 9 storages
                // makes 7200 handles registered and released beside the 27 held.
                Message message(file);
                if (message.attachments.size() != 2u)
                    ++failures;
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    QCOMPARE(failures.load(), 0);
    QCOMPARE(openHandles(), 27u);

    // A new handle on a copy of the storage is an entry of its own, 28, although held[0] already
    // has that storage registered. Adding the same handle again changes nothing, and a single
    // RemoveItem takes it out.
    const auto extra = std::make_shared<cfb::Storage>(held[0]->storage->copy());
    converter::ReferenceManager::instance().AddItem(extra);
    converter::ReferenceManager::instance().AddItem(extra);
    QCOMPARE(openHandles(), 28u);
    converter::ReferenceManager::instance().RemoveItem(extra);
    QCOMPARE(openHandles(), 27u);
    // No Dispose is called here, so the destructors have to release the handles.
    held.clear();
    QCOMPARE(openHandles(), 0u);
}

void TestMessage::loadFails_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("error");
    // The error column holds only the beginning of the message; loadFails compares with
    // startsWith.
    auto row = [](const char* name, const std::vector<std::uint8_t>& file, const char* error) {
        QTest::addRow("%s", name) << toBytes(file) << QString::fromUtf8(error);
    };
    // clang-format off
    row("plain text", utf8Bytes(std::string(600, 'x')), "The provided stream is not a valid IStorage");
    row("empty file", {}, "The provided stream is not a valid IStorage");
    // attachment(MsgBuilder()) adds an attachment with no properties, unlike attachment(1), which
    // sets the method. Loading needs property 3705 of each attachment to decide how to treat it.
    row("attachment without a method",
        MsgBuilder().headers(kHeaders).attachment(MsgBuilder()).build(), "Property 3705 is not a 32-bit integer");
    // The number is there but as a 16-bit value, and it is not widened.
    row("attachment method as a 16-bit value",
        MsgBuilder().attachment(MsgBuilder().fixedProperty(0x3705, kTypeI2, 1)).build(),
        "Property 3705 is not a 32-bit integer");
    row("attachment without a property stream",
        MsgBuilder().attachment(MsgBuilder().withoutPropertyStream()).build(), "Property 3705 is not a 32-bit integer");
    row("attachment method as an object storage",
        MsgBuilder().attachment(MsgBuilder().element(Element::storage("__substg1.0_3705000D"))).build(),
        "Property 3705 is not a 32-bit integer");
    // A stream named for the property is found before the property stream is consulted, and a
    // 32-bit type can't be read from such a stream. The error therefore comes from the lookup and
    // not from the check of the method.
    row("attachment method as a 32-bit stream",
        MsgBuilder().attachment(MsgBuilder().property(0x3705, kTypeLong, bytes(4, 0))).build(),
        "MAPI property has an unsupported type and can not be retrieved.");
    // Method 5 marks an embedded message, whose data in property 3701 has to be a storage that can
    // be opened as a message.
    row("embedded message whose data is binary",
        MsgBuilder().attachment(MsgBuilder().fixedProperty(0x3705, kTypeLong, 5).property(0x3701, kTypeBinary, bytes(8)))
            .build(),
        "An embedded-message attachment does not hold an object storage");
    row("embedded message without data",
        MsgBuilder().attachment(5).build(), "An embedded-message attachment does not hold an object storage");
    // The type digits 000D promise an object, so a storage of that name is looked for, and the
    // stream bearing the name doesn't count.
    row("embedded message data is a stream named as an object",
        MsgBuilder().attachment(MsgBuilder().fixedProperty(0x3705, kTypeLong, 5).property(0x3701, kTypeObject, bytes(8)))
            .build(),
        "No storage named \"__substg1.0_3701000D\"");
    // The fault lies in the innermost message, yet the outer load fails with the same text: a bad
    // part is not skipped.
    row("bad attachment two levels down",
        MsgBuilder().embedded(MsgBuilder().embedded(MsgBuilder().attachment(MsgBuilder()))).build(),
        "Property 3705 is not a 32-bit integer");
    // Another stream stands between the two, so the duplicate must be noticed even when the equal
    // names were not added one after the other.
    row("two streams of one name",
        MsgBuilder().headers(kHeaders).element(Element::stream("__substg1.0_1000001F", bytes(2))).headers(kHeaders).build(),
        "Two elements named \"__substg1.0_007D001F\" in one storage");
    row("two streams of one name in a recipient",
        MsgBuilder().headers(kHeaders).recipient(MsgBuilder().property(0x3003, kTypeUnicode, utf16Bytes("a"))
            .property(0x3003, kTypeUnicode, utf16Bytes("b"))).build(),
        "Two elements named \"__substg1.0_3003001F\" in one storage");
    // The entry is made its own left sibling, so a walk through the directory tree would never end
    // unless the loop is detected.
    row("directory loop", [] {
            Written w = MsgBuilder().headers(kHeaders).write();
            putU32(w.bytes, w.layout.entryOffset("__properties_version1.0") + 68,
                   w.layout.entryIds.at("__properties_version1.0"));
            return w.bytes;
        }(), "Malformed directory (loop in tree");
    // clang-format on
}

void TestMessage::loadFails()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, error);
    const std::vector<std::uint8_t> bytes(file.begin(), file.end());
    const QString message = loadError(bytes);
    // Also catches a load that succeeds: the message is then empty and doesn't start with the
    // expected text.
    QVERIFY2(message.startsWith(error), qPrintable(message));
    QCOMPARE(openHandles(), 0u); // a failed load leaves no handle behind

    // Load answers a fault of the message with the same text, and throws only for a damaged container.
    const QString failure = loadFailure(bytes);
    const bool container = failure.startsWith("thrown:");
    // "thrown:" is seven characters long, and mid(7) leaves the bare message for the comparison.
    QVERIFY2((container ? failure.mid(7) : failure).startsWith(error), qPrintable(failure));
    // Errors with these beginnings must leave Load as exceptions. The others, such as a missing
    // attachment method or data that is no compound file, must come back as failure text with a
    // null message.
    QCOMPARE(container, error.startsWith("Malformed") || error.startsWith("No storage") || error.startsWith("Two") ||
                            error.startsWith("MAPI property"));
    QCOMPARE(openHandles(), 0u);
}

void TestMessage::loadAnswersWithTheMessage()
{
    // Filled beforehand to show that a successful Load clears the text, so a caller may reuse one
    // string for several loads.
    std::string failure = "left from before";
    const std::unique_ptr<Message> message =
        Message::Load(cfb::Image(MsgBuilder().headers(kHeaders).attachment(1).build()), failure);
    QVERIFY(message != nullptr);
    QVERIFY(failure.empty());
    QCOMPARE(text(message->Subject()), "Hi");
    QCOMPARE(message->attachments.size(), 1u);
}

void TestMessage::partsAnswerAfterLoading()
{
    // Recipients and plain attachments give their element lists back after loading; a later query reads them again.
    Message message(MsgBuilder()
                        .headers(kHeaders)
                        .recipient(MsgBuilder().property(0x3003, kTypeUnicode, utf16Bytes("r@x.org")))
                        .attachment(MsgBuilder().fixedProperty(0x3705, kTypeLong, 1).property(0x3704, kTypeUnicode,
                                                                                                utf16Bytes("a.txt")))
                        .build());
    QCOMPARE(describe([&] { return message.recipients[0]->GetMapiProperty("3003"); }), "text:r@x.org");
    // Asked twice on purpose: the first query must not leave the part in a state where the second
    // finds nothing.
    QCOMPARE(describe([&] { return message.recipients[0]->GetMapiProperty("3003"); }), "text:r@x.org");
    QCOMPARE(describe([&] { return message.attachments[0]->GetMapiProperty("3704"); }), "text:a.txt");
    QCOMPARE(message.attachments[0]->GetMapiPropertyInt32("3705"), 1);
    // Disposing of the outer message covers its parts. The recipient object still exists
    // afterwards, but its lookups fail.
    message.Dispose();
    // Once disposed, a part is not read again.
    QCOMPARE(describe([&] { return message.recipients[0]->GetMapiProperty("3003"); }),
             "error:The message has been disposed");
    QCOMPARE(openHandles(), 0u);
}

void TestMessage::embeddingDepthLimit()
{
    const std::vector<std::uint8_t> atLimit = nested(Message::kMaxEmbeddingDepth).build({.version = 4});
    {
        Message message(atLimit);
        const Message* m = &message;
        // Follows the first embedded message of each level down to the one that holds no other;
        // its body shows that the whole chain was loaded.
        while (!m->messages.empty()) {
            m = m->messages[0].get();
        }
        QCOMPARE(text(*m->BodyText()), "bottom");
    }
    // The limit itself is still allowed, and one embedding more is refused, as returned failure
    // text and not as an exception from Load.
    const std::vector<std::uint8_t> tooDeep = nested(Message::kMaxEmbeddingDepth + 1).build({.version = 4});
    QCOMPARE(loadError(tooDeep), "Embedded messages nest deeper than 256 levels");
    QCOMPARE(loadFailure(tooDeep), "Embedded messages nest deeper than 256 levels");
    QCOMPARE(openHandles(), 0u);
}

void TestMessage::propertyLookup_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("expected");
    auto row = [](const char* name, const MsgBuilder& msg, const char* id, const QString& expected) {
        QTest::addRow("%s", name) << toBytes(msg.build()) << id << expected;
    };
    // clang-format off
    row("UTF-16 stream", MsgBuilder().property(0x0037, kTypeUnicode, utf16Bytes("Grüße")), "0037", "text:Grüße");
    row("8-bit stream read as UTF-8", MsgBuilder().property(0x0037, kTypeString8, utf8Bytes("Grüße")), "0037", "text:Grüße");
    // The E9 is not followed by a valid continuation byte, so only that byte is replaced and the
    // "!" after it survives.
    row("8-bit stream with a Windows-1252 letter", MsgBuilder().property(0x0037, kTypeString8, utf8Bytes("caf\xE9!")),
        "0037", QString("text:caf") + QChar(0xFFFD) + "!");
    // The length 3 is given because the NUL would otherwise end the std::string. The lookup keeps
    // the NUL as part of the value.
    row("string ending in NUL", MsgBuilder().property(0x0037, kTypeUnicode, utf16Bytes(std::string("Hi\0", 3))),
        "0037", QString("text:Hi") + QChar(0));
    // The stream's name says UTF-16, but the bytes EF BB BF at its start decide the decoding and
    // are not part of the value.
    row("UTF-8 byte-order mark overrides UTF-16", MsgBuilder().property(0x0037, kTypeUnicode, utf8Bytes("\xEF\xBB\xBFok")),
        "0037", "text:ok");
    // After the mark FE FF the high byte comes first, so 00 6F reads as "o".
    row("UTF-16 big-endian mark in an 8-bit stream",
        MsgBuilder().property(0x0037, kTypeString8, {0xFE, 0xFF, 0x00, 'o', 0x00, 'k'}), "0037", "text:ok");
    row("binary stream", MsgBuilder().property(0x0FFF, kTypeBinary, {1, 2, 0xFF}), "0FFF", "bytes:0102ff");
    row("object storage", MsgBuilder().element(Element::storage("__substg1.0_3701000D")), "3701", "storage");
    row("no such property", MsgBuilder().property(0x0037, kTypeUnicode, {}), "0038", "none");
    // The three digits "100" still find the stream whose tag is 1000001F, so an id need not be
    // complete to match.
    row("empty id digits match nothing else", MsgBuilder().property(0x1000, kTypeUnicode, utf16Bytes("b")), "100", "text:b");
    // Read as signed: FFFFFFFE is -2, and in the next row 8001 as 16 bits is 32769 - 65536 =
    // -32767.
    row("32-bit value from the property stream", MsgBuilder().fixedProperty(0x0E07, kTypeLong, 0xFFFFFFFE), "0E07", "i32:-2");
    row("16-bit value from the property stream", MsgBuilder().fixedProperty(0x0E07, kTypeI2, 0x8001), "0E07", "i16:-32767");
    // The search stops at the first entry with the id, even though a later one has a wider type.
    row("first matching entry decides",
        MsgBuilder().fixedProperty(0x0E07, kTypeI2, 1).fixedProperty(0x0E07, kTypeLong, 2), "0E07", "i16:1");
    row("stream wins over the property stream",
        MsgBuilder().fixedProperty(0x0037, kTypeLong, 1).property(0x0037, kTypeUnicode, utf16Bytes("s")), "0037", "text:s");
    // A stream with type 0000 counts as not found, so the lookup goes on to the property stream
    // and returns 9.
    row("type 0000 falls back to the property stream",
        MsgBuilder().property(0x0037, 0x0000, {}).fixedProperty(0x0037, kTypeLong, 9), "0037", "i32:9");
    // There is no stream for the string, only an entry in the property stream, and the 12 stored
    // there must not pass for a value.
    row("string type in the property stream",
        MsgBuilder().fixedProperty(0x0037, kTypeUnicode, 12), "0037",
        "error:MAPI property has an unsupported type and can not be retrieved.");
    row("unsupported stream type", MsgBuilder().property(0x0037, 0x0040, bytes(8)), "0037",
        "error:MAPI property has an unsupported type and can not be retrieved.");
    // The blanks are ignored when the type is parsed as 1F, but the stream must still be opened
    // under its full name, blanks included.
    row("type digits with white space", MsgBuilder().element(Element::stream("__substg1.0_0037 1F ", utf16Bytes("w"))),
        "0037", "text:w");
    row("type digits not hexadecimal", MsgBuilder().element(Element::stream("__substg1.0_0037001G", bytes(2))), "0037",
        "error:Property type \"001G\" is not hexadecimal");
    // Five digits follow the prefix where a tag has eight: four for the id and four for the type.
    row("name shorter than a tag", MsgBuilder().element(Element::stream("__substg1.0_00370", bytes(2))), "0037",
        "error:Property element name \"__substg1.0_00370\" is too short");
    row("string type on a storage", MsgBuilder().element(Element::storage("__substg1.0_0037001F")), "0037",
        "error:No stream named \"__substg1.0_0037001F\"");
    // The name used to open the stream stops after the eight tag digits, and no stream has that
    // shorter name.
    row("longer name read cut after its tag", MsgBuilder().element(Element::stream("__substg1.0_0037001F-0001", bytes(2))),
        "0037", "error:No stream named \"__substg1.0_0037001F\"");
    // The comparison is case-sensitive: the file has 007D and the lookup asks for 007d.
    row("id in lower case does not match", MsgBuilder().property(0x007D, kTypeUnicode, utf16Bytes("h")), "007d", "none");
    // clang-format on
}

void TestMessage::propertyLookup()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, id);
    QFETCH(QString, expected);
    Message message(std::vector<std::uint8_t>(file.begin(), file.end()));
    QCOMPARE(describe([&] { return message.GetMapiProperty(id.toStdString()); }), expected);
}

void TestMessage::bodyFromTheFirstEnumeratedStream_data()
{
    QTest::addColumn<bool>("sorted");
    QTest::addColumn<QString>("expected");
    QTest::addRow("8-bit stream first in the tree") << true << "eight";
    QTest::addRow("UTF-16 stream first in the tree") << false << "sixteen";
}

void TestMessage::bodyFromTheFirstEnumeratedStream()
{
    QFETCH(bool, sorted);
    QFETCH(QString, expected);
    // Sorting puts the 8-bit stream, type 001E, ahead of the UTF-16 one, type 001F; unsorted, the
    // order of adding stands. Neither type is preferred, so whichever the directory lists first
    // gives the body.
    const auto file = MsgBuilder()
                          .property(0x1000, kTypeUnicode, utf16Bytes("sixteen"))
                          .property(0x1000, kTypeString8, utf8Bytes("eight"))
                          .build({.sortChildren = sorted});
    Message message(file);
    QCOMPARE(text(*message.BodyText()), expected);
}

void TestMessage::headerValues_data()
{
    QTest::addColumn<QString>("headers");
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    QTest::addColumn<QString>("subject");
    // clang-format off
    QTest::addRow("plain") << "From: Ann <a@x.org>\r\nTo: Bob\r\nSubject: Hi\r\n" << "Ann <a@x.org>" << "Bob" << "Hi";
    // Repeated labels don't replace each other: the values are joined by CR and a space.
    QTest::addRow("two To lines") << "To: alpha\r\nTo: beta\r\n" << "" << "alpha\r beta" << "";
    // All colons of the value go, not just the one after the label.
    QTest::addRow("colons deleted") << "Subject: Re: Fwd: hello\r\n" << "" << "" << "Re Fwd hello";
    // The continuation line starts with a tab and not with a label, so it is dropped, while the
    // comma before it stays.
    QTest::addRow("folded header keeps its first line") << "To: alpha,\r\n\tbeta\r\n" << "" << "alpha," << "";
    QTest::addRow("Reply-To and other case ignored") << "Reply-To: r\r\nto: lower\r\nTO: upper\r\n" << "" << "" << "";
    // The label includes the space after its colon; neither a missing space nor a tab in its place
    // is accepted.
    QTest::addRow("label needs its space") << "To:nospace\r\nFrom:\tAnn\r\n" << "" << "" << "";
    QTest::addRow("LF only, last line unterminated") << "From: Ann\nTo: Bob" << "Ann" << "Bob" << "";
    QTest::addRow("blank value") << "Subject:   \r\n" << "" << "" << "";
    // The no-break space counts as white space and is trimmed. NUL doesn't, so it stays in the
    // value here; the cut of two characters seen in the converted text is not made by Subject().
    QTest::addRow("white space trimmed, NUL kept") << QString("Subject: \u00A0hello") + QChar(0) + "\r\n" << "" << ""
        << QString("hello") + QChar(0);
    // clang-format on
}

void TestMessage::headerValues()
{
    QFETCH(QString, headers);
    QFETCH(QString, from);
    QFETCH(QString, to);
    QFETCH(QString, subject);
    Message message(MsgBuilder().headers(headers.toStdString()).build());
    // A label that is absent gives an empty string, not an exception, as long as the message has
    // transport headers.
    QCOMPARE(text(message.From()), from);
    QCOMPARE(text(message.To()), to);
    QCOMPARE(text(message.Subject()), subject);
}

void TestMessage::dateSent_data()
{
    QTest::addColumn<QString>("headers");
    QTest::addColumn<QString>("expected"); // "error" when it cannot be formed
    // clang-format off
    QTest::addRow("afternoon") << "Date: Tue, 4 Mar 2014 14:05:09 +0000\r\n" << "Tue, 4 Mar 2014 2:05:09 PM";
    // Hours below 12 are copied with their leading zero, whereas converted ones have none: 09
    // stays 09, but 14 becomes 2.
    QTest::addRow("morning keeps the hour as written") << "Date: Tue, 4 Mar 2014 09:05:07 +0000\r\n" << "Tue, 4 Mar 2014 09:05:07 AM";
    QTest::addRow("noon") << "Date: Tue, 4 Mar 2014 12:30:00 +0000\r\n" << "Tue, 4 Mar 2014 12:30:00 PM";
    // Hour 00 turns into 12 AM, and 12 in the row before stays 12 but gets PM.
    QTest::addRow("midnight") << "Date: Tue, 4 Mar 2014 00:15:00 +0000\r\n" << "Tue, 4 Mar 2014 12:15:00 AM";
    // The zone is ignored: -0800 doesn't move the time, and 23 simply becomes 11 PM.
    QTest::addRow("23 hours") << "Date: Tue, 4 Mar 2014 23:59:59 -0800\r\n" << "Tue, 4 Mar 2014 11:59:59 PM";
    QTest::addRow("the last Date line decides") << "Date: Mon, 3 Mar 2014 01:00:00 +0000\r\nX: y\r\nDate: Tue, 4 Mar 2014 13:00:00 +0000\r\n"
        << "Tue, 4 Mar 2014 1:00:00 PM";
    QTest::addRow("no zone: the appended colon gives the seconds") << "Date: Tue, 4 Mar 2014 10:22:33" << "Tue, 4 Mar 2014 10:22:33 AM";
    QTest::addRow("without weekday") << "Date: 4 Mar 2014 10:22:33 +0000\r\n" << "error";
    // With only "10:22" there is no third piece to serve as seconds, so no date can be formed.
    QTest::addRow("without seconds") << "Date: Tue, 4 Mar 2014 10:22 +0000\r\n" << "error";
    QTest::addRow("hour not a number") << "Date: Tue, 4 Mar 2014 ab:22:33 +0000\r\n" << "error";
    // Each Date line is parsed in turn, so a malformed one fails the call even though a good one
    // after it would decide the result.
    QTest::addRow("a bad earlier line fails") << "Date: nonsense\r\nDate: Tue, 4 Mar 2014 10:22:33 +0000\r\n" << "error";
    QTest::addRow("no Date line") << "From: Ann\r\n" << "";
    // The second space makes an empty word, which pushes day, month, year and time one place on.
    QTest::addRow("double space shifts the words") << "Date: Tue,  4 Mar 2014 10:22:33 +0000\r\n" << "error";
    // Only the first three pieces of the time count: 17 becomes 5, and the 44 is dropped.
    QTest::addRow("time pieces after the seconds ignored") << "Date: Tue, 4 Mar 2014 17:22:33:44 +0000\r\n" << "Tue, 4 Mar 2014 5:22:33 PM";
    // clang-format on
}

void TestMessage::dateSent()
{
    QFETCH(QString, headers);
    QFETCH(QString, expected);
    Message message(MsgBuilder().headers(headers.toStdString()).build());
    QString actual;
    try {
        actual = text(message.DateSent());
    } catch (const std::exception&) {
        // The rows state only that the date can't be formed, so the kind of exception and its text
        // are left open.
        actual = "error";
    }
    QCOMPARE(actual, expected);
}

void TestMessage::withoutTransportHeaders()
{
    Message message(MsgBuilder().body("still here").build());
    // Having no transport headers at all is an error, unlike a missing label within them.
    QVERIFY_THROWS_EXCEPTION(converter::MessageError, message.From());
    QVERIFY_THROWS_EXCEPTION(converter::MessageError, message.To());
    QVERIFY_THROWS_EXCEPTION(converter::MessageError, message.Subject());
    QVERIFY_THROWS_EXCEPTION(converter::MessageError, message.DateSent());
    // The body doesn't depend on the headers and can still be read after the four calls have
    // thrown.
    QCOMPARE(text(*message.BodyText()), "still here");

    Message noBody(MsgBuilder().headers(kHeaders).build());
    // A missing body is an ordinary answer, an empty optional, and does not throw.
    QVERIFY(!noBody.BodyText().has_value());
}

void TestMessage::valuesAreReadAfresh()
{
    Message message(MsgBuilder().headers(kHeaders).body("b").build());
    QCOMPARE(text(message.Subject()), "Hi");
    // The second call must give the same value, so reading may not use up or alter what it reads.
    QCOMPARE(text(message.Subject()), "Hi");
    QCOMPARE(text(*message.BodyText()), "b");
}

void TestMessage::noValueAfterDispose()
{
    Message message(MsgBuilder().headers(kHeaders).body("b").build());
    message.Dispose();
    message.Dispose(); // runs once
    QVERIFY_THROWS_EXCEPTION(converter::MessageError, message.Subject());
    // A disposed message throws here, so it can't be mistaken for one without a body, which gives
    // an empty optional.
    QVERIFY_THROWS_EXCEPTION(converter::MessageError, message.BodyText());
    QCOMPARE(openHandles(), 0u);
}

QTEST_APPLESS_MAIN(TestMessage)
#include "TestMessage.moc"
