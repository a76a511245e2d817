#pragma once

#include <QString>

#include <functional>
#include <memory>
#include <vector>

#include "setup/formstate.h"

class JobList;
class JobService;
class QWidget;
class Workflow;

// Conformer searches started from the window, and those the service
// continued after a restart: each is one entry of the running-jobs list;
// a finished one's conformers go into the structure list as an ensemble and
// their ranking opens beside the window.
class ConformerRuns
{
public:
    struct Window
    {
        QWidget *parent = nullptr;
        std::function<FormState()> readForm;
        std::function<void(const QString &)> showStatus;
        // Loads a multi-frame XYZ file as its structures, as the structure list does.
        std::function<void(const QString &)> loadEnsemble;
    };
    ConformerRuns(JobService &jobs, JobList &list, Window window);
    ~ConformerRuns();

    // Asks for the settings of a search of `structurePath` (empty: none
    // selected, which is refused with a message) and starts it.
    void startSearch(const QString &structurePath);
    // Gives a workflow its entry and follows it to its end.
    void follow(Workflow &workflow);

private:
    void ended(Workflow &workflow);

    JobService &m_jobs;
    JobList &m_list;
    Window m_window;
    std::vector<std::unique_ptr<Workflow>> m_started;
};
