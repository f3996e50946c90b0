/*
 * Exports the archive reader through a static table under an unmangled name.
 */
#include "extract/modules/PstModule.h"

extern "C" __attribute__((visibility("default"))) const void* addrovex_pst_module_3()
{
    static constexpr pst::ModuleTable table{&pst::readArchive};
    return &table;
}
