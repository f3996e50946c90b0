#pragma once

#include <QString>

namespace platform {
class RowList;
}

namespace results {

// The list filters serve both lists. Each makes one pass: it lower-cases the tested text and the filter
// text (Unicode lower-casing), looks for the filter text as a plain substring, records the rows to go in
// ascending order and then removes them from the highest down. Columns and the cells of the rows that stay
// are left alone.

/// Removes the rows whose text (first column) contains the filter text.
void RemoveItemsContaining(platform::RowList& list, const QString& text);
/// Removes the rows whose text (first column) does not contain the filter text.
void RemoveItemsNotContaining(platform::RowList& list, const QString& text);
/// Removes the rows whose first sub-item (second column) contains the filter text.
void RemoveItemsWithSubItemContaining(platform::RowList& list, const QString& text);
/// Removes the rows whose first sub-item (second column) does not contain the filter text.
void RemoveItemsWithSubItemNotContaining(platform::RowList& list, const QString& text);

} // namespace results
