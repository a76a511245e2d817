#pragma once

#include <QString>

#include <map>
#include <memory>
#include <set>
#include <thread>

#include "jobs/model/jobbackend.h"

class ProcessHandle;
class ProcessStarter;
class QSocketNotifier;

// Jobs on this computer. Each job's shell is started in its folder and held
// by a descriptor that turns readable at its end; one epoll descriptor,
// watched by the event loop, serves every job, so there is no thread per job.
// A stop runs on a worker thread (it may wait up to its grace period) and is
// reported back on this object's thread.
class LocalBackend : public JobBackend
{
    Q_OBJECT
public:
    explicit LocalBackend(ProcessStarter &starter, QObject *parent = nullptr);
    ~LocalBackend() override;

    QString name() const override;
    SubmitResult submit(const Job &job) override;
    void cancel(JobId id) override;
    bool resume(const Job &job) override;
    void waitForJobs() override;

    // Jobs whose end has not been seen yet.
    std::size_t activeCount() const { return m_active.size(); }

    // The grace a stop gives the job's processes before it kills them.
    void setStopGrace(std::chrono::milliseconds grace) { m_grace = grace; }

private:
    struct Active
    {
        std::shared_ptr<ProcessHandle> process;
        bool stopInProgress = false;
        bool stopped = false;   // a stop ended it
        bool shellGone = false; // the shell's end has been seen
        bool adopted = false;   // started by an earlier run of the application
        std::optional<int> status;
    };

    void watch(JobId id, std::shared_ptr<ProcessHandle> process, bool adopted);
    bool hasOwnJobs() const;
    void collectEnded(int timeoutMs);
    void shellEnded(JobId id);
    void finish(JobId id);
    void stopDone(JobId id, int outcome, const QString &diagnostic);

    ProcessStarter &m_starter;
    int m_epoll = -1;
    QSocketNotifier *m_notifier = nullptr;
    std::map<JobId, Active> m_active;
    std::map<JobId, std::thread> m_stops; // stops under way, one per job at most
    std::chrono::milliseconds m_grace{5000};
};
