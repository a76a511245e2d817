#include "jobs/local/processtree.h"

#include <libproc2/pids.h>

#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <set>
#include <thread>
#include <unordered_map>

namespace {

// libproc2 gives every thread that reads the process table its own buffers
// (two of 128 KiB) and never frees them when the thread ends, so reading from
// short-lived stop workers would lose a quarter MiB per stop. Every read
// therefore runs on this one thread, which lives as long as the program.
class TableReader
{
public:
    static TableReader &instance()
    {
        // Never destroyed: the thread may still be waiting when the program exits.
        static TableReader *reader = new TableReader;
        return *reader;
    }

    template<typename Result>
    Result run(std::function<Result()> read)
    {
        std::packaged_task<Result()> task(std::move(read));
        std::future<Result> result = task.get_future();
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_queue.emplace_back([&task] { task(); });
        }
        m_wake.notify_one();
        return result.get();
    }

private:
    TableReader()
        : m_thread([this] { loop(); })
    {
        m_thread.detach();
    }

    void loop()
    {
        for (;;) {
            std::function<void()> next;
            {
                std::unique_lock<std::mutex> lock(m_mutex);
                m_wake.wait(lock, [this] { return !m_queue.empty(); });
                next = std::move(m_queue.front());
                m_queue.pop_front();
            }
            next();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_queue;
    std::thread m_thread;
};

} // namespace

namespace ProcessTree {

std::vector<ProcessInfo> descendants(int root, const std::vector<ProcessInfo> &table)
{
    return descendants(std::vector<int>{root}, table);
}

std::vector<ProcessInfo> descendants(const std::vector<int> &roots, const std::vector<ProcessInfo> &table)
{
    std::unordered_multimap<int, int> children;
    for (const ProcessInfo &p : table)
        children.emplace(p.ppid, p.pid);

    const std::set<int> rootSet(roots.begin(), roots.end());
    std::set<int> found;
    std::vector<int> pending(roots.begin(), roots.end());
    while (!pending.empty()) {
        const int parent = pending.back();
        pending.pop_back();
        auto range = children.equal_range(parent);
        for (auto it = range.first; it != range.second; ++it) {
            // A pid of 0 has the idle task as parent; never walk from there,
            // and never loop on a table that names a process its own parent.
            if (it->second != parent && !rootSet.count(it->second) && found.insert(it->second).second)
                pending.push_back(it->second);
        }
    }

    std::vector<ProcessInfo> result;
    for (const ProcessInfo &p : table) {
        if (found.count(p.pid))
            result.push_back(p);
    }
    return result;
}

static std::vector<ProcessInfo> readTable(QString *error)
{
    enum pids_item items[] = {PIDS_ID_PID, PIDS_ID_PPID, PIDS_TICS_BEGAN};
    enum { itemPid, itemPpid, itemBegan };
    struct pids_info *info = nullptr;
    const int rc = procps_pids_new(&info, items, 3);
    if (rc < 0) {
        if (error)
            *error = QString::fromLocal8Bit(std::strerror(-rc));
        return {};
    }
    std::vector<ProcessInfo> table;
    struct pids_fetch *fetch = procps_pids_reap(info, PIDS_FETCH_TASKS_ONLY);
    if (!fetch) {
        if (error)
            *error = QStringLiteral("cannot read the process table");
    } else {
        table.reserve(fetch->counts->total);
        for (int i = 0; i < fetch->counts->total; ++i) {
            struct pids_stack *stack = fetch->stacks[i];
            ProcessInfo p;
            p.pid = PIDS_VAL(itemPid, s_int, stack, info);
            p.ppid = PIDS_VAL(itemPpid, s_int, stack, info);
            p.began = PIDS_VAL(itemBegan, ull_int, stack, info);
            table.push_back(p);
        }
    }
    procps_pids_unref(&info);
    return table;
}

static unsigned long long readStartTicks(int pid)
{
    enum pids_item items[] = {PIDS_ID_PID, PIDS_TICS_BEGAN};
    struct pids_info *info = nullptr;
    if (pid <= 0 || procps_pids_new(&info, items, 2) < 0)
        return 0;
    unsigned pids[] = {static_cast<unsigned>(pid)};
    unsigned long long began = 0;
    if (struct pids_fetch *fetch = procps_pids_select(info, pids, 1, PIDS_SELECT_PID)) {
        if (fetch->counts->total > 0)
            began = PIDS_VAL(1, ull_int, fetch->stacks[0], info);
    }
    procps_pids_unref(&info);
    return began;
}

std::vector<ProcessInfo> snapshot(QString *error)
{
    return TableReader::instance().run<std::vector<ProcessInfo>>([error] { return readTable(error); });
}

unsigned long long startTicks(int pid)
{
    return TableReader::instance().run<unsigned long long>([pid] { return readStartTicks(pid); });
}

} // namespace ProcessTree
