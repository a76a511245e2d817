/*
 * Wraps another backend and holds back jobs past a limit. submit either starts a job at once or
 * queues it, and end reports from the inner backend free slots and start queued jobs in order,
 * with their results sent out as signals.
 */
#include "jobs/local/limitedbackend.h"

#include <QEventLoop>
#include <QTimer>

#include <algorithm>

#include "tools/diagnostics.h"

LimitedBackend::LimitedBackend(JobBackend &inner, std::function<int()> limit, QObject *parent)
    : JobBackend(parent)
    , m_inner(inner)
    , m_limit(std::move(limit))
{
    connect(&m_inner, &JobBackend::jobChanged, this, &LimitedBackend::innerChanged);
    connect(&m_inner, &JobBackend::cancelFailed, this, &JobBackend::cancelFailed);
    connect(&m_inner, &JobBackend::schedulerIdKnown, this, &JobBackend::schedulerIdKnown);
}

bool LimitedBackend::mayStart() const
{
    // With no limit function the limit is 0, which lets every job through. Example: a limit of 2
    // with jobs 4 and 7 running gives 2 < 2, false, so a new job waits.
    const int limit = m_limit ? m_limit() : 0;
    return limit <= 0 || m_running.size() < std::size_t(limit);
}

SubmitResult LimitedBackend::submit(const Job &job)
{
    // Behind a waiting job a new one waits too, so jobs start in order.
    if (m_waiting.empty() && mayStart())
        return start(job);
    m_waiting.push_back(job);
    // A queued job is reported as accepted with no scheduler id; that arrives later through
    // schedulerIdKnown.
    return {true, QString(), QString()};
}

SubmitResult LimitedBackend::start(const Job &job)
{
    // Counted before the start: a backend may report the end of a job at once.
    m_running.insert(job.id);
    SubmitResult result = m_inner.submit(job);
    if (!result.ok)
        m_running.erase(job.id);
    return result;
}

void LimitedBackend::startWaiting()
{
    // A start whose end comes back at once must not start the queue again from inside it.
    if (m_starting)
        return;
    m_starting = true;
    while (!m_waiting.empty() && mayStart()) {
        const Job job = m_waiting.front();
        m_waiting.pop_front();
        const SubmitResult result = start(job);
        if (!result.ok) {
            if (!result.error.isEmpty())
                Diagnostics::line(result.error);
            // Its submit already returned success, so a late start failure is reported as a Failed
            // event.
            emit jobChanged(JobEvent{job.id, JobState::Failed, std::nullopt});
        } else if (!result.schedulerId.isEmpty()) {
            emit schedulerIdKnown(job.id, result.schedulerId, result.processStart);
        }
    }
    m_starting = false;
}

void LimitedBackend::innerChanged(const JobEvent &event)
{
    emit jobChanged(event);
    // erase returns 1 only for a job counted here, so a duplicate end report does not start
    // another job.
    if (isEnded(event.state) && m_running.erase(event.id))
        startWaiting();
}

void LimitedBackend::cancel(JobId id)
{
    const auto it = std::find_if(m_waiting.begin(), m_waiting.end(), [id](const Job &job) { return job.id == id; });
    if (it == m_waiting.end()) {
        m_inner.cancel(id);
        return;
    }
    m_waiting.erase(it);
    emit jobChanged(JobEvent{id, JobState::Stopped, std::nullopt});
}

bool LimitedBackend::resume(const Job &job)
{
    if (!m_inner.resume(job))
        return false;
    // A resumed job counts against the limit even if that puts the count above it.
    m_running.insert(job.id);
    return true;
}

void LimitedBackend::waitForJobs()
{
    // A nested event loop, checked every 50 ms, lets end reports arrive and start queued jobs
    // until the queue is empty.
    if (!m_waiting.empty()) {
        QEventLoop loop;
        QTimer check;
        connect(&check, &QTimer::timeout, &loop, [this, &loop] {
            if (m_waiting.empty())
                loop.quit();
        });
        check.start(50);
        loop.exec();
    }
    m_inner.waitForJobs();
}
