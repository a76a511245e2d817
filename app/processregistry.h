#pragma once

#include <QString>

#include <map>

#include "jobs/model/job.h"

// Job name -> the job last started under that name: a view of the job
// table. Entries are replaced, never removed.
class ProcessRegistry
{
public:
    void insert(const QString &jobName, JobId id) { m_entries[jobName] = id; }
    // 0 when no job was started under the name.
    JobId value(const QString &jobName) const
    {
        const auto it = m_entries.find(jobName);
        return it == m_entries.end() ? 0 : it->second;
    }
    bool contains(const QString &jobName) const { return m_entries.count(jobName) > 0; }
    std::size_t size() const { return m_entries.size(); }

private:
    std::map<QString, JobId> m_entries;
};
