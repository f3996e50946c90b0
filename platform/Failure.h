#pragma once

#include <QString>
#include <stdexcept>

namespace platform {

/// A failed step: the description is what the error report shows.
class Failure : public std::runtime_error
{
public:
    explicit Failure(const QString& description);

    QString description() const;
};

} // namespace platform
