#include "extract/ExtractActions.h"

#include "app/Form1.h"

namespace extract {

ExtractActions::ExtractActions(app::Form1& form) : m_form(form) {}

} // namespace extract
