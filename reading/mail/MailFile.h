#pragma once

#include "reading/files/FilePart.h"
#include "reading/people/Pieces.h"

#include <functional>
#include <string>
#include <vector>

// Reading of Internet mail files (a single RFC 5322 message, or an mbox folder of them) into the same
// people-naming pieces the thorough reading takes from a .msg file.
namespace mail {

/// One message of a mail file: its name in results ("" for a lone .eml; "#N" for the N-th message of an mbox,
/// 1-based, stable from run to run) and every people-naming piece of it.
struct MailMessage
{
    std::string name;
    std::vector<people::Piece> pieces;
    std::string dateHeader = {}; ///< the message's own Date field, as written; empty when it has none
    /// Why part of the message was skipped (it went beyond a limit of MailLimits.h); empty when it was read whole.
    std::string damage = {};
    people::MessageTraits traits = {};
    /// In an mbox, the byte offset where the message after it starts (the file's size after the last): a reading
    /// resumed there goes on after this message. 0 for a lone message.
    std::uint64_t next = 0;
};

using MessageSink = std::function<void(MailMessage&&)>;
using ProblemSink = std::function<void(const std::string& problem)>;

/// Reads the one message of a .eml file open as `fd` (not taken over; read from its start, and its offset moves).
/// A leading mbox "From " line is skipped; a file in UTF-16 with a byte-order mark is read as its UTF-8 text. A
/// message that cannot be read is reported through `problem` and skipped. Returns an error text for the whole file
/// ("" when it could be read).
std::string readEml(int fd, const MessageSink& message, const ProblemSink& problem);

/// Reads every message of an mbox file open as `fd` (not taken over) in order ("From " separators, mboxo or
/// mboxrd), streaming: memory stays bounded whatever the file's size. A message that cannot be read is reported
/// through `problem` as "#N: reason" and skipped. Returns an error text for the whole file ("" when it could be
/// read at all; an empty file is an empty folder).
///
/// With a `part` i of n, only the messages that start in the i-th n-th of the file's bytes are read: from the
/// first message start at or after the part's first byte to the first one at or after its end (a message that
/// crosses the boundary belongs to the part it starts in), without reading the bytes of other parts beyond the
/// first block of the next. Message starts are those a whole reading finds (a "From " line at a line start).
/// The messages are numbered from 1 within the part (after `numberedFrom`), and only part 0 reports what is
/// wrong with the file as a whole.
std::string readMbox(int fd, const MessageSink& message, const ProblemSink& problem, const files::FilePart& part = {});

/// Reads the one message of an Apple Mail .emlx (or .partial.emlx) file open as `fd` (not taken over): its first
/// line gives the byte count of the message that follows; the property list after the message is not read. A
/// file shorter than its count is read as far as it goes and reported through `problem`. Returns an error text
/// for the whole file ("" when it could be read).
std::string readEmlx(int fd, const MessageSink& message, const ProblemSink& problem);

/// The same, for the file of that name, opened by the rules of files::openRegularFile.
std::string readEml(const std::string& path, const MessageSink& message, const ProblemSink& problem);
std::string readMbox(const std::string& path, const MessageSink& message, const ProblemSink& problem);

/// A file open for reading and writing that the readers use, emptied each time, where they would make a temporary
/// file (a UTF-16 message made UTF-8): for a process that can no longer open files. Not taken over.
void useScratchFile(int fd);

/// The pieces of one message held in memory (the fuzzer's way in): an mbox when `mbox` is set, else one message.
/// Returns the number of messages read.
int readBytes(const std::string& bytes, bool mbox, const MessageSink& message, const ProblemSink& problem);

} // namespace mail
