#pragma once

#include <QString>

#include "jobs/local/processhandle.h"

// Jobs on this machine (Linux): the command line runs under the system shell
// in the job folder. The process is held by a pidfd from its start on, its
// descendants are found in the process table (libproc2), and every signal
// goes through a pidfd, so no signal ever reaches a process that merely
// reuses an ended job's id. Another platform (Windows and its command
// interpreter) would get a backend of its own beside this one.
class LocalProcessStarter : public ProcessStarter
{
public:
    explicit LocalProcessStarter(QString shell = QStringLiteral("/bin/sh"));

    std::shared_ptr<ProcessHandle> start(const QString &commandLine, const QString &workDir, QString *error) override;
    std::shared_ptr<ProcessHandle> adopt(qint64 pid, quint64 startTicks) override;

    // The start time, in clock ticks since boot, of the process `pid`; 0 when
    // it does not run.
    static quint64 startTicks(qint64 pid);

private:
    QString m_shell;
};

// The starter the window's launches use.
ProcessStarter &localProcessStarter();

// Raises the soft limit of open files to the hard limit: each running job
// holds a descriptor, and no job limit below the system's may come from that.
void raiseOpenFileLimit();
