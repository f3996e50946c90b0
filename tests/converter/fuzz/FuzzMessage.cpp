// libFuzzer target: load a message from arbitrary bytes and read the five values.
// Any crash, sanitizer report, hang or handle left registered is a finding.

#include "converter/ConvertToText.h"
#include "converter/Message.h"
#include "converter/ReferenceManager.h"

#include <cstdint>
#include <cstdlib>
#include <exception>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::vector<std::uint8_t> bytes(data, data + size);
    try {
        converter::Message message(bytes);
        for (auto value : {&converter::Message::To, &converter::Message::From, &converter::Message::Subject,
                           &converter::Message::DateSent}) {
            try {
                (message.*value)();
            } catch (const std::exception&) {
            }
        }
        try {
            message.BodyText();
        } catch (const std::exception&) {
        }
        message.Dispose();
    } catch (const std::exception&) {
    }
    converter::ConvertToText(bytes);
    // Every handle a load opened must be released again, whether the load failed or not.
    if (converter::ReferenceManager::instance().count() != 0) {
        std::abort();
    }
    return 0;
}
