#pragma once

#include <QString>

#include "jobs/service/joblauncher.h"
#include "setup/formstate.h"

// What a caller hands the job service for a job: the form as the user left
// it (its settings, the command field as it stands, edited or not, and the
// input text), the job's name and its structure.
struct JobRequest
{
    FormState form;
    // A single job's name; a batch item's own (empty: the structure's name
    // without its extension).
    QString name;
    QString structurePath;
};

// A workflow's job: its own folder and output, the arguments after its
// structure, its input file. Jobs of a workflow run side by side, so xtb
// gets one thread each.
struct StepJobRequest
{
    FormState form; // what the workflow was started with, recorded with the job
    QString name;   // names its output, <name>.out
    QString structurePath;
    QString folder;
    QString arguments;
    QString inputText;
    // What the history shows: "Conformer search: sampling", and the method
    // the job runs with when it is not the form's (GFN-FF sampling).
    QString task;
    QString method;
};

// The launch composed from a request and the settings read once for it:
// folder, output, command line, the diagnostic lines, what is recorded.
namespace LaunchPlan {

// A single job runs the command as the user sees it, after the executable.
LaunchRequest singleJob(const JobRequest &request, const LaunchSettings &settings);

// A batch item runs the command built from the form for this item alone:
// its own structure right after the executable, its own output name; the
// structure selected in the form is not named. It is recorded as this item
// alone would be run.
LaunchRequest batchItem(const JobRequest &request, const LaunchSettings &settings);

// A workflow's job: `OMP_NUM_THREADS=1 MKL_NUM_THREADS=1 xtb <structure>
// <arguments> > <name>.out`, the assignments before the command so that a
// scheduler's script (which may set OMP_NUM_THREADS itself) gets them too.
LaunchRequest stepJob(const StepJobRequest &request, const LaunchSettings &settings);

} // namespace LaunchPlan
