#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <map>
#include <optional>
#include <vector>

#include "jobs/model/job.h"
#include "jobs/model/jobsettings.h"

// One command for the scheduler: a program and its arguments, run without a shell.
struct SchedulerCommand
{
    QString program;
    QStringList arguments;
};

// How the scheduler tells a job's end.
struct SchedulerFinal
{
    QString state;                 // in the scheduler's words
    std::optional<int> exitStatus; // the script's exit status; 128 + signal for a signalled end
    QString reason;                // the scheduler's own words for a failure it caused; else empty
};

// What goes to the scheduler in one submission.
struct SchedulerSubmission
{
    QString name;
    // On the cluster: the working folder, which holds the script (and, for
    // an array, the tasks' scripts) and gets the scheduler's output files.
    QString folder;
    int cpus = 0;      // CPUs per task; 0: the scheduler's default
    int arraySize = 0; // 0: one job; n: an array of tasks 0 .. n-1
};

// A batch script that runs `commandLine` in `folder` after the prologue
// lines, as the local backend runs it there (through /bin/sh).
QString shellBatchScript(const QString &folder, const QString &commandLine, const QString &prologue);

// A scheduler's own words: the commands the cluster backend runs and how it
// reads their answers, as plain values; nothing here runs a command. The
// polling, outages, watching, copying and batches are the backend's, the
// same for every scheduler.
class SchedulerDialect
{
public:
    // A look-up of an ended job's final state.
    struct EndLookUp
    {
        SchedulerCommand command;
        // It asks the controller: a failure that is not an unknown job then
        // means the controller did not answer, which says nothing of the job.
        bool asksController = false;
        // Which of the dialect's readings reads the answer (see readEnd).
        int reading = 0;
    };

    virtual ~SchedulerDialect() = default;

    // What jobs record as their backend ("slurm"); a remote cluster's adds "-ssh".
    virtual QString name() const = 0;
    // The scheduler's name in messages ("SLURM").
    virtual QString displayName() const = 0;

    // The batch script's file name, in the job folder.
    virtual QString scriptName() const = 0;
    // A batch script that runs `commandLine` in `folder` after the prologue lines.
    virtual QString batchScript(const QString &folder, const QString &commandLine, const QString &prologue) const = 0;
    // The script of an array in `folder`: each task runs task-<its index>.sh there.
    virtual QString arrayScript(const QString &folder) const = 0;

    // The submission of a job or an array whose script is
    // <submission.folder>/<scriptName()>; its output tells the id.
    virtual SchedulerCommand submitCommand(const SchedulerSubmission &submission, const JobSettings::Cluster &settings,
                                           const QStringList &extraOptions) const = 0;
    virtual std::optional<QString> submittedId(const QByteArray &out) const = 0;
    // The id of task `index` of the array `arrayId`.
    virtual QString arrayTaskId(const QString &arrayId, int index) const = 0;
    // True when the extra options forbid an array: a batch then goes as one job per item.
    virtual bool optionsRefuseArrays(const QStringList &extraOptions) const = 0;

    // One command that asks the state of all these jobs, and its answer as
    // id → state. A job missing from the answer is no longer queued.
    virtual SchedulerCommand pollCommand(const QStringList &schedulerIds) const = 0;
    virtual std::map<QString, QString> readPoll(const QByteArray &out) const = 0;

    virtual SchedulerCommand cancelCommand(const QString &schedulerId) const = 0;

    // The look-ups of an ended job, asked in order until one knows it, and
    // the reading of a look-up's output. `queueState`: the ended state the
    // queue showed the job in, or empty when the queue no longer showed it.
    virtual std::vector<EndLookUp> endLookUps(const QString &schedulerId, const QString &queueState) const = 0;
    virtual std::optional<SchedulerFinal> readEnd(const EndLookUp &lookUp, const QByteArray &out,
                                                  const QString &schedulerId) const = 0;

    // A job that no look-up knows is lost at this many polls in a row
    // (a scheduler that writes its accounting late needs more than one).
    virtual int pollsBeforeLost() const { return 1; }
    // The command that takes a job the queue still holds after its end
    // (in `queueState`) out of the queue, run once its end is told; nullopt
    // when the scheduler removes ended jobs itself.
    virtual std::optional<SchedulerCommand> removeEndedCommand(const QString &schedulerId,
                                                               const QString &queueState) const
    {
        Q_UNUSED(schedulerId)
        Q_UNUSED(queueState)
        return std::nullopt;
    }

    // Our state for a state in the scheduler's words; nullopt for one not
    // known, which leaves the last state standing.
    virtual std::optional<JobState> jobState(const QString &state, std::optional<int> exitStatus) const = 0;
    // True for the scheduler's message of a job id it does not know.
    virtual bool isUnknownJob(const QByteArray &err) const = 0;
};
