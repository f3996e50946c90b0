#pragma once

#include "extract/pst/PstFile.h"

// The archive reader as a library of its own (addrovex-pst.so), loaded on first use: a run over .msg files only
// never loads libpff.
namespace pstfile {

/// The reader's entry point, as the library's entry function gives it.
struct ModuleTable
{
    decltype(&ReadArchive) readArchive;
};

inline constexpr char ModuleFile[] = "addrovex-pst.so";
/// Named with the table's version: a library built for another table is refused, not misread.
inline constexpr char ModuleEntry[] = "addrovex_pst_module_1";

} // namespace pstfile
