#pragma once

#include <QObject>

#include <map>
#include <vector>

#include "jobs/model/job.h"
#include "jobs/model/jobbackend.h"

// The one owner of job state: every job of the session by its id. Backends
// report to it; the running-jobs list, the output monitor and the history
// are views of it. Lives on the GUI thread.
class JobTable : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    // Takes `job`, gives it the next id and its creation time, and returns the id.
    JobId add(Job job);

    // nullptr for an unknown id.
    const Job *find(JobId id) const;

    // Sets what a backend or the launch learned after creation.
    void setSchedulerId(JobId id, const QString &schedulerId, quint64 processStart = 0);
    void setRemoteFolder(JobId id, const QString &folder);
    // A report of a job's state. At its end the table alone decides how the
    // job ended (ResultsReader::judgeEnd on the report and the output);
    // everything else shows what it decided.
    void apply(const JobEvent &event);
    // The same with the reason for an end that the caller knows better than
    // the output could tell (a job that never started).
    void applyWithReason(const JobEvent &event, const QString &reason);

    // Listens to `backend`'s reports.
    void attach(JobBackend *backend);

    std::vector<JobId> ids() const;
    std::size_t size() const { return m_jobs.size(); }

    // The end of `job` as `event` reports it, decided: state, reason and
    // time. The one place a job's final state is decided.
    static void settle(Job &job, const JobEvent &event, const QString &reason = QString());

signals:
    void jobAdded(JobId id);
    void jobChanged(JobId id);
    // Once per job, when it reaches an ended state.
    void jobEnded(JobId id);

private:
    std::map<JobId, Job> m_jobs;
    JobId m_next = 1;
};
