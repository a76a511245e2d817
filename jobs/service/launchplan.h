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

} // namespace LaunchPlan
