/*
 * Keeps jobs by id, applies backend events to them, and emits a signal on each add, change and
 * end. attach routes a backend's state reports to apply and its scheduler ids to setSchedulerId,
 * and the default submitMany submits each job in turn.
 */
#include "jobs/jobtable.h"

JobBackend::~JobBackend() = default;

std::vector<SubmitResult> JobBackend::submitMany(const std::vector<Job> &jobs)
{
    std::vector<SubmitResult> results;
    results.reserve(jobs.size());
    for (const Job &job : jobs)
        results.push_back(submit(job));
    return results;
}

JobId JobTable::add(Job job)
{
    // Each add takes the counter's next value, so ids rise in the order jobs were added.
    job.id = m_next++;
    // A creation time already set on the job is kept.
    if (!job.created.isValid())
        job.created = QDateTime::currentDateTimeUtc();
    const JobId id = job.id;
    m_jobs.emplace(id, std::move(job));
    emit jobAdded(id);
    return id;
}

const Job *JobTable::find(JobId id) const
{
    const auto it = m_jobs.find(id);
    return it == m_jobs.end() ? nullptr : &it->second;
}

void JobTable::setSchedulerId(JobId id, const QString &schedulerId, quint64 processStart)
{
    const auto it = m_jobs.find(id);
    if (it == m_jobs.end())
        return;
    it->second.schedulerId = schedulerId;
    // A processStart of 0 means none was given and keeps the old value.
    if (processStart)
        it->second.processStart = processStart;
    emit jobChanged(id);
}

void JobTable::setRemoteFolder(JobId id, const QString &folder)
{
    const auto it = m_jobs.find(id);
    if (it == m_jobs.end())
        return;
    it->second.remoteFolder = folder;
    emit jobChanged(id);
}

void JobTable::apply(const JobEvent &event)
{
    const auto it = m_jobs.find(event.id);
    if (it == m_jobs.end())
        return;
    Job &job = it->second;
    // An ended job stays ended: a late report (a poll that crossed a stop) changes nothing.
    if (isEnded(job.state))
        return;
    // started is stamped only on the first Running report.
    if (event.state == JobState::Running && !job.started.isValid())
        job.started = QDateTime::currentDateTimeUtc();
    job.state = event.state;
    if (event.exitStatus)
        job.exitStatus = event.exitStatus;
    if (!event.reason.isEmpty())
        job.reason = event.reason;
    const bool ended = isEnded(job.state);
    // When the new state is an end, the end time is stamped and jobEnded follows jobChanged.
    if (ended)
        job.ended = QDateTime::currentDateTimeUtc();
    emit jobChanged(event.id);
    if (ended)
        emit jobEnded(event.id);
}

void JobTable::attach(JobBackend *backend)
{
    connect(backend, &JobBackend::jobChanged, this, &JobTable::apply);
    // The lambda forwards only the id and the scheduler id, so any start value carried by the
    // signal is not stored here.
    connect(backend, &JobBackend::schedulerIdKnown, this,
            [this](JobId id, const QString &schedulerId) { setSchedulerId(id, schedulerId); });
}

std::vector<JobId> JobTable::ids() const
{
    std::vector<JobId> out;
    out.reserve(m_jobs.size());
    for (const auto &entry : m_jobs)
        out.push_back(entry.first);
    return out;
}
