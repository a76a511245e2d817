/*
 * Submits jobs to a cluster's scheduler through a CommandRunner and follows them to their end,
 * with the SchedulerDialect supplying every command and reading every answer. A submission writes
 * a batch script, publishes the folders (over ssh through RemoteFolders), runs the submit command
 * and adds the job to m_watched, which arms the single-shot poll timer. Each poll asks one command
 * about every watched job not already resolving. pollDone reports live states and hands ended or
 * vanished jobs to settle, which tries the dialect's end look-ups one asynchronous command at a
 * time. m_polling and m_pollAgain keep one poll in flight, and ended jobs leave m_watched.
 */
#include "jobs/cluster/clusterbackend.h"

#include <QDateTime>
#include <QDir>
#include <QSaveFile>

#include "jobs/cluster/commandrunner.h"
#include "jobs/cluster/remotefolders.h"
#include "jobs/cluster/sshrunner.h"
#include "jobs/model/launchrules.h"
#include "tools/diagnostics.h"

namespace {

// A controller under load answers within seconds; one that takes longer
// counts as not answering this time.
constexpr int commandTimeoutMs = 60000;

// QSaveFile writes to a temporary file and only commit() replaces the target, so a failed open,
// write or commit leaves any earlier file at `path` untouched; `error` is set only on failure.
bool writeFile(const QString &path, const QString &text, QString *error)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(text.toUtf8()) < 0 || !file.commit()) {
        *error = QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
        return false;
    }
    return true;
}

} // namespace

ClusterBackend::ClusterBackend(CommandRunner &runner, std::unique_ptr<SchedulerDialect> dialect, QString iniPath,
                               QObject *parent)
    : JobBackend(parent)
    , m_runner(runner)
    , m_dialect(std::move(dialect))
    , m_iniPath(std::move(iniPath))
{
    // Single-shot: each tick is armed explicitly through schedulePoll, so at most one tick is
    // pending and its delay can be moved earlier.
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &ClusterBackend::poll);
}

ClusterBackend::ClusterBackend(SshCommandRunner &runner, std::unique_ptr<SchedulerDialect> dialect, QString iniPath,
                               QObject *parent)
    : ClusterBackend(static_cast<CommandRunner &>(runner), std::move(dialect), iniPath, parent)
{
    // RemoteFolders exists only with the ssh runner; every folder helper below falls back to the
    // local file system when it is null.
    m_remote = std::make_unique<RemoteFolders>(runner, m_iniPath, m_dialect->name());
    // An ended remote job is reported here, once its folder came back, rather than in reportEnd;
    // fetched goes out before the end itself.
    connect(m_remote.get(), &RemoteFolders::broughtBack, this, [this](const JobEvent &event) {
        emit fetched(event.id);
        emit jobChanged(event);
    });
}

ClusterBackend::~ClusterBackend() = default;

QString ClusterBackend::name() const
{
    return m_remote ? m_dialect->name() + QStringLiteral("-ssh") : m_dialect->name();
}

JobSettings::Cluster ClusterBackend::settings() const
{
    return JobSettings::cluster(m_dialect->name(), m_iniPath);
}

QString ClusterBackend::schedulerState(JobId id) const
{
    const auto it = m_schedulerStates.find(id);
    return it == m_schedulerStates.end() ? QString() : it->second;
}

bool ClusterBackend::outputIsRemote(JobId id) const
{
    return m_remote && m_remote->tracks(id);
}

QString ClusterBackend::remoteFolder(JobId id)
{
    return m_remote ? m_remote->remoteFolder(id) : QString();
}

void ClusterBackend::fetchOutputTail(JobId id, qint64 maxBytes,
                                     std::function<void(const QByteArray &, const QString &)> done)
{
    // With a local runner there is no cluster copy to read, so `done` runs at once with empty
    // bytes and the reason.
    if (!m_remote) {
        done(QByteArray(), QStringLiteral("the job's folder on the cluster is not known"));
        return;
    }
    m_remote->fetchTail(id, maxBytes, std::move(done));
}

// This and the next two helpers do nothing locally: there is nothing to prepare, the scheduler
// sees the local folder itself, and there is nothing to copy.
QString ClusterBackend::prepareSubmission()
{
    return m_remote ? m_remote->prepare() : QString();
}

QString ClusterBackend::clusterFolder(const QString &localFolder, JobId id)
{
    return m_remote ? m_remote->clusterFolder(localFolder, id) : localFolder;
}

QString ClusterBackend::publish(const QStringList &localFolders, const QStringList &clusterFolders)
{
    return m_remote ? m_remote->publish(localFolders, clusterFolders) : QString();
}

std::optional<QStringList> ClusterBackend::extraOptions(const JobSettings::Cluster &settings, QString *error) const
{
    QString problem;
    std::optional<QStringList> words = JobSettings::splitShellWords(settings.extraOptions, &problem);
    // The error is written only on failure, so callers must test the optional rather than the
    // string.
    if (!words)
        *error = QStringLiteral("The %1 extra options cannot be read: ").arg(m_dialect->displayName()) + problem;
    return words;
}

std::optional<QString> ClusterBackend::runSubmission(const SchedulerCommand &command, QString *error, bool *answered)
{
    // A blocking run, because callers need the id before they can watch the job. `answered` is
    // true whenever the command started and did not time out, even when it failed; submitMany uses
    // it to tell a refusal from a scheduler that could not be reached.
    const CommandResult ran = m_runner.run(command.program, command.arguments, commandTimeoutMs);
    const std::optional<QString> id = ran.ok() ? m_dialect->submittedId(ran.out) : std::nullopt;
    // A command that succeeded but printed no id the dialect recognizes quotes its trimmed output,
    // so the user sees what the scheduler said instead.
    if (!id)
        *error = ran.ok()
                     ? command.program + QStringLiteral(" gave no job id: ") + QString::fromLocal8Bit(ran.out).trimmed()
                     : ran.errorText(command.program);
    *answered = ran.started && !ran.timedOut;
    return id;
}

SubmitResult ClusterBackend::submit(const Job &job)
{
    const JobSettings::Cluster settings = this->settings();
    QString problem;
    // Options are checked before any script is written, so a bad string leaves the job's folder as
    // it was.
    const std::optional<QStringList> extra = extraOptions(settings, &problem);
    if (!extra)
        return {false, QString(), problem};
    return submitOne(job, settings, *extra);
}

// Steps in order: prepare, choose the cluster folder, write the script into the local folder,
// publish that folder with the script in it, submit, watch. The first step that fails returns with
// its error; ok is set only after the scheduler gave an id.
SubmitResult ClusterBackend::submitOne(const Job &job, const JobSettings::Cluster &settings, const QStringList &extra,
                                       QString folder)
{
    SubmitResult result;
    result.error = prepareSubmission();
    if (!result.error.isEmpty())
        return result;
    // Empty means not yet chosen; the one-by-one fallback in submitMany passes the folders it
    // already published, so their cluster copies are reused.
    if (folder.isEmpty())
        folder = clusterFolder(job.folder, job.id);
    const QString script = LaunchRules::joinPath(job.folder, m_dialect->scriptName());
    if (!writeFile(script, m_dialect->batchScript(folder, job.commandLine, settings.prologue), &result.error))
        return result;
    result.error = publish({job.folder}, {folder});
    if (!result.error.isEmpty())
        return result;
    bool answered = false;
    const std::optional<QString> id = runSubmission(
        m_dialect->submitCommand({job.name, folder, job.cpus, 0}, settings, extra), &result.error, &answered);
    if (!id)
        return result;
    result.ok = true;
    result.schedulerId = *id;
    // remoteFolder is recorded only when the cluster folder differs from the local one, which
    // without RemoteFolders it does not.
    if (folder != job.folder)
        result.remoteFolder = folder;
    watch(job, *id, result.remoteFolder);
    return result;
}

std::vector<SubmitResult> ClusterBackend::submitMany(const std::vector<Job> &jobs)
{
    // Every job gets the same failure, so the result vector matches `jobs` in size and order.
    auto allFailed = [&jobs](const QString &error) {
        return std::vector<SubmitResult>(jobs.size(), SubmitResult{false, QString(), error});
    };
    const JobSettings::Cluster settings = this->settings();
    QString error;
    const std::optional<QStringList> extra = extraOptions(settings, &error);
    if (!extra)
        return allFailed(error);
    // Folders already chosen for the items are kept: their copies may be on the cluster already.
    QStringList clusterFolders;
    // Captures clusterFolders by reference: before the array path fills it, value(i) gives an
    // empty string and submitOne picks each folder; after a refused array it holds the folders
    // already published.
    auto oneByOne = [&] {
        std::vector<SubmitResult> results;
        for (std::size_t i = 0; i < jobs.size(); ++i)
            results.push_back(submitOne(jobs[i], settings, *extra, clusterFolders.value(int(i))));
        return results;
    };
    // A single job, or options the dialect says cannot go with an array, goes one by one.
    if (jobs.size() < 2 || m_dialect->optionsRefuseArrays(*extra))
        return oneByOne();
    // Checked once for the whole batch here, whereas oneByOne lets submitOne check per job.
    error = prepareSubmission();
    if (!error.isEmpty())
        return allFailed(error);

    // The array's own folder beside the first item's folder: its script, one
    // script per task (each the item's own batch script), and the tasks' output.
    const QString parent = LaunchRules::folderPart(jobs.front().folder);
    // Millisecond stamp; mkdir fails when the folder exists, so a clash tries the same name with
    // "-1", "-2" and so on, giving up after 100 names. A second batch in the same millisecond, for
    // example, gets the stamp plus "-1".
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss-zzz"));
    QString batchFolder;
    for (int n = 0; n < 100 && batchFolder.isEmpty(); ++n) {
        const QString candidate = LaunchRules::joinPath(parent, m_dialect->name() + QStringLiteral("-batch-") + stamp +
                                                                    (n ? QStringLiteral("-%1").arg(n) : QString()));
        if (QDir().mkdir(candidate))
            batchFolder = candidate;
    }
    if (batchFolder.isEmpty())
        return allFailed(QStringLiteral("cannot make a batch folder in %1").arg(parent));

    // Index i of folders, clusterFolders and task-i.sh all belong to jobs[i]; the results and the
    // fallback rely on that order.
    QStringList folders;
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        clusterFolders << clusterFolder(jobs[i].folder, jobs[i].id);
        const QString task = LaunchRules::joinPath(batchFolder, QStringLiteral("task-%1.sh").arg(i));
        if (!writeFile(task, m_dialect->batchScript(clusterFolders.last(), jobs[i].commandLine, settings.prologue),
                       &error))
            return allFailed(error);
        folders << jobs[i].folder;
    }
    // The batch folder belongs to no job, hence id 0; the array script gets its cluster path
    // because it runs there.
    const QString clusterBatch = clusterFolder(batchFolder, 0);
    const QString arrayScript = LaunchRules::joinPath(batchFolder, m_dialect->scriptName());
    if (!writeFile(arrayScript, m_dialect->arrayScript(clusterBatch), &error))
        return allFailed(error);
    // `folders` takes the batch folder in place, but clusterFolders is copied first so it keeps
    // exactly one entry per job for the results below and for oneByOne.
    error = publish(folders << batchFolder, QStringList(clusterFolders) << clusterBatch);
    if (!error.isEmpty())
        return allFailed(error);

    bool answered = false;
    const std::optional<QString> id =
        runSubmission(m_dialect->submitCommand({jobs.front().name, clusterBatch, jobs.front().cpus, int(jobs.size())},
                                               settings, *extra),
                      &error, &answered);
    if (!id) {
        // A cluster that refuses arrays (or one this large) still takes the items one by one.
        if (answered && error.contains(QLatin1String("array"), Qt::CaseInsensitive)) {
            Diagnostics::line(
                QStringLiteral("The cluster refused a job array (%1); submitting one job per item").arg(error));
            QDir(batchFolder).removeRecursively();
            return oneByOne();
        }
        return allFailed(error);
    }
    std::vector<SubmitResult> results;
    results.reserve(jobs.size());
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        // Each item is watched under its own task id, so polls and look-ups treat tasks as
        // separate jobs.
        const QString taskId = m_dialect->arrayTaskId(*id, int(i));
        results.push_back({true, taskId, QString()});
        if (clusterFolders.at(int(i)) != jobs[i].folder)
            results.back().remoteFolder = clusterFolders.at(int(i));
        watch(jobs[i], taskId, results.back().remoteFolder);
    }
    return results;
}

void ClusterBackend::watch(const Job &job, const QString &schedulerId, const QString &remoteFolder)
{
    // operator[] creates the entry for a new job; for one already watched it overwrites only these
    // three fields and keeps the others.
    Watched &w = m_watched[job.id];
    w.schedulerId = schedulerId;
    w.name = job.name;
    w.state = job.state;
    if (m_remote)
        m_remote->track(job, remoteFolder);
    // A poll in flight or an armed timer already leads to the next poll, since pollDone rearms
    // while anything is watched; arming only when neither holds avoids a second cycle.
    if (!m_polling && !m_timer.isActive())
        schedulePoll(settings().pollIntervalMs);
}

bool ClusterBackend::resume(const Job &job)
{
    // A job never submitted, or already ended, has nothing to watch.
    if (job.schedulerId.isEmpty() || isEnded(job.state))
        return false;
    // Whether it still runs is for the next poll to tell; a job no command
    // knows any more is reported lost then.
    watch(job, job.schedulerId, job.remoteFolder);
    return true;
}

void ClusterBackend::cancel(JobId id)
{
    const auto it = m_watched.find(id);
    if (it == m_watched.end()) {
        // An unwatched job gets an empty reason.
        emit cancelFailed(id, QString());
        return;
    }
    const QString schedulerId = it->second.schedulerId;
    const QString name = it->second.name;
    // Set before the command so that endFound can turn a signal-killed Failed into Stopped, even
    // when a later poll sees the end.
    it->second.stopAsked = true;
    const SchedulerCommand command = m_dialect->cancelCommand(schedulerId);
    m_runner.start(command.program, command.arguments, commandTimeoutMs,
                   [this, id, schedulerId, name, program = command.program](const CommandResult &result) {
                       // Any text on stderr counts as a failure too, even with a successful exit.
                       if (!result.ok() || !result.err.trimmed().isEmpty()) {
                           const QString why = m_dialect->isUnknownJob(result.err)
                                                   ? QStringLiteral("the cluster does not know this job")
                                                   : result.errorText(program);
                           emit cancelFailed(id, QStringLiteral("Error: could not stop job %1 (%2 job %3): %4")
                                                     .arg(name, m_dialect->displayName(), schedulerId, why));
                       }
                       // The end shows in the queue a moment after the cancel.
                       schedulePoll(200);
                   });
}

// During a poll the request is only remembered, and pollDone polls again at once. Otherwise the
// timer only moves earlier: with 4000 ms left, a request for 200 restarts it at 200; with 100 ms
// left, the same request keeps it.
void ClusterBackend::schedulePoll(int delayMs)
{
    if (m_polling) {
        m_pollAgain = true;
        return;
    }
    if (!m_timer.isActive() || m_timer.remainingTime() > delayMs)
        m_timer.start(delayMs);
}

void ClusterBackend::pollNow()
{
    schedulePoll(0);
}

void ClusterBackend::poll()
{
    // The timer firing while a poll runs does nothing, because pollDone rearms it.
    if (m_polling || m_watched.empty())
        return;
    std::vector<JobId> ids;
    QStringList asked;
    for (const auto &[id, w] : m_watched) {
        // A job whose end is being looked up is left out until the look-up clears `resolving`.
        if (w.resolving)
            continue;
        ids.push_back(id);
        asked << w.schedulerId;
    }
    // Every watched job is resolving: no command runs, only the next tick is armed.
    if (ids.empty()) {
        schedulePoll(settings().pollIntervalMs);
        return;
    }
    // ids goes into the callback so pollDone handles exactly the jobs asked, even if m_watched
    // changed while the command ran.
    m_polling = true;
    const SchedulerCommand command = m_dialect->pollCommand(asked);
    m_runner.start(
        command.program, command.arguments, commandTimeoutMs,
        [this, ids, program = command.program](const CommandResult &result) { pollDone(ids, program, result); });
}

void ClusterBackend::pollDone(const std::vector<JobId> &ids, const QString &program, const CommandResult &result)
{
    m_polling = false;
    // The command ran and exited non-zero with the dialect's unknown-job message. That is read as
    // an answer in which none of the asked jobs is queued, so each of them is settled with an
    // empty queue state.
    const bool unknownAll =
        result.started && !result.timedOut && result.exitCode != 0 && m_dialect->isUnknownJob(result.err);
    // Any other failure, a timeout included, leaves every job and its counter as they were.
    if (!result.ok() && !unknownAll) {
        // Keep every job as it was: a controller that does not answer says
        // nothing about the jobs.
        setAnswering(false, result.errorText(program));
    } else {
        setAnswering(true, QString());
        const std::map<QString, QString> states =
            unknownAll ? std::map<QString, QString>() : m_dialect->readPoll(result.out);
        for (JobId id : ids) {
            const auto it = m_watched.find(id);
            // Skips jobs that ended, or began a look-up, while the poll ran.
            if (it == m_watched.end() || it->second.resolving)
                continue;
            const auto found = states.find(it->second.schedulerId);
            // Gone from the queue: its end is looked up with no queue state.
            if (found == states.end()) {
                settle(id, QString());
                continue;
            }
            // Seen in the queue, so the count toward lost starts again.
            it->second.unknownPolls = 0;
            m_schedulerStates[id] = found->second;
            const std::optional<JobState> state = m_dialect->jobState(found->second, std::nullopt);
            // A state the dialect cannot map is recorded but changes nothing.
            if (!state)
                continue;
            // An ended state still needs a look-up for its exit status; a live one is reported
            // directly.
            if (isEnded(*state))
                settle(id, found->second);
            else
                report(id, *state, std::nullopt);
        }
    }
    emit polled();
    // A request made during the poll runs now; with nothing watched, the timer stays idle until
    // watch() arms it.
    if (m_pollAgain) {
        m_pollAgain = false;
        schedulePoll(0);
    } else if (!m_watched.empty()) {
        schedulePoll(settings().pollIntervalMs);
    }
}

void ClusterBackend::setAnswering(bool answering, const QString &message)
{
    // Only a change is logged and signalled, so an outage gives one warning however many polls
    // fail.
    if (answering == m_answering)
        return;
    m_answering = answering;
    if (answering) {
        Diagnostics::line(QStringLiteral("The cluster answers again"));
        emit clusterAnswering();
    } else {
        Diagnostics::line(
            QStringLiteral("Warning: the cluster is not answering (%1); jobs keep their last state").arg(message));
        emit clusterNotAnswering(message);
    }
}

void ClusterBackend::report(JobId id, JobState state, std::optional<int> exitStatus, const QString &reason)
{
    const auto it = m_watched.find(id);
    if (it == m_watched.end())
        return;
    // An unchanged live state is dropped, so listeners see each change once; an ended state always
    // goes through.
    if (it->second.state == state && !isEnded(state))
        return;
    it->second.state = state;
    if (isEnded(state)) {
        // Erased before reportEnd, so the job is no longer polled; outputIsRemote asks
        // RemoteFolders, not m_watched.
        m_watched.erase(it);
        reportEnd(JobEvent{id, state, exitStatus, reason});
        return;
    }
    emit jobChanged(JobEvent{id, state, exitStatus});
}

void ClusterBackend::reportEnd(const JobEvent &event)
{
    // Over ssh the end waits for fetchBack, and the connection made in the ssh constructor emits
    // it.
    if (outputIsRemote(event.id))
        m_remote->fetchBack(event);
    else
        emit jobChanged(event);
}

void ClusterBackend::settle(JobId id, const QString &queueState)
{
    const auto it = m_watched.find(id);
    // A look-up already under way is not started twice.
    if (it == m_watched.end() || it->second.resolving)
        return;
    // Set before the look-up so that polls skip the job until endFound or endUnknown clears it.
    it->second.resolving = true;
    lookUpEnd(id, queueState, 0);
}

// The end of a job the queue showed as ended (queueState) or no longer
// showed at all (empty): the dialect's look-ups in order. A job that no
// look-up knows is lost; one that could not ask leaves the job as it was
// for the next poll.
void ClusterBackend::lookUpEnd(JobId id, const QString &queueState, std::size_t index)
{
    const auto it = m_watched.find(id);
    // A job no longer watched ends the chain.
    if (it == m_watched.end())
        return;
    const QString schedulerId = it->second.schedulerId;
    // The list is asked for again at each step, from the job's scheduler id and queue state. Once
    // the index runs past it, no look-up knew the job.
    const std::vector<SchedulerDialect::EndLookUp> lookUps = m_dialect->endLookUps(schedulerId, queueState);
    if (index >= lookUps.size())
        return endUnknown(id, queueState, true);
    const SchedulerDialect::EndLookUp lookUp = lookUps[index];
    m_runner.start(lookUp.command.program, lookUp.command.arguments, commandTimeoutMs,
                   [this, id, queueState, index, schedulerId, lookUp](const CommandResult &result) {
                       // Output is read only from a successful run; anything else counts as not
                       // found.
                       const std::optional<SchedulerFinal> final =
                           result.ok() ? m_dialect->readEnd(lookUp, result.out, schedulerId) : std::nullopt;
                       if (final)
                           return endFound(id, *final, queueState);
                       if (lookUp.asksController) {
                           // A job the controller no longer knows may be in the accounting. A
                           // controller that did not answer leaves the job as it was, unless
                           // the queue told its end already.
                           if ((result.started && !result.timedOut && m_dialect->isUnknownJob(result.err)) ||
                               !queueState.isEmpty())
                               return lookUpEnd(id, queueState, index + 1);
                           // With neither, the controller gave no answer: the job stays as it was
                           // and the next poll tries again.
                           return endUnknown(id, queueState, false);
                       }
                       // A cluster that cannot be reached knows nothing about the job either way.
                       if (result.unanswered())
                           return endUnknown(id, queueState, false);
                       // Any other look-up that answered without knowing the job passes on to the
                       // next one.
                       lookUpEnd(id, queueState, index + 1);
                   });
}

void ClusterBackend::endFound(JobId id, const SchedulerFinal &final, const QString &queueState)
{
    std::optional<JobState> state = m_dialect->jobState(final.state, final.exitStatus);
    // The scheduler's words are kept even when the job is no longer watched.
    m_schedulerStates[id] = final.state;
    const auto w = m_watched.find(id);
    if (w == m_watched.end())
        return;
    // Cleared so that polls include the job again should it still be live. The check below turns a
    // status such as 137 (128 plus a signal number, the shell convention) after cancel() into
    // Stopped; without a stop request it stays Failed.
    w->second.resolving = false;
    // A scheduler that kills a job it was asked to stop may tell only the signal.
    if (state == JobState::Failed && w->second.stopAsked && final.exitStatus.value_or(0) > 128)
        state = JobState::Stopped;
    if (state && isEnded(*state)) {
        // Copied first: report erases the entry for an ended state, which invalidates `w`.
        const QString schedulerId = w->second.schedulerId;
        report(id, *state, final.exitStatus, final.reason);
        removeEnded(schedulerId, queueState);
    } else if (state) {
        // The look-up found the job still live: it is reported, and polling goes on.
        report(id, *state, std::nullopt);
    }
}

void ClusterBackend::removeEnded(const QString &schedulerId, const QString &queueState)
{
    // Fire and forget: the answer is not read, and a dialect with nothing to remove returns
    // nullopt.
    if (const std::optional<SchedulerCommand> remove = m_dialect->removeEndedCommand(schedulerId, queueState))
        m_runner.start(remove->program, remove->arguments, commandTimeoutMs, [](const CommandResult &) {});
}

void ClusterBackend::endUnknown(JobId id, const QString &queueState, bool nobodyKnows)
{
    const auto w = m_watched.find(id);
    if (w == m_watched.end())
        return;
    // Cleared in every case, so the next poll asks about the job again unless it ends below.
    w->second.resolving = false;
    if (!queueState.isEmpty()) {
        // The queue told the end; only the exit status stays unknown (none for a success).
        const QString schedulerId = w->second.schedulerId;
        if (const std::optional<JobState> state = m_dialect->jobState(queueState, std::nullopt))
            report(id, *state, *state == JobState::Finished ? std::optional<int>(0) : std::nullopt);
        removeEnded(schedulerId, queueState);
        return;
    }
    // The accounting may not have written an ended job yet: it is lost once it stayed unknown long enough.
    if (nobodyKnows && ++w->second.unknownPolls >= m_dialect->pollsBeforeLost()) {
        Diagnostics::line(QStringLiteral("Error: job %1 (%2 job %3) is unknown to the cluster; marked lost")
                              .arg(w->second.name, m_dialect->displayName(), w->second.schedulerId));
        // A lost job keeps an empty scheduler state, and report ends its watch.
        m_schedulerStates[id] = QString();
        report(id, JobState::Lost, std::nullopt);
    }
}
