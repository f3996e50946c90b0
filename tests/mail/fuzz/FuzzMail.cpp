// libFuzzer target: the mbox splitter and the MIME walk over one input, read both as an mbox and as one message.
#include "reading/mail/MailFile.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

void readBoth(const std::string& bytes)
{
    const auto message = [](mail::MailMessage&& m) {
        // Every piece must be there in full: touch each byte.
        std::size_t sum = 0;
        for (const auto& p : m.pieces)
            sum += p.source.size() + p.text.size() + p.name.size();
        (void)sum;
    };
    const auto problem = [](const std::string&) {};
    mail::readBytes(bytes, true, message, problem);
    mail::readBytes(bytes, false, message, problem);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // GMime's one-time set-up (types, charset tables) is no leak of any input.
    readBoth("From x\nFrom: a@example.com\nContent-Type: text/html; charset=iso-8859-1\n\n<p>x</p>\n");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    readBoth(std::string(reinterpret_cast<const char*>(data), size));
    return 0;
}
