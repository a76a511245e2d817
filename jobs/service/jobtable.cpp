/*
 * Holds every job of the session in an id-ordered map and turns backend reports into job state.
 * add() gives each job the next id. The setters change one field and emit jobChanged. apply() and
 * applyWithReason() pass over unknown and already-ended jobs. For a report of an end they call
 * settle(), which reads the output once and decides the final state; what it read is kept for
 * endResults(). attach() wires a backend's signals to apply() and setSchedulerId(), so a backend's
 * reports reach the table only once it is attached.
 */
#include "jobs/service/jobtable.h"

#include <QFileInfo>

#include "jobs/results/resultsreader.h"

JobId JobTable::add(Job job)
{
    // Ids come from m_next, which starts at 1, so 0 is never given and can mean "no job"
    // elsewhere. Any id the job already carried, such as one read from history, is replaced.
    job.id = m_next++;
    // A creation time the job already has, as a job taken up from history does, is kept.
    if (!job.created.isValid())
        job.created = QDateTime::currentDateTimeUtc();
    const JobId id = job.id;
    // The job is stored before jobAdded is emitted, so a listener that calls find() gets it.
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
    // A zero processStart keeps the earlier value, so a report that brings only a scheduler id
    // erases nothing.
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
    applyWithReason(event, event.reason);
}

void JobTable::applyWithReason(const JobEvent &event, const QString &reason)
{
    const auto it = m_jobs.find(event.id);
    if (it == m_jobs.end())
        return;
    Job &job = it->second;
    // An ended job stays ended: a late report (a poll that crossed a stop) changes nothing.
    if (isEnded(job.state))
        return;
    // Only the first Running report sets the start time; later ones keep it.
    if (event.state == JobState::Running && !job.started.isValid())
        job.started = QDateTime::currentDateTimeUtc();
    // A report without an exit status keeps the one recorded earlier.
    if (event.exitStatus)
        job.exitStatus = event.exitStatus;
    const bool ended = isEnded(event.state);
    if (ended) {
        if (std::optional<ResultsReader::Results> results = settle(job, event, reason))
            m_endResults[event.id] = std::move(*results);
    } else
        job.state = event.state;
    // jobChanged always comes before jobEnded. Because ended jobs return early above, jobEnded
    // fires at most once per job.
    emit jobChanged(event.id);
    if (ended)
        emit jobEnded(event.id);
}

std::optional<ResultsReader::Results> JobTable::settle(Job &job, const JobEvent &event, const QString &reason)
{
    // Set to now first; for a job reported Lost, the time may be moved back below.
    job.ended = QDateTime::currentDateTimeUtc();
    // The backend knows the output here is not this run's: it decides nothing.
    if (!event.reason.isEmpty()) {
        // Only the event's own reason counts here, not the caller's. The state is taken as
        // reported and the output is not read.
        job.state = event.state;
        job.reason = event.reason;
        job.outputNotBack = true;
        return std::nullopt;
    }
    // Read once, bounded: a few windows from the output's end. A stopped
    // job's values are what it got to.
    ResultsReader::Results results = ResultsReader::readResults(job.outputFile);
    // A stopped job's state is not judged. The caller's reason is used even when it is empty.
    if (event.state == JobState::Stopped) {
        job.state = JobState::Stopped;
        job.reason = reason;
        return results;
    }
    const ResultsReader::Verdict verdict = ResultsReader::judgeEnd(event.state, job.exitStatus, results);
    job.state = verdict.state;
    // A reason from the caller, such as "not started", wins over the one judged from the output.
    job.reason = reason.isEmpty() ? verdict.reason : reason;
    // Example: a job reported Lost after a restart whose output shows it finished. The end time
    // becomes the output file's last write, unless that time lies before the recorded start.
    if (event.state == JobState::Lost && verdict.state != JobState::Lost) {
        // It ended while nobody watched; its output's last write is the best guess of when.
        const QDateTime written = QFileInfo(job.outputFile).lastModified().toUTC();
        if (written.isValid() && (!job.started.isValid() || written >= job.started))
            job.ended = written;
    }
    return results;
}

const ResultsReader::Results *JobTable::endResults(JobId id) const
{
    const auto it = m_endResults.find(id);
    return it == m_endResults.end() ? nullptr : &it->second;
}

void JobTable::attach(JobBackend *backend)
{
    connect(backend, &JobBackend::jobChanged, this, &JobTable::apply);
    connect(backend, &JobBackend::schedulerIdKnown, this, &JobTable::setSchedulerId);
}

std::vector<JobId> JobTable::ids() const
{
    std::vector<JobId> out;
    out.reserve(m_jobs.size());
    for (const auto &entry : m_jobs)
        out.push_back(entry.first);
    return out;
}
