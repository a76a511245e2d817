#pragma once

#include <QString>
#include <QStringList>

#include "jobs/model/job.h"
#include "tools/settingsstore.h"

#include <functional>
#include <optional>
#include <vector>

class JobBackend;
class JobTable;

// The settings a launch reads, once, before it starts: every decision of
// the launch (where it goes, which xtb, the command line) is made from them.
struct LaunchSettings
{
    bool found = false;     // settings.ini exists in `folder`
    QString folder;         // where settings.ini is looked for
    QString xtbPath;        // the [General] one, of this computer
    QString backend;        // where new jobs go: one of BackendNames
    QString backendXtbPath; // the xtb folder the jobs on `backend` run

    // Reads `iniPath` (default: settings.ini in the working directory);
    // `scheduler` ("local", "slurm", "sge") in place of its job_backend when given.
    // The name of the backend that `scheduler` ("local", "slurm", "sge"), or
    // settings.ini when it is empty, chooses; "local" without the file.
    static QString chosenScheduler(const QString &iniPath, const QString &scheduler);
    static LaunchSettings read(const QString &iniPath = QString::fromLatin1(SettingsStore::fileName),
                               const QString &scheduler = QString());
};

// What one launch needs, as plain values.
struct LaunchRequest
{
    Job job;           // name, structure, folder, output file, command line, task, method, batch item
    bool gfn0 = false; // the GFN0-xTB parameter file goes along
    QString inputText; // written unchanged to "input.inp"
    LaunchSettings settings;
    QStringList commandLines; // diagnostic lines written just before the start
    // Asked before a job folder that exists already is used; false ends the
    // launch without a word. None: the folder is used.
    std::function<bool(const QString &folder)> mayUseFolder;
};

// Prepares the folder and starts the job: the folder with its parents, the
// structure copy, the GFN0 parameter file, "input.inp", then the settings
// checks, and the job goes to its backend, which starts it in the folder.
// Every failure writes one diagnostic line and starts nothing.
class JobLauncher
{
public:
    JobLauncher(JobTable &table, JobBackend &backend);

    // The new job's id, or 0 when the launch ended early.
    JobId launch(LaunchRequest request);

    // The launch up to the backend: the folder prepared, the settings
    // checked, the command lines written. The job as it goes to the
    // backend, or nullopt when the launch ended early.
    std::optional<Job> prepare(LaunchRequest request);
    // Prepared jobs into the table and to the backend together (its
    // submitMany); in order, each job's id, or 0 for one the backend refused.
    std::vector<JobId> submitAll(std::vector<Job> jobs);

    // Why the backend refused the last job, as it said it; empty otherwise.
    const QString &submitError() const { return m_submitError; }
    JobBackend &backend() const { return m_backend; }

private:
    QString m_submitError;
    JobTable &m_table;
    JobBackend &m_backend;
};

// A batch's items. Each is prepared as it comes; on a backend that takes a
// batch whole (a scheduler's job array) the prepared items go together at
// finish(), elsewhere each starts at once, as a single job does. Every item
// is a job of its own in the table.
class BatchLauncher
{
public:
    BatchLauncher(JobTable &table, JobBackend &backend);

    // The item's id when it started now; 0 when it waits for finish() or
    // ended early.
    JobId add(LaunchRequest request);
    // Submits the items that wait; their ids in order, 0 for one refused.
    std::vector<JobId> finish();

    std::size_t waitingCount() const { return m_prepared.size(); }
    const QString &submitError() const { return m_launcher.submitError(); }
    JobBackend &backend() const { return m_launcher.backend(); }

private:
    JobLauncher m_launcher;
    std::vector<Job> m_prepared;
};
