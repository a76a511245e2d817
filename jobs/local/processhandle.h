#pragma once

#include <QString>

#include <chrono>
#include <memory>
#include <optional>

// How a stop ended. Gone: the job had already ended, nothing was signalled.
struct StopResult
{
    enum class Outcome { Stopped, Gone, AccessDenied, Failed };
    Outcome outcome = Outcome::Stopped;
    QString error; // the platform's text, for Failed

    // The diagnostic line the stop ends with; empty when there is none.
    QString diagnostic() const;
};

// One started job. Watching and stopping go through the handle, never through
// a bare process id, so a job that has ended can never be confused with a
// process that later got the same id.
class ProcessHandle
{
public:
    virtual ~ProcessHandle();

    // The id the platform gave the job (the shell's process id locally).
    virtual qint64 id() const = 0;

    // Blocks until the job has ended; its exit status is left for
    // collectExitStatus. False, with the platform's text, when the wait
    // itself failed.
    virtual bool waitForEnd(QString *error) = 0;

    virtual bool hasEnded() const = 0;

    // A descriptor that polls readable once the job has ended, for one
    // waiting point that serves many jobs.
    virtual int endDescriptor() const = 0;

    // The ended job's exit status: its exit code, or 128 plus the number of
    // the signal that ended it, as a shell reports it. Nothing while it runs,
    // or when it was not started by this process (the status then went to
    // its parent).
    virtual std::optional<int> collectExitStatus() = 0;

    // Ends the job with everything it started: a request to end, at most
    // `grace` to obey it, then a forced end.
    virtual StopResult stop(std::chrono::milliseconds grace) = 0;
};

// Starts job processes on one platform.
class ProcessStarter
{
public:
    virtual ~ProcessStarter();

    // Starts `commandLine` through the system shell with `workDir` as its
    // working directory. nullptr and the reason in *error on failure.
    virtual std::shared_ptr<ProcessHandle> start(const QString &commandLine, const QString &workDir,
                                                 QString *error) = 0;

    // Holds on to a job process started earlier (by an earlier run of the
    // application): `pid` and its start time in clock ticks since boot, so a
    // later process with the same id is never taken for it. nullptr when
    // that process no longer runs.
    virtual std::shared_ptr<ProcessHandle> adopt(qint64 pid, quint64 startTicks) = 0;
};
