#pragma once

#include "reading/pst/PstFile.h"

// The archive reader as a library of its own (addrovex-pst.so), loaded on first use: a run over .msg files only
// never loads libpff.
namespace pst {

/// The reader's entry point, as the library's entry function gives it: it reads an archive the engine opened.
struct ModuleTable
{
    std::string (*readArchive)(int fd,
                               const std::function<void(ArchiveMessage&&)>& message,
                               const std::function<void(const std::string& problem)>& problem,
                               const std::function<bool()>& stop,
                               const files::FilePart& part);
};

inline constexpr char ModuleFile[] = "addrovex-pst.so";
/// Named with the table's version: a library built for another table is refused, not misread.
inline constexpr char ModuleEntry[] = "addrovex_pst_module_3";

} // namespace pst
