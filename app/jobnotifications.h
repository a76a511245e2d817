#pragma once

#include <QString>

#include <set>
#include <vector>

#include "jobs/model/job.h"

class DesktopNotifier;
class JobService;
class QAction;
class QMainWindow;
class QMenu;
class QSystemTrayIcon;

// A desktop notification when a job or a whole batch ends while the window
// is not the active one; [General] notifications=false in settings.ini (or
// the Jobs menu's check mark) turns it off. Where no notification service
// answers, the system tray says it, if there is one.
class JobNotifications
{
public:
    static constexpr const char *settingsKey = "notifications";

    // Adds the check mark to `menu`.
    JobNotifications(QMainWindow &window, JobService &jobs, QMenu &menu);

    QAction *action() const { return m_action; }

    // A job's end as recorded; a batch's items are told as one, when the last has ended.
    void jobEnded(const QString &text, JobId id);
    // Counts a batch's items from their launch to the end of the last.
    void watchBatch(const std::vector<JobId> &ids);
    void batchItemEnded(JobId id, JobState state);

private:
    void notifyIfAway(const QString &text);

    struct PendingBatch
    {
        std::set<JobId> open;
        std::vector<JobState> ended;
    };
    QMainWindow &m_window;
    JobService &m_jobs;
    DesktopNotifier *m_notifier = nullptr;
    QSystemTrayIcon *m_trayIcon = nullptr;
    QAction *m_action = nullptr;
    std::vector<PendingBatch> m_pendingBatches;
};
