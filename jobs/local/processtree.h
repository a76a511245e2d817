#pragma once

#include <QString>

#include <vector>

// One row of the process table: enough to find descendants and to tell a
// process from a later one that reuses its id.
struct ProcessInfo
{
    int pid = 0;
    int ppid = 0;
    unsigned long long began = 0; // start time in clock ticks since boot

    bool operator==(const ProcessInfo &other) const
    {
        return pid == other.pid && ppid == other.ppid && began == other.began;
    }
};

namespace ProcessTree {

// Every descendant of `root` at any depth, in the order of `table`.
std::vector<ProcessInfo> descendants(int root, const std::vector<ProcessInfo> &table);

// The descendants of any of `roots`, roots themselves excluded.
std::vector<ProcessInfo> descendants(const std::vector<int> &roots, const std::vector<ProcessInfo> &table);

// The system's process table now. Empty, with the reason in *error, when it
// cannot be read.
std::vector<ProcessInfo> snapshot(QString *error);

// The start time of the process `pid` in clock ticks since boot; 0 when it
// does not run. Reads that one process only.
unsigned long long startTicks(int pid);

} // namespace ProcessTree
