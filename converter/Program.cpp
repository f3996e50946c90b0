#include "converter/Program.h"

#include "converter/ConvertToText.h"
#include "converter/Message.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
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

// From this size a message is read block by block as the reader looks at it: its attachments are then neither
// copied nor given pages of memory, which costs a process more than the reading.
constexpr long LazyFrom = 64 << 10;

/// Reads an image's blocks from the open file when the reader first needs them.
class StreamSource : public cfb::Image::Source
{
public:
    explicit StreamSource(File file) : m_file(std::move(file)) {}

    void read(std::uint64_t offset, std::uint8_t* into, std::size_t count) override
    {
        if (std::fseek(m_file.get(), static_cast<long>(offset), SEEK_SET) != 0 ||
            std::fread(into, 1, count, m_file.get()) != count) {
            throw cfb::FormatError("the file became shorter while it was read");
        }
    }

private:
    File m_file;
};

// The whole file in one buffer as long as the file, in one read (or lazily, see LazyFrom). Only a file with a size will
// do: a device or pipe without end must not make the converter read (and allocate) without end. Unbuffered: a stream
// buffer would only add an allocation and a copy of the first block.
std::optional<cfb::Image> ReadWholeFile(const char* path, std::string& error)
{
    File file(std::fopen(path, "rb"));
    if (!file) {
        error = describeErrno("Cannot open message file", path);
        return std::nullopt;
    }
    std::setvbuf(file.get(), nullptr, _IONBF, 0);
    // A folder opens on some systems but reads nothing (and reports a nonsense size).
    if (std::fgetc(file.get()) == EOF && std::ferror(file.get())) {
        error = describeErrno("Cannot read message file", path);
        return std::nullopt;
    }
    long size = -1;
    if (std::fseek(file.get(), 0, SEEK_END) == 0) {
        size = std::ftell(file.get());
    }
    if (size < 0 || std::fseek(file.get(), 0, SEEK_SET) != 0) {
        error = describeErrno("Cannot read message file", path);
        return std::nullopt;
    }
    if (size >= LazyFrom) {
        return cfb::Image(static_cast<std::size_t>(size), std::make_unique<StreamSource>(std::move(file)));
    }
    cfb::Image bytes(static_cast<std::size_t>(size));
    if (std::fread(bytes.data(), 1, bytes.size(), file.get()) != bytes.size()) {
        error = describeErrno("Cannot read message file", path);
        return std::nullopt;
    }
    return bytes;
}

// The one line on standard error after a failure, whatever the reason holds (a path may contain a line break).
int fail(std::string line)
{
    for (char& c : line) {
        if (c == '\n' || c == '\r') {
            c = ' ';
        }
    }
    // One write of the whole line; formatted printing would take a further page of stack for its buffer.
    std::fputs(("RIZ2URE: " + line + "\n").c_str(), stderr);
    return 1;
}

} // namespace

// The usual failures (a message without transport headers or with an empty value, a file that cannot be
// read or is no message) are answered without an exception: most messages end in one of them, and the first
// exception of a process costs more than the rest of its run. Only a file the container reader rejects throws.
int Program::Main(int argc, char* argv[])
{
    if (argc < 3) {
        std::fputs("Usage: RIZ2URE.exe <msg_file> <output_file>\r\n", stdout);
        return 0;
    }
    try {
        std::string error;
        std::optional<cfb::Image> bytes = ReadWholeFile(argv[1], error);
        if (!bytes) {
            return fail(std::move(error));
        }
        std::unique_ptr<Message> loaded = Message::Load(std::move(*bytes), error);
        if (!loaded) {
            return fail(std::move(error));
        }
        // Left for the process end, which gives all memory back at once: taking the parts apart one by one
        // costs more, and a large file's image its own system call.
        Message& message = *loaded.release();
        // From here on the output file exists; it stays empty unless every value can be formed.
        File output(std::fopen(argv[2], "wb"));
        if (!output) {
            return fail(describeErrno("Cannot create output file", argv[2]));
        }
        std::setvbuf(output.get(), nullptr, _IONBF, 0);
        const FormedText formed = TryFormText(message);
        if (!formed.error.empty()) {
            return fail(formed.error);
        }
        const std::string& text = formed.text;
        if (std::fwrite(text.data(), 1, text.size(), output.get()) != text.size() ||
            std::fclose(output.release()) != 0) {
            return fail(describeErrno("Cannot write output file", argv[2]));
        }
        return 0;
    } catch (const std::exception& e) {
        return fail(e.what());
    } catch (...) {
        std::fputs("RIZ2URE: unexpected failure\n", stderr);
        return 1;
    }
}

} // namespace converter
