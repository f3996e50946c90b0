#pragma once

#include <xlsxwriter.h>

// The workbook writer's library as a library of the program's own (addrovex-xlsx.so), loaded by the first
// workbook: a run that writes none never loads libxlsxwriter and what it brings.
namespace results {

/// The writer's functions the workbook uses, as the library's entry function gives them.
struct XlsxTable
{
    decltype(&workbook_new_opt) newWorkbook;
    decltype(&workbook_add_worksheet) addWorksheet;
    decltype(&worksheet_write_string) writeString;
    decltype(&worksheet_set_column) setColumn;
    decltype(&workbook_close) close;
    decltype(&lxw_workbook_free) free;
    decltype(&lxw_strerror) errorText;
};

inline constexpr char XlsxModuleFile[] = "addrovex-xlsx.so";
/// Named with the table's version: a library built for another table is refused, not misread.
inline constexpr char XlsxModuleEntry[] = "addrovex_xlsx_module_1";

} // namespace results
