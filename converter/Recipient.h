#pragma once

#include "converter/OutlookStorage.h"

namespace converter {

/// One recipient sub-storage of a message; its properties are never read by the converter.
class Recipient : public OutlookStorage
{
public:
    using OutlookStorage::OutlookStorage;
    ~Recipient() override
    {
        Dispose();
    }
};

} // namespace converter
