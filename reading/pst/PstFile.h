#pragma once

#include "reading/files/FilePart.h"
#include "reading/people/Pieces.h"

#include <functional>
#include <string>
#include <vector>

namespace pst {

/// One message of an archive: its name in results ("Folder/Sub folder/#N", N its 1-based position among the
/// messages of that folder, stable from run to run) and every people-naming piece of it.
struct ArchiveMessage
{
    std::string name;
    std::vector<people::Piece> pieces;
    std::uint64_t fileTime = 0;  ///< submit time, else delivery time (FILETIME); 0 when the item has neither
    std::string dateHeader = {}; ///< the transport header's Date field, as written; empty when none
    people::MessageTraits traits = {};
    /// The item number after this one in the whole walk (items of every folder, counted in folder order, whether
    /// readable or not): a reading resumed there goes on after this message.
    std::uint64_t next = 0;
};

/// Reads every message of every folder of a .pst/.ost in folder order (depth first, the folder's own items first),
/// one item at a time (memory bounded whatever the archive's size), calling `message` for each. A damaged item or
/// folder is reported through `problem` ("Folder/Sub/#N: reason") and skipped; the rest goes on. Returns an error
/// text for the whole file ("" when it could be opened). A password on an archive only guards the mail program's
/// own door: the data is read all the same.
///
/// Pieces are those people::collectMessage gives for the same message saved as a .msg file, in the same order: one
/// reading of what names people serves both.
///
/// `stop`, when set, is asked before each message; once it says true the reading ends there (returning "").
///
/// The archive is the file open as `fd` (not taken over): the engine opens it by the rules of message files.
///
/// With a `part` i of n, the folder tree is walked twice (its item counts first) and only the i-th n-th of the
/// items, in walk order, is read; names stay those of a whole reading. A folder's problem is reported by the part
/// whose items come next in the walk, and what is wrong with the whole file by part 0 only.
std::string readArchive(int fd,
                        const std::function<void(ArchiveMessage&&)>& message,
                        const std::function<void(const std::string& problem)>& problem,
                        const std::function<bool()>& stop = {},
                        const files::FilePart& part = {});

/// The same, for the archive of that name, opened by the rules of files::openRegularFile.
std::string readArchive(const std::string& path,
                        const std::function<void(ArchiveMessage&&)>& message,
                        const std::function<void(const std::string& problem)>& problem,
                        const std::function<bool()>& stop = {},
                        const files::FilePart& part = {});

} // namespace pst
