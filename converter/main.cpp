#include "converter/Program.h"

#include <cstdio>
#include <cstdlib>

int main(int argc, char* argv[])
{
    const int status = converter::Program::Main(argc, argv);
    // Ends without static destructors, which would only give back, part by part, memory the system takes
    // back at once. The output file is closed and standard error unbuffered; standard output is flushed here.
    std::fflush(stdout);
    std::quick_exit(status);
}
