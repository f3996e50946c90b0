#include "results/ResultsActions.h"

#include "app/Form1.h"

namespace results {

ResultsActions::ResultsActions(app::Form1& form) : m_form(form) {}

} // namespace results
