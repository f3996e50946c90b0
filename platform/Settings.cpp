/*
 * Opens a QSettings object anew for each call, so nothing is held between calls.
 */
#include "platform/Settings.h"

#include <QSettings>

namespace platform {

QString UserSettings::value(const QString& name, const QString& fallback) const
{
    const QVariant v = QSettings(QStringLiteral("Tarnwell"), QStringLiteral("Addrovex")).value(name);
    // A stored empty string is still valid, so it wins over fallback.
    return v.isValid() ? v.toString() : fallback;
}

void UserSettings::setValue(const QString& name, const QString& value)
{
    QSettings(QStringLiteral("Tarnwell"), QStringLiteral("Addrovex")).setValue(name, value);
}

} // namespace platform
