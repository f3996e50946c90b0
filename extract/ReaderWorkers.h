#pragma once

#include "extract/sandbox/ReaderProtocol.h"

#include <QString>
#include <functional>
#include <span>
#include <string>
#include <variant>
#include <vector>

// Mail files and archives are read in worker processes (addrovex-reader, from the module folder), a few kept for
// the whole run: a file that makes a reader fault, loop or eat memory ends one worker and that file's reading,
// never the run.
namespace extract {

/// How one file's reading in a worker ended.
struct WorkerReading
{
    /// The reader's own error for the whole file ("" when it could be read), once it read the file to its end.
    std::string error;
    /// Why the reading ended before the reader did ("the mail reader stopped (SIGSEGV) after 12 messages", a
    /// reader or the worker that cannot be loaded or started); empty when it did not.
    QString failure;
    /// The run declined a delivery: the reading was ended there, and there is nothing to report.
    bool declined = false;
};

/// Each message and each problem line of the file open as `fd` (not taken over), read in a worker as the reader
/// of `kind`, in the reader's order; a delivery that returns false ends the reading. Every message delivered
/// before a worker stops is kept. Limits per worker: memory (ADDROVEX_READER_MEMORY_MB, 1024 by default) and CPU
/// time without a message delivered (ADDROVEX_READER_CPU_SECONDS, 300 by default; silent for three times that and
/// five seconds, it is taken for hanging). `selection` is the part of an mbox or archive to read (all of it by
/// default).
WorkerReading readInWorker(sandbox::InputKind kind,
                           int fd,
                           const std::function<bool(sandbox::Message&&)>& message,
                           const std::function<bool(const std::string&)>& problem,
                           const sandbox::Selection& selection = {});

/// A file to read in a worker, open as `fd` (not taken over).
struct WorkerFile
{
    sandbox::InputKind kind;
    int fd;
};

/// What a worker said of one file read together with others: its messages and problem lines in the reader's
/// order, and how its reading ended.
struct FileAnswer
{
    std::vector<std::variant<sandbox::Message, std::string>> events;
    WorkerReading reading;
};

/// Lone messages (kinds Eml and Emlx) read a few to a request, each answer as readInWorker would give it: a file
/// that stops its worker is told of as that file's failure, and costs no other file its reading.
std::vector<FileAnswer> readTogetherInWorker(std::span<const WorkerFile> files);

} // namespace extract
