/*
 * Exports, under an unmangled name, a constant table pointing at pstfile::ReadArchive.
 */
#include "extract/pst/PstModule.h"

extern "C" __attribute__((visibility("default"))) const void* addrovex_pst_module_2()
{
    static constexpr pstfile::ModuleTable table{&pstfile::ReadArchive};
    return &table;
}
