/*
 * Remembers address keys in a hash set exactly as given, so callers must normalise case first.
 */
#include "extract/SeenAddresses.h"

namespace extract {

bool SeenAddresses::contains(const QString& key) const
{
    return m_keys.contains(key);
}

bool SeenAddresses::insert(const QString& key)
{
    // Growth in size tells a new key from a repeat.
    const qsizetype before = m_keys.size();
    m_keys.insert(key);
    return m_keys.size() != before;
}

int SeenAddresses::size() const
{
    return int(m_keys.size());
}

} // namespace extract
