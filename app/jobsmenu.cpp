#include "app/mainwindow.h"

#include <QAction>
#include <QActionGroup>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>

#include "app/jobsettingsdialog.h"
#include "app/trmainwindow.h"
#include "jobs/model/jobsettings.h"
#include "tools/settingsstore.h"

// The "Jobs" menu, right after "File": where jobs run and their settings.
// Everything about it is built here, so that further job entries join in one place.
void Ui_MainWindow::setupJobsMenu(QMainWindow *MainWindow)
{
    menuJobs = new QMenu(menubar);
    menuJobs->setObjectName(QStringLiteral("menuJobs"));
    menuJobs->setTitle(trMainWindow("Jobs"));

    actionRun_on_this_computer = new QAction(MainWindow);
    actionRun_on_this_computer->setObjectName(QStringLiteral("actionRun_on_this_computer"));
    actionRun_on_this_computer->setText(trMainWindow("Run on this computer"));
    actionRun_on_SLURM_cluster = new QAction(MainWindow);
    actionRun_on_SLURM_cluster->setObjectName(QStringLiteral("actionRun_on_SLURM_cluster"));
    actionRun_on_SLURM_cluster->setText(trMainWindow("Run on SLURM cluster"));
    auto *where = new QActionGroup(MainWindow);
    where->setExclusive(true);
    for (QAction *action : {actionRun_on_this_computer, actionRun_on_SLURM_cluster}) {
        action->setCheckable(true);
        where->addAction(action);
        menuJobs->addAction(action);
    }
    menuJobs->addSeparator();
    actionJob_settings = new QAction(MainWindow);
    actionJob_settings->setObjectName(QStringLiteral("actionJob_settings"));
    actionJob_settings->setText(trMainWindow("Job settings..."));
    menuJobs->addAction(actionJob_settings);

    // After "File", before whatever follows it.
    const QList<QAction *> menus = menubar->actions();
    const int file = menus.indexOf(menuFile->menuAction());
    menubar->insertAction(file + 1 < menus.size() ? menus.at(file + 1) : nullptr, menuJobs->menuAction());

    // The choice lives in settings.ini, which may change outside the program:
    // the marks show it anew whenever the menu opens.
    auto showChoice = [this] {
        const bool slurm = JobSettings::backend() == QLatin1String("slurm");
        actionRun_on_SLURM_cluster->setChecked(slurm);
        actionRun_on_this_computer->setChecked(!slurm);
    };
    showChoice();
    QObject::connect(menuJobs, &QMenu::aboutToShow, MainWindow, showChoice);
    QObject::connect(actionRun_on_this_computer, &QAction::triggered, MainWindow, [] {
        SettingsStore::write(QString::fromLatin1(JobSettings::backendKey), QStringLiteral("local"));
    });
    QObject::connect(actionRun_on_SLURM_cluster, &QAction::triggered, MainWindow, [] {
        SettingsStore::write(QString::fromLatin1(JobSettings::backendKey), QStringLiteral("slurm"));
    });
    QObject::connect(actionJob_settings, &QAction::triggered, MainWindow, [MainWindow] {
        JobSettingsDialog dialog(MainWindow);
        dialog.exec();
    });
}
