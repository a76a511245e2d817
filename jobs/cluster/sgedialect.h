#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <optional>

#include "jobs/cluster/schedulerdialect.h"

// The plain rules of Grid Engine: what is written for it and how its answers read.
namespace GridEngine {

inline constexpr const char *scriptName = "tessora-sge.sh";

// shellBatchScript, with OpenMP's threads set to the job's slots first:
// Grid Engine passes no environment of the submitting shell to a job.
QString batchScript(const QString &folder, const QString &commandLine, const QString &prologue);

// qsub's options for the settings: the parallel environment with `cpus`
// slots (when more than one), queue, project, time limit (h_rt), then the
// extra options as given.
QStringList resourceOptions(const JobSettings::Cluster &settings, const QStringList &extraOptions, int cpus);

// `name` as qsub takes it for -N: the characters it refuses become "_".
QString jobName(const QString &name);

// The job id from `qsub -terse`: "12", or "12.1-3:1" for an array.
std::optional<QString> parseSubmittedId(const QByteArray &out);

// `qstat -xml`: id → state, with every task of an array under "ID.TASK"
// (a pending array's range "1-5:1" or "4,5" is one entry there).
std::map<QString, QString> parseQueue(const QByteArray &xml);

// The last record of `qacct -j`: the state "exited" (the script's exit
// status tells the rest), "killed" (by a signal: failed 100) or "failed"
// (Grid Engine could not run it; the reason says why).
std::optional<SchedulerFinal> parseAccounting(const QByteArray &out);

// The "error reason" of `qstat -j` for task `task` (a job that is no array
// has task 1), as the final state "Eqw"; nullopt when there is none.
std::optional<SchedulerFinal> parseJobError(const QByteArray &out, int task);

// Our state for a queue state ("qw", "hqw", "r", "t", "s", "dr", "Eqw", ...)
// or an end of parseAccounting; nullopt for one we do not know.
std::optional<JobState> jobState(const QString &state, std::optional<int> exitStatus);

// True for the messages of a job id Grid Engine does not know.
bool isUnknownJob(const QByteArray &err);

} // namespace GridEngine

// Grid Engine's commands: qsub submits (an array with -t, 1-based), one
// qstat -xml asks for every job of the user at once, qacct (then qstat -j)
// tells how a job ended, qdel stops. A job in error (Eqw) stays in the queue
// until deleted: it ends failed with qstat -j's reason and is deleted.
class SgeDialect : public SchedulerDialect
{
public:
    // `user`: whose jobs qstat lists; empty: the account this program runs as.
    explicit SgeDialect(QString user = QString());
    // The user asked at each poll (over ssh: the remote account, which may
    // change with the host setting). An empty answer: the account qstat runs
    // as there, which the shell that runs it tells, so that nothing waits
    // for the cluster before the poll itself.
    explicit SgeDialect(std::function<QString()> user);

    QString name() const override;
    QString displayName() const override;
    QString scriptName() const override;
    QString batchScript(const QString &folder, const QString &commandLine, const QString &prologue) const override;
    QString arrayScript(const QString &folder) const override;
    SchedulerCommand submitCommand(const SchedulerSubmission &submission, const JobSettings::Cluster &settings,
                                   const QStringList &extraOptions) const override;
    std::optional<QString> submittedId(const QByteArray &out) const override;
    QString arrayTaskId(const QString &arrayId, int index) const override;
    bool optionsRefuseArrays(const QStringList &extraOptions) const override;
    SchedulerCommand pollCommand(const QStringList &schedulerIds) const override;
    std::map<QString, QString> readPoll(const QByteArray &out) const override;
    SchedulerCommand cancelCommand(const QString &schedulerId) const override;
    std::vector<EndLookUp> endLookUps(const QString &schedulerId, const QString &queueState) const override;
    std::optional<SchedulerFinal> readEnd(const EndLookUp &lookUp, const QByteArray &out,
                                          const QString &schedulerId) const override;
    int pollsBeforeLost() const override;
    std::optional<SchedulerCommand> removeEndedCommand(const QString &schedulerId,
                                                       const QString &queueState) const override;
    std::optional<JobState> jobState(const QString &state, std::optional<int> exitStatus) const override;
    bool isUnknownJob(const QByteArray &err) const override;

private:
    std::function<QString()> m_user;
};
