#pragma once

#include "converter/OutlookStorage.h"

namespace converter {

/// One attachment sub-storage of a message that does not hold an embedded message.
class Attachment : public OutlookStorage
{
public:
    using OutlookStorage::OutlookStorage;
    ~Attachment() override
    {
        Dispose();
    }
};

} // namespace converter
