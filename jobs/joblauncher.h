#pragma once

#include <QString>

#include <functional>
#include <memory>

class ProcessStarter;
class ProcessHandle;

// What one launch needs, read from the window beforehand.
struct LaunchRequest
{
    QString folder;        // job folder or batch item folder
    QString structurePath; // the structure's full path
    bool gfn0 = false;     // the parameter file goes along
    QString inputText;     // written unchanged to "input.inp"
    // Builds the command line from `xtb_path` and writes its diagnostic lines.
    std::function<QString(const QString &xtbPath)> commandLine;
};

// Prepares the folder and starts the job: the folder with its parents, the
// structure copy, the GFN0 parameter file, "input.inp", then the settings
// checks and the shell in the folder. Every failure writes one diagnostic
// line and starts nothing; the working directory is the saved one again on
// every way out.
class JobLauncher
{
public:
    explicit JobLauncher(ProcessStarter &backend);

    // The started job, or nullptr when the launch ended early.
    std::shared_ptr<ProcessHandle> launch(const LaunchRequest &request);

private:
    ProcessStarter &m_backend;
};
