// Writes the fuzzer's seed messages (small fixtures of every shape the reader knows) into a folder.

#include "CfbBuilder.h"

#include <cstdio>
#include <string>

using namespace cfbtest;

namespace {

const char* const kHeaders = "From: Ann <ann@example.com>\r\nTo: Bob <bob@example.com>\r\nSubject: Re: Hi\r\n"
                             "Date: Tue, 4 Mar 2014 14:05:09 +0000\r\n";

// An existing file of that name is overwritten. The folder must already exist, since fopen()
// creates none; a file that cannot be opened ends the program with 1.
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
        std::fputs("usage: MakeFuzzSeeds FOLDER\n", stderr);
        return 2;
    }
    const std::string folder = argv[1];
    save(folder, "plain.msg", MsgBuilder().headers(kHeaders).body("Hello").build());
    // The same content as plain.msg in a version 4 compound file, which uses 4096-byte sectors
    // instead of 512.
    save(folder, "v4.msg", MsgBuilder().headers(kHeaders).body("Hello").build({.version = 4}));
    // Headers and body are set as raw String8 properties here. The body ends in the byte E9, which
    // is no complete UTF-8 sequence.
    save(folder, "string8.msg",
         MsgBuilder()
             .property(0x007D, kTypeString8, utf8Bytes(kHeaders))
             .property(0x1000, kTypeString8, utf8Bytes("Hi\xE9"))
             .build());
    // One message with a recipient, two kinds of attachment and messages embedded two deep, the
    // innermost without headers. The second attachment stores property 0x3705 with type kTypeI2.
    save(folder, "parts.msg",
         MsgBuilder()
             .headers(kHeaders)
             .recipient()
             .attachment(1)
             .attachment(MsgBuilder().fixedProperty(0x3705, kTypeI2, 1))
             .embedded(MsgBuilder().headers(kHeaders).embedded(MsgBuilder().body("deep")))
             .build());
    save(folder, "bigbody.msg", MsgBuilder().headers(kHeaders).body(std::string(3000, 'x')).build());
    return 0;
}
