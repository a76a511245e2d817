#pragma once

#include <QObject>

#include <map>
#include <optional>
#include <vector>

#include "jobs/model/job.h"
#include "jobs/model/jobbackend.h"
#include "jobs/results/resultsreader.h"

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

    // What the output said when the job's end was decided, read then, once,
    // for everyone who wants it at the end; nullptr before the end and for
    // an output that is not this run's.
    const ResultsReader::Results *endResults(JobId id) const;

    std::vector<JobId> ids() const;
    std::size_t size() const { return m_jobs.size(); }

    // The end of `job` as `event` reports it, decided: state, reason and
    // time. The one place a job's final state is decided. Returns what its
    // output said, read once, bounded; nothing for an output that is not
    // this run's.
    static std::optional<ResultsReader::Results> settle(Job &job, const JobEvent &event,
                                                        const QString &reason = QString());

signals:
    void jobAdded(JobId id);
    void jobChanged(JobId id);
    // Once per job, when it reaches an ended state.
    void jobEnded(JobId id);

private:
    std::map<JobId, Job> m_jobs;
    std::map<JobId, ResultsReader::Results> m_endResults;
    JobId m_next = 1;
};
