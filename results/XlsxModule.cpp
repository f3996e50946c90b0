/*
 * Hands out libxlsxwriter's functions as one static table through an exported entry with an
 * unmangled name, in the field order of XlsxTable.
 */
#include "results/XlsxModule.h"

extern "C" __attribute__((visibility("default"))) const void* addrovex_xlsx_module_1()
{
    static constexpr results::XlsxTable table{&workbook_new_opt,     &workbook_add_worksheet, &worksheet_write_string,
                                              &worksheet_set_column, &workbook_close,         &lxw_workbook_free,
                                              &lxw_strerror};
    return &table;
}
