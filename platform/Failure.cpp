/*
 * Carries a QString through std::runtime_error as UTF-8 and converts it back when read.
 */
#include "platform/Failure.h"

namespace platform {

Failure::Failure(const QString& description) : std::runtime_error(description.toStdString()) {}

QString Failure::description() const
{
    return QString::fromStdString(what());
}

} // namespace platform
