// Times whole converter processes against the floor: the same number of starts of a trivial static
// program. Usage: converter_bench CONVERTER FLOOR IO_FLOOR ROUNDS FILE...
// IO_FLOOR is a trivial static program that only reads the message and writes a short output file,
// the file work no conversion can skip. Prints messages per second, the ratios to both floors (wall
// clock and CPU time of the children), and peak memory against 4 MB + 2 x file size. The three runs
// alternate file by file, so a busy machine slows all alike.
// Build it static and small: a child's peak memory includes what it had before exec, a copy of this
// process, so the floor's figure shows that share.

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

struct Totals
{
    double wall = 0;
    double cpu = 0;
    long peakKb = 0;
};

double seconds(const timeval& t)
{
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
}

// Starts `program file out` and waits. The output file is deleted first, as the window does before
// every conversion, for the floor as well. Standard error (the converter's one-line failures) goes
// to /dev/null.
long runOnce(const std::string& program, const std::string& file, const std::string& out, Totals& totals)
{
    unlink(out.c_str());
    const char* argv[] = {program.c_str(), file.c_str(), out.c_str(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const auto start = std::chrono::steady_clock::now();
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, const_cast<char* const*>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        std::perror(program.c_str());
        std::exit(2);
    }
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) > 1) {
        std::fprintf(stderr, "%s %s did not end cleanly\n", program.c_str(), file.c_str());
        std::exit(2);
    }
    totals.wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    totals.cpu += seconds(usage.ru_utime) + seconds(usage.ru_stime);
    totals.peakKb = std::max(totals.peakKb, usage.ru_maxrss);
    return usage.ru_maxrss;
}

} // namespace

int main(int argc, char* argv[])
{
    if (argc < 6) {
        std::fputs("usage: converter_bench CONVERTER FLOOR IO_FLOOR ROUNDS FILE...\n", stderr);
        return 2;
    }
    const std::string converter = argv[1];
    const std::string floorProgram = argv[2];
    const std::string ioFloorProgram = argv[3];
    const int rounds = std::max(1, std::atoi(argv[4]));
    const std::vector<std::string> files(argv + 5, argv + argc);
    const std::string out = "/tmp/converter_bench_" + std::to_string(getpid()) + ".txt";

    Totals conv;
    Totals floor;
    Totals ioFloor;
    double worstShare = 0;
    long worstKb = 0;
    long worstBudgetKb = 0;
    std::string worstFile;
    for (int r = 0; r < rounds; ++r) {
        for (const std::string& file : files) {
            const long kb = runOnce(converter, file, out, conv);
            runOnce(floorProgram, file, out, floor);
            runOnce(ioFloorProgram, file, out, ioFloor);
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
    unlink(out.c_str());

    const double n = static_cast<double>(files.size()) * rounds;
    std::printf("messages:             %.0f (%zu files x %d rounds)\n", n, files.size(), rounds);
    std::printf("converter:            %7.1f messages/s  %6.3f ms wall, %6.3f ms CPU each\n", n / conv.wall,
                1000 * conv.wall / n, 1000 * conv.cpu / n);
    std::printf("floor (static start): %7.1f starts/s    %6.3f ms wall, %6.3f ms CPU each\n", n / floor.wall,
                1000 * floor.wall / n, 1000 * floor.cpu / n);
    std::printf("floor with file I/O:  %7.1f starts/s    %6.3f ms wall, %6.3f ms CPU each\n", n / ioFloor.wall,
                1000 * ioFloor.wall / n, 1000 * ioFloor.cpu / n);
    std::printf("ratio to floor:       %7.2f wall, %.2f CPU (goal: at most 1.5)\n", conv.wall / floor.wall,
                conv.cpu / floor.cpu);
    std::printf("ratio to I/O floor:   %7.2f wall, %.2f CPU\n", conv.wall / ioFloor.wall, conv.cpu / ioFloor.cpu);
    std::printf("peak memory:          %7ld KB converter, %ld KB floor\n", conv.peakKb, floor.peakKb);
    std::printf("closest to budget:    %7ld KB of %ld KB (4 MB + 2 x file) for %s\n", worstKb, worstBudgetKb,
                worstFile.c_str());
    return worstShare <= 1.0 ? 0 : 1;
}
