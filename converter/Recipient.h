#pragma once

#include "converter/OutlookStorage.h"

namespace converter {

/// One recipient sub-storage of a message; its properties are never read by the converter.
class Recipient : public OutlookStorage
{
public:
    /// Its element statistics are checked on loading and read again only if a property is asked for.
    explicit Recipient(StorageHandle storage) : OutlookStorage(std::move(storage), Statistics::Deferred) {}
    ~Recipient() override
    {
        Dispose();
    }
};

} // namespace converter
