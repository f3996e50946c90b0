#include "extract/modules/MailModule.h"

extern "C" __attribute__((visibility("default"))) const void* addrovex_mail_module_3()
{
    static constexpr mail::ModuleTable table{&mail::readEml, &mail::readMbox, &mail::readEmlx};
    return &table;
}
