#include "app/mainwindow.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QTextEdit>

#include "app/firstpaint.h"
#include "app/historywindow.h"
#include "app/trmainwindow.h"
#include "jobs/history/historystore.h"
#include "jobs/model/launchrules.h"
#include "jobs/service/jobservice.h"
#include "setup/iopaths.h"
#include "tools/diagnostics.h"
#include "tools/regularfile.h"
#include "tools/settingsstore.h"

void Ui_MainWindow::createJobsMenu()
{
    // Where jobs run and their settings first, then their history.
    setupJobsMenu(mainWindow);
    menuJobs->addSeparator();
    setupPresetsMenu();
    setupNotifications();
    menuJobs->addSeparator();
    actionJob_history = new QAction(mainWindow);
    actionJob_history->setObjectName(QStringLiteral("actionJob_history"));
    actionJob_history->setText(trMainWindow("Job history..."));
    menuJobs->addAction(actionJob_history);
    QObject::connect(actionJob_history, &QAction::triggered, mainWindow, [this] { showJobHistory(); });
}

void Ui_MainWindow::setUpJobHistory()
{
    HistoryStore *history = &jobs->history();
    QObject::connect(history, &HistoryStore::notice, mainWindow, [this](const QString &text) {
        historyNotice = text;
        Diagnostics::line(text);
        if (historyWindow)
            historyWindow->setNotice(text);
    });
    QObject::connect(history, &HistoryStore::writeFailed, mainWindow,
                     [](const QString &text) { Diagnostics::line(text); });
    QObject::connect(jobs.get(), &JobService::jobOutcome, mainWindow, [this](qint64 key, const QString &text) {
        statusbar->showMessage(text, 10000);
        if (const std::optional<JobId> id = jobs->sessionId(key))
            notifyJobEnd(text, *id);
    });
    // The file is opened when the first job is recorded or the history is
    // shown; the window need not wait for it.
    jobs->recordHistory(QDir::current().absoluteFilePath(QStringLiteral("jobs.sqlite")));
    // Jobs an earlier run left running are watched again once the window
    // is up; their records would otherwise stay "running" for good. Taking
    // them up opens the history file, whose check (a second for a large
    // one) neither the first sight of the window nor its use waits for.
    afterFirstPaint(mainWindow,
                    [this] { jobs->takeUpWhenChecked([this](int count) { return askStartWaitingJobs(count); }); });
}

void Ui_MainWindow::showJobHistory()
{
    if (!historyWindow) {
        HistoryWindow::Actions actions;
        actions.jmolPath = [] { return SettingsStore::read(QString::fromLatin1(SettingsStore::jmolPathKey)); };
        actions.sessionId = [this](qint64 key) { return jobs->sessionId(key); };
        actions.stop = [this](JobId id) { stopJob(id); };
        actions.reuse = [this](const HistoryRecord &record, bool runAgain) { reuseJob(record, runAgain); };
        // A child window of the main window: it closes with it and never
        // keeps the application open on its own.
        historyWindow = new HistoryWindow(&jobs->history(), std::move(actions), mainWindow);
        historyWindow->setNotice(historyNotice); // opening it may just have set the notice
    }
    historyWindow->show();
    historyWindow->raise();
    historyWindow->activateWindow();
}

void Ui_MainWindow::reuseJob(const HistoryRecord &record, bool runAgain)
{
    const Job &job = record.job;
    const std::optional<FormState> recorded = FormStateIo::fromText(job.form);
    FormState state;
    if (recorded) {
        state = *recorded;
    } else {
        // An older record: its command line and the input file it ran with.
        state.form.jobName = job.name;
        state.structurePath = job.structurePath;
        state.finalCommand = LaunchRules::argumentsOf(job.commandLine);
        QFile input(QDir(job.folder).filePath(QStringLiteral("input.inp")));
        if (RegularFile::open(input, QIODevice::ReadOnly | QIODevice::Text).isEmpty())
            state.inputText = QString::fromUtf8(input.readAll());
    }
    QStringList problems;
    bool structureSelected = false;
    if (recorded) {
        problems = writeFormState(state, true, &structureSelected);
    } else {
        lineEdit->setText(state.form.jobName);
        structureSelected = selectStructure(state.structurePath, problems);
        lineEdit_2->setText(state.finalCommand);
        textEdit_5->setPlainText(state.inputText);
    }
    QString report = recorded ? QStringLiteral("Settings of %1 restored").arg(job.name)
                              : QStringLiteral("%1 was recorded without its settings: only its command and input "
                                               "text were restored")
                                    .arg(job.name);
    if (!problems.isEmpty())
        report += QStringLiteral("; ") + problems.join(QStringLiteral("; "));
    // Run again runs what was run: without its structure it would run
    // whatever else the form holds.
    if (runAgain && !structureSelected)
        report += QStringLiteral("; %1 was not run again").arg(job.name);
    showStatus(report);
    if (!runAgain || !structureSelected)
        return;
    // A fresh name where this run will go: beside the structure now selected.
    const QString structure = lineEdit_18->text();
    FormState current = state;
    current.finalCommand = lineEdit_2->text();
    current = FormStateIo::renamed(current, FormStateIo::freshJobName(state.form.jobName, [&](const QString &name) {
                                       return process_ids.contains(name) ||
                                              QFileInfo::exists(LaunchRules::jobFolderPath(structure, name));
                                   }));
    lineEdit->setText(current.form.jobName);
    lineEdit_2->setText(current.finalCommand);
    showStructureFields(structureFields(structure, current.form.jobName));
    run_xtb_calculation();
}
