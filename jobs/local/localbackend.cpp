#include "jobs/local/localbackend.h"

#include <QCoreApplication>
#include <QPointer>
#include <QSocketNotifier>

#include <sys/epoll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>
#include <vector>

#include "jobs/local/localprocess.h"
#include "jobs/local/processhandle.h"

LocalBackend::LocalBackend(ProcessStarter &starter, QObject *parent)
    : JobBackend(parent)
    , m_starter(starter)
{
    qRegisterMetaType<JobEvent>();
    qRegisterMetaType<JobId>("JobId");
    m_epoll = ::epoll_create1(EPOLL_CLOEXEC);
    if (m_epoll >= 0) {
        m_notifier = new QSocketNotifier(m_epoll, QSocketNotifier::Read, this);
        connect(m_notifier, &QSocketNotifier::activated, this, [this] { collectEnded(0); });
    }
}

LocalBackend::~LocalBackend()
{
    for (auto &stop : m_stops)
        stop.second.join();
    delete m_notifier;
    if (m_epoll >= 0)
        ::close(m_epoll);
}

QString LocalBackend::name() const
{
    return QString::fromLatin1(Job::localBackend);
}

SubmitResult LocalBackend::submit(const Job &job)
{
    SubmitResult result;
    if (m_epoll < 0) {
        result.error = QStringLiteral("cannot watch jobs: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        return result;
    }
    std::shared_ptr<ProcessHandle> process = m_starter.start(job.commandLine, job.folder, &result.error);
    if (!process)
        return result;
    result.ok = true;
    result.schedulerId = QString::number(process->id());
    result.processStart = LocalProcessStarter::startTicks(process->id());
    watch(job.id, std::move(process), false);
    emit jobChanged({job.id, JobState::Running, std::nullopt});
    return result;
}

bool LocalBackend::resume(const Job &job)
{
    bool ok = false;
    const qint64 pid = job.schedulerId.toLongLong(&ok);
    if (!ok || m_epoll < 0)
        return false;
    std::shared_ptr<ProcessHandle> process = m_starter.adopt(pid, job.processStart);
    if (!process)
        return false;
    watch(job.id, std::move(process), true);
    return true;
}

void LocalBackend::watch(JobId id, std::shared_ptr<ProcessHandle> process, bool adopted)
{
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.u64 = static_cast<quint64>(id);
    if (::epoll_ctl(m_epoll, EPOLL_CTL_ADD, process->endDescriptor(), &event) < 0) {
        // Not watchable: wait for it on a thread of its own rather than lose
        // its end. The thread only waits; shellEnded collects the status, as
        // for every other job.
        std::thread([process, self = QPointer<LocalBackend>(this), id] {
            QString error;
            process->waitForEnd(&error);
            if (self)
                QMetaObject::invokeMethod(
                    self,
                    [self, id] {
                        if (self)
                            self->shellEnded(id);
                    },
                    Qt::QueuedConnection);
        }).detach();
    }
    Active active;
    active.process = std::move(process);
    active.adopted = adopted;
    m_active[id] = std::move(active);
}

void LocalBackend::collectEnded(int timeoutMs)
{
    std::vector<epoll_event> events(64);
    for (;;) {
        const int n = ::epoll_wait(m_epoll, events.data(), static_cast<int>(events.size()), timeoutMs);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        for (int i = 0; i < n; ++i)
            shellEnded(static_cast<JobId>(events[i].data.u64));
        if (n < static_cast<int>(events.size()))
            return;
        timeoutMs = 0;
    }
}

void LocalBackend::shellEnded(JobId id)
{
    const auto it = m_active.find(id);
    if (it == m_active.end())
        return;
    Active &active = it->second;
    if (!active.shellGone) {
        ::epoll_ctl(m_epoll, EPOLL_CTL_DEL, active.process->endDescriptor(), nullptr);
        active.status = active.process->collectExitStatus();
        active.shellGone = true;
    }
    // A stop under way may still have descendants to end; it reports when done.
    if (!active.stopInProgress)
        finish(id);
}

void LocalBackend::finish(JobId id)
{
    const auto it = m_active.find(id);
    if (it == m_active.end())
        return;
    const Active active = std::move(it->second);
    // The descriptor closes with the last reference to the process.
    m_active.erase(it);

    JobEvent event{id, JobState::Finished, active.status};
    if (active.stopped)
        event.state = JobState::Stopped;
    else if (!active.status)
        // An adopted job's status went to the earlier run; its output tells.
        event.state = JobState::Lost;
    else if (*active.status != 0)
        event.state = JobState::Failed;
    emit jobChanged(event);
}

void LocalBackend::cancel(JobId id)
{
    const auto it = m_active.find(id);
    if (it == m_active.end() || it->second.stopInProgress || it->second.shellGone) {
        emit cancelFailed(id, QString());
        return;
    }
    it->second.stopInProgress = true;
    std::shared_ptr<ProcessHandle> process = it->second.process;
    const auto grace = m_grace;
    // Joined before this object goes, so the report always finds it; a
    // report still queued then is dropped with the object's posted events.
    m_stops[id] = std::thread([this, process, grace, id] {
        const StopResult result = process->stop(grace);
        const QString line = result.diagnostic();
        const int outcome = static_cast<int>(result.outcome);
        QMetaObject::invokeMethod(
            this, [this, id, outcome, line] { stopDone(id, outcome, line); }, Qt::QueuedConnection);
    });
}

void LocalBackend::stopDone(JobId id, int outcome, const QString &diagnostic)
{
    // The worker has nothing left to do but return.
    if (const auto stop = m_stops.find(id); stop != m_stops.end()) {
        stop->second.join();
        m_stops.erase(stop);
    }
    const auto it = m_active.find(id);
    if (it == m_active.end())
        return;
    Active &active = it->second;
    active.stopInProgress = false;
    switch (static_cast<StopResult::Outcome>(outcome)) {
    case StopResult::Outcome::Stopped:
        // Every process of the job is gone now, the shell too.
        active.stopped = true;
        shellEnded(id);
        return;
    case StopResult::Outcome::Gone:
        // It had ended by itself; its end is reported as such.
        break;
    case StopResult::Outcome::AccessDenied:
    case StopResult::Outcome::Failed:
        emit cancelFailed(id, diagnostic);
        break;
    }
    if (active.shellGone)
        finish(id);
}

bool LocalBackend::hasOwnJobs() const
{
    for (const auto &entry : m_active) {
        if (!entry.second.adopted)
            return true;
    }
    return false;
}

void LocalBackend::waitForJobs()
{
    // A stop still under way may have descendants left to kill after the
    // shell has gone. Jobs an earlier run started are not waited for.
    while (hasOwnJobs() || !m_stops.empty()) {
        // Jobs watched on a thread of their own report through the event
        // loop; the others through the epoll descriptor.
        collectEnded(100);
        // Stop workers end within their grace; joined first, each one's
        // report, delivered here outside the event loop, comes after it.
        for (auto &stop : m_stops)
            stop.second.join();
        m_stops.clear();
        QCoreApplication::sendPostedEvents(this);
    }
}
