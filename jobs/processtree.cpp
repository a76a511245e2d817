/*
 * Reads the system process table through libproc2 and finds every descendant of given root
 * processes by walking parent-to-child links. snapshot lists each task's pid, parent pid and start
 * ticks. descendants builds a child index from such a table and collects everything reachable
 * below the roots, excluding the roots themselves. startTicks looks up the start ticks of one pid,
 * returning 0 when it cannot.
 */
#include "jobs/processtree.h"

#include <libproc2/pids.h>

#include <cstring>
#include <set>
#include <unordered_map>

namespace ProcessTree {

std::vector<ProcessInfo> descendants(int root, const std::vector<ProcessInfo> &table)
{
    return descendants(std::vector<int>{root}, table);
}

std::vector<ProcessInfo> descendants(const std::vector<int> &roots, const std::vector<ProcessInfo> &table)
{
    // Index from parent pid to child pid; a parent with many children has one entry per child.
    std::unordered_multimap<int, int> children;
    for (const ProcessInfo &p : table)
        children.emplace(p.ppid, p.pid);

    // Roots are walked from but never reported, even when one root is the child of another.
    const std::set<int> rootSet(roots.begin(), roots.end());
    std::set<int> found;
    // Depth-first work stack of pids whose children are still to be visited.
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

    // The result keeps the table's order, not the walk's order. For example, root 1 over the table
    // {5←1, 7←5, 9←2} gives 5 and 7.
    std::vector<ProcessInfo> result;
    for (const ProcessInfo &p : table) {
        if (found.count(p.pid))
            result.push_back(p);
    }
    return result;
}

std::vector<ProcessInfo> snapshot(QString *error)
{
    enum pids_item items[] = {PIDS_ID_PID, PIDS_ID_PPID, PIDS_TICS_BEGAN};
    enum { itemPid, itemPpid, itemBegan };
    struct pids_info *info = nullptr;
    // A negative return is a negated errno value, which is why strerror(-rc) gives its text.
    const int rc = procps_pids_new(&info, items, 3);
    if (rc < 0) {
        if (error)
            *error = QString::fromLocal8Bit(std::strerror(-rc));
        return {};
    }
    std::vector<ProcessInfo> table;
    // PIDS_FETCH_TASKS_ONLY lists processes, not their threads.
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
    // The info is released on both the success path and the failure path.
    procps_pids_unref(&info);
    return table;
}

unsigned long long startTicks(int pid)
{
    enum pids_item items[] = {PIDS_ID_PID, PIDS_TICS_BEGAN};
    struct pids_info *info = nullptr;
    // 0 doubles as "unknown": it is returned for a pid of 0 or below, a failed setup, or a pid
    // that is not found.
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

} // namespace ProcessTree
