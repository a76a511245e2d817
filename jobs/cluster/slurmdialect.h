#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <map>
#include <optional>

#include "jobs/cluster/schedulerdialect.h"

// The plain rules of SLURM: what is written for it and how its answers read.
namespace Slurm {

inline constexpr const char *scriptName = "tessora-slurm.sh";

// shellBatchScript (see schedulerdialect.h).
QString batchScript(const QString &folder, const QString &commandLine, const QString &prologue);

// An output or error file for sbatch: `pattern` (with %j, %A, %a) in
// `folder`, whose own % signs stay as they are. (A relative name would not
// help: sbatch prefixes the working folder and then expands the whole path.)
QString filePattern(const QString &folder, const char *pattern);

// sbatch's options for the settings: partition, account, time limit, CPUs
// per task (when `cpus` > 0), then the extra options as given.
QStringList resourceOptions(const JobSettings::Cluster &settings, const QStringList &extraOptions, int cpus);

// True when the extra options already make a job array (or otherwise
// forbid one: the batch then goes as one sbatch per item).
bool optionsRefuseArrays(const QStringList &extraOptions);

// The job id from `sbatch --parsable` ("123" or "123;cluster").
std::optional<QString> parseSubmittedId(const QByteArray &out);

// "ID STATE" lines of squeue, id → state.
std::map<QString, QString> parseQueue(const QByteArray &out);

using Final = SchedulerFinal;

// JobState= and ExitCode= of `scontrol -o show job ID`.
std::optional<Final> parseShowJob(const QByteArray &out);
// The line for `id` of `sacct -X -n -P -o JobID,State,ExitCode`.
std::optional<Final> parseAccounting(const QByteArray &out, const QString &id);

// Our state for a SLURM state name ("CANCELLED by 0" counts as CANCELLED);
// nullopt for a name we do not know, which leaves the last state standing.
std::optional<JobState> jobState(const QString &slurmState, std::optional<int> exitStatus);

// True for the messages of a job id the controller does not know.
bool isUnknownJob(const QByteArray &err);

} // namespace Slurm

// SLURM's commands: sbatch submits (an array with --array), one squeue asks
// for every job at once (an array task is asked by its array's id),
// scontrol and then sacct (its database, then its job completion file)
// tell how a job ended, scancel stops.
class SlurmDialect : public SchedulerDialect
{
public:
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
    std::optional<JobState> jobState(const QString &state, std::optional<int> exitStatus) const override;
    bool isUnknownJob(const QByteArray &err) const override;
};
