#pragma once

#include <deque>
#include <functional>
#include <set>

#include "jobs/model/jobbackend.h"

// At most N jobs of another backend at once. Jobs beyond N wait, queued, and
// start in the order they came as others end; stopping a waiting job removes
// it without starting it. The limit is asked for at each use, so a changed
// setting counts from the next start on; a limit of 0 passes every job
// straight through, as if this wrapper were not there.
class LimitedBackend : public JobBackend
{
    Q_OBJECT
public:
    LimitedBackend(JobBackend &inner, std::function<int()> limit, QObject *parent = nullptr);

    QString name() const override { return m_inner.name(); }
    SubmitResult submit(const Job &job) override;
    void cancel(JobId id) override;
    bool resume(const Job &job) override;
    // Waiting jobs still start (they were launched before the window closed),
    // then this waits for the inner backend's jobs.
    void waitForJobs() override;

    // The backend that runs the jobs.
    JobBackend &inner() const { return m_inner; }
    std::size_t runningCount() const { return m_running.size(); }
    std::size_t waitingCount() const { return m_waiting.size(); }

private:
    void innerChanged(const JobEvent &event);
    bool mayStart() const;
    void startWaiting();
    SubmitResult start(const Job &job);

    JobBackend &m_inner;
    std::function<int()> m_limit;
    std::deque<Job> m_waiting;
    std::set<JobId> m_running;
    bool m_starting = false;
};
