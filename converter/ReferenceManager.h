#pragma once

#include "converter/cfb/Storage.h"

#include <cstddef>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace converter {

/// An open storage as the message objects hold it. Releasing a handle is dropping it.
using StorageHandle = std::shared_ptr<cfb::Storage>;

/// Process-wide registry of the storage handles currently open under a message object or made by
/// copying an embedded message. What is still listed at process end is released then.
class ReferenceManager
{
public:
    static ReferenceManager& instance();

    /// Adds the handle unless it is already listed.
    void AddItem(const StorageHandle& handle);

    /// Removes the handle if it is listed.
    void RemoveItem(const StorageHandle& handle);

    std::size_t count() const;

private:
    ReferenceManager() = default;

    mutable std::mutex m_lock;
    // Keyed by the handle's address: at most one entry per handle, found in constant time even
    // when a message has thousands of parts.
    std::unordered_map<const cfb::Storage*, StorageHandle> trackingObjects;
};

} // namespace converter
