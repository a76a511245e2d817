#pragma once

#include <QPointer>
#include <QString>
#include <QStringList>

#include <map>

#include "jobs/model/job.h"

class JobService;
class QListWidget;
class QListWidgetItem;
class QPoint;
class QTimer;
class QWidget;
class Workflow;
class WorkflowProgressView;

// The running-jobs list: an entry per job, found by its id (two jobs may
// share a name), an entry per workflow (its jobs have none of their own), and
// the batch's status lines between them.
class JobList
{
public:
    // `resultsParent` holds the results views the entry menu opens.
    JobList(QListWidget &list, JobService &jobs, QWidget *resultsParent);

    // The job an entry was made for; 0 for a status line.
    static JobId entryJob(const QListWidgetItem *item);

    void addEntry(const QString &name, JobId id);
    // A job that waits for its turn (local limit, or the scheduler) looks so.
    void markEntry(JobId id);
    // Only the job's own entry goes; another job of the same name keeps its entry.
    void removeEntry(JobId id);
    // Takes the first entry of that text out of the list.
    void removeText(const QString &text);
    void addStatusLine(const QString &text);
    // Removes the status lines; the entries of running jobs and of
    // workflows stay, they are how a job is followed and stopped.
    void clearStatusLines();
    // The job of the selected entry; 0 for none or a status line.
    JobId currentJob() const;

    // A workflow's one entry: the step, its jobs and the times as it goes
    // (see Workflow::progressText), how it ended once it has; the entry stays.
    void addWorkflowEntry(Workflow &workflow);
    // The workflow an entry was made for; nullptr for the others.
    Workflow *entryWorkflow(const QListWidgetItem *item) const;
    Workflow *currentWorkflow() const;
    // A line of the workflow's (its error, a message) without the workflow's
    // name in front, for places that name it already.
    static QString withoutName(const Workflow &workflow, const QString &line);
    // The workflow's progress view, made or raised.
    void showWorkflowProgress(Workflow &workflow);

    // The entry's menu: the job's results view; a workflow's progress view and stop.
    void showEntryMenu(const QPoint &at);
    void showJobResults(JobId id);

private:
    struct WorkflowEntry
    {
        QPointer<Workflow> workflow;
        QStringList messages;
        QString ended; // how it ended; empty while it runs
        QPointer<WorkflowProgressView> view;
    };
    QListWidgetItem *workflowItem(qulonglong key) const;
    void showWorkflow(qulonglong key);

    QListWidget &m_list;
    JobService &m_jobs;
    QWidget *m_resultsParent;
    std::map<qulonglong, WorkflowEntry> m_workflows; // by the key their entries hold
    QTimer *m_clock = nullptr;                       // the elapsed time of running workflows, once a second
    qulonglong m_nextWorkflowKey = 1;
};
