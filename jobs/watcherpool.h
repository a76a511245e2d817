#pragma once

#include <QString>

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <thread>

class ProcessHandle;
class JobMonitor;

// The watcher threads: one per started job. Each waits for its own job's end
// (it is handed the job when it starts and never looks the job up again) and
// then emits `job_finished` once through the monitor. Watchers are never
// stopped; the application waits for the last one before it exits.
//
// The threads keep the pool alive, so the window may be destroyed while jobs
// run: it detaches the monitor first, and later ends are simply not reported.
class WatcherPool : public std::enable_shared_from_this<WatcherPool>
{
public:
    // Starts a watcher thread for `handle`, reporting `jobName` to `monitor`.
    // False when no thread could be started.
    bool watch(JobMonitor *monitor, const QString &jobName, std::shared_ptr<ProcessHandle> handle);

    // Waits for `handle`'s end on the calling thread and reports it, as a
    // watcher thread does.
    void watchHere(JobMonitor *monitor, const QString &jobName, const std::shared_ptr<ProcessHandle> &handle);

    // The monitor is about to be destroyed: report nothing from now on.
    void detachMonitor();

    // Blocks until every watcher thread has returned.
    void waitForAll();

    std::size_t running() const;

    // The most recently started watcher thread.
    std::thread::id monitorThread() const;

private:
    void report(JobMonitor *monitor, const QString &jobName);
    void finished();

    mutable std::mutex m_mutex;
    std::condition_variable m_idle;
    std::size_t m_running = 0;
    bool m_detached = false;
    std::thread::id m_latest;
};
