/*
 * Exports the mail readers and scratch-file setter as one static, unmangled-name table.
 */
#include "extract/modules/MailModule.h"

extern "C" __attribute__((visibility("default"))) const void* addrovex_mail_module_5()
{
    static constexpr mail::ModuleTable table{&mail::readEml, &mail::readMbox, &mail::readEmlx, &mail::useScratchFile};
    return &table;
}
