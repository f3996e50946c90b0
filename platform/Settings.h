#pragma once

#include <QString>

namespace platform {

/// The per-user settings store: string values by name.
class Settings
{
public:
    virtual ~Settings() = default;

    /// The stored text, or fallback when the value is absent.
    virtual QString value(const QString& name, const QString& fallback) const = 0;
    virtual void setValue(const QString& name, const QString& value) = 0;
};

/// The store on disk, under the organisation and application the program was always stored under.
class UserSettings : public Settings
{
public:
    QString value(const QString& name, const QString& fallback) const override;
    void setValue(const QString& name, const QString& value) override;
};

} // namespace platform
