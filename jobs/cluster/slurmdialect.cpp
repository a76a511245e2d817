/*
 * Implements SLURM's side of the scheduler dialect: the free functions in Slurm turn settings into
 * sbatch arguments and read the text that sbatch, squeue, scontrol and sacct print, while
 * SlurmDialect's overrides mostly forward to them. A job goes through submitCommand and
 * submittedId, then pollCommand and readPoll at each poll, then endLookUps and readEnd once it has
 * left the queue. jobState maps any state text found on the way to a JobState. Nothing is stored;
 * every result depends only on the arguments.
 */
#include "jobs/cluster/slurmdialect.h"

#include <QRegularExpression>

#include <set>

#include "jobs/model/launchrules.h"
#include "setup/shellquote.h"

namespace {

// An array task's id ("12_3") without its index.
QString baseId(const QString &schedulerId)
{
    // "12_3" gives "12"; an id with no underscore comes back whole.
    const int underscore = schedulerId.indexOf(QLatin1Char('_'));
    return underscore < 0 ? schedulerId : schedulerId.left(underscore);
}

std::optional<int> parseExitCode(const QString &field)
{
    // "status:signal"
    const QStringList parts = field.split(QLatin1Char(':'));
    bool ok = false;
    const int status = parts.value(0).toInt(&ok);
    if (!ok)
        return std::nullopt;
    const int signal = parts.value(1).toInt();
    // A plain status is kept ("2:0" gives 2); a zero status with a signal becomes 128 plus the
    // signal, as a shell reports it ("0:9" gives 137). A missing signal part reads as 0, and a
    // status that is not a number gives nullopt.
    return status == 0 && signal > 0 ? 128 + signal : status;
}

} // namespace

namespace Slurm {

QString batchScript(const QString &folder, const QString &commandLine, const QString &prologue)
{
    return shellBatchScript(folder, commandLine, prologue);
}

QString filePattern(const QString &folder, const char *pattern)
{
    QString escaped = folder;
    // Doubling % keeps sbatch's expansion of the whole path from touching the folder's own signs:
    // "/a%b" with "slurm-%j.out" gives "/a%%b/slurm-%j.out".
    escaped.replace(QLatin1Char('%'), QStringLiteral("%%"));
    return LaunchRules::joinPath(escaped, QString::fromLatin1(pattern));
}

QStringList resourceOptions(const JobSettings::Cluster &settings, const QStringList &extraOptions, int cpus)
{
    QStringList options;
    if (!settings.queue.isEmpty())
        options << QStringLiteral("--partition=") + settings.queue;
    if (!settings.account.isEmpty())
        options << QStringLiteral("--account=") + settings.account;
    if (!settings.timeLimit.isEmpty())
        options << QStringLiteral("--time=") + settings.timeLimit;
    // A cpus of zero or less adds no --cpus-per-task; empty settings add nothing, and the extra
    // options always follow the generated ones.
    if (cpus > 0)
        options << QStringLiteral("--cpus-per-task=%1").arg(cpus);
    return options + extraOptions;
}

bool optionsRefuseArrays(const QStringList &extraOptions)
{
    for (const QString &option : extraOptions) {
        // Catches a bare "-a", any "--array..." form and short forms with the value attached such
        // as "-a0-3"; the match is case sensitive, so "-A" does not count.
        if (option == QLatin1String("-a") || option.startsWith(QLatin1String("--array")) ||
            (option.startsWith(QLatin1String("-a")) && !option.startsWith(QLatin1String("--"))))
            return true;
    }
    return false;
}

std::optional<QString> parseSubmittedId(const QByteArray &out)
{
    // Trimming first drops a trailing newline, so the last section is the id line rather than an
    // empty one.
    const QString text = QString::fromLocal8Bit(out).trimmed();
    // sbatch may print warnings before the id; the id is the last line.
    const QString last = text.section(QLatin1Char('\n'), -1).trimmed();
    // "123;cluster" keeps "123"; output holding only warnings fails the digit check and gives
    // nullopt.
    const QString id = last.section(QLatin1Char(';'), 0, 0);
    static const QRegularExpression number(QStringLiteral("^\\d+$"));
    if (!number.match(id).hasMatch())
        return std::nullopt;
    return id;
}

std::map<QString, QString> parseQueue(const QByteArray &out)
{
    std::map<QString, QString> states;
    for (const QByteArray &line : out.split('\n')) {
        // simplified collapses runs of spaces, so "  12_3   RUNNING" splits into exactly the id
        // and the state; blank or one-word lines are skipped, and a repeated id keeps its last
        // state.
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() >= 2 && !fields[0].isEmpty())
            states[QString::fromLatin1(fields[0])] = QString::fromLatin1(fields[1]);
    }
    return states;
}

std::optional<Final> parseShowJob(const QByteArray &out)
{
    // The anchor makes the key match only as a whole word after a space or at the start, not as
    // the tail of a longer key.
    static const QRegularExpression state(QStringLiteral("(?:^|\\s)JobState=(\\S+)"));
    static const QRegularExpression exitCode(QStringLiteral("(?:^|\\s)ExitCode=(\\S+)"));
    const QString text = QString::fromLocal8Bit(out);
    const QRegularExpressionMatch s = state.match(text);
    // Without JobState the output is not a job record; a missing ExitCode only leaves exitStatus
    // unset.
    if (!s.hasMatch())
        return std::nullopt;
    Final final;
    final.state = s.captured(1);
    const QRegularExpressionMatch e = exitCode.match(text);
    if (e.hasMatch())
        final.exitStatus = parseExitCode(e.captured(1));
    return final;
}

std::optional<Final> parseAccounting(const QByteArray &out, const QString &id)
{
    for (const QByteArray &raw : out.split('\n')) {
        const QStringList fields = QString::fromLocal8Bit(raw).trimmed().split(QLatin1Char('|'));
        // Only a line whose first field equals the id exactly counts, and the first such line
        // wins; with -P the fields are split on "|".
        if (fields.size() < 3 || fields[0] != id)
            continue;
        Final final;
        // A state such as "CANCELLED by 1234" keeps just "CANCELLED".
        final.state = fields[1].section(QLatin1Char(' '), 0, 0);
        final.exitStatus = parseExitCode(fields[2]);
        return final;
    }
    return std::nullopt;
}

std::optional<JobState> jobState(const QString &slurmState, std::optional<int> exitStatus)
{
    // Only the first word is compared, uppercased, so "cancelled by 0" matches CANCELLED.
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
    if (s == QLatin1String("COMPLETED"))
        return exitStatus.value_or(0) == 0 ? JobState::Finished : JobState::Failed;
    if (s == QLatin1String("CANCELLED"))
        return JobState::Stopped;
    if (failed.count(s))
        return JobState::Failed;
    // Any name outside these sets, such as a new SLURM state, gives nullopt.
    return std::nullopt;
}

bool isUnknownJob(const QByteArray &err)
{
    // A plain substring test on the error output.
    return err.contains("Invalid job id specified");
}

} // namespace Slurm

QString SlurmDialect::name() const
{
    return QStringLiteral("slurm");
}

QString SlurmDialect::displayName() const
{
    return QStringLiteral("SLURM");
}

QString SlurmDialect::scriptName() const
{
    return QString::fromLatin1(Slurm::scriptName);
}

QString SlurmDialect::batchScript(const QString &folder, const QString &commandLine, const QString &prologue) const
{
    return Slurm::batchScript(folder, commandLine, prologue);
}

QString SlurmDialect::arrayScript(const QString &folder) const
{
    // Array indices run from 0 to size minus 1, matching --array=0-N in submitCommand, so task 2
    // runs task-2.sh in the quoted folder; exec leaves no extra shell waiting.
    return QStringLiteral("#!/bin/sh\n# Each task runs the script of its own item.\nexec /bin/sh "
                          "%1/task-\"$SLURM_ARRAY_TASK_ID\".sh\n")
        .arg(shellQuote(folder));
}

SchedulerCommand SlurmDialect::submitCommand(const SchedulerSubmission &submission,
                                             const JobSettings::Cluster &settings,
                                             const QStringList &extraOptions) const
{
    // The options go to sbatch as arguments, not as #SBATCH lines, so that no
    // name is ever parsed out of the script again.
    const bool array = submission.arraySize > 0;
    // --parsable makes sbatch print only "ID" or "ID;cluster", which parseSubmittedId expects.
    QStringList arguments{QStringLiteral("--parsable")};
    if (array)
        arguments << QStringLiteral("--array=0-%1").arg(submission.arraySize - 1);
    arguments << QStringLiteral("--job-name=") + submission.name << QStringLiteral("--chdir=") + submission.folder
              << QStringLiteral("--output=") +
                     Slurm::filePattern(submission.folder, array ? "slurm-%A_%a.out" : "slurm-%j.out")
              << QStringLiteral("--error=") +
                     Slurm::filePattern(submission.folder, array ? "slurm-%A_%a.err" : "slurm-%j.err");
    // Resource and extra options come after the fixed ones; the script path is the final argument.
    arguments << Slurm::resourceOptions(settings, extraOptions, submission.cpus)
              << LaunchRules::joinPath(submission.folder, scriptName());
    return {QStringLiteral("sbatch"), arguments};
}

std::optional<QString> SlurmDialect::submittedId(const QByteArray &out) const
{
    return Slurm::parseSubmittedId(out);
}

QString SlurmDialect::arrayTaskId(const QString &arrayId, int index) const
{
    // "12" and 3 give "12_3", the form squeue -r prints and baseId strips.
    return QStringLiteral("%1_%2").arg(arrayId).arg(index);
}

bool SlurmDialect::optionsRefuseArrays(const QStringList &extraOptions) const
{
    return Slurm::optionsRefuseArrays(extraOptions);
}

SchedulerCommand SlurmDialect::pollCommand(const QStringList &schedulerIds) const
{
    // An array's id asks for all its tasks, each on a line of its own (-r).
    QStringList asked;
    std::set<QString> bases;
    for (const QString &id : schedulerIds) {
        // The set drops repeated bases while asked keeps first-seen order: "12_0", "12_1", "15"
        // ask for "12,15".
        if (bases.insert(baseId(id)).second)
            asked << baseId(id);
    }
    // -h drops the header, -t all keeps ended jobs listed, and "%i %T" prints the "ID STATE" lines
    // that parseQueue reads.
    return {QStringLiteral("squeue"),
            {QStringLiteral("-h"), QStringLiteral("-r"), QStringLiteral("-t"), QStringLiteral("all"),
             QStringLiteral("-j"), asked.join(QLatin1Char(',')), QStringLiteral("-o"), QStringLiteral("%i %T")}};
}

std::map<QString, QString> SlurmDialect::readPoll(const QByteArray &out) const
{
    return Slurm::parseQueue(out);
}

SchedulerCommand SlurmDialect::cancelCommand(const QString &schedulerId) const
{
    return {QStringLiteral("scancel"), {schedulerId}};
}

// scontrol knows a job for a few minutes after its end; the accounting
// (sacct's database, then the job completion file with -c) for longer.
std::vector<SchedulerDialect::EndLookUp> SlurmDialect::endLookUps(const QString &schedulerId,
                                                                  const QString & /*queueState*/) const
{
    // -X keeps only the allocation line, -n drops the header and -P separates fields with "|", the
    // shape parseAccounting splits.
    const QStringList accounting{QStringLiteral("-j"),
                                 schedulerId,
                                 QStringLiteral("-X"),
                                 QStringLiteral("-n"),
                                 QStringLiteral("-P"),
                                 QStringLiteral("-o"),
                                 QStringLiteral("JobID,State,ExitCode")};
    // The last number of each entry picks the reader in readEnd: 0 for scontrol's key=value text,
    // 1 for sacct's lines; -c points the second sacct at the job completion file.
    return {
        {{QStringLiteral("scontrol"),
          {QStringLiteral("-o"), QStringLiteral("show"), QStringLiteral("job"), schedulerId}},
         true,
         0},
        {{QStringLiteral("sacct"), accounting}, false, 1},
        {{QStringLiteral("sacct"), QStringList{QStringLiteral("-c")} + accounting}, false, 1},
    };
}

std::optional<SchedulerFinal> SlurmDialect::readEnd(const EndLookUp &lookUp, const QByteArray &out,
                                                    const QString &schedulerId) const
{
    // Any reading other than 0 is read as sacct output, matched on the full scheduler id.
    return lookUp.reading == 0 ? Slurm::parseShowJob(out) : Slurm::parseAccounting(out, schedulerId);
}

std::optional<JobState> SlurmDialect::jobState(const QString &state, std::optional<int> exitStatus) const
{
    return Slurm::jobState(state, exitStatus);
}

bool SlurmDialect::isUnknownJob(const QByteArray &err) const
{
    return Slurm::isUnknownJob(err);
}
