// Writes seed messages for the thorough reading's fuzzer: a contact, a distribution list and a reply-to entry
// list through a named-property map, and header fields with encoded words.

#include "CfbBuilder.h"
#include "tests/people/EntryFixtures.h"

#include <cstdio>
#include <cstdlib>
#include <string>

using namespace cfbtest;

namespace {

// Replaces a file of the same name. The folder must already exist, because fopen creates no
// directories; if opening fails, the whole program ends with status 1 and later seeds are not
// written.
void save(const std::string& folder, const std::string& name, const std::vector<std::uint8_t>& image)
{
    const std::string path = folder + "/" + name;
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        std::perror(path.c_str());
        std::exit(1);
    }
    std::fwrite(image.data(), 1, image.size(), file);
    std::fclose(file);
}

} // namespace

int main(int argc, char* argv[])
{
    if (argc < 2) {
        std::fputs("usage: MakeThoroughSeeds FOLDER\n", stderr);
        return 2;
    }
    const std::string folder = argv[1];
    testing::NameMap map;
    // The last argument decides the number under which each property is stored: index 0 becomes
    // 0x8000 and index 5 becomes 0x8005. The contact and the list below share this map, so
    // changing an index means changing their property numbers too.
    map.guid(testing::addressSetGuid())
        .number(3, 0x8083, 0)
        .number(3, 0x8082, 1)
        .number(3, 0x8080, 2)
        .number(3, 0x8005, 3)
        .number(3, 0x8054, 4)
        .number(3, 0x8055, 5)
        .name(3, "Keywords", 6);

    MsgBuilder contact;
    contact.element(map.storage())
        .property(0x8000, kTypeUnicode, utf16Bytes("ann@example.com"))
        .property(0x8001, kTypeUnicode, utf16Bytes("SMTP"))
        .property(0x8002, kTypeUnicode, utf16Bytes("Ann Lee"))
        .property(0x8003, kTypeString8, utf8Bytes("Lee, Ann"));
    save(folder, "thorough-contact.msg", contact.build());

    MsgBuilder list;
    list.element(map.storage());
    for (const Element& e :
         testing::multiBinary(0x8004, {testing::oneOffEntry("Bob", "SMTP", "bob@example.com"),
                                       testing::oneOffEntry("Eve", "SMTP", "eve@example.com", false)}))
        list.element(e);
    // This entry holds only an X.500 path, unlike the SMTP entries above.
    for (const Element& e : testing::multiBinary(0x8005, {testing::addressBookEntry("/O=ORG/CN=DAN")}))
        list.element(e);
    save(folder, "thorough-list.msg", list.build());

    MsgBuilder reply;
    // The two encoded words differ in both encoding, B and Q, and character set.
    reply.headers("From: =?UTF-8?B?Sm9zw6k=?= <jose@example.es>\r\nTo: =?iso-8859-1?Q?Ren=E9?= <r@example.fr>\r\n")
        .property(0x004F, kTypeBinary,
                  testing::asBytes(testing::flatEntryList(
                      {testing::oneOffEntry("R", "SMTP", "r@example.com"), testing::addressBookEntry("/O=ORG/CN=S")})))
        .property(0x5D07, kTypeUnicode, utf16Bytes("me@example.com"))
        .embedded(contact);
    save(folder, "thorough-reply.msg", reply.build());
    return 0;
}
