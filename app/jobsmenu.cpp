#include "app/mainwindow.h"

#include <QAction>
#include <QActionGroup>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>

#include <utility>
#include <vector>

#include "app/jobsettingsdialog.h"
#include "app/trmainwindow.h"
#include "jobs/model/job.h"
#include "jobs/model/jobsettings.h"
#include "tools/settingsstore.h"

// The "Jobs" menu, right after "File": where jobs run and their settings.
// Everything about it is built here, so that further job entries join in one place.
void Ui_MainWindow::setupJobsMenu(QMainWindow *MainWindow)
{
    menuJobs = new QMenu(menubar);
    menuJobs->setObjectName(QStringLiteral("menuJobs"));
    menuJobs->setTitle(trMainWindow("Jobs"));

    auto choice = [MainWindow](const char *name, const char *text) {
        auto *action = new QAction(MainWindow);
        action->setObjectName(QString::fromLatin1(name));
        action->setText(trMainWindow(text));
        action->setCheckable(true);
        return action;
    };
    actionRun_on_this_computer = choice("actionRun_on_this_computer", "Run on this computer");
    actionRun_on_SLURM_cluster = choice("actionRun_on_SLURM_cluster", "Run on SLURM cluster");
    actionRun_on_Grid_Engine_cluster = choice("actionRun_on_Grid_Engine_cluster", "Run on Grid Engine cluster");
    // Each choice with the job_backend value it stands for.
    const std::vector<std::pair<QAction *, QString>> backends = {
        {actionRun_on_this_computer, QString::fromLatin1(Job::localBackend)},
        {actionRun_on_SLURM_cluster, QString::fromLatin1(JobSettings::slurmName)},
        {actionRun_on_Grid_Engine_cluster, QString::fromLatin1(JobSettings::sgeName)},
    };
    auto *where = new QActionGroup(MainWindow);
    where->setExclusive(true);
    for (const auto &[action, backend] : backends) {
        where->addAction(action);
        menuJobs->addAction(action);
        QObject::connect(action, &QAction::triggered, MainWindow, [backend = backend] {
            SettingsStore::write(QString::fromLatin1(JobSettings::backendKey), backend);
        });
    }
    menuJobs->addSeparator();
    actionJob_settings = new QAction(MainWindow);
    actionJob_settings->setObjectName(QStringLiteral("actionJob_settings"));
    actionJob_settings->setText(trMainWindow("Job settings..."));
    menuJobs->addAction(actionJob_settings);
    menuJobs->addSeparator();
    actionConformer_search = new QAction(MainWindow);
    actionConformer_search->setObjectName(QStringLiteral("actionConformer_search"));
    actionConformer_search->setText(trMainWindow("Conformer search..."));
    actionConformer_search->setToolTip(trMainWindow("Searches the conformers of the selected structure"));
    menuJobs->addAction(actionConformer_search);
    QObject::connect(actionConformer_search, &QAction::triggered, MainWindow, [this] { searchConformers(); });
    // The multi-step work together; "Job history..." stays the menu's last entry.
    actionScan = new QAction(MainWindow);
    actionScan->setObjectName(QStringLiteral("actionScan"));
    actionScan->setText(trMainWindow("Scan..."));
    menuJobs->addAction(actionScan);
    QObject::connect(actionScan, &QAction::triggered, MainWindow, [this] { showScanDialog(); });

    // After "File", before whatever follows it.
    const QList<QAction *> menus = menubar->actions();
    const int file = menus.indexOf(menuFile->menuAction());
    menubar->insertAction(file + 1 < menus.size() ? menus.at(file + 1) : nullptr, menuJobs->menuAction());

    // The choice lives in settings.ini, which may change outside the program:
    // the marks show it anew whenever the menu opens.
    auto showChoice = [backends] {
        const QString chosen = JobSettings::backend();
        for (const auto &[action, backend] : backends)
            action->setChecked(backend == chosen);
    };
    showChoice();
    QObject::connect(menuJobs, &QMenu::aboutToShow, MainWindow, showChoice);
    QObject::connect(actionJob_settings, &QAction::triggered, MainWindow, [MainWindow] {
        JobSettingsDialog dialog(MainWindow);
        dialog.exec();
    });
}
