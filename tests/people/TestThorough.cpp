/*
 * Builds Outlook message files in memory, runs people::collectPieces over them and compares the
 * pieces found, in order, with expected lines. The rows cover recipients, headers, bodies,
 * contacts, distribution lists, reply-to entries, embedded messages and the decoding of display
 * names. A row holds a MsgBuilder, which is only turned into bytes by build() inside pieces() or
 * peopleOf(). The first of these tidies white space and ignores names, while the second shows the
 * text untouched along with the name and the structured flag. Named properties are found through
 * the map from contactMap(), which a fixture must add itself.
 */
#include "CfbBuilder.h"
#include "reading/people/MsgFile.h"
#include "tests/people/EntryFixtures.h"
#include "tests/people/RtfCompressor.h"

#include <QTest>

using namespace cfbtest;
using namespace std::string_literals;
// Lets a MsgBuilder travel through Qt Test's data columns and QFETCH. The macro has to stand
// outside any namespace.
Q_DECLARE_METATYPE(cfbtest::MsgBuilder)

namespace {

QStringList pieces(const MsgBuilder& message)
{
    // simplified() trims the text and turns runs of white space into one blank, so these rows do
    // not pin down exact spacing. Rows that depend on it use peopleOf().
    QStringList out;
    for (const auto& p : people::collectPieces(message.build()))
        out << QString::fromStdString(p.source) + "=" + QString::fromStdString(p.text).simplified();
    return out;
}

std::vector<std::uint8_t> latin(std::string_view s)
{
    // Copies one byte per char with no conversion, so "\xe9" stays the single byte 0xE9. The view
    // carries its length, so a NUL within the data survives.
    return {s.begin(), s.end()};
}

MsgBuilder recipient(std::string_view smtp, std::string_view address, std::string_view type)
{
    // An empty argument leaves its property out altogether, which lets a row tell a missing type
    // from a given one.
    MsgBuilder r;
    if (!smtp.empty())
        r.property(0x39FE, kTypeUnicode, utf16Bytes(smtp));
    if (!address.empty())
        r.property(0x3003, kTypeUnicode, utf16Bytes(address));
    if (!type.empty())
        r.property(0x3002, kTypeUnicode, utf16Bytes(type));
    return r;
}

/// Each piece as "source=text", then "|name" and "*" for a structured one.
QStringList peopleOf(const MsgBuilder& message)
{
    QStringList out;
    for (const auto& p : people::collectPieces(message.build())) {
        QString line = QString::fromStdString(p.source) + "=" + QString::fromStdString(p.text);
        if (!p.name.empty())
            line += "|" + QString::fromStdString(p.name);
        if (p.structured)
            line += "*";
        out << line;
    }
    return out;
}

MsgBuilder& unicode(MsgBuilder& m, std::uint16_t id, std::string_view text)
{
    // Changes the builder it is given and returns it.
    return m.property(id, kTypeUnicode, utf16Bytes(text));
}

// The named properties the fixtures use, each stored under 0x8000 + its index here.
enum Stored : std::uint16_t
{
    // The values count up from 0, so FileAs is 6 and is stored under 0x8006. Reordering is
    // harmless as long as fixtures and contactMap() both use the names.
    Email1Address,
    Email1Type,
    Email1Name,
    Email2Address,
    Email2Type,
    Email3Address,
    FileAs,
    OneOffMembers,
    Members,
};

testing::NameMap contactMap()
{
    testing::NameMap map;
    // The order of the guid() calls matters: the entries below refer to the sets by index, 3 for
    // the dummy set of 0x11 bytes and 4 for the address set after it.
    map.guid(std::string(16, '\x11'))
        .guid(testing::addressSetGuid())
        .number(3, 0x8083, 0x20) // the same number in another set means nothing here
        .number(4, 0x8083, Email1Address)
        .number(4, 0x8082, Email1Type)
        .number(4, 0x8080, Email1Name)
        .number(4, 0x8093, Email2Address)
        .number(4, 0x8092, Email2Type)
        .number(4, 0x80A3, Email3Address)
        .number(4, 0x8005, FileAs)
        .number(4, 0x8054, OneOffMembers)
        .number(4, 0x8055, Members);
    return map;
}

MsgBuilder& addAll(MsgBuilder& m, const std::vector<Element>& elements)
{
    // A multi-valued property is made of several elements, and all of them must go into the
    // message.
    for (const Element& e : elements)
        m.element(e);
    return m;
}

} // namespace

class TestThorough : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test pairs each slot with the _data slot of the same name. notACompoundFile() has none
    // and runs once.
    void sources_data();
    void sources();
    void notACompoundFile();
    void people_data();
    void people();
    void displayNames_data();
    void displayNames();
};

void TestThorough::sources_data()
{
    QTest::addColumn<MsgBuilder>("message");
    QTest::addColumn<QStringList>("expected");

    // Bob's SMTP address wins over his exchange one. Carol has only an exchange path and yields
    // nothing, while Dave's address counts although no type is given.
    QTest::addRow("recipients without headers, exchange ones only by smtp")
        << MsgBuilder()
               .recipient(recipient("", "ann@example.com", "SMTP"))
               .recipient(recipient("bob@example.com", "/O=ORG/OU=SITE/CN=RECIPIENTS/CN=BOB", "EX"))
               .recipient(recipient("", "/O=ORG/OU=SITE/CN=RECIPIENTS/CN=CAROL", "EX"))
               .recipient(recipient("", "dave@example.com", ""))
        << QStringList{"recipient=ann@example.com", "recipient=bob@example.com", "recipient=dave@example.com"};

    // The Message-ID looks like an address but must yield no piece. Both sender properties are
    // reported under the same source, after the headers.
    QTest::addRow("folded cc beside message-id, then sender")
        << MsgBuilder()
               .headers(
                   "Message-ID: <id1@mail.example.com>\r\nCc: Ann <ann@example.com>,\r\n Bob <bob@example.com>\r\n")
               .property(0x0C1F, kTypeUnicode, utf16Bytes("eve@example.com"))
               .property(0x5D02, kTypeUnicode, utf16Bytes("rep@example.com"))
        << QStringList{"Cc=Ann <ann@example.com>, Bob <bob@example.com>", "sender=eve@example.com",
                       "sender=rep@example.com"};

    // In code page 1251 the byte 0xCF is "П". The s suffix keeps the trailing NUL in the stored
    // bytes, and it must not show up in the text.
    QTest::addRow("8-bit body in the message code page")
        << MsgBuilder()
               .fixedProperty(0x3FFD, kTypeLong, 1251)
               .property(0x1000, kTypeString8, latin("\xcf\xf0\xe8\xe2\xe5\xf2 ivan@example.ru\0"s))
        << QStringList{QString::fromUtf8("body=Привет ivan@example.ru")};

    // One body gives two pieces: the visible text, and the mailto target, which the visible text
    // lacks. The cid reference has the shape of an address and must give none.
    QTest::addRow("html only, declared charset, mailto and content id")
        << MsgBuilder().property(0x1013, kTypeBinary,
                                 latin("<html><head><meta charset=\"windows-1252\"></head><body>Caf\xe9 <a "
                                       "href=\"mailto:info@example.com\">"
                                       "write</a><img src=\"cid:image001.png@01D9C1.5E6F\"></body></html>"))
        << QStringList{QString::fromUtf8("html=Caf\u00e9 write"), "html=info@example.com"};

    // "Arial;" from the font table is not part of the text.
    QTest::addRow("compressed rtf body")
        << MsgBuilder().property(0x1009, kTypeBinary,
                                 latin(testing::CompressRtf("{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}\\pard Call "
                                                            "rtf@example.com\\par}")))
        << QStringList{"rtf=Call rtf@example.com"};

    std::string broken = testing::CompressRtf("{\\rtf1 lost@example.com}");
    // In the compressed RTF header, bytes 12 to 15 hold the checksum. Inverting one of them makes
    // it certain that the stored value no longer fits the data.
    broken[12] = char(broken[12] ^ 0xFF);
    // The damage must not throw or cost the other pieces: the plain body is still returned.
    QTest::addRow("broken rtf loses only the rtf")
        << MsgBuilder().body("plain@example.com").property(0x1009, kTypeBinary, latin(broken))
        << QStringList{"body=plain@example.com"};

    // Pieces of the inner message carry the prefix "embedded/" and come after those of the outer
    // one.
    QTest::addRow("embedded message after the outer one")
        << MsgBuilder()
               .body("outer text")
               .embedded(MsgBuilder().headers("From: Inner <inner@example.com>\r\n").body("x"))
        << QStringList{"body=outer text", "embedded/From=Inner <inner@example.com>", "embedded/body=x"};
}

void TestThorough::sources()
{
    QFETCH(MsgBuilder, message);
    QFETCH(QStringList, expected);
    QCOMPARE(pieces(message), expected);
}

void TestThorough::notACompoundFile()
{
    // Bytes that are no compound file must end in an exception, not in an empty result. Any type
    // derived from std::exception passes.
    QVERIFY_THROWS_EXCEPTION(std::exception, people::collectPieces(latin("plain text, no message")));
}

void TestThorough::people_data()
{
    QTest::addColumn<MsgBuilder>("message");
    QTest::addColumn<QStringList>("expected");

    // The three slots differ on purpose: the first has a type and a name, the second is an
    // exchange mailbox and is dropped, the third has neither type nor name and so takes "Lee,
    // Ann". Property 0x8020 maps to number 0x8083 in the other set, so its address must not
    // appear.
    MsgBuilder contact;
    contact.element(contactMap().storage());
    unicode(contact, 0x001A, "IPM.Contact");
    unicode(contact, 0x8000 + Email1Address, "ann@example.com");
    unicode(contact, 0x8000 + Email1Type, "SMTP");
    unicode(contact, 0x8000 + Email1Name, "Ann Lee (ann@example.com)");
    unicode(contact, 0x8000 + Email2Address, "/O=ORG/OU=SITE/CN=RECIPIENTS/CN=ANN");
    unicode(contact, 0x8000 + Email2Type, "EX");
    unicode(contact, 0x8000 + Email3Address, "ann.lee@example.org");
    unicode(contact, 0x8000 + FileAs, "Lee, Ann");
    unicode(contact, 0x8020, "other-set@example.com");
    QTest::addRow("contact: smtp and untyped e-mail addresses, the file-as name when none is given")
        << contact
        << QStringList{"contact=ann@example.com|Ann Lee (ann@example.com)*", "contact=ann.lee@example.org|Lee, Ann*"};

    // The quotes around the name do not make it differ from the address. No message class is set
    // here, so the contact is recognised by its named properties alone.
    MsgBuilder nameIsAddress;
    nameIsAddress.element(contactMap().storage());
    unicode(nameIsAddress, 0x8000 + Email1Address, "ann@example.com");
    unicode(nameIsAddress, 0x8000 + Email1Name, "'ann@example.com'");
    QTest::addRow("contact: an address is not its own name")
        << nameIsAddress << QStringList{"contact=ann@example.com*"};

    // Same property as in the row above, but without the map nothing says what 0x8000 stands for
    // in this file.
    MsgBuilder unmapped;
    unicode(unmapped, 0x8000 + Email1Address, "ann@example.com");
    QTest::addRow("no map: named properties mean nothing") << unmapped << QStringList{};

    MsgBuilder list;
    list.element(contactMap().storage());
    unicode(list, 0x001A, "IPM.DistList");
    // The false argument stores the name as 8-bit text, and with no code page set 0xE9 is read as
    // "é". Dan's exchange entry and the address book entry for Eve hold no SMTP address and are
    // skipped.
    addAll(list, testing::multiBinary(0x8000 + OneOffMembers,
                                      {testing::oneOffEntry("Bob", "SMTP", "bob@example.com"),
                                       testing::oneOffEntry("Caf\xe9", "SMTP", "cafe@example.fr", false),
                                       testing::oneOffEntry("Dan", "EX", "/O=ORG/CN=DAN")}));
    addAll(list, testing::multiBinary(0x8000 + Members, {testing::addressBookEntry("/O=ORG/CN=EVE"),
                                                         testing::oneOffEntry("Fay", "SMTP", "fay@example.com")}));
    QTest::addRow("distribution list: one-off members, mailbox entries skipped")
        << list
        << QStringList{"list-member=bob@example.com|Bob*", QString::fromUtf8("list-member=cafe@example.fr|Café*"),
                       "list-member=fay@example.com|Fay*"};

    // The skipped entry sits in the middle, so the reader must step over it correctly to reach r3.
    // That one has an empty name and therefore no bar in the result.
    MsgBuilder replyTo;
    replyTo.property(
        0x004F, kTypeBinary,
        testing::asBytes(testing::flatEntryList({testing::oneOffEntry("Reply One", "SMTP", "r1@example.com"),
                                                 testing::addressBookEntry("/O=ORG/CN=R2"),
                                                 testing::oneOffEntry("", "SMTP", "r3@example.com")})));
    QTest::addRow("reply-to entry list") << replyTo
                                         << QStringList{"reply-to-entry=r1@example.com|Reply One*",
                                                        "reply-to-entry=r3@example.com*"};

    // The receiver has both an SMTP and an exchange address, and the SMTP one is reported with the
    // name. The represented mailbox has only an exchange address, so its name "Boss" is lost with
    // it.
    MsgBuilder received;
    unicode(received, 0x5D07, "me@example.com");
    unicode(received, 0x0076, "/O=ORG/CN=ME");
    unicode(received, 0x0075, "EX");
    unicode(received, 0x0040, "Me Myself");
    unicode(received, 0x0078, "/O=ORG/CN=BOSS");
    unicode(received, 0x0077, "EX");
    unicode(received, 0x0044, "Boss");
    QTest::addRow("received by: smtp form; represented exchange mailbox left out")
        << received << QStringList{"received-by=me@example.com|Me Myself*"};

    MsgBuilder representing;
    unicode(representing, 0x0078, "boss@example.com");
    unicode(representing, 0x0077, "SMTP");
    unicode(representing, 0x0044, "Boss");
    QTest::addRow("received representing by its smtp type")
        << representing << QStringList{"received-representing=boss@example.com|Boss*"};

    // The represented sender's name repeats the address and is dropped, as it is for contacts.
    MsgBuilder senders;
    unicode(senders, 0x0C1F, "eve@example.com");
    unicode(senders, 0x0C1A, "Eve");
    unicode(senders, 0x5D02, "rep@example.com");
    unicode(senders, 0x0042, "rep@example.com");
    senders.recipient(MsgBuilder()
                          .property(0x3003, kTypeUnicode, utf16Bytes("ann@example.com"))
                          .property(0x3001, kTypeUnicode, utf16Bytes("Ann")));
    QTest::addRow("sender, represented sender and recipient names")
        << senders
        << QStringList{"sender=eve@example.com|Eve*", "sender=rep@example.com*", "recipient=ann@example.com|Ann*"};

    // Only the outer message holds the map. The inner contact's properties can be resolved only if
    // the outer map is handed down.
    MsgBuilder outer;
    outer.element(contactMap().storage());
    MsgBuilder inner;
    unicode(inner, 0x8000 + Email1Address, "inner@example.com");
    unicode(inner, 0x8000 + FileAs, "Inner");
    outer.embedded(inner);
    QTest::addRow("embedded contact through the file's map")
        << outer << QStringList{"embedded/contact=inner@example.com|Inner*"};

    // Header pieces have no asterisk, and the blank after the colon is kept, hence "To= José". In
    // the second field "=40" stands for "@", so the address appears only after decoding.
    QTest::addRow("encoded words in header fields")
        << MsgBuilder().headers("To: =?UTF-8?B?Sm9zw6k=?= <jose@example.es>\r\nCc: =?utf-8?Q?x=40example.com?=\r\n")
        << QStringList{QString::fromUtf8("To= José <jose@example.es>"), "Cc= x@example.com"};
}

void TestThorough::people()
{
    QFETCH(MsgBuilder, message);
    QFETCH(QStringList, expected);
    QCOMPARE(peopleOf(message), expected);
}

void TestThorough::displayNames_data()
{
    QTest::addColumn<MsgBuilder>("message");
    QTest::addColumn<QStringList>("expected");
    // The expected names are Python's decoding of the same bytes (email.header, the codecs named below).
    const auto names = [](std::string_view name, std::uint16_t type = kTypeUnicode) {
        // Puts the same name bytes on the sender and on a recipient, so each row checks both paths
        // at once. Addresses stay Unicode whatever the type of the name.
        MsgBuilder m;
        const std::vector<std::uint8_t> bytes = type == kTypeUnicode ? utf16Bytes(name) : latin(name);
        m.property(0x0C1F, kTypeUnicode, utf16Bytes("eve@example.com")).property(0x0C1A, type, bytes);
        m.recipient(
            MsgBuilder().property(0x3003, kTypeUnicode, utf16Bytes("ann@example.com")).property(0x3001, type, bytes));
        return m;
    };
    const auto both = [](const char* name) {
        const QString n = QString::fromUtf8(name);
        return QStringList{"sender=eve@example.com|" + n + "*", "recipient=ann@example.com|" + n + "*"};
    };

    // The underscore stands for a space, and lower-case hex digits are accepted. The expected
    // literal is split because the "c" after \xaf would otherwise be read as another hex digit.
    QTest::addRow("encoded word, Q") << names("=?UTF-8?Q?Lo=c3=afc_Broquet?=")
                                     << both("Lo\xc3\xaf"
                                             "c Broquet");
    // White space between two adjacent encoded words is dropped, so the names join as "JoséMuñoz",
    // while the blank before the plain "(Sales)" stays. Each word is decoded by its own charset.
    QTest::addRow("encoded words, B, beside text")
        << names("=?utf-8?B?Sm9zw6k=?= =?ISO-8859-1?Q?Mu=F1oz?= (Sales)") << both("Jos\xc3\xa9Mu\xc3\xb1oz (Sales)");
    QTest::addRow("encoded word, 8-bit") << names("=?UTF-8?Q?Lo=c3=afc?=", kTypeString8)
                                         << both("Lo\xc3\xaf"
                                                 "c");
    // Without the closing "?=" the text is left as it is.
    QTest::addRow("not an encoded word: as stored") << names("=?UTF-8?Q?broken") << both("=?UTF-8?Q?broken");

    // cp950: no message code page, the Internet code page is the Windows one.
    MsgBuilder big5 = names("\xb1i\xb7\xb6\xad\xdb", kTypeString8);
    // Two bytes make one character, and the second may be plain ASCII: 0xB1 with "i" is the first
    // of the three.
    big5.fixedProperty(0x3FDE, kTypeLong, 950);
    QTest::addRow("8-bit, Internet code page") << big5 << both("\xe5\xbc\xb5\xe6\xaf\x93\xe5\x80\xab");
    // cp932: sent as ISO-2022-JP, stored as Shift-JIS.
    MsgBuilder japanese = names("Mr. \x83\x43\x83O\x83U\x83\x93\x83v\x83\x8b", kTypeString8);
    // 50220 names the encoding the message was sent in, not that of the stored bytes. Those must
    // be read as Shift-JIS, where 0x83 0x43 is "イ".
    japanese.fixedProperty(0x3FDE, kTypeLong, 50220);
    QTest::addRow("8-bit, ISO-2022-JP message")
        << japanese << both("Mr. \xe3\x82\xa4\xe3\x82\xb0\xe3\x82\xb6\xe3\x83\xb3\xe3\x83\x97\xe3\x83\xab");
    // cp1251 from the message code page, which wins over the Internet one.
    MsgBuilder cyrillic = names("\xc4\xec\xe8\xf2\xf0\xe8\xe9", kTypeString8);
    // The two code pages disagree on purpose: 0xC4 is "Д" in 1251 but "Ä" in 1252, so the wrong
    // priority would show.
    cyrillic.fixedProperty(0x3FFD, kTypeLong, 1251).fixedProperty(0x3FDE, kTypeLong, 1252);
    QTest::addRow("8-bit, message code page first")
        << cyrillic << both("\xd0\x94\xd0\xbc\xd0\xb8\xd1\x82\xd1\x80\xd0\xb8\xd0\xb9");
    QTest::addRow("8-bit, no code page: 1252") << names("L'\xc9quipe", kTypeString8) << both("L'\xc3\x89quipe");

    // An embedded message without code pages reads its names as its parent's.
    MsgBuilder parent;
    // Byte 0xE9 is "й" in 1251 and "é" in the fallback 1252, which shows whether the inner message
    // took over the parent's code page.
    parent.fixedProperty(0x3FDE, kTypeLong, 1251);
    parent.embedded(names("\xe9", kTypeString8));
    QTest::addRow("embedded message inherits")
        << parent
        << QStringList{"embedded/sender=eve@example.com|\xd0\xb9*", "embedded/recipient=ann@example.com|\xd0\xb9*"};

    // A one-off entry's 8-bit name and a contact's names are names too; the body is not.
    MsgBuilder contact;
    // The Internet code page 1251 applies to the names: the file-as bytes give "Боб", used for the
    // second address because it has no name of its own. The body's 0xE9 still becomes "é", not
    // "й", so that code page must not reach body text.
    contact.fixedProperty(0x3FDE, kTypeLong, 1251);
    contact.element(contactMap().storage());
    unicode(contact, 0x8000 + Email1Address, "ann@example.com");
    unicode(contact, 0x8000 + Email1Name, "=?UTF-8?B?QW5uIEzDqQ==?=");
    unicode(contact, 0x8000 + Email2Address, "bob@example.com");
    unicode(contact, 0x8000 + Email2Type, "SMTP");
    contact.property(0x8000 + FileAs, kTypeString8, latin("\xc1\xee\xe1"));
    contact.property(0x004F, kTypeBinary,
                     testing::asBytes(testing::flatEntryList(
                         {testing::oneOffEntry("\xc8\xe2\xe0\xed", "SMTP", "ivan@example.com", false)})));
    contact.property(0x1000, kTypeString8, latin("\xe9 body@example.com"));
    QTest::addRow("contact, one-off entry; body as before")
        << contact
        << QStringList{"reply-to-entry=ivan@example.com|\xd0\x98\xd0\xb2\xd0\xb0\xd0\xbd*",
                       "contact=ann@example.com|Ann L\xc3\xa9*", "contact=bob@example.com|\xd0\x91\xd0\xbe\xd0\xb1*",
                       "body=\xc3\xa9 body@example.com"};
}

void TestThorough::displayNames()
{
    QFETCH(MsgBuilder, message);
    QFETCH(QStringList, expected);
    QCOMPARE(peopleOf(message), expected);
}

// Runs without an application object. The moc include after it is needed because the Q_OBJECT
// class is defined in a source file.
QTEST_APPLESS_MAIN(TestThorough)
#include "TestThorough.moc"
