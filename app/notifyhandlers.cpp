/*
 * Tells the user when jobs end while the main window is not in front, through a desktop
 * notification, or a tray message where no notification service answers. A checkable Jobs menu
 * entry stores the choice in settings, and the stored value is read again each time the menu opens
 * and each time a notice would go out. Single jobs are told through notifyJobEnd. A batch is
 * registered with watchBatch and is told once, with all its outcomes together, when batchItemEnded
 * has seen its last open item end.
 */
#include "app/mainwindow.h"

#include <QAction>
#include <QApplication>
#include <QMainWindow>
#include <QMenu>
#include <QStatusBar>
#include <QSystemTrayIcon>

#include <algorithm>

#include "app/appinfo.h"
#include "app/trmainwindow.h"
#include "tools/notifier.h"
#include "tools/settingsstore.h"

namespace {

// Any value read other than "false" leaves notifications on.
bool notificationsOn()
{
    // On unless settings.ini says otherwise.
    return SettingsStore::read(QString::fromLatin1(Ui_MainWindow::notificationsKey)) != QLatin1String("false");
}

} // namespace

void Ui_MainWindow::setupNotifications()
{
    notifier = new DesktopNotifier(QString::fromLatin1(AppInfo::desktopId), mainWindow);
    // Where no notification service answers, the system tray says it, if there is one.
    QObject::connect(notifier, &DesktopNotifier::unanswered, mainWindow,
                     [this](const QString &summary, const QString &body) {
                         if (!QSystemTrayIcon::isSystemTrayAvailable())
                             return;
                         // The tray icon is made on the first unanswered notice and kept for later
                         // ones.
                         if (!trayIcon) {
                             trayIcon = new QSystemTrayIcon(mainWindow->windowIcon(), mainWindow);
                             trayIcon->show();
                         }
                         trayIcon->showMessage(summary, body);
                     });

    actionNotifications = new QAction(trMainWindow("Notify when jobs end"), mainWindow);
    actionNotifications->setObjectName(QStringLiteral("actionNotifications"));
    actionNotifications->setCheckable(true);
    actionNotifications->setChecked(notificationsOn());
    menuJobs->addAction(actionNotifications);
    // Reading again on each opening keeps the check mark in step with the stored value.
    QObject::connect(menuJobs, &QMenu::aboutToShow, mainWindow,
                     [this] { actionNotifications->setChecked(notificationsOn()); });
    // Only the stored value is written; notificationsOn reads it back when a notice is due.
    QObject::connect(actionNotifications, &QAction::triggered, mainWindow, [](bool on) {
        SettingsStore::write(QString::fromLatin1(notificationsKey),
                             on ? QStringLiteral("true") : QStringLiteral("false"));
    });
}

void Ui_MainWindow::notifyJobEnd(const QString &text, JobId id)
{
    // An id the service does not know gives null, and such a job is still told.
    const Job *job = jobs->find(id);
    // A batch's items are told as one, when the last has ended.
    if (job && job->batchItem)
        return;
    notifyIfAway(text);
}

void Ui_MainWindow::notifyIfAway(const QString &text)
{
    // Only while the user looks elsewhere: another program, or a box of ours
    // such as the batch's progress.
    const QWidget *active = QApplication::activeWindow();
    // isAncestorOf holds only within one window, so a dialog of ours in front, being its own
    // window, counts as away.
    if ((active && (active == mainWindow || mainWindow->isAncestorOf(active))) || !notificationsOn())
        return;
    notifier->notify(text);
}

void Ui_MainWindow::watchBatch(const std::vector<JobId> &ids)
{
    // Ids of 0 and of jobs the service does not know are left out; ended jobs give their state
    // now, the others are waited for.
    PendingBatch batch;
    for (const JobId id : ids) {
        const Job *job = id ? jobs->find(id) : nullptr;
        if (!job)
            continue;
        if (isEnded(job->state))
            batch.ended.push_back(job->state);
        else
            batch.open.insert(id);
    }
    // With nothing left open the outcome is told at once and nothing is kept; a batch with no
    // known jobs is told nothing.
    if (batch.open.empty()) {
        if (!batch.ended.empty())
            notifyIfAway(batchOutcomeText(batch.ended));
        return;
    }
    pendingBatches.push_back(std::move(batch));
}

void Ui_MainWindow::batchItemEnded(JobId id, JobState state)
{
    for (auto it = pendingBatches.begin(); it != pendingBatches.end(); ++it) {
        // erase returns how many it removed, so a batch without this id is passed over.
        if (it->open.erase(id) == 0)
            continue;
        it->ended.push_back(state);
        // For example, with ids 1, 2 and 3 open, the ends of 1 and 2 only record their states; the
        // end of 3 tells all three outcomes together.
        if (it->open.empty()) {
            notifyIfAway(batchOutcomeText(it->ended));
            // The return right after keeps the erased iterator from being used again.
            pendingBatches.erase(it);
        }
        // Only the first batch holding the id is updated.
        return;
    }
}
