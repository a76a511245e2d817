#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "jobs/model/job.h"
#include "jobs/results/tailreader.h"
#include "jobs/service/joblauncher.h"
#include "jobs/service/launchplan.h"

class HistoryRecorder;
class HistoryStore;
class JobBackend;
class JobTable;
class QJsonObject;
class Workflow;

// The one door to jobs. It owns the job table, the backends by name, the
// history they are recorded in and the take-up of jobs an earlier run left
// behind; a caller hands it plain values (the form and the command as the
// user sees them, ids) and hears back through its signals. It alone decides
// where a job goes, which xtb it runs, its command line and how it ended.
// Lives on the GUI thread.
class JobService : public QObject
{
    Q_OBJECT
public:
    // The backends every service has (see BackendNames): this computer, at
    // most max_parallel_jobs at once; a cluster sharing this file system; a
    // cluster reached through ssh. Each reads `iniPath` at every use.
    explicit JobService(const QString &iniPath, QObject *parent = nullptr);
    ~JobService() override;

    // Adds a backend under its name(); a name taken already is refused.
    bool addBackend(std::unique_ptr<JobBackend> backend);
    // nullptr for a name no backend has.
    JobBackend *backend(const QString &name) const;
    QStringList backendNames() const;

    JobTable &table() { return *m_table; }
    const JobTable &table() const { return *m_table; }
    const Job *find(JobId id) const;
    HistoryStore &history() { return *m_history; }
    // The settings file every launch reads.
    const QString &iniPath() const { return m_iniPath; }

    // Where new jobs go: "local", "slurm" or "sge" whatever settings.ini
    // says (the rest of its settings still apply); empty: as it says.
    void setScheduler(const QString &scheduler) { m_scheduler = scheduler; }
    // Where a job launched now would go, by the name settings.ini gives it
    // ("local", "slurm", "sge").
    QString schedulerForNewJobs() const;

    // Asked before a launch uses a job folder that exists already (running
    // again there might overwrite results); false: the job does not go.
    // None: the folder is used.
    void setFolderQuestion(std::function<bool(const QString &folder)> mayUseFolder);

    struct Launched
    {
        JobId id = 0;    // 0: it did not go
        QString refusal; // the backend's own words when it refused the job
        // A scheduler's refusal (an unknown partition, say) is the user's to
        // read; this computer's is a diagnostic line already.
        bool refusalForUser = false;
    };
    // Decides where the job goes, which xtb it runs and its command line from
    // one reading of the settings, prepares its folder and hands it over.
    Launched launch(const JobRequest &request);

    // A batch's items, all going where the settings said at its start: each
    // prepared as it comes, going at once or, on a backend that takes batches
    // whole, together at finish().
    class Batch
    {
    public:
        // The item's job, or 0 when it did not go (or waits to go with the batch).
        JobId add(const JobRequest &item);
        // A workflow's job (see LaunchPlan::stepJob), going as add() does.
        JobId addStepJob(const StepJobRequest &item);
        std::vector<JobId> finish();
        // The items go to a scheduler at finish(), as one array.
        bool goesWhole() const;
        const QString &refusal() const { return m_launcher.submitError(); }
        bool refusalForUser() const { return !refusal().isEmpty() && m_scheduler; }

    private:
        friend class JobService;
        Batch(JobService &service, LaunchSettings settings);
        JobService &m_service;
        LaunchSettings m_settings;
        bool m_scheduler;
        BatchLauncher m_launcher;
    };
    // `scheduler` names where the items go ("local", "slurm", "sge"); empty:
    // where new jobs go (see setScheduler).
    std::unique_ptr<Batch> startBatch(const QString &scheduler = QString());

    // Ends jobs with everything they started, without waiting for them; the
    // ends arrive as jobEnded, a failure as message(). Unknown or ended jobs
    // are passed over.
    void stop(JobId id);
    void stop(const std::vector<JobId> &ids);

    // True while a job's output can only be read through its backend.
    bool outputIsRemote(JobId id) const;
    // The last lines of a job's output wherever it is. A local file is read
    // at once, before this returns; a remote one with one bounded read
    // (`remoteBytes` from its end), and `done` comes later. A remote file
    // that is not there yet gives no text and no error.
    void readOutputTail(JobId id, qint64 remoteBytes, std::function<void(const TailReader::Result &tail)> done);

    // Records every job in the history file at `path` from now on; the file
    // is opened at the first record or query.
    void recordHistory(const QString &path);
    // The job of this session a history record belongs to, and back.
    std::optional<JobId> sessionId(qint64 recordKey) const;
    std::optional<qint64> recordKey(JobId id) const;
    // Hands the jobs an earlier run left queued or running back to their
    // backends, or judges their end. `startWaiting` is asked whether jobs
    // that never got their turn go on waiting. Then the workflows it left
    // running on this computer go on from their current step (a stopped one
    // stays stopped). Returns the number of jobs taken up.
    int takeUp(const std::function<bool(int)> &startWaiting);
    // The same once the history file's integrity check, run on a thread of
    // its own, is over: a large file keeps nobody waiting. `done` gets the
    // number taken up.
    void takeUpWhenChecked(std::function<bool(int)> startWaiting, std::function<void(int)> done = {});

    // True once recordHistory() was called: jobs and workflows are recorded.
    bool recordsHistory() const { return m_recorder != nullptr; }

    // Builds a workflow of a kind from the settings it was recorded with, or
    // gives nullptr with `error` set. The conformer search is known from the start.
    using WorkflowFactory =
        std::function<std::unique_ptr<Workflow>(JobService &service, const QJsonObject &settings, QString *error)>;
    // Adds a kind; a kind known already is refused.
    bool addWorkflowKind(const QString &kind, WorkflowFactory factory);
    // The workflows an earlier run left running, continued by takeUp(); they
    // live as long as the service.
    std::vector<Workflow *> continuedWorkflows() const;

    // Blocks until every job started on this computer has ended (cluster
    // jobs run on without the application).
    void waitForLocalJobs();

    // Lets this process hold a file for each of many jobs at once (raises
    // its soft limit of open files to the hard one); once, at start.
    static void prepareProcess();
    // Asks `scheduler`'s cluster ("slurm" or "sge"; here, or over ssh at
    // `host` when it is not empty) for its queues; `done` gets the lines of
    // sinfo or qstat -g c, or why it did not answer, on the thread of `context`.
    static void askCluster(const QString &scheduler, const QString &host, QObject *context,
                           std::function<void(bool answered, const QString &text)> done);

signals:
    void jobAdded(JobId id);
    void jobChanged(JobId id);
    // Once per job, when it has ended.
    void jobEnded(JobId id);
    // A line for the user (a stop that failed, say).
    void message(const QString &text);
    // A cluster did not answer; its jobs keep their last state. Once per outage.
    void clusterNotAnswering(const QString &why);
    void clusterAnswering();
    // A job's end as recorded: "job_3 finished: -5.0705 Eh", "job_4 failed: ...".
    void jobOutcome(qint64 recordKey, const QString &text);
    // A launch hands jobs to a scheduler, whose answer the caller waits for
    // (true), and has its answer (false).
    void submitting(bool waiting);
    // A workflow an earlier run left running goes on (see takeUp()).
    void workflowContinued(Workflow *workflow);

private:
    JobBackend *backendOf(const Job &job) const;
    JobBackend &launchTarget(const QString &name) const;
    static bool isScheduler(const QString &backend);
    int continueWorkflows();

    std::unique_ptr<JobTable> m_table;
    std::unique_ptr<HistoryStore> m_history;
    std::unique_ptr<HistoryRecorder> m_recorder;
    // What the backends run their work through (local processes, command
    // runners here and over ssh), held so that they outlive the backends.
    std::vector<std::shared_ptr<void>> m_runners;
    std::map<QString, std::unique_ptr<JobBackend>> m_backends;
    QString m_iniPath;
    QString m_scheduler;
    std::function<bool(const QString &)> m_mayUseFolder;
    std::map<QString, WorkflowFactory> m_workflowKinds;
    std::vector<std::unique_ptr<Workflow>> m_workflows;
};
