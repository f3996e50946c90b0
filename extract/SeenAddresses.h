#pragma once

#include <QSet>
#include <QString>

namespace extract {

/// The lower-case addresses one run has already reported, compared exactly.
class SeenAddresses
{
public:
    bool contains(const QString& key) const;
    /// Adds the key; false when it was already there.
    bool insert(const QString& key);
    int size() const;

private:
    QSet<QString> m_keys;
};

} // namespace extract
