// Measuring program behind bench/hostile.sh.
//
//   hostile_bench recipients N FILE   writes a message with N SMTP recipients
//   hostile_bench sparse BYTES FILE   writes a small message, then extends the file to BYTES without writing them
//   hostile_bench access ROUNDS FILE...
//                                     converts the files in-process with each way of getting at the bytes (read,
//                                     map, automatic), ROUNDS passes each, and prints the best pass's messages per
//                                     second
#include "CfbBuilder.h"
#include "converter/ConvertToText.h"
#include "extract/MessageFile.h"

#include <QString>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

bool writeBytes(const char* path, const std::vector<std::uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return bool(out);
}

cfbtest::MsgBuilder sampleMessage()
{
    cfbtest::MsgBuilder message;
    message.headers("From: Ann <ann@example.com>\r\nTo: bob@example.org\r\nSubject: Hi\r\n"
                    "Date: Tue, 4 Mar 2014 14:05:09 +0000\r\n");
    message.body("Write to sales@example.com.");
    return message;
}

int recipients(long count, const char* path)
{
    cfbtest::MsgBuilder message = sampleMessage();
    for (long i = 0; i < count; ++i) {
        cfbtest::MsgBuilder recipient;
        const std::string address = "person" + std::to_string(i) + "@example.com";
        recipient.property(0x39FE, cfbtest::kTypeUnicode, cfbtest::utf16Bytes(address));
        message.recipient(recipient);
    }
    return writeBytes(path, message.build()) ? 0 : 1;
}

int sparse(long long size, const char* path)
{
    if (!writeBytes(path, sampleMessage().build()) || ::truncate(path, off_t(size)) != 0)
        return 1;
    return 0;
}

int access(int rounds, const std::vector<QString>& files)
{
    const struct
    {
        const char* name;
        extract::MessageFileAccess access;
    } ways[] = {{"read", extract::MessageFileAccess::Read},
                {"map", extract::MessageFileAccess::Map},
                {"lazy", extract::MessageFileAccess::Lazy},
                {"automatic", extract::MessageFileAccess::Automatic}};
    constexpr int Ways = int(std::size(ways));
    // Warm the page cache first, so every way reads from memory.
    for (const QString& file : files) {
        QString problem;
        extract::readMessageFile(file, problem, extract::MessageFileAccess::Read);
    }
    // Passes of the ways take turns, and each way's fastest pass counts: the machine's other load then weighs
    // on all of them alike.
    double best[Ways] = {1e9, 1e9, 1e9, 1e9};
    std::size_t converted = 0;
    for (int r = 0; r < rounds; ++r) {
        for (int w = 0; w < Ways; ++w) {
            converted = 0;
            const auto start = std::chrono::steady_clock::now();
            for (const QString& file : files) {
                QString problem;
                if (auto bytes = extract::readMessageFile(file, problem, ways[w].access)) {
                    converter::ConvertToText(std::move(*bytes));
                    ++converted;
                }
            }
            const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            best[w] = std::min(best[w], seconds);
        }
    }
    for (int w = 0; w < Ways; ++w)
        std::printf("%-10s %8.0f messages/s (best of %d passes over %zu messages)\n", ways[w].name,
                    double(converted) / best[w], rounds, converted);
    return 0;
}

} // namespace

int main(int argc, char* argv[])
{
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "recipients" && argc == 4)
        return recipients(std::atol(argv[2]), argv[3]);
    if (command == "sparse" && argc == 4)
        return sparse(std::atoll(argv[2]), argv[3]);
    if (command == "access" && argc >= 4) {
        std::vector<QString> files;
        for (int i = 3; i < argc; ++i)
            files.push_back(QString::fromLocal8Bit(argv[i]));
        return access(std::atoi(argv[2]), files);
    }
    std::fputs("usage: hostile_bench recipients N FILE | sparse BYTES FILE | access ROUNDS FILE...\n", stderr);
    return 2;
}
