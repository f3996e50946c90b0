// Times whole converter processes against the floor: the same number of starts of a trivial static
// program. Usage: converter_bench CONVERTER FLOOR ROUNDS FILE...
// Build it static and small: a child's peak memory includes what it had before exec, a copy of this
// process, so the floor's figure shows that share.
// Prints messages per second, the ratio to the floor, and peak memory against 4 MB + 2 x file size.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

struct Result
{
    double seconds = 0;
    long peakKb = 0;
};

// Starts `program file out` and waits; gives the child's peak resident set in KB. The output file is
// deleted first, as the window does before every conversion, for the floor as well.
long runOnce(const std::string& program, const std::string& file, const std::string& out)
{
    unlink(out.c_str());
    const char* argv[] = {program.c_str(), file.c_str(), out.c_str(), nullptr};
    pid_t pid = 0;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0); // the converter's one-line failures
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, const_cast<char* const*>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        std::perror(program.c_str());
        std::exit(1);
    }
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) > 1) {
        std::fprintf(stderr, "%s %s did not end cleanly\n", program.c_str(), file.c_str());
        std::exit(1);
    }
    return usage.ru_maxrss;
}

} // namespace

int main(int argc, char* argv[])
{
    if (argc < 5) {
        std::fputs("usage: converter_bench CONVERTER FLOOR ROUNDS FILE...\n", stderr);
        return 2;
    }
    const std::string converter = argv[1];
    const std::string floorProgram = argv[2];
    const int rounds = std::atoi(argv[3]);
    const std::vector<std::string> files(argv + 4, argv + argc);
    const std::string out = "/tmp/converter_bench_" + std::to_string(getpid()) + ".txt";

    Result conv;
    Result floor;
    long worstKb = 0;
    std::string worstFile;
    long worstBudgetKb = 0;
    double worstShare = 0;
    auto timed = [&](const std::string& program, Result& result, bool check) {
        const auto start = std::chrono::steady_clock::now();
        for (const std::string& file : files) {
            const long kb = runOnce(program, file, out);
            result.peakKb = std::max(result.peakKb, kb);
            if (check) {
                struct stat st
                {
                };
                stat(file.c_str(), &st);
                const long budgetKb = 4096 + 2 * static_cast<long>(st.st_size / 1024);
                const double share = static_cast<double>(kb) / static_cast<double>(budgetKb);
                if (share > worstShare) {
                    worstShare = share;
                    worstKb = kb;
                    worstBudgetKb = budgetKb;
                    worstFile = file;
                }
            }
        }
        result.seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    // Alternate the two so that drift in machine load hits both alike.
    for (int r = 0; r < rounds; ++r) {
        timed(converter, conv, r == 0);
        timed(floorProgram, floor, false);
    }
    std::remove(out.c_str());

    const double n = static_cast<double>(files.size()) * rounds;
    std::printf("messages:            %.0f (%zu files x %d rounds)\n", n, files.size(), rounds);
    std::printf("converter:           %8.1f messages/s  %7.3f ms each\n", n / conv.seconds, 1000 * conv.seconds / n);
    std::printf("floor (static start):%8.1f starts/s    %7.3f ms each\n", n / floor.seconds, 1000 * floor.seconds / n);
    std::printf("ratio to floor:      %8.2f (goal <= 1.5)\n", conv.seconds / floor.seconds);
    std::printf("peak memory:         %8ld KB converter, %ld KB floor\n", conv.peakKb, floor.peakKb);
    std::printf("closest to budget:   %8ld KB of %ld KB (4 MB + 2 x file) for %s\n", worstKb, worstBudgetKb,
                worstFile.c_str());
    return worstShare <= 1.0 ? 0 : 1;
}
