#include "jobs/service/workflow.h"

#include <QDir>
#include <QThread>

#include <algorithm>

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
    connect(&m_service, &JobService::jobEnded, this, &Workflow::jobEnded);
}

Workflow::~Workflow() = default;

QString Workflow::stepFolderName(int step, const QString &name)
{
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

int Workflow::localLimit(int maxParallelJobs)
{
    return maxParallelJobs > 0 ? maxParallelJobs : std::max(1, QThread::idealThreadCount());
}

Workflow::Progress Workflow::progress() const
{
    Progress progress;
    progress.steps = int(m_steps.size());
    progress.step = m_step;
    if (m_step < progress.steps)
        progress.stepName = m_steps[std::size_t(m_step)].name;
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
        progress.remainingStepMs = stepMs * (progress.total - progress.done) / progress.done;
    }
    return progress;
}

std::vector<JobId> Workflow::runningJobs() const
{
    std::vector<JobId> ids;
    for (std::size_t i = 0; i < m_running.size(); ++i) {
        if (m_running[i].id != 0 && !m_ended[i])
            ids.push_back(m_running[i].id);
    }
    return ids;
}

void Workflow::start(int from, std::vector<WorkflowOutcome> before)
{
    if (m_state == State::Running)
        return;
    m_clock.start();
    m_stopping = false;
    m_error.clear();
    m_state = State::Running;
    if (from < 0 || from >= int(m_steps.size())) {
        end(State::Failed, QStringLiteral("%1 has no step %2").arg(m_name).arg(from + 1));
        return;
    }
    startStep(from, before);
}

void Workflow::startStep(int step, const std::vector<WorkflowOutcome> &before)
{
    m_step = step;
    m_stepClock.start();
    m_batch.reset();
    m_next = 0;
    m_running.clear();
    m_ended.clear();
    const Step &current = m_steps[std::size_t(step)];
    emit stepStarted(step, current.name);
    QString error;
    m_jobs = current.jobs(before, &error);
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
    if (!QDir().mkpath(stepFolder(step))) {
        end(State::Failed, QStringLiteral("Cannot create the folder %1").arg(stepFolder(step)));
        return;
    }
    m_running.resize(m_jobs.size());
    m_ended.assign(m_jobs.size(), false);
    for (std::size_t i = 0; i < m_jobs.size(); ++i) {
        m_running[i].name = m_jobs[i].name;
        m_running[i].folder = jobFolder(step, m_jobs[i].name);
        m_running[i].outputFile = LaunchRules::joinPath(m_running[i].folder, m_jobs[i].name + QStringLiteral(".out"));
    }
    m_batch = m_service.startBatch();
    m_limit = localLimit(JobSettings::maxParallelJobs(m_service.iniPath()));
    emit progressChanged();
    feed();
}

// Hands over the step's jobs: all of them to a scheduler, as one array; on
// this computer as many as may run at once, the rest as others end.
void Workflow::feed()
{
    if (m_feeding || !m_batch || m_stopping)
        return;
    m_feeding = true;
    const bool whole = m_batch->goesWhole();
    std::vector<std::size_t> added;
    while (m_next < m_jobs.size()) {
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
        const JobId id = m_batch->addStepJob(request);
        if (whole) {
            added.push_back(index);
            continue;
        }
        m_running[index].id = id;
        if (id == 0)
            noteEnd(index, nullptr);
        else if (const Job *launched = m_service.find(id); launched && isEnded(launched->state))
            noteEnd(index, launched);
    }
    if (whole && !added.empty()) {
        const std::vector<JobId> ids = m_batch->finish();
        for (std::size_t k = 0; k < added.size(); ++k) {
            const JobId id = k < ids.size() ? ids[k] : 0;
            m_running[added[k]].id = id;
            if (id == 0)
                noteEnd(added[k], nullptr);
        }
    }
    m_feeding = false;
    emit progressChanged();
    if (std::all_of(m_ended.begin(), m_ended.end(), [](bool ended) { return ended; }) && m_next >= m_jobs.size())
        stepDone();
}

void Workflow::jobEnded(JobId id)
{
    if (m_state != State::Running || id == 0)
        return;
    for (std::size_t i = 0; i < m_running.size(); ++i) {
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
        if (runningJobs().empty())
            end(State::Stopped);
        return;
    }
    feed();
}

void Workflow::noteEnd(std::size_t index, const Job *job)
{
    WorkflowOutcome &outcome = m_running[index];
    m_ended[index] = true;
    if (!job) {
        outcome.reason =
            m_batch && !m_batch->refusal().isEmpty() ? m_batch->refusal() : QStringLiteral("it did not start");
    } else if (job->state != JobState::Finished) {
        outcome.reason = job->reason.isEmpty() ? jobStateName(job->state) : job->reason;
    } else {
        const Step &step = m_steps[std::size_t(m_step)];
        outcome.ok = true;
        if (step.check) {
            outcome.reason = step.check(outcome);
            outcome.ok = outcome.reason.isEmpty();
        }
    }
    if (!outcome.ok && !m_stopping)
        emit message(QStringLiteral("%1, %2: job %3 failed: %4")
                         .arg(m_name, m_steps[std::size_t(m_step)].name, outcome.name, outcome.reason));
}

void Workflow::stepDone()
{
    m_batch.reset();
    if (!m_running.empty()) {
        m_outcomes = m_running;
        const bool anyOk =
            std::any_of(m_outcomes.begin(), m_outcomes.end(), [](const WorkflowOutcome &o) { return o.ok; });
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
    const std::vector<WorkflowOutcome> before = m_outcomes;
    startStep(m_step + 1, before);
}

void Workflow::stop()
{
    if (m_state != State::Running || m_stopping)
        return;
    m_stopping = true;
    const std::vector<JobId> ids = runningJobs();
    if (ids.empty()) {
        end(State::Stopped);
        return;
    }
    m_service.stop(ids);
}

void Workflow::end(State state, const QString &error)
{
    m_batch.reset();
    m_state = state;
    m_error = error;
    if (!error.isEmpty())
        emit message(error);
    emit progressChanged();
    emit finished(state);
}
