#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <map>
#include <optional>

#include "jobs/jobbackend.h"
#include "jobs/jobsettings.h"

class CommandRunner;
struct CommandResult;

// The plain rules of the SLURM backend: what it writes and how it reads the
// scheduler's answers.
namespace Slurm {

inline constexpr const char *scriptName = "tessora-slurm.sh";

// A batch script that runs `commandLine` in `folder` after the prologue
// lines, as the local backend runs it there (through /bin/sh).
QString batchScript(const QString &folder, const QString &commandLine, const QString &prologue);

// An output or error file for sbatch: `pattern` (with %j, %A, %a) in
// `folder`, whose own % signs stay as they are. (A relative name would not
// help: sbatch prefixes the working folder and then expands the whole path.)
QString filePattern(const QString &folder, const char *pattern);

// sbatch's options for the settings: partition, account, time limit, CPUs
// per task (when `cpus` > 0), then the extra options as given.
QStringList resourceOptions(const JobSettings::Slurm &settings, const QStringList &extraOptions, int cpus);

// True when the extra options already make a job array (or otherwise
// forbid one: the batch then goes as one sbatch per item).
bool optionsRefuseArrays(const QStringList &extraOptions);

// The job id from `sbatch --parsable` ("123" or "123;cluster").
std::optional<QString> parseSubmittedId(const QByteArray &out);

// "ID STATE" lines of squeue, id → state.
std::map<QString, QString> parseQueue(const QByteArray &out);

struct Final
{
    QString state;                 // as SLURM names it
    std::optional<int> exitStatus; // the script's exit status; 128 + signal for a signalled end
};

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

// Jobs on a SLURM cluster that shares this machine's file system: sbatch
// submits, one squeue per poll watches every job, scontrol (then sacct)
// tells how a job ended, scancel stops. Every command goes through the
// runner as an argument list, never through a shell. Settings are read at
// each use. Cluster jobs run on without the application.
class SlurmBackend : public JobBackend
{
    Q_OBJECT
public:
    explicit SlurmBackend(CommandRunner &runner, QString iniPath = QStringLiteral("settings.ini"),
                          QObject *parent = nullptr);

    QString name() const override { return QStringLiteral("slurm"); }
    SubmitResult submit(const Job &job) override;
    std::vector<SubmitResult> submitMany(const std::vector<Job> &jobs) override;
    // A batch is one job array.
    bool takesBatchesWhole() const override { return true; }
    void cancel(JobId id) override;
    bool resume(const Job &job) override;

    std::size_t watchedCount() const { return m_watched.size(); }
    // The state SLURM last gave the job (PENDING, RUNNING, COMPLETED,
    // CANCELLED, ...), kept after its end; empty when never seen.
    QString schedulerState(JobId id) const;

    // Polls now instead of at the next tick (a poll in flight is not doubled).
    void pollNow();

signals:
    // The controller (or the way to it) did not answer a poll; jobs keep their last state and
    // polling goes on. Once per outage.
    void clusterNotAnswering(const QString &message);
    void clusterAnswering();
    // One poll's answer has been taken in.
    void polled();

protected:
    // Where the cluster's side of the files is. On a shared file system (the
    // default) it is the same folder; a remote cluster maps each local folder
    // to its own and copies.
    // Checked once before each submission: why nothing can be submitted now, or empty.
    virtual QString prepareSubmission() { return QString(); }
    // The folder the scheduler sees for a local one: the folder of job `id`,
    // or (id 0) a folder of no job's own, such as a batch's. Asked once per
    // submission.
    virtual QString clusterFolder(const QString &localFolder, JobId id)
    {
        Q_UNUSED(id)
        return localFolder;
    }
    // Brings the local folders (with the scripts just written into them) to
    // their cluster folders before sbatch; why not, or empty.
    virtual QString publish(const QStringList &localFolders, const QStringList &clusterFolders)
    {
        Q_UNUSED(localFolders)
        Q_UNUSED(clusterFolders)
        return QString();
    }
    // A job's end, once it is no longer watched; reported as it is here.
    virtual void reportEnd(const JobEvent &event) { emit jobChanged(event); }

    CommandRunner &runner() { return m_runner; }
    const QString &iniPath() const { return m_iniPath; }

private:
    struct Watched
    {
        QString schedulerId;
        QString name;
        JobState state = JobState::Queued;
        bool resolving = false; // a look-up of its end is under way
    };

    // `folder`: the job's cluster folder when already chosen, else empty.
    SubmitResult submitOne(const Job &job, const JobSettings::Slurm &settings, const QStringList &extra,
                           QString folder = QString());
    void watch(const Job &job, const QString &schedulerId);
    void schedulePoll(int delayMs);
    void poll();
    void pollDone(const std::vector<JobId> &ids, const CommandResult &result);
    void report(JobId id, JobState state, std::optional<int> exitStatus);
    void settle(JobId id, const QString &queueState);
    void lookUpEnd(JobId id, const QString &queueState, int step);
    void setAnswering(bool answering, const QString &message);

    CommandRunner &m_runner;
    QString m_iniPath;
    std::map<JobId, Watched> m_watched;
    std::map<JobId, QString> m_slurmStates;
    QTimer m_timer;
    bool m_polling = false;
    bool m_pollAgain = false;
    bool m_answering = true;
};
