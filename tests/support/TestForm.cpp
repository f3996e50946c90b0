#include "tests/support/TestForm.h"

namespace testing {

app::Form1& TestForm::build()
{
    app::Services services{
        dialogs, settings, desktop, programFolder.path(), [this] { return drawn; }, [this] { ended = true; }};
    form = std::make_unique<app::Form1>(services);
    return *form;
}

} // namespace testing
