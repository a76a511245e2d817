/*
 * Each method holds the one mutex for its whole body, so an insert on one thread never overlaps a
 * lookup, contains or size on another.
 */
#include "jobs/processregistry.h"

void ProcessRegistry::insert(const QString &jobName, std::shared_ptr<ProcessHandle> handle)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // A second start under the same name replaces the first one's handle; holders of the older
    // shared_ptr still keep it alive.
    m_entries[jobName] = std::move(handle);
}

std::shared_ptr<ProcessHandle> ProcessRegistry::value(const QString &jobName) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_entries.find(jobName);
    // The handle goes out as a shared_ptr, so it outlives a later replacement in the map.
    return it == m_entries.end() ? nullptr : it->second;
}

bool ProcessRegistry::contains(const QString &jobName) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_entries.count(jobName) != 0;
}

std::size_t ProcessRegistry::size() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_entries.size();
}
