#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

// What one outside command did.
struct CommandResult
{
    bool started = false;  // false: the program could not be run at all
    bool timedOut = false; // ended by the runner after its time ran out
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
    QString startError; // why it did not start
    // The way to the command failed (a remote cluster that cannot be
    // reached, a host key or login refused): what and what to do. The
    // command itself may not have run.
    QString transportError;

    bool ok() const { return started && !timedOut && exitCode == 0 && transportError.isEmpty(); }
    // Nobody answered: the command did not start, ran out of time or could not reach the cluster.
    bool unanswered() const { return !started || timedOut || !transportError.isEmpty(); }
    // The command's own words for a failure: its trimmed stderr, else why it
    // did not start or ran too long, else its exit status.
    QString errorText(const QString &program) const;
};

// Runs the scheduler's commands: a program and its arguments, never a shell
// line. This machine's runner starts them here; a runner for a remote
// cluster can send the same argument lists over ssh instead.
class CommandRunner
{
public:
    virtual ~CommandRunner();

    // Starts the command and returns at once; `done` runs later on the
    // calling thread's event loop, exactly once.
    virtual void start(const QString &program, const QStringList &arguments, int timeoutMs,
                       std::function<void(const CommandResult &)> done) = 0;

    // Runs the command to its end (or its time limit) and returns what it did.
    virtual CommandResult run(const QString &program, const QStringList &arguments, int timeoutMs) = 0;
};

// Commands on this machine through QProcess, with the application's
// environment (SLURM_CONF and PATH as the user set them).
class LocalCommandRunner : public QObject, public CommandRunner
{
    Q_OBJECT
public:
    using QObject::QObject;
    // Commands still running are ended; their callbacks no longer run.
    ~LocalCommandRunner() override;

    void start(const QString &program, const QStringList &arguments, int timeoutMs,
               std::function<void(const CommandResult &)> done) override;
    // On the application's thread the wait lets other events run (timers,
    // painting, other jobs' watching), but not user input.
    CommandResult run(const QString &program, const QStringList &arguments, int timeoutMs) override;
    // Waits without running any event: for shutting down, when the objects
    // that events go to may be half gone.
    CommandResult runBlocking(const QString &program, const QStringList &arguments, int timeoutMs);
};
