#pragma once

#include <QString>

#include <map>
#include <memory>
#include <mutex>

class ProcessHandle;

// Job name -> the latest started job's process. Written on the GUI thread,
// read by watchers and by job stop; entries are replaced, never removed.
class ProcessRegistry
{
public:
    void insert(const QString &jobName, std::shared_ptr<ProcessHandle> handle);
    std::shared_ptr<ProcessHandle> value(const QString &jobName) const;
    bool contains(const QString &jobName) const;
    std::size_t size() const;

private:
    mutable std::mutex m_mutex;
    std::map<QString, std::shared_ptr<ProcessHandle>> m_entries;
};
