#include "jobs/cluster/sgedialect.h"

#include <QRegularExpression>
#include <QXmlStreamReader>

#include <pwd.h>
#include <unistd.h>

#include "jobs/model/launchrules.h"
#include "setup/shellquote.h"

namespace {

// A range of more tasks than this is left out: no array of ours is that
// large, and a range such as 1-2000000000 must not fill the memory.
constexpr int maxTasksPerEntry = 100000;

// Our readings of the end look-ups' answers.
enum Reading { QstatJob = 0, Accounting = 1 };

// "12.3" → job "12", task 3; "12" → job "12", no task.
QString jobPart(const QString &schedulerId)
{
    return schedulerId.section(QLatin1Char('.'), 0, 0);
}

std::optional<int> taskPart(const QString &schedulerId)
{
    bool ok = false;
    const int task = schedulerId.section(QLatin1Char('.'), 1, 1).toInt(&ok);
    return ok ? std::optional<int>(task) : std::nullopt;
}

// The job's own command for `schedulerId`: the job, and "-t TASK" for an array task.
QStringList jobArguments(const QString &schedulerId)
{
    QStringList arguments{jobPart(schedulerId)};
    if (const std::optional<int> task = taskPart(schedulerId))
        arguments << QStringLiteral("-t") << QString::number(*task);
    return arguments;
}

// The task ids of a qstat task list: "3", "1-5:1", "4,5", "2-10:4".
QList<int> expandTasks(const QString &tasks)
{
    static const QRegularExpression range(QStringLiteral(R"(^(\d+)(?:-(\d+)(?::(\d+))?)?$)"));
    QList<int> ids;
    for (const QString &part : tasks.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QRegularExpressionMatch m = range.match(part.trimmed());
        if (!m.hasMatch())
            continue;
        const qint64 first = m.captured(1).toLongLong();
        const qint64 last = m.captured(2).isEmpty() ? first : m.captured(2).toLongLong();
        const qint64 step = m.captured(3).isEmpty() ? 1 : qMax<qint64>(1, m.captured(3).toLongLong());
        if (last < first || (last - first) / step >= maxTasksPerEntry - ids.size())
            continue;
        for (qint64 t = first; t <= last; t += step)
            ids << int(t);
    }
    return ids;
}

QString ownUser()
{
    if (const passwd *pw = ::getpwuid(::geteuid()))
        return QString::fromLocal8Bit(pw->pw_name);
    return qEnvironmentVariable("USER");
}

} // namespace

namespace GridEngine {

QString batchScript(const QString &folder, const QString &commandLine, const QString &prologue)
{
    // NSLOTS is the slots granted: the CPUs asked with -pe, else 1.
    const QString threads = QStringLiteral("OMP_NUM_THREADS=${NSLOTS:-1}\nexport OMP_NUM_THREADS\n");
    return shellBatchScript(folder, commandLine, threads + prologue.trimmed());
}

QStringList resourceOptions(const JobSettings::Cluster &settings, const QStringList &extraOptions, int cpus)
{
    QStringList options;
    if (cpus > 1) {
        const QString pe = settings.parallelEnvironment.isEmpty()
                               ? QString::fromLatin1(JobSettings::defaultParallelEnvironment)
                               : settings.parallelEnvironment;
        options << QStringLiteral("-pe") << pe << QString::number(cpus);
    }
    if (!settings.queue.isEmpty())
        options << QStringLiteral("-q") << settings.queue;
    if (!settings.account.isEmpty())
        options << QStringLiteral("-P") << settings.account;
    if (!settings.timeLimit.isEmpty())
        options << QStringLiteral("-l") << QStringLiteral("h_rt=") + settings.timeLimit;
    return options + extraOptions;
}

QString jobName(const QString &name)
{
    static const QRegularExpression refused(QStringLiteral(R"([\s/:@\\*?]|[^\x21-\x7e])"));
    QString out = name;
    out.replace(refused, QStringLiteral("_"));
    return out;
}

std::optional<QString> parseSubmittedId(const QByteArray &out)
{
    // The id is the last line; an array's carries its range after a dot.
    const QString last = QString::fromLocal8Bit(out).trimmed().section(QLatin1Char('\n'), -1).trimmed();
    static const QRegularExpression form(QStringLiteral(R"(^(\d+)(?:\.\d+-\d+:\d+)?$)"));
    const QRegularExpressionMatch m = form.match(last);
    if (!m.hasMatch())
        return std::nullopt;
    return m.captured(1);
}

std::map<QString, QString> parseQueue(const QByteArray &xml)
{
    std::map<QString, QString> states;
    QXmlStreamReader reader(xml);
    QString job, state, tasks;
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement()) {
            const auto element = reader.name();
            if (element == QLatin1String("job_list")) {
                job.clear();
                state.clear();
                tasks.clear();
            } else if (element == QLatin1String("JB_job_number")) {
                job = reader.readElementText().trimmed();
            } else if (element == QLatin1String("state")) {
                state = reader.readElementText().trimmed();
            } else if (element == QLatin1String("tasks")) {
                tasks = reader.readElementText().trimmed();
            }
        } else if (reader.isEndElement() && reader.name() == QLatin1String("job_list") && !job.isEmpty()) {
            if (tasks.isEmpty()) {
                states[job] = state;
            } else {
                for (int task : expandTasks(tasks))
                    states[job + QLatin1Char('.') + QString::number(task)] = state;
            }
        }
    }
    return states;
}

std::optional<SchedulerFinal> parseAccounting(const QByteArray &out)
{
    // Records begin with a line of "="; a job that ran again has several, the last is its end.
    const QString text = QString::fromLocal8Bit(out);
    static const QRegularExpression separator(QStringLiteral(R"(^=+\s*$)"), QRegularExpression::MultilineOption);
    const QStringList records = text.split(separator, Qt::SkipEmptyParts);
    if (records.isEmpty())
        return std::nullopt;
    QString failed, exitStatus;
    for (const QString &line : records.last().split(QLatin1Char('\n'))) {
        const QString key = line.section(QLatin1Char(' '), 0, 0);
        const QString value = line.section(QLatin1Char(' '), 1).trimmed();
        if (key == QLatin1String("failed"))
            failed = value;
        else if (key == QLatin1String("exit_status"))
            exitStatus = value;
    }
    bool failedOk = false, exitOk = false;
    const int failedCode = failed.section(QLatin1Char(' '), 0, 0).toInt(&failedOk);
    const int status = exitStatus.section(QLatin1Char(' '), 0, 0).toInt(&exitOk);
    if (!failedOk || !exitOk)
        return std::nullopt;
    SchedulerFinal final;
    if (failedCode == 0) {
        final.state = QStringLiteral("exited");
        final.exitStatus = status;
    } else if (failedCode == 100) {
        // "assumedly after job": ended by a signal (qdel, the time limit), which the exit status tells.
        final.state = QStringLiteral("killed");
        final.exitStatus = status;
    } else {
        // Grid Engine could not run the script (its working folder, its output files...).
        final.state = QStringLiteral("failed");
        const QString why = failed.section(QLatin1Char(':'), 1).trimmed();
        final.reason = QStringLiteral("Grid Engine could not run the job (failed %1%2)")
                           .arg(failedCode)
                           .arg(why.isEmpty() ? QString() : QStringLiteral(": ") + why);
    }
    return final;
}

std::optional<SchedulerFinal> parseJobError(const QByteArray &out, int task)
{
    // "error reason    1:      12/17/2026 02:59:34 [0:16460]: error: can't chdir to ..."
    static const QRegularExpression line(QStringLiteral(R"(^error reason\s+(\d+):\s*(.*)$)"),
                                         QRegularExpression::MultilineOption);
    static const QRegularExpression stamp(QStringLiteral(R"(^\S+ \S+ \[[^\]]*\]:\s*)"));
    QRegularExpressionMatchIterator it = line.globalMatch(QString::fromLocal8Bit(out));
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        if (m.captured(1).toInt() != task)
            continue;
        SchedulerFinal final;
        final.state = QStringLiteral("Eqw");
        final.reason = m.captured(2).trimmed().remove(stamp);
        return final;
    }
    return std::nullopt;
}

std::optional<JobState> jobState(const QString &state, std::optional<int> exitStatus)
{
    if (state == QLatin1String("exited"))
        return exitStatus.value_or(0) == 0 ? JobState::Finished : JobState::Failed;
    if (state == QLatin1String("killed") || state == QLatin1String("failed"))
        return JobState::Failed;
    // The letters of a queue state: E(rror), r(unning), t(ransferring),
    // s/S/T (suspended), q(ueued), w(aiting), h(old), R(estarted), d(eleted).
    static const QRegularExpression letters(QStringLiteral("^[EhrRsStTqwd]+$"));
    if (!letters.match(state).hasMatch())
        return std::nullopt;
    if (state.contains(QLatin1Char('E')))
        return JobState::Failed;
    static const QRegularExpression running(QStringLiteral("[rtsST]"));
    if (state.contains(running))
        return JobState::Running;
    if (state.contains(QLatin1Char('q')) || state.contains(QLatin1Char('w')))
        return JobState::Queued;
    return std::nullopt;
}

bool isUnknownJob(const QByteArray &err)
{
    // qstat -j: "Following jobs do not exist"; qdel: denied: job "12" does not exist.
    static const QRegularExpression unknown(QStringLiteral(R"(jobs do not exist|job "[\d.]+" does not exist)"));
    return unknown.match(QString::fromLocal8Bit(err)).hasMatch();
}

} // namespace GridEngine

SgeDialect::SgeDialect(QString user)
    : m_user([user = user.isEmpty() ? ownUser() : std::move(user)] { return user; })
{
}

SgeDialect::SgeDialect(std::function<QString()> user)
    : m_user(std::move(user))
{
}

QString SgeDialect::name() const
{
    return QString::fromLatin1(JobSettings::sgeName);
}

QString SgeDialect::displayName() const
{
    return QStringLiteral("Grid Engine");
}

QString SgeDialect::scriptName() const
{
    return QString::fromLatin1(GridEngine::scriptName);
}

QString SgeDialect::batchScript(const QString &folder, const QString &commandLine, const QString &prologue) const
{
    return GridEngine::batchScript(folder, commandLine, prologue);
}

QString SgeDialect::arrayScript(const QString &folder) const
{
    // Grid Engine counts tasks from 1, the items from 0.
    return QStringLiteral("#!/bin/sh\n# Each task runs the script of its own item.\nexec /bin/sh "
                          "%1/task-$((SGE_TASK_ID - 1)).sh\n")
        .arg(shellQuote(folder));
}

SchedulerCommand SgeDialect::submitCommand(const SchedulerSubmission &submission, const JobSettings::Cluster &settings,
                                           const QStringList &extraOptions) const
{
    // The options go to qsub as arguments, not as #$ lines in the script.
    // The output files are named relative to the working folder: an
    // absolute path would be read as host:path and a list at commas.
    const bool array = submission.arraySize > 0;
    QStringList arguments{QStringLiteral("-terse"), QStringLiteral("-S"), QStringLiteral("/bin/sh")};
    if (array)
        arguments << QStringLiteral("-t") << QStringLiteral("1-%1").arg(submission.arraySize);
    const QString name = GridEngine::jobName(submission.name);
    if (!name.isEmpty())
        arguments << QStringLiteral("-N") << name;
    const QString output = array ? QStringLiteral("sge-$JOB_ID.$TASK_ID") : QStringLiteral("sge-$JOB_ID");
    arguments << QStringLiteral("-wd") << submission.folder << QStringLiteral("-o") << output + QStringLiteral(".out")
              << QStringLiteral("-e") << output + QStringLiteral(".err");
    arguments << GridEngine::resourceOptions(settings, extraOptions, submission.cpus)
              << LaunchRules::joinPath(submission.folder, scriptName());
    return {QStringLiteral("qsub"), arguments};
}

std::optional<QString> SgeDialect::submittedId(const QByteArray &out) const
{
    return GridEngine::parseSubmittedId(out);
}

QString SgeDialect::arrayTaskId(const QString &arrayId, int index) const
{
    return QStringLiteral("%1.%2").arg(arrayId).arg(index + 1);
}

bool SgeDialect::optionsRefuseArrays(const QStringList &extraOptions) const
{
    return extraOptions.contains(QStringLiteral("-t"));
}

SchedulerCommand SgeDialect::pollCommand(const QStringList & /*schedulerIds*/) const
{
    // qstat takes no list of jobs with -xml: all the user's jobs, read by id.
    const QString user = m_user();
    if (user.isEmpty())
        return {QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("exec qstat -xml -u \"$(id -un)\"")}};
    return {QStringLiteral("qstat"), {QStringLiteral("-xml"), QStringLiteral("-u"), user}};
}

std::map<QString, QString> SgeDialect::readPoll(const QByteArray &out) const
{
    return GridEngine::parseQueue(out);
}

SchedulerCommand SgeDialect::cancelCommand(const QString &schedulerId) const
{
    return {QStringLiteral("qdel"), jobArguments(schedulerId)};
}

// qacct knows every ended job (a second or so after its end); qstat -j
// still knows a job held in error, with the reason, and an array whose
// other tasks still run. A job the queue showed in error asks qstat -j
// first: its reason says more than the accounting's failure code.
std::vector<SchedulerDialect::EndLookUp> SgeDialect::endLookUps(const QString &schedulerId,
                                                                const QString &queueState) const
{
    const EndLookUp accounting{
        {QStringLiteral("qacct"), QStringList{QStringLiteral("-j")} + jobArguments(schedulerId)}, false, Accounting};
    const EndLookUp job{{QStringLiteral("qstat"), {QStringLiteral("-j"), jobPart(schedulerId)}}, true, QstatJob};
    if (queueState.contains(QLatin1Char('E')))
        return {job, accounting};
    return {accounting, job};
}

std::optional<SchedulerFinal> SgeDialect::readEnd(const EndLookUp &lookUp, const QByteArray &out,
                                                  const QString &schedulerId) const
{
    if (lookUp.reading == Accounting)
        return GridEngine::parseAccounting(out);
    return GridEngine::parseJobError(out, taskPart(schedulerId).value_or(1));
}

int SgeDialect::pollsBeforeLost() const
{
    // qacct may know an ended job only after the accounting's next flush
    // (15 s by default): several polls before the job counts as lost.
    return 10;
}

std::optional<SchedulerCommand> SgeDialect::removeEndedCommand(const QString &schedulerId,
                                                               const QString &queueState) const
{
    if (!queueState.contains(QLatin1Char('E')))
        return std::nullopt;
    return cancelCommand(schedulerId);
}

std::optional<JobState> SgeDialect::jobState(const QString &state, std::optional<int> exitStatus) const
{
    return GridEngine::jobState(state, exitStatus);
}

bool SgeDialect::isUnknownJob(const QByteArray &err) const
{
    return GridEngine::isUnknownJob(err);
}
