#pragma once

#include <QElapsedTimer>
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "jobs/history/historyworkflows.h"
#include "jobs/model/job.h"
#include "jobs/results/resultsreader.h"
#include "jobs/service/jobservice.h"
#include "jobs/service/launchplan.h"

// One job of a workflow's step, as the step computed it.
struct WorkflowJob
{
    QString name; // unique in its step: names its folder (under the step's) and output
    QString structurePath;
    QString arguments; // after the structure: "--gfnff --opt"
    QString inputText;
    QString method; // as the form names it, when not the form's: "GFN-FF"
};

// How a job of a step ended, as the next step reads it: plain values, so
// that a step can be computed again from what the history holds.
struct WorkflowOutcome
{
    QString name;
    QString folder;     // absolute
    QString outputFile; // absolute
    JobId id = 0;       // 0: it never went
    bool ok = false;
    QString reason; // why it failed, for the user
};

// A named chain of steps, each one job or one batch through the job
// service. A step's jobs are computed from the outcomes of the step before
// (the first step's from none); a failed job is named and the others go
// on. On this computer at most max_parallel_jobs of a step run at once, or
// one per core when that is 0; on a scheduler a step goes as one array.
// Stopping ends every running job and starts no further step.
class Workflow : public QObject
{
    Q_OBJECT
public:
    struct Step
    {
        QString name; // "sampling": shown with the progress
        // The step's jobs from the outcomes of the step before; an empty list
        // with `error` set ends the workflow as failed. An empty list without
        // an error is a step of pure computation that is done at once.
        std::function<std::vector<WorkflowJob>(const std::vector<WorkflowOutcome> &before, QString *error)> jobs;
        // Why a job that ended well by its exit status still failed, from its
        // files ("MD is unstable"); empty: it did not. None: no check. `read`
        // is what the service read of its output at its end, or nullptr (a
        // job ended before a restart): then the check reads the output itself.
        std::function<QString(const WorkflowOutcome &outcome, const ResultsReader::Results *read)> check;
        // Whether the chain goes on with no job of this step done well.
        bool mayAllFail = false;
    };

    enum class State { Ready, Running, Finished, Failed, Stopped };
    Q_ENUM(State)

    struct Progress
    {
        int step = 0; // from 0
        int steps = 0;
        QString stepName;
        int done = 0; // jobs of the step ended, failed ones included
        int failed = 0;
        int total = 0;
        qint64 elapsedMs = 0;                  // since the workflow started
        std::optional<qint64> remainingStepMs; // of this step, from the pace of its ended jobs
    };

    // `folder` holds a folder per step ("1_optimise"); the form is recorded
    // with every job.
    Workflow(JobService &service, QString name, QString folder, FormState form, std::vector<Step> steps,
             QObject *parent = nullptr);
    ~Workflow() override;

    const QString &name() const { return m_name; }
    const QString &folder() const { return m_folder; }
    State state() const { return m_state; }
    Progress progress() const;
    // The names of its steps, in their order.
    QStringList stepNames() const;
    // Why the workflow failed; empty otherwise.
    const QString &error() const { return m_error; }
    // The outcomes of the step that ended last.
    const std::vector<WorkflowOutcome> &outcomes() const { return m_outcomes; }
    // The jobs of the running step that went to the service.
    std::vector<JobId> runningJobs() const;

    // What the workflow is recorded as: its kind and the settings a factory
    // of that kind rebuilds it from (see JobService::addWorkflowKind). A
    // workflow with a kind is recorded in the service's history from its
    // start, each change as it happens; one without is not.
    void setKind(const QString &kind, const QJsonObject &settings);
    const QString &kind() const { return m_kind; }
    // The settings it was recorded with (see setKind), and from its start
    // "scheduler": where its jobs go, every step and every continuation;
    // empty without a kind.
    const QJsonObject &settings() const { return m_settings; }
    // The key of its record in the history; 0 while it has none.
    qint64 recordKey() const { return m_recordKey; }

    // Starts the first step; or, with `from` and the outcomes of the step
    // before it, that step (the chain continued after a restart).
    void start(int from = 0, std::vector<WorkflowOutcome> before = {});
    // Continues the workflow `row` recorded, once the service took up the
    // jobs of the earlier run: the current step's jobs that still run are
    // watched again, those that had not had their turn go now, and once all
    // have ended the next step starts. Fails, with the reason, when the step
    // cannot be continued (its folder gone, its jobs unreadable).
    void resume(const WorkflowRow &row);
    // Ends the running jobs; no further step starts.
    void stop();

    // The folder of a step's job: <folder>/<n>_<step>/<job>.
    QString jobFolder(int step, const QString &job) const;
    QString stepFolder(int step) const;

    // A line for the user: "step 2/7 sampling: 1/3 jobs (1 failed), 0:42 elapsed, about 1:10 left"; what
    // is left is the current step's.
    static QString progressText(const Progress &progress);
    // "1:05", "1:02:03".
    static QString durationText(qint64 ms);

    // "1_optimise": a step's name as its folder says it.
    static QString stepFolderName(int step, const QString &name);
    // How many of a workflow's jobs run at once on this computer: the
    // setting, or one per core when it is 0 (no limit for single jobs).
    static int localLimit(int maxParallelJobs);
    // The state as the history records it: "running", "finished", ...
    static QString stateName(State state);

signals:
    void stepStarted(int step, const QString &name);
    void progressChanged();
    // A line for the user: a failed job by name and why.
    void message(const QString &text);
    void finished(Workflow::State state);

private:
    void pinScheduler();
    void startStep(int step, const std::vector<WorkflowOutcome> &before);
    void prepareJobs(int step, std::vector<WorkflowJob> jobs);
    void feed();
    void jobEnded(JobId id);
    void advance();
    void noteEnd(std::size_t index, const Job *job, const QString &notStarted = QString());
    void judge(int step, WorkflowOutcome &outcome, const Job *job, const QString &notStarted) const;
    void resumeJob(std::size_t index, const WorkflowJobRow &link);
    // The record of the job in `folder` that the take-up brought back, if any.
    std::optional<qint64> takenUpRecord(const QString &folder) const;
    std::vector<WorkflowOutcome> recordedOutcomes(const WorkflowRow &row, int before);
    void stepDone();
    void end(State state, const QString &error = QString());

    // The history's rows, written as they change while it has a record.
    void recordState(State state);
    void recordStep(const QString &state);
    void recordJob(std::size_t index);

    QString m_kind;
    QJsonObject m_settings;
    qint64 m_recordKey = 0;
    std::vector<qint64> m_keys; // the history's key of each job of the step; 0: none

    JobService &m_service;
    QString m_name;
    QString m_folder;
    FormState m_form;
    std::vector<Step> m_steps;
    State m_state = State::Ready;
    QString m_error;
    int m_step = 0;
    std::vector<WorkflowJob> m_jobs;        // the running step's
    std::vector<WorkflowOutcome> m_running; // per job of the step, as it goes
    std::vector<bool> m_ended;
    std::size_t m_next = 0; // the next job to hand over
    std::unique_ptr<JobService::Batch> m_batch;
    std::vector<WorkflowOutcome> m_outcomes;
    int m_limit = 1;
    QString m_scheduler; // where the jobs go, as settings.ini names it
    bool m_feeding = false;
    bool m_stopping = false;
    bool m_advancePending = false;
    QElapsedTimer m_clock;
    QElapsedTimer m_stepClock;
};
