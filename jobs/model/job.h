#pragma once

#include <QDateTime>
#include <QString>

#include <optional>
#include <vector>

// A job's own identity, made when it is created; never reused in a session.
using JobId = qint64;

enum class JobState { Queued, Running, Finished, Failed, Stopped, Lost };

// "queued", "running", "finished", "failed", "stopped", "lost": as stored and shown.
QString jobStateName(JobState state);
// "Batch of 162 finished: 160 finished, 2 failed": how the items of a batch ended.
QString batchOutcomeText(const std::vector<JobState> &itemStates);
std::optional<JobState> jobStateFromName(const QString &name);
bool isEnded(JobState state);

// One job, from its creation at launch to its end. The job table owns these
// values; everything else (the running-jobs list, the output monitor, the
// history) shows them.
struct Job
{
    JobId id = 0;
    QString name;          // the job name, the running-jobs entry's text
    QString structurePath; // the structure's full path at launch
    QString folder;        // the job folder, absolute
    QString outputFile;    // the output file, absolute
    QString commandLine;   // what the shell runs in the folder
    QString task;          // as chosen on the form
    QString method;
    // Its backend's name in the job service (see the service's BackendNames);
    // empty or localBackend for this computer.
    QString backend;
    static constexpr const char *localBackend = "local";
    bool ranOnThisComputer() const { return backend.isEmpty() || backend == QLatin1String(localBackend); }
    // A remote cluster job's own folder there (absolute on the cluster); empty elsewhere.
    QString remoteFolder;
    // The whole form the job was launched with (a JSON object of its controls'
    // values), so its settings can be used again; empty when not recorded.
    QString form;
    QString schedulerId; // the shell's process id here; the scheduler's job id on a cluster
    // The shell's start time in clock ticks since boot (local jobs): with the
    // process id it tells the job's shell from a later process with its id.
    quint64 processStart = 0;
    bool batchItem = false;
    int cpus = 0; // "Number of CPUs" when set: what a scheduler reserves per job
    JobState state = JobState::Queued;
    std::optional<int> exitStatus;
    // Why it failed, was lost or never started, in words for the user; empty otherwise.
    QString reason;
    // Its output here is not this run's (a remote copy-back was refused), so
    // nothing may be read from it.
    bool outputNotBack = false;
    QDateTime created; // UTC
    QDateTime started;
    QDateTime ended;
};
