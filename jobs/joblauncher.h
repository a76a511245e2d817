#pragma once

#include <QString>
#include <QStringList>

#include "jobs/job.h"

class JobBackend;
class JobTable;

// The settings a launch reads, once, before it starts.
struct LaunchSettings
{
    bool found = false; // settings.ini exists in `folder`
    QString folder;     // the working directory, where settings.ini is looked for
    QString xtbPath;

    // Reads settings.ini in the working directory.
    static LaunchSettings read();
};

// What one launch needs, as plain values.
struct LaunchRequest
{
    Job job;            // name, structure, folder, output file, command line, task, method, batch item
    bool gfn0 = false;  // the GFN0-xTB parameter file goes along
    QString inputText;  // written unchanged to "input.inp"
    LaunchSettings settings;
    QStringList commandLines; // diagnostic lines written just before the start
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

    // Why the backend refused the last job, as it said it; empty otherwise.
    const QString &submitError() const { return m_submitError; }

private:
    QString m_submitError;
    JobTable &m_table;
    JobBackend &m_backend;
};
