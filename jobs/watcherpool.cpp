#include "jobs/watcherpool.h"

#include <system_error>

#include "jobs/processhandle.h"
#include "jobs/jobmonitor.h"

bool WatcherPool::watch(JobMonitor *monitor, const QString &jobName, std::shared_ptr<ProcessHandle> handle)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    try {
        std::thread thread([pool = shared_from_this(), monitor, jobName, handle = std::move(handle)] {
            pool->watchHere(monitor, jobName, handle);
            pool->finished();
        });
        m_latest = thread.get_id();
        // Detached: a watcher outlives the window and is never joined; the
        // count below is what the application waits on.
        thread.detach();
        ++m_running;
    } catch (const std::system_error &) {
        return false;
    }
    return true;
}

void WatcherPool::watchHere(JobMonitor *monitor, const QString &jobName, const std::shared_ptr<ProcessHandle> &handle)
{
    if (!handle)
        return;
    QString error;
    // Any failure other than the process having ended ends the watcher
    // without a report; the job's entry then stays listed.
    if (handle->waitForEnd(&error))
        report(monitor, jobName);
}

void WatcherPool::report(JobMonitor *monitor, const QString &jobName)
{
    // Emitted under the lock, so that detachMonitor() cannot complete and
    // let the monitor be destroyed halfway through an emit.
    std::lock_guard<std::mutex> lock(m_mutex);
    if (monitor && !m_detached)
        emit monitor->job_finished(jobName);
}

void WatcherPool::finished()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    --m_running;
    m_idle.notify_all();
}

void WatcherPool::detachMonitor()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_detached = true;
}

void WatcherPool::waitForAll()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_idle.wait(lock, [this] { return m_running == 0; });
}

std::size_t WatcherPool::running() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_running;
}

std::thread::id WatcherPool::monitorThread() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_latest;
}
