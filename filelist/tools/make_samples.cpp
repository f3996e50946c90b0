// Writes the program's sample messages from their text descriptions (filelist/samples/*.sample).
//
//     make_samples <output folder> <description>...
//
// A description is a list of sections, each a "[name]" line followed by its lines; lines starting with "#"
// before the first section are comments:
//
//     [headers]             transport headers, one per line (property 007D)
//     [subject]             the subject property 0037; taken from the "Subject: " header when left out
//     [recipients]          one "Name <address>" per line, each a To recipient
//     [body]                the plain-text body (property 1000)
//     [embedded headers]    the same three for a message attached to this one
//     [embedded subject]
//     [embedded body]
//
// Lines are joined with CR LF, as in a message; header text ends with one. Every text is UTF-8 and is written
// as UTF-16. Each description <name>.sample becomes <output folder>/<name>.msg; other .msg files there go.

#include "CfbBuilder.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using cfbtest::MsgBuilder;

constexpr std::uint16_t MessageClass = 0x001A;
constexpr std::uint16_t Subject = 0x0037;
constexpr std::uint16_t DisplayTo = 0x0E04;
constexpr std::uint16_t RecipientType = 0x0C15;
constexpr std::uint16_t DisplayName = 0x3001;
constexpr std::uint16_t EmailAddress = 0x3003;
constexpr std::uint32_t ToRecipient = 1;

using Sections = std::map<std::string, std::vector<std::string>>;

Sections readDescription(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path.string());
    static const std::set<std::string> known = {"headers",          "subject",          "recipients",   "body",
                                                "embedded headers", "embedded subject", "embedded body"};
    Sections sections;
    std::string current;
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.size() > 2 && line.front() == '[' && line.back() == ']') {
            current = line.substr(1, line.size() - 2);
            if (!known.count(current) || sections.count(current))
                throw std::runtime_error(path.string() + ":" + std::to_string(number) + ": section [" + current +
                                         "] unknown or repeated");
            sections[current];
        } else if (!current.empty()) {
            sections[current].push_back(line);
        } else if (!line.empty() && line.front() != '#') {
            throw std::runtime_error(path.string() + ":" + std::to_string(number) + ": text before the first section");
        }
    }
    // Blank lines that only separate sections are not part of a text.
    for (auto& [name, lines] : sections) {
        while (!lines.empty() && lines.back().empty())
            lines.pop_back();
    }
    return sections;
}

std::string join(const std::vector<std::string>& lines, bool endWithLineBreak)
{
    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        text += lines[i];
        if (i + 1 < lines.size() || endWithLineBreak)
            text += "\r\n";
    }
    return text;
}

std::vector<std::uint8_t> unicode(const std::string& utf8)
{
    return cfbtest::utf16Bytes(utf8);
}

/// The message part of one prefix ("" or "embedded ") of a description.
MsgBuilder message(const Sections& sections, const std::string& prefix)
{
    MsgBuilder msg;
    msg.property(MessageClass, cfbtest::kTypeUnicode, unicode("IPM.Note"));
    auto section = [&](const std::string& name) -> const std::vector<std::string>* {
        const auto it = sections.find(prefix + name);
        return it == sections.end() ? nullptr : &it->second;
    };
    std::string subject;
    if (const auto* headers = section("headers")) {
        msg.headers(join(*headers, true));
        for (const std::string& h : *headers) {
            if (h.rfind("Subject: ", 0) == 0)
                subject = h.substr(9);
        }
    }
    if (const auto* explicitSubject = section("subject"))
        subject = join(*explicitSubject, false);
    if (!subject.empty())
        msg.property(Subject, cfbtest::kTypeUnicode, unicode(subject));
    if (const auto* recipients = section("recipients")) {
        std::string displayTo;
        for (const std::string& r : *recipients) {
            const auto open = r.find(" <");
            if (open == std::string::npos || r.back() != '>')
                throw std::runtime_error("a recipient is written as: Name <address>, not: " + r);
            const std::string name = r.substr(0, open);
            const std::string address = r.substr(open + 2, r.size() - open - 3);
            displayTo += (displayTo.empty() ? "" : "; ") + name;
            msg.recipient(MsgBuilder()
                              .property(DisplayName, cfbtest::kTypeUnicode, unicode(name))
                              .property(EmailAddress, cfbtest::kTypeUnicode, unicode(address))
                              .fixedProperty(RecipientType, cfbtest::kTypeLong, ToRecipient));
        }
        msg.property(DisplayTo, cfbtest::kTypeUnicode, unicode(displayTo));
    }
    if (const auto* body = section("body"))
        msg.body(join(*body, false));
    return msg;
}

} // namespace

int main(int argc, char* argv[])
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: make_samples <output folder> <description>...\n");
        return 2;
    }
    try {
        const fs::path out = argv[1];
        fs::create_directories(out);
        std::set<fs::path> written;
        for (int i = 2; i < argc; ++i) {
            const fs::path description = argv[i];
            const Sections sections = readDescription(description);
            MsgBuilder msg = message(sections, "");
            if (sections.count("embedded headers") || sections.count("embedded body"))
                msg.embedded(message(sections, "embedded "));
            const std::vector<std::uint8_t> image = msg.build();
            const fs::path target = out / description.stem().concat(".msg");
            std::ofstream file(target, std::ios::binary | std::ios::trunc);
            file.write(reinterpret_cast<const char*>(image.data()), std::streamsize(image.size()));
            if (!file.flush())
                throw std::runtime_error("cannot write " + target.string());
            written.insert(target);
        }
        // A description that was renamed or removed leaves no message behind.
        for (const auto& entry : fs::directory_iterator(out)) {
            if (entry.path().extension() == ".msg" && !written.count(entry.path()))
                fs::remove(entry.path());
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "make_samples: %s\n", e.what());
        return 1;
    }
    return 0;
}
