#pragma once

#include <QString>

#include "jobs/model/job.h"

class JobService;
class QListWidget;
class QListWidgetItem;
class QPoint;
class QWidget;

// The running-jobs list: an entry per job, found by its id (two jobs may
// share a name), and the batch's status lines between them.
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
    // Removes the status lines; the entries of running jobs stay, they are
    // how a job is followed and stopped.
    void clearStatusLines();
    // The job of the selected entry; 0 for none or a status line.
    JobId currentJob() const;

    // The entry's menu: the job's results view.
    void showEntryMenu(const QPoint &at);
    void showJobResults(JobId id);

private:
    QListWidget &m_list;
    JobService &m_jobs;
    QWidget *m_resultsParent;
};
