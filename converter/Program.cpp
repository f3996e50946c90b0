#include "converter/Program.h"

#include "converter/ConvertToText.h"
#include "converter/Message.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

namespace converter {
namespace {

struct FileCloser
{
    void operator()(std::FILE* file) const
    {
        std::fclose(file);
    }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

std::string describeErrno(const std::string& what, const char* path)
{
    return what + " \"" + path + "\": " + std::strerror(errno);
}

// The whole file in one buffer as long as the file, in one read. Only a file with a size will do:
// a device or pipe without end must not make the converter read (and allocate) without end.
cfb::Image ReadWholeFile(const char* path)
{
    File file(std::fopen(path, "rb"));
    if (!file) {
        throw MessageError(describeErrno("Cannot open message file", path));
    }
    // A folder opens on some systems but reads nothing (and reports a nonsense size).
    if (std::fgetc(file.get()) == EOF && std::ferror(file.get())) {
        throw MessageError(describeErrno("Cannot read message file", path));
    }
    long size = -1;
    if (std::fseek(file.get(), 0, SEEK_END) == 0) {
        size = std::ftell(file.get());
    }
    if (size < 0 || std::fseek(file.get(), 0, SEEK_SET) != 0) {
        throw MessageError(describeErrno("Cannot read message file", path));
    }
    cfb::Image bytes(static_cast<std::size_t>(size));
    if (std::fread(bytes.data(), 1, bytes.size(), file.get()) != bytes.size()) {
        throw MessageError(describeErrno("Cannot read message file", path));
    }
    return bytes;
}

} // namespace

int Program::Main(int argc, char* argv[])
{
    if (argc < 3) {
        std::fputs("Usage: RIZ2URE.exe <msg_file> <output_file>\r\n", stdout);
        return 0;
    }
    try {
        Message message(ReadWholeFile(argv[1]));
        // From here on the output file exists; it stays empty unless every value can be formed.
        File output(std::fopen(argv[2], "wb"));
        if (!output) {
            throw MessageError(describeErrno("Cannot create output file", argv[2]));
        }
        const std::string text = FormText(message);
        if (std::fwrite(text.data(), 1, text.size(), output.get()) != text.size() ||
            std::fclose(output.release()) != 0) {
            throw MessageError(describeErrno("Cannot write output file", argv[2]));
        }
        message.Dispose();
        return 0;
    } catch (const std::exception& e) {
        // One line, whatever the message holds (a path may contain a line break).
        std::string line = e.what();
        for (char& c : line) {
            if (c == '\n' || c == '\r') {
                c = ' ';
            }
        }
        std::fprintf(stderr, "RIZ2URE: %s\n", line.c_str());
        return 1;
    } catch (...) {
        std::fputs("RIZ2URE: unexpected failure\n", stderr);
        return 1;
    }
}

} // namespace converter
