/*
 * Exports a static table of mail readers under an unmangled name for lookup.
 */
#include "extract/mail/MailModule.h"

extern "C" __attribute__((visibility("default"))) const void* addrovex_mail_module_3()
{
    static constexpr mailfile::ModuleTable table{&mailfile::ReadEml, &mailfile::ReadMbox, &mailfile::ReadEmlx};
    return &table;
}
