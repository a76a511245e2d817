#pragma once

#include <QString>

#include <chrono>
#include <memory>

// How a stop ended. Gone: the job had already ended, nothing was signalled.
struct StopResult
{
    enum class Outcome { Stopped, Gone, AccessDenied, Failed };
    Outcome outcome = Outcome::Stopped;
    QString error; // the platform's text, for Failed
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

    // Blocks until the job has ended. False, with the platform's text, when
    // the wait itself failed.
    virtual bool waitForEnd(QString *error) = 0;

    virtual bool hasEnded() const = 0;

    // Ends the job with everything it started: a request to end, at most
    // `grace` to obey it, then a forced end.
    virtual StopResult stop(std::chrono::milliseconds grace) = 0;
};

// Where jobs run. The local machine is one backend; a cluster scheduler can
// be another beside it.
class ProcessStarter
{
public:
    virtual ~ProcessStarter();

    // Starts `commandLine` through the system shell with `workDir` as its
    // working directory. nullptr and the reason in *error on failure.
    virtual std::shared_ptr<ProcessHandle> start(const QString &commandLine, const QString &workDir, QString *error) = 0;
};
