#include "converter/ReferenceManager.h"

#include <cstdint>

namespace converter {

ReferenceManager& ReferenceManager::instance()
{
    static ReferenceManager manager;
    return manager;
}

ReferenceManager::Shard& ReferenceManager::shardOf(const cfb::Storage* storage)
{
    // Fibonacci hashing: the top bits of the product depend on every bit of the address, and addresses of
    // allocations differ mostly in their middle bits.
    const auto address = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(storage));
    return m_shards[(address * 0x9E3779B97F4A7C15ull) >> (64 - ShardBits)];
}

void ReferenceManager::AddItem(const StorageHandle& handle)
{
    if (!handle) {
        return;
    }
    Shard& shard = shardOf(handle.get());
    std::lock_guard<std::mutex> guard(shard.lock);
    shard.items.emplace(handle.get(), handle);
}

void ReferenceManager::RemoveItem(const StorageHandle& handle)
{
    if (!handle) {
        return;
    }
    Shard& shard = shardOf(handle.get());
    std::unordered_map<const cfb::Storage*, StorageHandle>::node_type released;
    std::lock_guard<std::mutex> guard(shard.lock);
    released = shard.items.extract(handle.get());
}

std::size_t ReferenceManager::count() const
{
    std::size_t total = 0;
    for (const Shard& shard : m_shards) {
        std::lock_guard<std::mutex> guard(shard.lock);
        total += shard.items.size();
    }
    return total;
}

} // namespace converter
