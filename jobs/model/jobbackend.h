#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

#include "jobs/model/job.h"

// A change of one job's state, as a backend sees it.
struct JobEvent
{
    JobId id = 0;
    JobState state = JobState::Running;
    std::optional<int> exitStatus; // when the backend knows it
    // Why an ended job ended so, when the backend knows better than its
    // output can tell (its results could not be brought back); else empty.
    QString reason = QString();
};

// The outcome of one submission.
struct SubmitResult
{
    bool ok = false;
    QString schedulerId;              // the shell's process id here, the scheduler's job id on a cluster
    QString error;                    // why it failed, for the user
    quint64 processStart = 0;         // local jobs: the shell's start time, to know it again after a restart
    QString remoteFolder = QString(); // a remote cluster job's own folder there; empty elsewhere
};

// Where jobs run. A backend is handed jobs whose folder is prepared and
// whose command line is set; it starts or submits them, watches them
// without a thread per job, and reports every change with jobChanged on the
// thread it lives on (the GUI thread).
class JobBackend : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    ~JobBackend() override;

    // "local", "slurm": what a job records as its backend.
    virtual QString name() const = 0;

    // Starts or submits `job`. On success the job is watched from now on and
    // its state changes arrive as jobChanged (Running when it starts,
    // Finished/Failed/Stopped/Lost when it ends).
    virtual SubmitResult submit(const Job &job) = 0;

    // Several jobs at once, in order (a batch). One result per job. The
    // default submits them one by one; a scheduler may submit them as one
    // job array.
    virtual std::vector<SubmitResult> submitMany(const std::vector<Job> &jobs);
    // True when submitMany is worth waiting for: a batch then goes whole,
    // once every item is prepared, instead of each item as it comes.
    virtual bool takesBatchesWhole() const { return false; }

    // Ends the job with everything it started, without blocking the caller.
    // The end arrives as jobChanged (Stopped); a stop that fails arrives as
    // cancelFailed with the diagnostic line (empty when nothing is to be
    // reported, e.g. the job had already ended).
    virtual void cancel(JobId id) = 0;

    // Watches a job that an earlier run of the application started and
    // recorded (state, scheduler id, folder and output file as recorded).
    // False when the job no longer runs; its end is then for the caller to
    // judge (from its output). The default knows no earlier jobs.
    virtual bool resume(const Job &job)
    {
        Q_UNUSED(job)
        return false;
    }

    // Blocks until every job of this backend that needs the application's
    // process has ended (local jobs; cluster jobs run on without it).
    virtual void waitForJobs() {}

    // True while a job's output lives where only this backend can read it
    // (on a remote cluster, until its folder has come back).
    virtual bool outputIsRemote(JobId id) const
    {
        Q_UNUSED(id)
        return false;
    }
    // The last `maxBytes` bytes of such an output, with one bounded read:
    // `done` gets the bytes, or the reason; a missing file gives neither.
    virtual void fetchOutputTail(JobId id, qint64 maxBytes,
                                 std::function<void(const QByteArray &bytes, const QString &error)> done);

signals:
    void jobChanged(const JobEvent &event);
    void cancelFailed(JobId id, const QString &diagnostic);
    // The scheduler id of a job that started later than its submission (it
    // waited for a free place), with its start time for local jobs.
    void schedulerIdKnown(JobId id, const QString &schedulerId, quint64 processStart);
};

Q_DECLARE_METATYPE(JobEvent)
