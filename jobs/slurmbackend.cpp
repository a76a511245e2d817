/*
 * Submits jobs to SLURM and follows them to their end. A single job, or a batch that cannot go as
 * an array, gets its own batch script and one sbatch call; a larger batch gets one array job whose
 * tasks each run their item's script. Every submitted job enters m_watched, and a single-shot
 * timer drives polls: one squeue call for all watched jobs, then, for each job the queue shows
 * ended or no longer shows, a chain of scontrol, sacct and sacct -c that finds its end. m_polling,
 * m_pollAgain and the per-job resolving flag keep polls and lookups from overlapping. The Slurm
 * functions only parse command output and map states.
 */
#include "jobs/slurmbackend.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSaveFile>

#include <set>

#include "jobs/commandrunner.h"
#include "jobs/diagnostics.h"
#include "jobs/joblaunch.h"
#include "setup/shellquote.h"

namespace {

// A controller under load answers within seconds; one that takes longer
// counts as not answering this time.
constexpr int commandTimeoutMs = 60000;

// An array task's id "4711_3" gives "4711"; an id without an underscore comes back unchanged, so
// squeue is asked once per array.
QString baseId(const QString &schedulerId)
{
    const int underscore = schedulerId.indexOf(QLatin1Char('_'));
    return underscore < 0 ? schedulerId : schedulerId.left(underscore);
}

// "0:0" gives 0, "2:0" gives 2, and "0:9" (killed by signal 9) gives 137, the shell's 128 +
// signal; a field whose status is not a number gives nullopt. A missing signal part reads as 0.
std::optional<int> parseExitCode(const QString &field)
{
    // "status:signal"
    const QStringList parts = field.split(QLatin1Char(':'));
    bool ok = false;
    const int status = parts.value(0).toInt(&ok);
    if (!ok)
        return std::nullopt;
    const int signal = parts.value(1).toInt();
    return status == 0 && signal > 0 ? 128 + signal : status;
}

bool writeFile(const QString &path, const QString &text, QString *error)
{
    // QSaveFile writes to a temporary file and replaces `path` only on commit, so a failed write
    // leaves any earlier file whole; `error` must not be null.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(text.toUtf8()) < 0 || !file.commit()) {
        *error = QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
        return false;
    }
    return true;
}

} // namespace

namespace Slurm {

// The prologue goes first, then a cd into the quoted folder that exits with 1 when it fails, so
// the command never runs in another folder.
QString batchScript(const QString &folder, const QString &commandLine, const QString &prologue)
{
    QString script = QStringLiteral("#!/bin/sh\n");
    const QString lines = prologue.trimmed();
    if (!lines.isEmpty())
        script += lines + QLatin1Char('\n');
    script += QStringLiteral("cd %1 || exit 1\n").arg(shellQuote(folder));
    script += commandLine.trimmed() + QLatin1Char('\n');
    return script;
}

// sbatch reads % in --output and --error as a pattern marker (as in %j), so a literal % in the
// folder is doubled; the pattern itself is appended unescaped.
QString filePattern(const QString &folder, const char *pattern)
{
    QString escaped = folder;
    escaped.replace(QLatin1Char('%'), QStringLiteral("%%"));
    return JobLaunch::joinPath(escaped, QString::fromLatin1(pattern));
}

// Empty settings add no option and a cpus of 0 or less adds no --cpus-per-task; the user's extra
// options follow the generated ones.
QStringList resourceOptions(const JobSettings::Slurm &settings, const QStringList &extraOptions, int cpus)
{
    QStringList options;
    if (!settings.partition.isEmpty())
        options << QStringLiteral("--partition=") + settings.partition;
    if (!settings.account.isEmpty())
        options << QStringLiteral("--account=") + settings.account;
    if (!settings.timeLimit.isEmpty())
        options << QStringLiteral("--time=") + settings.timeLimit;
    if (cpus > 0)
        options << QStringLiteral("--cpus-per-task=%1").arg(cpus);
    return options + extraOptions;
}

// True when the extra options already ask for an array: "-a", a bundled short form such as
// "-a0-3", or anything starting with "--array". The batch path adds its own --array, so such
// options send the jobs one by one.
bool optionsRefuseArrays(const QStringList &extraOptions)
{
    for (const QString &option : extraOptions) {
        if (option == QLatin1String("-a") || option.startsWith(QLatin1String("--array")) ||
            (option.startsWith(QLatin1String("-a")) && !option.startsWith(QLatin1String("--"))))
            return true;
    }
    return false;
}

// With --parsable sbatch prints "id" or "id;cluster". Output "warning: x\n4711;big" gives "4711";
// a last line that is not all digits gives nullopt.
std::optional<QString> parseSubmittedId(const QByteArray &out)
{
    const QString text = QString::fromLocal8Bit(out).trimmed();
    // sbatch may print warnings before the id; the id is the last line.
    const QString last = text.section(QLatin1Char('\n'), -1).trimmed();
    const QString id = last.section(QLatin1Char(';'), 0, 0);
    static const QRegularExpression number(QStringLiteral("^\\d+$"));
    if (!number.match(id).hasMatch())
        return std::nullopt;
    return id;
}

// Each line is "%i %T"; simplified() collapses the spaces, and lines with fewer than two fields
// are skipped. The keys are whole ids, array tasks as "4711_3".
std::map<QString, QString> parseQueue(const QByteArray &out)
{
    std::map<QString, QString> states;
    for (const QByteArray &line : out.split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() >= 2 && !fields[0].isEmpty())
            states[QString::fromLatin1(fields[0])] = QString::fromLatin1(fields[1]);
    }
    return states;
}

// scontrol -o prints the job as one line of Key=Value fields. The patterns need the key at the
// start or after whitespace, so a longer key that merely ends in the same name is not taken.
// Without JobState there is no result; without ExitCode the exit status stays unset.
std::optional<Final> parseShowJob(const QByteArray &out)
{
    static const QRegularExpression state(QStringLiteral("(?:^|\\s)JobState=(\\S+)"));
    static const QRegularExpression exitCode(QStringLiteral("(?:^|\\s)ExitCode=(\\S+)"));
    const QString text = QString::fromLocal8Bit(out);
    const QRegularExpressionMatch s = state.match(text);
    if (!s.hasMatch())
        return std::nullopt;
    Final final;
    final.state = s.captured(1);
    const QRegularExpressionMatch e = exitCode.match(text);
    if (e.hasMatch())
        final.exitStatus = parseExitCode(e.captured(1));
    return final;
}

// sacct -P -n prints "JobID|State|ExitCode" rows without a header; only the row whose JobID equals
// `id` counts, and of its state only the first word: "CANCELLED by 1000" gives "CANCELLED".
std::optional<Final> parseAccounting(const QByteArray &out, const QString &id)
{
    for (const QByteArray &raw : out.split('\n')) {
        const QStringList fields = QString::fromLocal8Bit(raw).trimmed().split(QLatin1Char('|'));
        if (fields.size() < 3 || fields[0] != id)
            continue;
        Final final;
        final.state = fields[1].section(QLatin1Char(' '), 0, 0);
        final.exitStatus = parseExitCode(fields[2]);
        return final;
    }
    return std::nullopt;
}

std::optional<JobState> jobState(const QString &slurmState, std::optional<int> exitStatus)
{
    // Only the first word, upper-cased, is compared, so "cancelled by 1000" counts as CANCELLED.
    const QString s = slurmState.section(QLatin1Char(' '), 0, 0).toUpper();
    static const std::set<QString> queued{QStringLiteral("PENDING"),     QStringLiteral("CONFIGURING"),
                                          QStringLiteral("REQUEUED"),    QStringLiteral("REQUEUE_HOLD"),
                                          QStringLiteral("REQUEUE_FED"), QStringLiteral("RESV_DEL_HOLD")};
    static const std::set<QString> running{QStringLiteral("RUNNING"),   QStringLiteral("COMPLETING"),
                                           QStringLiteral("SUSPENDED"), QStringLiteral("STOPPED"),
                                           QStringLiteral("SIGNALING"), QStringLiteral("STAGE_OUT"),
                                           QStringLiteral("RESIZING")};
    static const std::set<QString> failed{
        QStringLiteral("FAILED"),    QStringLiteral("TIMEOUT"),   QStringLiteral("OUT_OF_MEMORY"),
        QStringLiteral("NODE_FAIL"), QStringLiteral("BOOT_FAIL"), QStringLiteral("DEADLINE"),
        QStringLiteral("PREEMPTED"), QStringLiteral("REVOKED"),   QStringLiteral("SPECIAL_EXIT")};
    if (queued.count(s))
        return JobState::Queued;
    if (running.count(s))
        return JobState::Running;
    // COMPLETED with no known exit status counts as finished; only a known non-zero status makes
    // it failed.
    if (s == QLatin1String("COMPLETED"))
        return exitStatus.value_or(0) == 0 ? JobState::Finished : JobState::Failed;
    if (s == QLatin1String("CANCELLED"))
        return JobState::Stopped;
    if (failed.count(s))
        return JobState::Failed;
    // A state in none of the sets gives nullopt; callers then leave the job's state unchanged.
    return std::nullopt;
}

bool isUnknownJob(const QByteArray &err)
{
    // The one error text that marks a job id SLURM does not know, told apart from a controller
    // that did not answer.
    return err.contains("Invalid job id specified");
}

} // namespace Slurm

SlurmBackend::SlurmBackend(CommandRunner &runner, QString iniPath, QObject *parent)
    : JobBackend(parent)
    , m_runner(runner)
    , m_iniPath(std::move(iniPath))
{
    // Single-shot: each poll arms the next one itself, so polls never pile up behind a slow
    // command.
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &SlurmBackend::poll);
}

QString SlurmBackend::schedulerState(JobId id) const
{
    // The last SLURM state string seen for the job; empty when none was seen or the job was marked
    // lost.
    const auto it = m_slurmStates.find(id);
    return it == m_slurmStates.end() ? QString() : it->second;
}

SubmitResult SlurmBackend::submit(const Job &job)
{
    // The settings are read from the ini file at each submission, so a change applies to the next
    // job without a restart.
    const JobSettings::Slurm settings = JobSettings::slurm(m_iniPath);
    QString problem;
    const std::optional<QStringList> extra = JobSettings::splitShellWords(settings.extraOptions, &problem);
    // Options that cannot be split like shell words fail the job before any file is written.
    if (!extra)
        return {false, QString(), QStringLiteral("The SLURM extra options cannot be read: ") + problem};
    return submitOne(job, settings, *extra);
}

// Order: check readiness, write the batch script into the job's folder, publish that folder to
// `folder` (the one on the cluster, chosen here when empty), then call sbatch with the script's
// path in `folder`.
SubmitResult SlurmBackend::submitOne(const Job &job, const JobSettings::Slurm &settings, const QStringList &extra,
                                     QString folder)
{
    SubmitResult result;
    result.error = prepareSubmission();
    if (!result.error.isEmpty())
        return result;
    if (folder.isEmpty())
        folder = clusterFolder(job.folder, job.id);
    const QString script = JobLaunch::joinPath(job.folder, QString::fromLatin1(Slurm::scriptName));
    if (!writeFile(script, Slurm::batchScript(folder, job.commandLine, settings.prologue), &result.error))
        return result;
    result.error = publish({job.folder}, {folder});
    if (!result.error.isEmpty())
        return result;
    // The options go to sbatch as arguments, not as #SBATCH lines, so that no
    // name is ever parsed out of the script again.
    const QStringList arguments = QStringList{QStringLiteral("--parsable"), QStringLiteral("--job-name=") + job.name,
                                              QStringLiteral("--chdir=") + folder,
                                              QStringLiteral("--output=") + Slurm::filePattern(folder, "slurm-%j.out"),
                                              QStringLiteral("--error=") + Slurm::filePattern(folder, "slurm-%j.err")} +
                                  Slurm::resourceOptions(settings, extra, job.cpus) +
                                  QStringList{JobLaunch::joinPath(folder, QString::fromLatin1(Slurm::scriptName))};
    // The call blocks for at most a minute; a timeout or a failed run becomes the job's error.
    const CommandResult ran = m_runner.run(QStringLiteral("sbatch"), arguments, commandTimeoutMs);
    const std::optional<QString> id = ran.ok() ? Slurm::parseSubmittedId(ran.out) : std::nullopt;
    if (!id) {
        result.error = ran.ok() ? QStringLiteral("sbatch gave no job id: ") + QString::fromLocal8Bit(ran.out).trimmed()
                                : ran.errorText(QStringLiteral("sbatch"));
        return result;
    }
    result.ok = true;
    result.schedulerId = *id;
    // remoteFolder is set only when the cluster folder differs from the local one.
    if (folder != job.folder)
        result.remoteFolder = folder;
    // Only a job with an id is watched; every failure above returns before this.
    watch(job, *id);
    return result;
}

// Two or more jobs whose extra options set no array go as one array job with one task per job;
// otherwise, or when the cluster refuses the array, each goes through submitOne. Each failure
// before sbatch gives every job the same error.
std::vector<SubmitResult> SlurmBackend::submitMany(const std::vector<Job> &jobs)
{
    const JobSettings::Slurm settings = JobSettings::slurm(m_iniPath);
    QString problem;
    const std::optional<QStringList> extra = JobSettings::splitShellWords(settings.extraOptions, &problem);
    if (!extra) {
        const SubmitResult failed{false, QString(),
                                  QStringLiteral("The SLURM extra options cannot be read: ") + problem};
        return std::vector<SubmitResult>(jobs.size(), failed);
    }
    // Folders already chosen for the items are kept: their copies may be on the cluster already.
    QStringList clusterFolders;
    // Captures clusterFolders by reference: empty before the array attempt, so each job gets a new
    // folder; after a refused array it holds the folders the files were published to, and these
    // are used again.
    auto oneByOne = [&] {
        std::vector<SubmitResult> results;
        for (std::size_t i = 0; i < jobs.size(); ++i)
            results.push_back(submitOne(jobs[i], settings, *extra, clusterFolders.value(int(i))));
        return results;
    };
    if (jobs.size() < 2 || Slurm::optionsRefuseArrays(*extra))
        return oneByOne();
    const QString unready = prepareSubmission();
    if (!unready.isEmpty())
        return std::vector<SubmitResult>(jobs.size(), SubmitResult{false, QString(), unready});

    // The array's own folder beside the first item's folder: its script, one
    // script per task (each the item's own batch script), and the tasks' sbatch output.
    const QString parent = JobLaunch::folderPart(jobs.front().folder);
    // A timestamp to the millisecond names the folder; since mkdir fails on an existing folder, up
    // to 99 suffixed names ("...-1", "...-2") are tried so two batches never share a folder.
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss-zzz"));
    QString batchFolder;
    for (int n = 0; n < 100 && batchFolder.isEmpty(); ++n) {
        const QString candidate = JobLaunch::joinPath(parent, QStringLiteral("slurm-batch-") + stamp +
                                                                  (n ? QStringLiteral("-%1").arg(n) : QString()));
        if (QDir().mkdir(candidate))
            batchFolder = candidate;
    }
    auto allFailed = [&jobs](const QString &error) {
        return std::vector<SubmitResult>(jobs.size(), SubmitResult{false, QString(), error});
    };
    if (batchFolder.isEmpty())
        return allFailed(QStringLiteral("cannot make a batch folder in %1").arg(parent));

    QString error;
    QStringList folders;
    // Task i's script is task-i.sh, matching the task ids 0 to n-1 that --array gives below;
    // clusterFolders stays in the order of `jobs`.
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        clusterFolders << clusterFolder(jobs[i].folder, jobs[i].id);
        const QString task = JobLaunch::joinPath(batchFolder, QStringLiteral("task-%1.sh").arg(i));
        if (!writeFile(task, Slurm::batchScript(clusterFolders.last(), jobs[i].commandLine, settings.prologue), &error))
            return allFailed(error);
        folders << jobs[i].folder;
    }
    const QString clusterBatch = clusterFolder(batchFolder, 0);
    const QString arrayScript = JobLaunch::joinPath(batchFolder, QString::fromLatin1(Slurm::scriptName));
    // The array script runs task-$SLURM_ARRAY_TASK_ID.sh from the batch folder on the cluster, so
    // task 2 runs the third item's script.
    const QString text = QStringLiteral("#!/bin/sh\n# Each task runs the script of its own item.\nexec /bin/sh "
                                        "%1/task-\"$SLURM_ARRAY_TASK_ID\".sh\n")
                             .arg(shellQuote(clusterBatch));
    if (!writeFile(arrayScript, text, &error))
        return allFailed(error);
    // `folders` gains the batch folder here, but clusterFolders is copied first, so it still holds
    // one folder per job for a later one-by-one fallback.
    error = publish(folders << batchFolder, QStringList(clusterFolders) << clusterBatch);
    if (!error.isEmpty())
        return allFailed(error);

    // Three jobs give --array=0-2. The name and cpus of the first job apply to every task; %A_%a
    // names each task's output by array id and task index.
    const QStringList arguments =
        QStringList{QStringLiteral("--parsable"),
                    QStringLiteral("--array=0-%1").arg(jobs.size() - 1),
                    QStringLiteral("--job-name=") + jobs.front().name,
                    QStringLiteral("--chdir=") + clusterBatch,
                    QStringLiteral("--output=") + Slurm::filePattern(clusterBatch, "slurm-%A_%a.out"),
                    QStringLiteral("--error=") + Slurm::filePattern(clusterBatch, "slurm-%A_%a.err")} +
        Slurm::resourceOptions(settings, *extra, jobs.front().cpus) +
        QStringList{JobLaunch::joinPath(clusterBatch, QString::fromLatin1(Slurm::scriptName))};
    const CommandResult ran = m_runner.run(QStringLiteral("sbatch"), arguments, commandTimeoutMs);
    const std::optional<QString> id = ran.ok() ? Slurm::parseSubmittedId(ran.out) : std::nullopt;
    if (!id) {
        const QString text = ran.ok()
                                 ? QStringLiteral("sbatch gave no job id: ") + QString::fromLocal8Bit(ran.out).trimmed()
                                 : ran.errorText(QStringLiteral("sbatch"));
        // A cluster that refuses arrays (or one this large) still takes the items one by one.
        if (ran.started && !ran.timedOut && text.contains(QLatin1String("array"), Qt::CaseInsensitive)) {
            Diagnostics::line(
                QStringLiteral("The cluster refused a job array (%1); submitting one job per item").arg(text));
            QDir(batchFolder).removeRecursively();
            return oneByOne();
        }
        return allFailed(text);
    }
    std::vector<SubmitResult> results;
    results.reserve(jobs.size());
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        // Task ids as "4711_2", the form squeue -r prints, so parseQueue's keys find each task.
        const QString taskId = QStringLiteral("%1_%2").arg(*id).arg(i);
        results.push_back({true, taskId, QString()});
        if (clusterFolders.at(int(i)) != jobs[i].folder)
            results.back().remoteFolder = clusterFolders.at(int(i));
        watch(jobs[i], taskId);
    }
    return results;
}

void SlurmBackend::watch(const Job &job, const QString &schedulerId)
{
    // Watching an id again replaces its entry. A poll is armed at the configured interval unless
    // one runs or the timer is already set.
    Watched &w = m_watched[job.id];
    w.schedulerId = schedulerId;
    w.name = job.name;
    w.state = job.state;
    if (!m_polling && !m_timer.isActive())
        schedulePoll(JobSettings::slurm(m_iniPath).pollIntervalMs);
}

bool SlurmBackend::resume(const Job &job)
{
    // Only a job with a scheduler id that has not ended can be followed again.
    if (job.schedulerId.isEmpty() || isEnded(job.state))
        return false;
    // Whether it still runs is for the next poll to tell; a job no command
    // knows any more is reported lost then.
    watch(job, job.schedulerId);
    return true;
}

void SlurmBackend::cancel(JobId id)
{
    // An id not watched fails at once with an empty reason.
    const auto it = m_watched.find(id);
    if (it == m_watched.end()) {
        emit cancelFailed(id, QString());
        return;
    }
    const QString schedulerId = it->second.schedulerId;
    const QString name = it->second.name;
    m_runner.start(
        QStringLiteral("scancel"), {schedulerId}, commandTimeoutMs,
        [this, id, schedulerId, name](const CommandResult &result) {
            // Any text on stderr counts as failure even with exit status 0.
            if (!result.ok() || !result.err.trimmed().isEmpty()) {
                const QString why = Slurm::isUnknownJob(result.err)
                                        ? QStringLiteral("the cluster does not know this job")
                                        : result.errorText(QStringLiteral("scancel"));
                emit cancelFailed(
                    id, QStringLiteral("Error: could not stop job %1 (SLURM job %2): %3").arg(name, schedulerId, why));
            }
            // The end shows in the queue a moment after scancel.
            schedulePoll(200);
        });
}

void SlurmBackend::schedulePoll(int delayMs)
{
    // During a poll the request is only noted; pollDone then polls again at once.
    if (m_polling) {
        m_pollAgain = true;
        return;
    }
    // The timer only ever moves earlier: 5000 ms left and a request for 200 restarts it at 200,
    // while a request for 5000 with 200 left keeps 200.
    if (!m_timer.isActive() || m_timer.remainingTime() > delayMs)
        m_timer.start(delayMs);
}

void SlurmBackend::pollNow()
{
    schedulePoll(0);
}

void SlurmBackend::poll()
{
    // Jobs whose end is being looked up are left out, so a poll never starts a second lookup for
    // them.
    if (m_polling || m_watched.empty())
        return;
    std::vector<JobId> ids;
    QStringList asked;
    std::set<QString> bases;
    for (const auto &[id, w] : m_watched) {
        if (w.resolving)
            continue;
        ids.push_back(id);
        // One request for all distinct base ids: "4711_0", "4711_1" and "4800" ask for
        // "4711,4800". -r lists array tasks one per line, -t all keeps ended jobs, -h drops the
        // header.
        if (bases.insert(baseId(w.schedulerId)).second)
            asked << baseId(w.schedulerId);
    }
    // Every job is resolving: nothing to ask now, but polls go on for when the lookups end.
    if (ids.empty()) {
        schedulePoll(JobSettings::slurm(m_iniPath).pollIntervalMs);
        return;
    }
    m_polling = true;
    const QString request = asked.join(QLatin1Char(','));
    m_runner.start(QStringLiteral("squeue"),
                   {QStringLiteral("-h"), QStringLiteral("-r"), QStringLiteral("-t"), QStringLiteral("all"),
                    QStringLiteral("-j"), request, QStringLiteral("-o"), QStringLiteral("%i %T")},
                   commandTimeoutMs, [this, ids](const CommandResult &result) { pollDone(ids, result); });
}

void SlurmBackend::pollDone(const std::vector<JobId> &ids, const CommandResult &result)
{
    m_polling = false;
    // squeue fails with the unknown-id error when it knows none of the asked ids; that is read as
    // an empty queue, so every job is settled.
    const bool unknownAll =
        result.started && !result.timedOut && result.exitCode != 0 && Slurm::isUnknownJob(result.err);
    if (!result.ok() && !unknownAll) {
        // Keep every job as it was: a controller that does not answer says
        // nothing about the jobs.
        setAnswering(false, result.errorText(QStringLiteral("squeue")));
    } else {
        setAnswering(true, QString());
        const std::map<QString, QString> states =
            unknownAll ? std::map<QString, QString>() : Slurm::parseQueue(result.out);
        // `ids` is the list from the poll's start; a job ended or removed since then is skipped.
        for (JobId id : ids) {
            const auto it = m_watched.find(id);
            if (it == m_watched.end() || it->second.resolving)
                continue;
            const auto found = states.find(it->second.schedulerId);
            if (found == states.end()) {
                // A job the queue no longer shows is looked up with an empty queue state, which
                // lets it end as lost if no command knows it.
                settle(id, QString());
                continue;
            }
            m_slurmStates[id] = found->second;
            const std::optional<JobState> state = Slurm::jobState(found->second, std::nullopt);
            // A state jobState does not know is kept as text but changes nothing.
            if (!state)
                continue;
            // A job the queue shows ended is settled rather than reported, so its exit status is
            // looked up first.
            if (isEnded(*state))
                settle(id, found->second);
            else
                report(id, *state, std::nullopt);
        }
    }
    emit polled();
    // A poll requested during this one runs at once; otherwise polling stops when nothing is
    // watched.
    if (m_pollAgain) {
        m_pollAgain = false;
        schedulePoll(0);
    } else if (!m_watched.empty()) {
        schedulePoll(JobSettings::slurm(m_iniPath).pollIntervalMs);
    }
}

void SlurmBackend::setAnswering(bool answering, const QString &message)
{
    // Only a change is logged and signalled, so a long silence gives one warning and one recovery
    // line.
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

void SlurmBackend::report(JobId id, JobState state, std::optional<int> exitStatus)
{
    const auto it = m_watched.find(id);
    if (it == m_watched.end())
        return;
    // A repeated running or queued state is not signalled again.
    if (it->second.state == state && !isEnded(state))
        return;
    it->second.state = state;
    if (isEnded(state)) {
        // An ended job leaves m_watched before reportEnd, so no later poll or lookup can report it
        // twice.
        m_watched.erase(it);
        reportEnd(JobEvent{id, state, exitStatus});
        return;
    }
    emit jobChanged(JobEvent{id, state, exitStatus});
}

void SlurmBackend::settle(JobId id, const QString &queueState)
{
    const auto it = m_watched.find(id);
    if (it == m_watched.end() || it->second.resolving)
        return;
    // resolving keeps the job out of polls and settle until lookUpEnd's finish or giveUp clears
    // it.
    it->second.resolving = true;
    lookUpEnd(id, queueState, 0);
}

// The end of a job the queue showed as ended (queueState) or no longer
// showed at all (empty): scontrol first, then the accounting (sacct, then
// the job completion file through sacct -c). A job that no command knows is
// lost; a command that could not ask the controller leaves the job as it was
// for the next poll.
void SlurmBackend::lookUpEnd(JobId id, const QString &queueState, int step)
{
    const auto it = m_watched.find(id);
    if (it == m_watched.end())
        return;
    const QString schedulerId = it->second.schedulerId;
    // A final state jobState does not know clears resolving without a report, so the next poll
    // looks at the job again.
    auto finish = [this, id](const Slurm::Final &final) {
        const std::optional<JobState> state = Slurm::jobState(final.state, final.exitStatus);
        m_slurmStates[id] = final.state;
        const auto w = m_watched.find(id);
        if (w == m_watched.end())
            return;
        w->second.resolving = false;
        if (state && isEnded(*state))
            report(id, *state, final.exitStatus);
        else if (state)
            report(id, *state, std::nullopt);
    };
    auto giveUp = [this, id, queueState](bool nobodyKnows) {
        const auto w = m_watched.find(id);
        if (w == m_watched.end())
            return;
        w->second.resolving = false;
        // The queue had shown an end state: it is reported, COMPLETED with exit status 0, others
        // with none.
        if (!queueState.isEmpty()) {
            // The queue told the end; only the exit status stays unknown.
            if (const std::optional<JobState> state = Slurm::jobState(queueState, std::nullopt))
                report(id, *state, queueState == QLatin1String("COMPLETED") ? std::optional<int>(0) : std::nullopt);
            return;
        }
        // Only when no command knows the job is it marked lost; otherwise it stays as it was until
        // the next poll.
        if (nobodyKnows) {
            Diagnostics::line(QStringLiteral("Error: job %1 (SLURM job %2) is unknown to the cluster; marked lost")
                                  .arg(w->second.name, w->second.schedulerId));
            m_slurmStates[id] = QString();
            report(id, JobState::Lost, std::nullopt);
        }
    };
    if (step == 0) {
        m_runner.start(QStringLiteral("scontrol"),
                       {QStringLiteral("-o"), QStringLiteral("show"), QStringLiteral("job"), schedulerId},
                       commandTimeoutMs, [this, id, queueState, finish, giveUp](const CommandResult &result) {
                           const std::optional<Slurm::Final> final =
                               result.ok() ? Slurm::parseShowJob(result.out) : std::nullopt;
                           if (final)
                               return finish(*final);
                           // scontrol no longer knows the job: the accounting is asked next.
                           if (result.started && !result.timedOut && Slurm::isUnknownJob(result.err))
                               return lookUpEnd(id, queueState, 1);
                           // The controller did not answer: the job stays as it was.
                           if (!queueState.isEmpty())
                               return lookUpEnd(id, queueState, 1);
                           // The controller did not answer and the queue showed no end: nothing is
                           // decided this time.
                           giveUp(false);
                       });
        return;
    }
    QStringList arguments{QStringLiteral("-j"),
                          schedulerId,
                          QStringLiteral("-X"),
                          QStringLiteral("-n"),
                          QStringLiteral("-P"),
                          QStringLiteral("-o"),
                          QStringLiteral("JobID,State,ExitCode")};
    // Step 2 adds -c, which makes sacct read the job completion file.
    if (step == 2)
        arguments.prepend(QStringLiteral("-c"));
    m_runner.start(QStringLiteral("sacct"), arguments, commandTimeoutMs,
                   [this, id, queueState, step, schedulerId, finish, giveUp](const CommandResult &result) {
                       const std::optional<Slurm::Final> final =
                           result.ok() ? Slurm::parseAccounting(result.out, schedulerId) : std::nullopt;
                       if (final)
                           return finish(*final);
                       // A cluster that cannot be reached knows nothing about the job either way.
                       if (result.unanswered())
                           return giveUp(false);
                       // No row in the accounting: step 1 goes on to the completion file, while a
                       // miss there marks the job lost.
                       if (step == 1)
                           return lookUpEnd(id, queueState, 2);
                       giveUp(true);
                   });
}
