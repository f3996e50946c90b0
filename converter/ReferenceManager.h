#pragma once

#include "reading/cfb/Storage.h"

#include <array>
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

    // Workers reading messages side by side register a few storages each per message: under one lock they
    // queued for it hundreds of times per run, and every wait is a sleep and a wake-up. A handle's shard
    // follows from its address, so each handle is still listed at most once.
    struct alignas(64) Shard
    {
        mutable std::mutex lock;
        // Keyed by the handle's address: found in constant time even when a message has thousands of parts.
        std::unordered_map<const cfb::Storage*, StorageHandle> items;
    };
    static constexpr unsigned ShardBits = 6;
    static constexpr std::size_t ShardCount = std::size_t(1) << ShardBits;

    Shard& shardOf(const cfb::Storage* storage);

    std::array<Shard, ShardCount> m_shards;
};

} // namespace converter
