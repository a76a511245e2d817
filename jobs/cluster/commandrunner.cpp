/*
 * Runs external programs through QProcess with a time limit and kills them when it runs out. start
 * runs one in the background and calls back; run waits while the application's events go on, on
 * the main thread; runBlocking only waits. Each path ends in collect or notStarted, which fill a
 * CommandResult, and errorText turns a result into one message.
 */
#include "jobs/cluster/commandrunner.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QProcess>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <memory>

CommandRunner::~CommandRunner() = default;

// Precedence: a transport error, then a failed start, a timeout, the program's stderr, and last
// the exit status. A silent exit with status 2, for example, gives "X ended with status 2", and a
// crash gives status -1.
QString CommandResult::errorText(const QString &program) const
{
    const QString text = QString::fromLocal8Bit(err).trimmed();
    if (!transportError.isEmpty())
        return transportError;
    if (!started)
        return QStringLiteral("%1 could not be run: %2").arg(program, startError);
    if (timedOut)
        return QStringLiteral("%1 did not answer in time").arg(program);
    if (!text.isEmpty())
        return text;
    return QStringLiteral("%1 ended with status %2").arg(program).arg(exitCode);
}

namespace {

CommandResult collect(QProcess &process, bool timedOut)
{
    CommandResult result;
    result.started = true;
    result.timedOut = timedOut;
    // Qt's exit code means something only after a normal exit, so a crash or a kill is recorded as
    // -1.
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    return result;
}

CommandResult notStarted(QProcess &process)
{
    CommandResult result;
    // Only Qt's reason is kept, since nothing ran to give output.
    result.startError = process.errorString();
    return result;
}

// Waits up to `timeoutMs` more for a started process, ends it when the time
// is up, and collects what it did.
CommandResult awaitEnd(QProcess &process, int timeoutMs)
{
    bool timedOut = false;
    // The state check keeps an already finished process from being waited on. After the kill,
    // waiting without limit lets collect read the full output and the final status.
    if (process.state() != QProcess::NotRunning && !process.waitForFinished(timeoutMs)) {
        timedOut = true;
        process.kill();
        process.waitForFinished(-1);
    }
    return collect(process, timedOut);
}

} // namespace

LocalCommandRunner::~LocalCommandRunner()
{
    // Processes still running are children of the runner; disconnecting them keeps their callbacks
    // from running while the runner is torn down.
    for (QProcess *process : findChildren<QProcess *>(QString(), Qt::FindDirectChildrenOnly))
        process->disconnect();
}

void LocalCommandRunner::start(const QString &program, const QStringList &arguments, int timeoutMs,
                               std::function<void(const CommandResult &)> done)
{
    // The process is parented to the runner and the timer to the process, so both go when the
    // process is deleted.
    auto *process = new QProcess(this);
    auto *timer = new QTimer(process);
    auto timedOut = std::make_shared<bool>(false);
    auto finished = std::make_shared<bool>(false);
    // errorOccurred and finished can both fire for one process, and the shared flag lets `done`
    // run only once. deleteLater defers the deletion until the signal being handled is over.
    auto finish = [process, done = std::move(done), finished](const CommandResult &result) {
        if (*finished)
            return;
        *finished = true;
        process->deleteLater();
        done(result);
    };
    connect(process, &QProcess::errorOccurred, process, [process, finish](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            finish(notStarted(*process));
    });
    connect(process, qOverload<int, QProcess::ExitStatus>(&QProcess::finished), process,
            [process, finish, timedOut] { finish(collect(*process, *timedOut)); });
    timer->setSingleShot(true);
    // On timeout the process is killed; its finished signal then reports the result with timedOut
    // set.
    connect(timer, &QTimer::timeout, process, [process, timedOut] {
        *timedOut = true;
        process->kill();
    });
    timer->start(timeoutMs);
    process->start(program, arguments, QIODevice::ReadOnly);
}

CommandResult LocalCommandRunner::run(const QString &program, const QStringList &arguments, int timeoutMs)
{
    QCoreApplication *app = QCoreApplication::instance();
    // Off the main thread, or without an application, no event loop runs and the call simply
    // blocks.
    if (!app || QThread::currentThread() != app->thread())
        return runBlocking(program, arguments, timeoutMs);
    QProcess process;
    process.start(program, arguments, QIODevice::ReadOnly);
    if (!process.waitForStarted(-1))
        return notStarted(process);
    // A submission can take long (a slow controller, a copy to a cluster):
    // the window goes on painting and its jobs go on being watched meanwhile.
    // User input waits until the answer is in, so no action can come between.
    QEventLoop loop;
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&process, qOverload<int, QProcess::ExitStatus>(&QProcess::finished), &loop, &QEventLoop::quit);
    QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
    if (timeoutMs >= 0)
        limit.start(timeoutMs);
    // A process that already ended would emit nothing into this loop, which would then wait out
    // the whole limit. Afterwards awaitEnd waits only for the time left. Once the limit has fired,
    // the timer is inactive and remainingTime gives -1, which max turns into 0, so the process is
    // killed at once. If the quit came at 45000 of 60000 ms, 15000 ms remain.
    if (process.state() != QProcess::NotRunning)
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    // The application's quit ends every loop early; the rest of the time is waited here.
    return awaitEnd(process, timeoutMs < 0 ? -1 : std::max(0, limit.remainingTime()));
}

// Used off the main thread: no events are handled while it waits.
CommandResult LocalCommandRunner::runBlocking(const QString &program, const QStringList &arguments, int timeoutMs)
{
    QProcess process;
    process.start(program, arguments, QIODevice::ReadOnly);
    if (!process.waitForStarted(-1))
        return notStarted(process);
    return awaitEnd(process, timeoutMs);
}
