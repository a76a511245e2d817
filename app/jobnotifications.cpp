/*
 * Turns job ends into desktop notifications and adds a checkable Jobs-menu action whose state
 * lives only in settings.ini. The setting is read again on each use, so the action, the menu and
 * notifyIfAway never disagree. A single job notifies at once, while a batch is registered by
 * watchBatch and notifies once, when batchItemEnded has removed its last open id. When the desktop
 * notifier gets no answer, the message goes to a system tray icon instead.
 */
#include "app/jobnotifications.h"

#include <QAction>
#include <QApplication>
#include <QMainWindow>
#include <QMenu>
#include <QSystemTrayIcon>

#include "app/appinfo.h"
#include "app/trmainwindow.h"
#include "jobs/service/jobservice.h"
#include "tools/notifier.h"
#include "tools/settingsstore.h"

namespace {

// Only the exact text "false" turns notifications off; "False" or "0" leave them on.
bool notificationsOn()
{
    // On unless settings.ini says otherwise.
    return SettingsStore::read(QString::fromLatin1(JobNotifications::settingsKey)) != QLatin1String("false");
}

} // namespace

JobNotifications::JobNotifications(QMainWindow &window, JobService &jobs, QMenu &menu)
    : m_window(window)
    , m_jobs(jobs)
{
    m_notifier = new DesktopNotifier(QString::fromLatin1(AppInfo::desktopId), &window);
    QObject::connect(m_notifier, &DesktopNotifier::unanswered, &window,
                     [this](const QString &summary, const QString &body) {
                         if (!QSystemTrayIcon::isSystemTrayAvailable())
                             return;
                         // The tray icon is made on the first unanswered notification, with the
                         // window's icon. Where there is no tray, the message is dropped.
                         if (!m_trayIcon) {
                             m_trayIcon = new QSystemTrayIcon(m_window.windowIcon(), &m_window);
                             m_trayIcon->show();
                         }
                         m_trayIcon->showMessage(summary, body);
                     });

    m_action = new QAction(trMainWindow("Notify when jobs end"), &window);
    m_action->setObjectName(QStringLiteral("actionNotifications"));
    m_action->setCheckable(true);
    m_action->setChecked(notificationsOn());
    menu.addAction(m_action);
    // Reading the setting again each time the menu opens keeps the check mark right after
    // settings.ini changes elsewhere.
    QObject::connect(&menu, &QMenu::aboutToShow, &window, [this] { m_action->setChecked(notificationsOn()); });
    QObject::connect(m_action, &QAction::triggered, &window, [](bool on) {
        SettingsStore::write(QString::fromLatin1(settingsKey), on ? QStringLiteral("true") : QStringLiteral("false"));
    });
}

// Batch items are held back for batchItemEnded. A job the service does not know still notifies.
void JobNotifications::jobEnded(const QString &text, JobId id)
{
    const Job *job = m_jobs.find(id);
    if (job && job->batchItem)
        return;
    notifyIfAway(text);
}

void JobNotifications::notifyIfAway(const QString &text)
{
    // Only while the user looks elsewhere: another program, or a box of ours
    // such as the batch's progress.
    const QWidget *active = QApplication::activeWindow();
    // The window counts as watched when it, or a window it is an ancestor of, is the active one.
    if ((active && (active == &m_window || m_window.isAncestorOf(active))) || !notificationsOn())
        return;
    m_notifier->notify(text);
}

// Ids of 0 and unknown ids are skipped, and items that have already ended are counted at once. A
// batch with nothing open is told right away, and one with nothing at all is not told.
void JobNotifications::watchBatch(const std::vector<JobId> &ids)
{
    PendingBatch batch;
    for (const JobId id : ids) {
        const Job *job = id ? m_jobs.find(id) : nullptr;
        if (!job)
            continue;
        if (isEnded(job->state))
            batch.ended.push_back(job->state);
        else
            batch.open.insert(id);
    }
    if (batch.open.empty()) {
        if (!batch.ended.empty())
            notifyIfAway(batchOutcomeText(batch.ended));
        return;
    }
    m_pendingBatches.push_back(std::move(batch));
}

// Only the first pending batch holding the id is updated. The iterator is erased just before
// returning, so the loop never touches it again.
void JobNotifications::batchItemEnded(JobId id, JobState state)
{
    for (auto it = m_pendingBatches.begin(); it != m_pendingBatches.end(); ++it) {
        if (it->open.erase(id) == 0)
            continue;
        it->ended.push_back(state);
        if (it->open.empty()) {
            notifyIfAway(batchOutcomeText(it->ended));
            m_pendingBatches.erase(it);
        }
        return;
    }
}
