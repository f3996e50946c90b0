// Reads mail files through the mailfile library and prints what it took: the benchmark's driver.
//   mail_bench [--threads N] [--dump | --parse-only] FILE|@LIST...   (a file starting with "From " is read as an
//   mbox; @LIST names a file listing files, one per line)
// Prints files, messages, pieces, bytes and seconds; --dump prints every piece instead (file, message, source,
// text, display name), one per line, tabs and line breaks in the text shown as spaces. --parse-only has GMime
// parse each file as one message and does nothing else: the least any reading built on its MIME objects takes.
#include "reading/mail/MailFile.h"
#include "reading/mail/MboxHead.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <gmime/gmime.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

int main(int argc, char** argv)
{
    int threads = 1;
    bool dump = false;
    bool parseOnly = false;
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--threads") && i + 1 < argc)
            threads = std::max(1, std::atoi(argv[++i]));
        else if (!std::strcmp(argv[i], "--dump"))
            dump = true;
        else if (!std::strcmp(argv[i], "--parse-only"))
            parseOnly = true;
        else if (argv[i][0] == '@') { // a file listing the files, one per line
            if (std::FILE* list = std::fopen(argv[i] + 1, "r")) {
                char line[8192];
                while (std::fgets(line, sizeof line, list)) {
                    line[std::strcspn(line, "\n")] = '\0';
                    if (*line)
                        files.emplace_back(line);
                }
                std::fclose(list);
            }
        } else
            files.emplace_back(argv[i]);
    }
    if (dump)
        threads = 1;
    if (parseOnly)
        g_mime_init();
    std::atomic<size_t> next{0}, messages{0}, pieces{0}, bytes{0}, errors{0};
    const auto start = std::chrono::steady_clock::now();
    auto work = [&] {
        for (size_t i = next++; i < files.size(); i = next++) {
            const std::string& path = files[i];
            struct stat info
            {
            };
            if (::stat(path.c_str(), &info) == 0)
                bytes += size_t(info.st_size);
            if (parseOnly) {
                const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
                if (fd < 0) {
                    ++errors;
                    continue;
                }
                GMimeStream* stream = g_mime_stream_fs_new(fd); // closes fd
                GMimeParser* parser = g_mime_parser_new_with_stream(stream);
                GMimeMessage* message = g_mime_parser_construct_message(parser, nullptr);
                if (message) {
                    ++messages;
                    g_object_unref(message);
                } else {
                    ++errors;
                }
                g_object_unref(parser);
                g_object_unref(stream);
                continue;
            }
            auto onMessage = [&](mail::MailMessage&& m) {
                ++messages;
                pieces += m.pieces.size();
                if (!dump)
                    return;
                for (auto& p : m.pieces) {
                    for (std::string* s : {&p.text, &p.name})
                        for (char& c : *s)
                            if (c == '\t' || c == '\n' || c == '\r')
                                c = ' ';
                    std::printf("%s\t%s\t%s\t%s\t%s\n", path.c_str(), m.name.c_str(), p.source.c_str(), p.text.c_str(),
                                p.name.c_str());
                }
            };
            auto onProblem = [&](const std::string& problem) {
                std::fprintf(stderr, "%s: %s\n", path.c_str(), problem.c_str());
            };
            const std::string error = mail::looksLikeMbox(path) ? mail::readMbox(path, onMessage, onProblem)
                                                                : mail::readEml(path, onMessage, onProblem);
            if (!error.empty()) {
                ++errors;
                std::fprintf(stderr, "%s: %s\n", path.c_str(), error.c_str());
            }
        }
    };
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t)
        pool.emplace_back(work);
    for (auto& t : pool)
        t.join();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!dump)
        std::printf("files %zu messages %zu pieces %zu bytes %zu errors %zu seconds %.3f\n", files.size(),
                    messages.load(), pieces.load(), bytes.load(), errors.load(), seconds);
    return 0;
}
