#pragma once

#include "platform/Settings.h"

#include <QMap>

namespace testing {

/// Settings held in a map; `writes` counts every store.
class MemorySettings : public platform::Settings
{
public:
    QMap<QString, QString> values;
    int writes = 0;

    QString value(const QString& name, const QString& fallback) const override;
    void setValue(const QString& name, const QString& value) override;
};

} // namespace testing
