#pragma once

#include "extract/sandbox/ReaderProtocol.h"

#include <string>

namespace extract::sandbox {

/// Turns on, for the rest of the process, the system-call filter a reading worker reads under: reading the
/// descriptors it holds or is handed, memory, threads, clocks, writing to the descriptors it holds (its socket and
/// its scratch file), and exiting. Every other call (opening a file, a socket, starting a program, tracing another)
/// fails with EPERM, and a thread can no longer fork the process. Sets no-new-privileges first. Returns "" once on,
/// else why not.
std::string installSyscallFilter();

} // namespace extract::sandbox
