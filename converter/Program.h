#pragma once

namespace converter {

/// The converter's command line: RIZ2URE <msg_file> <output_file>.
class Program
{
public:
    /// Converts one message file into its text form. Exit status 0 after the usage line or a
    /// complete run; after a failure one line on standard error and status 1. A loaded message is
    /// not taken apart: the caller ends the process next (see main.cpp).
    static int Main(int argc, char* argv[]);
};

} // namespace converter
