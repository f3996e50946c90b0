/*
 * Serves settings from a map; storing an unchanged value still counts as a write.
 */
#include "tests/support/MemorySettings.h"

namespace testing {

QString MemorySettings::value(const QString& name, const QString& fallback) const
{
    return values.value(name, fallback);
}

void MemorySettings::setValue(const QString& name, const QString& value)
{
    values.insert(name, value);
    ++writes;
}

} // namespace testing
