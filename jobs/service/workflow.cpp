/*
 * Runs a workflow as a chain of steps. Each step builds its jobs from the previous step's
 * outcomes, hands them to the job service through a Batch, and learns of their ends from
 * JobService::jobEnded. The current step lives in the parallel vectors m_jobs, m_running, m_ended
 * and m_keys, which prepareJobs() sizes together and which share one index; m_next counts the jobs
 * handed over so far. start() or resume() leads to startStep() and feed(); each end queues
 * advance(), which hands over more jobs, or calls stepDone() once all have ended, which starts the
 * next step or ends the workflow. When history is recorded, the workflow row, the step rows and
 * the job links are written as they change, so that resume() can rebuild a step after a restart.
 */
#include "jobs/service/workflow.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QThread>

#include <algorithm>

#include "jobs/history/historystore.h"
#include "jobs/model/jobsettings.h"
#include "jobs/model/launchrules.h"
#include "jobs/service/jobtable.h"

Workflow::Workflow(JobService &service, QString name, QString folder, FormState form, std::vector<Step> steps,
                   QObject *parent)
    : QObject(parent)
    , m_service(service)
    , m_name(std::move(name))
    , m_folder(QDir(folder).absolutePath())
    , m_form(std::move(form))
    , m_steps(std::move(steps))
{
    // Every job end in the service arrives here; jobEnded() ignores ids that belong to none of
    // this step's entries.
    connect(&m_service, &JobService::jobEnded, this, &Workflow::jobEnded);
}

Workflow::~Workflow() = default;

namespace {

// A workflow job's task as the history shows it, "Conformer search:
// sampling", so that a workflow's jobs sort and are found together.
QString taskOf(const QString &workflow, const QString &step)
{
    QString text = workflow;
    // Example: taskOf("conformer search", "sampling") gives "Conformer search: sampling". Only the
    // first character is upper-cased.
    if (!text.isEmpty())
        text[0] = text[0].toUpper();
    return QStringLiteral("%1: %2").arg(text, step);
}

// The history's words for a step's state.
const QString stepRunning = QString::fromLatin1(HistoryWorkflows::runningState);
const QString stepDoneState = QStringLiteral("done");

// Holds exactly the fields needed to rebuild a step's jobs; jobsFromJson() reads the same keys
// back.
QString jobsJson(const std::vector<WorkflowJob> &jobs)
{
    QJsonArray array;
    for (const WorkflowJob &job : jobs)
        array.append(QJsonObject{{QStringLiteral("name"), job.name},
                                 {QStringLiteral("structure"), job.structurePath},
                                 {QStringLiteral("arguments"), job.arguments},
                                 {QStringLiteral("input"), job.inputText},
                                 {QStringLiteral("method"), job.method}});
    return QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact));
}

std::optional<std::vector<WorkflowJob>> jobsFromJson(const QString &text, QString *error)
{
    QJsonParseError parse{};
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &parse);
    // Valid JSON that is not an array gets its own message; broken JSON gets the parser's message.
    // `error` must not be null.
    if (!document.isArray()) {
        *error = parse.error == QJsonParseError::NoError ? QStringLiteral("they are no list") : parse.errorString();
        return std::nullopt;
    }
    std::vector<WorkflowJob> jobs;
    for (const QJsonValue &value : document.array()) {
        // An entry that is not an object reads as an empty object, so it has no name and the whole
        // list is refused. Other missing keys become empty strings.
        const QJsonObject object = value.toObject();
        WorkflowJob job{
            object.value(QStringLiteral("name")).toString(), object.value(QStringLiteral("structure")).toString(),
            object.value(QStringLiteral("arguments")).toString(), object.value(QStringLiteral("input")).toString(),
            object.value(QStringLiteral("method")).toString()};
        if (job.name.isEmpty()) {
            *error = QStringLiteral("a job has no name");
            return std::nullopt;
        }
        jobs.push_back(std::move(job));
    }
    return jobs;
}

// Steps are looked up by their recorded position, not by index in the list; nullptr when the row
// has no step at that position.
const WorkflowStepRow *stepRow(const WorkflowRow &row, int position)
{
    const auto found = std::find_if(row.steps.begin(), row.steps.end(),
                                    [position](const WorkflowStepRow &step) { return step.position == position; });
    return found == row.steps.end() ? nullptr : &*found;
}

} // namespace

void Workflow::setKind(const QString &kind, const QJsonObject &settings)
{
    m_kind = kind;
    m_settings = settings;
}

QString Workflow::stateName(State state)
{
    switch (state) {
    case State::Ready:
        return QStringLiteral("ready");
    case State::Running:
        return stepRunning;
    case State::Finished:
        return QStringLiteral("finished");
    case State::Failed:
        return QStringLiteral("failed");
    case State::Stopped:
        return QStringLiteral("stopped");
    }
    return QString();
}

QString Workflow::stepFolderName(int step, const QString &name)
{
    // Step folders are numbered from one: step 0 named "sampling" gives "1_sampling".
    return QStringLiteral("%1_%2").arg(step + 1).arg(name);
}

QString Workflow::stepFolder(int step) const
{
    return LaunchRules::joinPath(m_folder, stepFolderName(step, m_steps.at(std::size_t(step)).name));
}

QString Workflow::jobFolder(int step, const QString &job) const
{
    return LaunchRules::joinPath(stepFolder(step), job);
}

// Every step goes where the first went, even when settings.ini or the
// command line of a later start chooses otherwise; the choice is kept with
// the settings, which a continuation is rebuilt from.
void Workflow::pinScheduler()
{
    static const QString key = QStringLiteral("scheduler");
    // A scheduler recorded in the settings wins. Otherwise the service's current choice is used,
    // and it is written into the settings only for a workflow with a kind, since only those are
    // recorded and rebuilt.
    m_scheduler = m_settings.value(key).toString();
    if (m_scheduler.isEmpty()) {
        m_scheduler = m_service.schedulerForNewJobs();
        if (!m_kind.isEmpty())
            m_settings.insert(key, m_scheduler);
    }
}

int Workflow::localLimit(int maxParallelJobs)
{
    // Zero or a negative setting means the machine's ideal thread count, and never less than 1.
    return maxParallelJobs > 0 ? maxParallelJobs : std::max(1, QThread::idealThreadCount());
}

QStringList Workflow::stepNames() const
{
    QStringList names;
    for (const Step &step : m_steps)
        names << step.name;
    return names;
}

QString Workflow::durationText(qint64 ms)
{
    // Negative durations count as 0. Example: 3725000 ms is 3725 s, shown as "1:02:05"; 65000 ms
    // is shown as "1:05".
    const qint64 seconds = std::max<qint64>(0, ms) / 1000;
    const QString minutesSeconds =
        QStringLiteral("%1:%2").arg(seconds / 60 % 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
    if (seconds < 3600)
        return minutesSeconds;
    return QStringLiteral("%1:%2").arg(seconds / 3600).arg(minutesSeconds.rightJustified(5, QLatin1Char('0')));
}

QString Workflow::progressText(const Progress &progress)
{
    // The step is shown counted from one, e.g. "step 2/3 optimization: 4/10 jobs (1 failed), 0:42
    // elapsed, about 1:03 left".
    QString text = QStringLiteral("step %1/%2 %3").arg(progress.step + 1).arg(progress.steps).arg(progress.stepName);
    if (progress.total > 0) {
        text += QStringLiteral(": %1/%2 jobs").arg(progress.done).arg(progress.total);
        if (progress.failed > 0)
            text += QStringLiteral(" (%1 failed)").arg(progress.failed);
    }
    text += QStringLiteral(", %1 elapsed").arg(durationText(progress.elapsedMs));
    if (progress.remainingStepMs)
        text += QStringLiteral(", about %1 left").arg(durationText(*progress.remainingStepMs));
    return text;
}

Workflow::Progress Workflow::progress() const
{
    Progress progress;
    progress.steps = int(m_steps.size());
    progress.step = m_step;
    // A step index outside the list, as after a start from a step that does not exist, leaves the
    // name empty.
    if (m_step < progress.steps)
        progress.stepName = m_steps[std::size_t(m_step)].name;
    // The total counts all of the step's jobs, including those not handed over yet.
    progress.total = int(m_jobs.size());
    for (std::size_t i = 0; i < m_running.size(); ++i) {
        if (m_ended[i]) {
            ++progress.done;
            if (!m_running[i].ok)
                ++progress.failed;
        }
    }
    progress.elapsedMs = m_clock.isValid() ? m_clock.elapsed() : 0;
    if (m_state == State::Running && progress.done > 0 && m_stepClock.isValid()) {
        const qint64 stepMs = m_stepClock.elapsed();
        // A linear estimate, given only once a job has ended so there is no division by zero.
        // Example: 60 s elapsed with 3 of 10 done gives 60 × 7 / 3 = 140 s left.
        progress.remainingStepMs = stepMs * (progress.total - progress.done) / progress.done;
    }
    return progress;
}

std::vector<JobId> Workflow::runningJobs() const
{
    std::vector<JobId> ids;
    for (std::size_t i = 0; i < m_running.size(); ++i) {
        // An entry with id 0 never went or has not been handed over yet, so it is not counted as
        // running.
        if (m_running[i].id != 0 && !m_ended[i])
            ids.push_back(m_running[i].id);
    }
    return ids;
}

void Workflow::start(int from, std::vector<WorkflowOutcome> before)
{
    // A call while the workflow runs is ignored.
    if (m_state == State::Running)
        return;
    m_clock.start();
    m_stopping = false;
    m_error.clear();
    m_state = State::Running;
    m_step = from;
    pinScheduler();
    // A workflow row is added only once, for a workflow with a kind while history is recorded. A
    // later start reuses the row. If adding fails the key stays 0, and then nothing is recorded.
    if (!m_kind.isEmpty() && m_service.recordsHistory() && !m_recordKey) {
        WorkflowRow row;
        row.kind = m_kind;
        row.name = m_name;
        row.folder = m_folder;
        row.settings = QString::fromUtf8(QJsonDocument(m_settings).toJson(QJsonDocument::Compact));
        row.state = stateName(m_state);
        row.step = from;
        m_recordKey = m_service.history().addWorkflow(row).value_or(0);
    }
    // The range is checked after the row exists, so this failure is recorded as well.
    if (from < 0 || from >= int(m_steps.size())) {
        end(State::Failed, QStringLiteral("%1 has no step %2").arg(m_name).arg(from + 1));
        return;
    }
    startStep(from, before);
}

void Workflow::resume(const WorkflowRow &row)
{
    if (m_state == State::Running)
        return;
    // Taking over the recorded key makes every update go to the same row.
    m_recordKey = row.key;
    m_clock.start();
    m_stopping = false;
    m_error.clear();
    m_state = State::Running;
    m_step = row.step;
    pinScheduler();
    const QString cannot = QStringLiteral("%1 cannot be continued: ").arg(m_name);
    if (row.step < 0 || row.step >= int(m_steps.size())) {
        end(State::Failed, cannot + QStringLiteral("it has no step %1").arg(row.step + 1));
        return;
    }
    if (!QFileInfo(m_folder).isDir()) {
        end(State::Failed, cannot + QStringLiteral("its folder %1 is gone").arg(m_folder));
        return;
    }
    const WorkflowStepRow *current = stepRow(row, row.step);
    // Either no job of this step was ever worked out or the step computes without jobs. The step
    // runs afresh on the outcomes of the nearest earlier step, as they were recorded.
    if (!current || current->total == 0) {
        // Its jobs were never computed, or it computes without jobs: once more.
        startStep(row.step, recordedOutcomes(row, row.step));
        return;
    }
    QString why;
    std::optional<std::vector<WorkflowJob>> jobs = jobsFromJson(current->jobs, &why);
    // A step recorded with jobs whose list reads as empty fails as well.
    if (!jobs || jobs->empty()) {
        end(State::Failed, cannot + QStringLiteral("the jobs of its step %1 cannot be read (%2)")
                                        .arg(m_steps[std::size_t(row.step)].name, jobs ? QStringLiteral("none") : why));
        return;
    }
    if (!QFileInfo(stepFolder(row.step)).isDir()) {
        end(State::Failed, cannot + QStringLiteral("the folder %1 is gone").arg(stepFolder(row.step)));
        return;
    }
    m_stepClock.start();
    prepareJobs(row.step, std::move(*jobs));
    emit stepStarted(row.step, m_steps[std::size_t(row.step)].name);
    // Jobs go in their order: every one before the last that went had its turn.
    std::size_t handed = std::min(std::size_t(std::max(current->handed, 0)), m_jobs.size());
    // Links are matched to jobs by name; a name no longer in the list is skipped.
    for (const WorkflowJobRow &link : current->launched) {
        const auto at = std::find_if(m_jobs.begin(), m_jobs.end(),
                                     [&link](const WorkflowJob &job) { return job.name == link.name; });
        if (at == m_jobs.end())
            continue;
        const std::size_t index = std::size_t(at - m_jobs.begin());
        handed = std::max(handed, index + 1);
        resumeJob(index, link);
    }
    // The jobs handed over just before the program was killed, whose links
    // it had no time to write: the take-up brought their records back, found
    // by their folders, so that none of them runs twice.
    for (std::size_t index = handed; index < m_jobs.size(); ++index) {
        const std::optional<qint64> key = takenUpRecord(m_running[index].folder);
        if (!key)
            break;
        WorkflowJobRow link;
        link.job = *key;
        link.name = m_running[index].name;
        resumeJob(index, link);
        recordJob(index);
        handed = index + 1;
    }
    // A job before `handed` that neither a link nor a record accounts for had its turn but left no
    // job. It counts as failed so that the step can still finish.
    for (std::size_t i = 0; i < handed; ++i) {
        if (!m_ended[i] && m_running[i].id == 0)
            noteEnd(i, nullptr, QStringLiteral("it did not start"));
    }
    // Handing over goes on after the last job that went, with a fresh batch and a limit read again
    // from the settings.
    m_next = handed;
    m_batch = m_service.startBatch(m_scheduler);
    m_limit = localLimit(JobSettings::maxParallelJobs(m_service.iniPath()));
    emit progressChanged();
    feed();
}

std::optional<qint64> Workflow::takenUpRecord(const QString &folder) const
{
    // Both sides are compared as absolute paths, so a relative and an absolute spelling of the
    // same folder still match.
    const QString wanted = QFileInfo(folder).absoluteFilePath();
    for (const JobId id : m_service.table().ids()) {
        const Job *job = m_service.find(id);
        if (job && QFileInfo(job->folder).absoluteFilePath() == wanted)
            return m_service.recordKey(id);
    }
    return std::nullopt;
}

// A job the earlier run handed over: watched again when the take-up gave
// it back to its backend, else judged from its record.
void Workflow::resumeJob(std::size_t index, const WorkflowJobRow &link)
{
    // The record key is kept even when this session has no job for it, so recordJob() links the
    // same record again.
    m_keys[index] = link.job;
    m_running[index].id = m_service.sessionId(link.job).value_or(0);
    // An outcome already recorded in the link is final and is not judged again.
    if (link.ok) {
        m_ended[index] = true;
        m_running[index].ok = *link.ok;
        m_running[index].reason = link.reason;
        return;
    }
    // A job that was taken up is judged now only if it has already ended; otherwise its end
    // arrives through jobEnded().
    if (const Job *job = m_service.find(m_running[index].id)) {
        if (isEnded(job->state))
            noteEnd(index, job);
        return;
    }
    // A job that was not taken up is judged from its history record. A record that is missing or
    // not ended counts as a failure.
    const std::optional<HistoryRecord> record = m_service.history().record(link.job);
    if (record && isEnded(record->job.state))
        noteEnd(index, &record->job);
    else
        noteEnd(index, nullptr, QStringLiteral("its job record is gone"));
}

// The outcomes the step `before` was (or would have been) fed with: those of
// the nearest step before it that had jobs, judged as they were recorded.
std::vector<WorkflowOutcome> Workflow::recordedOutcomes(const WorkflowRow &row, int before)
{
    // Walks backwards past steps without jobs, since those hand on their input unchanged. Example:
    // before = 3, step 2 has no jobs and step 1 has jobs, so the outcomes of step 1 are returned.
    // Empty when no earlier step had jobs.
    for (int position = before - 1; position >= 0; --position) {
        const WorkflowStepRow *step = stepRow(row, position);
        if (!step || step->total == 0)
            continue;
        std::vector<WorkflowOutcome> outcomes;
        for (const WorkflowJobRow &link : step->launched) {
            WorkflowOutcome outcome;
            outcome.name = link.name;
            outcome.folder = jobFolder(position, link.name);
            outcome.outputFile = LaunchRules::joinPath(outcome.folder, link.name + QStringLiteral(".out"));
            outcome.id = m_service.sessionId(link.job).value_or(0);
            if (link.ok) {
                outcome.ok = *link.ok;
                outcome.reason = link.reason;
            } else {
                const std::optional<HistoryRecord> record = m_service.history().record(link.job);
                // A link with no recorded outcome is judged from its record with the check of the
                // step it belongs to.
                judge(position, outcome, record ? &record->job : nullptr, QStringLiteral("its job record is gone"));
            }
            outcomes.push_back(std::move(outcome));
        }
        return outcomes;
    }
    return {};
}

void Workflow::startStep(int step, const std::vector<WorkflowOutcome> &before)
{
    m_step = step;
    m_stepClock.start();
    // The previous step's batch is dropped before this step's is made.
    m_batch.reset();
    m_next = 0;
    const Step &current = m_steps[std::size_t(step)];
    emit stepStarted(step, current.name);
    // The row's step number follows m_step from each step's start.
    recordState(m_state);
    QString error;
    // Step::jobs may set an error. An empty list with an error fails the workflow; an empty list
    // without one is a computation-only step.
    prepareJobs(step, current.jobs(before, &error));
    if (m_jobs.empty()) {
        if (!error.isEmpty()) {
            end(State::Failed, error);
            return;
        }
        // A step of pure computation hands on what it was given.
        m_outcomes = before;
        stepDone();
        return;
    }
    // Only steps with jobs get a folder; mkpath also succeeds when the folder already exists.
    if (!QDir().mkpath(stepFolder(step))) {
        end(State::Failed, QStringLiteral("Cannot create the folder %1").arg(stepFolder(step)));
        return;
    }
    // The step row, with its job list and a handed count of 0, is written before any job goes, so
    // a restart finds the list.
    recordStep(stepRunning);
    m_batch = m_service.startBatch(m_scheduler);
    m_limit = localLimit(JobSettings::maxParallelJobs(m_service.iniPath()));
    emit progressChanged();
    feed();
}

void Workflow::prepareJobs(int step, std::vector<WorkflowJob> jobs)
{
    m_jobs = std::move(jobs);
    m_running.assign(m_jobs.size(), WorkflowOutcome());
    m_ended.assign(m_jobs.size(), false);
    m_keys.assign(m_jobs.size(), 0);
    for (std::size_t i = 0; i < m_jobs.size(); ++i) {
        m_running[i].name = m_jobs[i].name;
        m_running[i].folder = jobFolder(step, m_jobs[i].name);
        m_running[i].outputFile = LaunchRules::joinPath(m_running[i].folder, m_jobs[i].name + QStringLiteral(".out"));
    }
}

// Hands over the step's jobs: all of them to a scheduler, as one array; on
// this computer as many as may run at once, the rest as others end.
void Workflow::feed()
{
    // m_feeding blocks re-entry while jobs are being handed over, and advance() also returns while
    // it is set. A workflow that is stopping hands over nothing new.
    if (m_feeding || !m_batch || m_stopping)
        return;
    m_feeding = true;
    const bool whole = m_batch->goesWhole();
    std::vector<std::size_t> added;
    while (m_next < m_jobs.size()) {
        // On this computer the limit counts handed-over jobs that have not ended; the rest wait
        // for an end.
        if (!whole && int(runningJobs().size()) >= m_limit)
            break;
        const std::size_t index = m_next++;
        const WorkflowJob &job = m_jobs[index];
        StepJobRequest request;
        request.form = m_form;
        request.name = job.name;
        request.structurePath = job.structurePath;
        request.folder = m_running[index].folder;
        request.arguments = job.arguments;
        request.inputText = job.inputText;
        request.method = job.method;
        request.task = taskOf(m_kind.isEmpty() ? m_name : m_kind, m_steps[std::size_t(m_step)].name);
        const JobId id = m_batch->addStepJob(request);
        // For a batch that goes whole, ids are known only after finish(), so recording waits until
        // then.
        if (whole) {
            added.push_back(index);
            continue;
        }
        m_running[index].id = id;
        recordJob(index);
        // Id 0 means the job did not go; noteEnd() then prefers the batch's refusal as the reason.
        if (id == 0)
            noteEnd(index, nullptr);
        else if (const Job *launched = m_service.find(id); launched && isEnded(launched->state))
            noteEnd(index, launched);
    }
    if (whole && !added.empty()) {
        const std::vector<JobId> ids = m_batch->finish();
        for (std::size_t k = 0; k < added.size(); ++k) {
            // If finish() gives fewer ids than items, the missing ones count as not gone.
            const JobId id = k < ids.size() ? ids[k] : 0;
            m_running[added[k]].id = id;
            recordJob(added[k]);
            if (id == 0)
                noteEnd(added[k], nullptr);
        }
    }
    // The step row is rewritten with the new handed count after each pass, so resume() knows how
    // far handing over got.
    recordStep(stepRunning);
    m_feeding = false;
    emit progressChanged();
    // Every job has ended and none is left to hand over. With a whole batch that was refused
    // entirely, this happens at once.
    if (std::all_of(m_ended.begin(), m_ended.end(), [](bool ended) { return ended; }) && m_next >= m_jobs.size())
        stepDone();
}

void Workflow::jobEnded(JobId id)
{
    if (m_state != State::Running || id == 0)
        return;
    for (std::size_t i = 0; i < m_running.size(); ++i) {
        // The m_ended test makes a second end report for the same id change nothing.
        if (m_running[i].id == id && !m_ended[i]) {
            noteEnd(i, m_service.find(id));
            break;
        }
    }
    // The next jobs go, or the next step starts, once the backend that told
    // of this end is done with it.
    if (!m_advancePending) {
        m_advancePending = true;
        QMetaObject::invokeMethod(this, &Workflow::advance, Qt::QueuedConnection);
    }
}

void Workflow::advance()
{
    m_advancePending = false;
    if (m_state != State::Running || m_feeding)
        return;
    if (m_stopping) {
        // While stopping, nothing new goes; the workflow ends as stopped once its last running job
        // has ended.
        if (runningJobs().empty())
            end(State::Stopped);
        return;
    }
    feed();
}

void Workflow::noteEnd(std::size_t index, const Job *job, const QString &notStarted)
{
    WorkflowOutcome &outcome = m_running[index];
    m_ended[index] = true;
    // The reason is used only when there is no job. An explicit reason comes first, then the
    // batch's refusal, then "it did not start".
    judge(m_step, outcome, job,
          !notStarted.isEmpty()                      ? notStarted
          : m_batch && !m_batch->refusal().isEmpty() ? m_batch->refusal()
                                                     : QStringLiteral("it did not start"));
    recordJob(index);
    // Failures while stopping are not announced, because the stop ended those jobs on purpose.
    if (!outcome.ok && !m_stopping)
        emit message(QStringLiteral("%1, %2: job %3 failed: %4")
                         .arg(m_name, m_steps[std::size_t(m_step)].name, outcome.name, outcome.reason));
}

void Workflow::judge(int step, WorkflowOutcome &outcome, const Job *job, const QString &notStarted) const
{
    outcome.ok = false;
    if (!job) {
        outcome.reason = notStarted;
    } else if (job->state != JobState::Finished) {
        // A job that did not finish is a failure, with the job's own reason or else its state's
        // name.
        outcome.reason = job->reason.isEmpty() ? jobStateName(job->state) : job->reason;
    } else {
        const Step &current = m_steps[std::size_t(step)];
        outcome.ok = true;
        outcome.reason.clear();
        // A finished job must also pass the step's check, which gets the table's end results
        // (possibly nullptr). A non-empty reason makes it a failure.
        if (current.check) {
            outcome.reason = current.check(outcome, m_service.table().endResults(job->id));
            outcome.ok = outcome.reason.isEmpty();
        }
    }
}

void Workflow::stepDone()
{
    m_batch.reset();
    recordStep(stepDoneState);
    if (!m_running.empty()) {
        // This step's outcomes, failed ones included, become the next step's input.
        m_outcomes = m_running;
        const bool anyOk =
            std::any_of(m_outcomes.begin(), m_outcomes.end(), [](const WorkflowOutcome &o) { return o.ok; });
        // A step in which no job ended well ends the workflow, unless the step is marked
        // mayAllFail.
        if (!anyOk && !m_steps[std::size_t(m_step)].mayAllFail) {
            end(State::Failed,
                QStringLiteral("%1: no job of the step %2 ended well").arg(m_name, m_steps[std::size_t(m_step)].name));
            return;
        }
    }
    if (m_step + 1 >= int(m_steps.size())) {
        end(State::Finished);
        return;
    }
    // A copy, so startStep() works on a list that its own assignment to m_outcomes cannot change
    // under it.
    const std::vector<WorkflowOutcome> before = m_outcomes;
    startStep(m_step + 1, before);
}

void Workflow::stop()
{
    if (m_state != State::Running || m_stopping)
        return;
    m_stopping = true;
    // Recorded at once: a restart before the jobs have ended continues nothing.
    recordState(State::Stopped);
    const std::vector<JobId> ids = runningJobs();
    if (ids.empty()) {
        end(State::Stopped);
        return;
    }
    // The ends arrive through jobEnded() and advance(), which end the workflow as stopped once
    // none is running.
    m_service.stop(ids);
}

void Workflow::end(State state, const QString &error)
{
    // Dropping the batch means no item is left waiting to go.
    m_batch.reset();
    m_state = state;
    m_error = error;
    recordState(m_state);
    if (!error.isEmpty())
        emit message(error);
    emit progressChanged();
    emit finished(state);
}

void Workflow::recordState(State state)
{
    if (!m_recordKey)
        return;
    WorkflowRow row;
    row.key = m_recordKey;
    row.name = m_name;
    row.state = stateName(state);
    row.step = m_step;
    row.error = m_error;
    m_service.history().updateWorkflow(row);
}

void Workflow::recordStep(const QString &state)
{
    if (!m_recordKey)
        return;
    WorkflowStepRow step;
    step.position = m_step;
    step.name = m_steps[std::size_t(m_step)].name;
    step.state = state;
    step.jobs = jobsJson(m_jobs);
    step.total = int(m_jobs.size());
    // resume() reads this count to know which jobs already had their turn.
    step.handed = int(m_next);
    m_service.history().writeWorkflowStep(m_recordKey, step);
}

void Workflow::recordJob(std::size_t index)
{
    if (!m_recordKey)
        return;
    // The record key is looked up once the job has a session id, and kept once found.
    if (!m_keys[index] && m_running[index].id)
        m_keys[index] = m_service.recordKey(m_running[index].id).value_or(0);
    if (!m_keys[index])
        return; // it never went: there is no record to link
    WorkflowJobRow link;
    link.job = m_keys[index];
    link.name = m_running[index].name;
    // The outcome is written only for an ended job; an open link makes resume() look at the job
    // itself.
    if (m_ended[index]) {
        link.ok = m_running[index].ok;
        link.reason = m_running[index].reason;
    }
    m_service.history().linkWorkflowJob(m_recordKey, m_step, link);
}
