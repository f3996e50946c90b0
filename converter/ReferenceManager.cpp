#include "converter/ReferenceManager.h"

namespace converter {

ReferenceManager& ReferenceManager::instance()
{
    static ReferenceManager manager;
    return manager;
}

void ReferenceManager::AddItem(const StorageHandle& handle)
{
    if (!handle) {
        return;
    }
    std::lock_guard<std::mutex> guard(m_lock);
    trackingObjects.emplace(handle.get(), handle);
}

void ReferenceManager::RemoveItem(const StorageHandle& handle)
{
    if (!handle) {
        return;
    }
    std::lock_guard<std::mutex> guard(m_lock);
    trackingObjects.erase(handle.get());
}

std::size_t ReferenceManager::count() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return trackingObjects.size();
}

} // namespace converter
