#include "jobs/local/localprocess.h"

#include <QFile>

#include <poll.h>
#include <signal.h>
#include <spawn.h>
// glibc 2.36's header lacks C linkage for C++.
extern "C" {
#include <sys/pidfd.h>
}
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <deque>
#include <optional>
#include <set>
#include <system_error>
#include <vector>

#include "jobs/local/processtree.h"

namespace {

using Clock = std::chrono::steady_clock;

QString errnoText(int error)
{
    return QString::fromStdString(std::system_category().message(error));
}

// A process held by its pidfd. The descriptor keeps naming that one process
// after it has ended, whatever later gets its id.
class ProcessFd
{
public:
    ProcessFd() = default;
    ProcessFd(int fd, int pid)
        : m_fd(fd)
        , m_pid(pid)
    {
    }
    ~ProcessFd()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    ProcessFd(ProcessFd &&other) noexcept
        : m_fd(other.m_fd)
        , m_pid(other.m_pid)
    {
        other.m_fd = -1;
    }
    ProcessFd &operator=(ProcessFd &&other) noexcept
    {
        std::swap(m_fd, other.m_fd);
        std::swap(m_pid, other.m_pid);
        return *this;
    }
    ProcessFd(const ProcessFd &) = delete;
    ProcessFd &operator=(const ProcessFd &) = delete;

    int fd() const { return m_fd; }
    int pid() const { return m_pid; }

    // A pidfd polls readable once its process has terminated.
    bool ended() const
    {
        pollfd p{m_fd, POLLIN, 0};
        return ::poll(&p, 1, 0) > 0;
    }

    // 0, or the errno of the failed send (ESRCH: the process has gone).
    int signal(int sig) const { return ::pidfd_send_signal(m_fd, sig, nullptr, 0) == 0 ? 0 : errno; }

private:
    int m_fd = -1;
    int m_pid = 0;
};

StopResult failure(int error)
{
    if (error == EPERM)
        return {StopResult::Outcome::AccessDenied, QString()};
    return {StopResult::Outcome::Failed, errnoText(error)};
}

// Blocks until every process in `fds` has ended or `deadline` has passed.
void waitForAll(const std::vector<const ProcessFd *> &fds, Clock::time_point deadline)
{
    for (;;) {
        std::vector<pollfd> alive;
        for (const ProcessFd *p : fds) {
            if (!p->ended())
                alive.push_back({p->fd(), POLLIN, 0});
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (alive.empty() || left <= 0)
            return;
        if (::poll(alive.data(), alive.size(), static_cast<int>(left)) < 0 && errno != EINTR)
            return;
    }
}

// Opens a pidfd on each listed process that is still the very process that
// was listed. One that ended before its pidfd was open may have passed its id
// on, so the table is read again afterwards and a process whose start time
// no longer matches is dropped.
std::optional<StopResult> openListed(const std::vector<ProcessInfo> &listed, std::vector<ProcessFd> &out)
{
    std::vector<std::pair<ProcessInfo, ProcessFd>> opened;
    for (const ProcessInfo &p : listed) {
        const int fd = ::pidfd_open(p.pid, 0);
        if (fd < 0) {
            if (errno == ESRCH)
                continue;
            return failure(errno);
        }
        opened.emplace_back(p, ProcessFd(fd, p.pid));
    }
    if (opened.empty())
        return std::nullopt;

    QString error;
    const std::vector<ProcessInfo> table = ProcessTree::snapshot(&error);
    if (table.empty())
        return StopResult{StopResult::Outcome::Failed, error};
    std::set<std::pair<int, unsigned long long>> present;
    for (const ProcessInfo &p : table)
        present.emplace(p.pid, p.began);
    for (auto &[info, fd] : opened) {
        if (present.count({info.pid, info.began}))
            out.push_back(std::move(fd));
    }
    return std::nullopt;
}

// Processes frozen by a stop that did not get to kill them are let go on
// again, so no way out of a stop leaves the job stopped for good.
class FrozenGuard
{
public:
    ~FrozenGuard()
    {
        if (m_armed) {
            for (const ProcessFd *p : m_frozen)
                p->signal(SIGCONT);
        }
    }
    void add(const ProcessFd *p) { m_frozen.push_back(p); }
    const std::vector<const ProcessFd *> &frozen() const { return m_frozen; }
    void disarm() { m_armed = false; }

private:
    std::vector<const ProcessFd *> m_frozen;
    bool m_armed = true;
};

class LocalProcessHandle : public ProcessHandle
{
public:
    LocalProcessHandle(ProcessFd shell, bool ownChild)
        : m_shell(std::move(shell))
        , m_ownChild(ownChild)
    {
    }

    ~LocalProcessHandle() override
    {
        // Collect the exit status of a shell nobody waited for, so it does
        // not stay behind as a zombie.
        if (m_ownChild && !m_collected) {
            siginfo_t info{};
            ::waitid(P_PIDFD, static_cast<id_t>(m_shell.fd()), &info, WEXITED | WNOHANG);
        }
    }

    qint64 id() const override { return m_shell.pid(); }

    bool hasEnded() const override { return m_shell.ended(); }

    int endDescriptor() const override { return m_shell.fd(); }

    std::optional<int> collectExitStatus() override
    {
        if (m_collected)
            return m_status;
        if (!m_ownChild || !m_shell.ended())
            return std::nullopt;
        siginfo_t info{};
        int rc;
        do {
            rc = ::waitid(P_PIDFD, static_cast<id_t>(m_shell.fd()), &info, WEXITED | WNOHANG);
        } while (rc < 0 && errno == EINTR);
        if (rc < 0 || info.si_pid == 0)
            return std::nullopt;
        m_collected = true;
        if (info.si_code == CLD_EXITED)
            m_status = info.si_status;
        else
            m_status = 128 + info.si_status;
        return m_status;
    }

    bool waitForEnd(QString *error) override
    {
        // Only waits: the status is collectExitStatus's to take, so that
        // whoever waits, the one who collects still gets it.
        pollfd p{m_shell.fd(), POLLIN, 0};
        while (::poll(&p, 1, -1) < 0) {
            if (errno != EINTR) {
                if (error)
                    *error = errnoText(errno);
                return false;
            }
        }
        return true;
    }

    StopResult stop(std::chrono::milliseconds grace) override
    {
        if (m_shell.ended())
            return {StopResult::Outcome::Gone, QString()};

        QString error;
        const std::vector<ProcessInfo> table = ProcessTree::snapshot(&error);
        if (table.empty())
            return {StopResult::Outcome::Failed, error};
        std::vector<ProcessFd> tree;
        if (auto failed = openListed(ProcessTree::descendants(m_shell.pid(), table), tree))
            return *failed;

        // Descendants first, then the shell. A process that has ended on its
        // own by now is no failure: it is what the stop wants.
        for (const ProcessFd &p : tree) {
            if (const int e = p.signal(SIGTERM); e != 0 && e != ESRCH)
                return failure(e);
        }
        if (const int e = m_shell.signal(SIGTERM); e != 0 && e != ESRCH)
            return failure(e);

        std::vector<const ProcessFd *> all{&m_shell};
        for (const ProcessFd &p : tree)
            all.push_back(&p);
        waitForAll(all, Clock::now() + grace);

        // Whatever ignored the request is killed, the shell and its
        // descendants alike, so that no process of the job is left behind.
        return killSurvivors(tree, grace);
    }

private:
    StopResult killSurvivors(std::vector<ProcessFd> &tree, std::chrono::milliseconds grace)
    {
        std::vector<int> roots;
        std::set<int> known{m_shell.pid()};
        for (const ProcessFd &p : tree)
            known.insert(p.pid());
        // Declared before the guard, which still uses them when it lets go.
        std::deque<ProcessFd> later; // descendants the survivors started meanwhile; stable addresses
        FrozenGuard guard;

        // Survivors are stopped before they are listed, so they cannot start
        // new processes that a kill would miss.
        auto freeze = [&](const ProcessFd &p) -> int {
            if (p.ended())
                return 0;
            const int e = p.signal(SIGSTOP);
            if (e == 0) {
                guard.add(&p);
                roots.push_back(p.pid());
            }
            return e == ESRCH ? 0 : e;
        };
        if (const int e = freeze(m_shell))
            return failure(e);
        for (const ProcessFd &p : tree) {
            if (const int e = freeze(p))
                return failure(e);
        }

        for (int round = 0; !roots.empty() && round < 16; ++round) {
            QString error;
            const std::vector<ProcessInfo> table = ProcessTree::snapshot(&error);
            if (table.empty())
                return {StopResult::Outcome::Failed, error};
            std::vector<ProcessInfo> fresh;
            for (const ProcessInfo &p : ProcessTree::descendants(roots, table)) {
                if (known.insert(p.pid).second)
                    fresh.push_back(p);
            }
            if (fresh.empty())
                break;
            std::vector<ProcessFd> opened;
            if (auto failed = openListed(fresh, opened))
                return *failed;
            roots.clear();
            for (ProcessFd &p : opened) {
                later.push_back(std::move(p));
                if (const int e = freeze(later.back()))
                    return failure(e);
            }
        }

        for (const ProcessFd *p : guard.frozen()) {
            if (const int e = p->signal(SIGKILL); e != 0 && e != ESRCH)
                return failure(e);
        }
        guard.disarm();
        waitForAll(guard.frozen(), Clock::now() + grace);
        return {StopResult::Outcome::Stopped, QString()};
    }

    ProcessFd m_shell;
    bool m_ownChild = true;
    bool m_collected = false;
    std::optional<int> m_status;
};

} // namespace

LocalProcessStarter::LocalProcessStarter(QString shell)
    : m_shell(std::move(shell))
{
}

std::shared_ptr<ProcessHandle> LocalProcessStarter::start(const QString &commandLine, const QString &workDir,
                                                          QString *error)
{
    QByteArray shell = QFile::encodeName(m_shell);
    QByteArray option("-c");
    QByteArray line = commandLine.toLocal8Bit();
    const QByteArray dir = QFile::encodeName(workDir);
    char *argv[] = {shell.data(), option.data(), line.data(), nullptr};

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, dir.constData());

    // The job starts with no blocked signals and default handlers, whatever
    // the application's threads have set up for themselves.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attr, &none);
    sigset_t all;
    sigfillset(&all);
    sigdelset(&all, SIGKILL);
    sigdelset(&all, SIGSTOP);
    posix_spawnattr_setsigdefault(&attr, &all);
    // A process group of its own: a Ctrl-C in the terminal that started the
    // application ends the application, not its jobs, which run on.
    posix_spawnattr_setpgroup(&attr, 0);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);

    pid_t pid = 0;
    const int rc = ::posix_spawn(&pid, shell.constData(), &actions, &attr, argv, environ);
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        if (error)
            *error = QStringLiteral("cannot start %1 in %2: %3").arg(m_shell, workDir, errnoText(rc));
        return nullptr;
    }

    const int fd = ::pidfd_open(pid, 0);
    if (fd < 0) {
        const int e = errno;
        // Not yet collected, so the id still names our child.
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        if (error)
            *error = QStringLiteral("cannot hold the process of %1 in %2: %3").arg(m_shell, workDir, errnoText(e));
        return nullptr;
    }
    return std::make_shared<LocalProcessHandle>(ProcessFd(fd, pid), true);
}

ProcessStarter &localProcessStarter()
{
    static LocalProcessStarter backend;
    return backend;
}

quint64 LocalProcessStarter::startTicks(qint64 pid)
{
    return ProcessTree::startTicks(static_cast<int>(pid));
}

std::shared_ptr<ProcessHandle> LocalProcessStarter::adopt(qint64 pid, quint64 startTicks)
{
    if (pid <= 0 || startTicks == 0)
        return nullptr;
    const int fd = ::pidfd_open(static_cast<pid_t>(pid), 0);
    if (fd < 0)
        return nullptr;
    ProcessFd held(fd, static_cast<int>(pid));
    // Checked after the pidfd is open: from now on the id cannot pass on.
    if (LocalProcessStarter::startTicks(pid) != startTicks || held.ended())
        return nullptr;
    return std::make_shared<LocalProcessHandle>(std::move(held), false);
}

void raiseOpenFileLimit()
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
}
