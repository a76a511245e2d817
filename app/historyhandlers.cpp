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
#include "jobs/model/diagnostics.h"
#include "jobs/model/joblaunch.h"
#include "jobs/model/jobservice.h"
#include "jobs/results/regularfile.h"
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
    QObject::connect(history, &HistoryStore::jobOutcome, mainWindow, [this, history](qint64 key, const QString &text) {
        statusbar->showMessage(text, 10000);
        if (const std::optional<JobId> id = history->sessionId(key))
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
        state.finalCommand = JobLaunch::argumentsOf(job.commandLine);
        QFile input(QDir(job.folder).filePath(QStringLiteral("input.inp")));
        if (RegularFile::open(input, QIODevice::ReadOnly | QIODevice::Text).isEmpty())
            state.inputText = QString::fromUtf8(input.readAll());
    }
    if (runAgain) {
        const QString structure = state.structurePath;
        state = FormStateIo::renamed(state, FormStateIo::freshJobName(state.form.jobName, [&](const QString &name) {
                                         return process_ids.contains(name) ||
                                                QFileInfo::exists(JobLaunch::jobFolderPath(structure, name));
                                     }));
    }

    QStringList problems;
    if (recorded) {
        problems = writeFormState(state, true);
    } else {
        lineEdit->setText(state.form.jobName);
        selectStructure(state.structurePath, problems);
        lineEdit_2->setText(state.finalCommand);
        textEdit_5->setPlainText(state.inputText);
    }
    QString report = recorded ? QStringLiteral("Settings of %1 restored").arg(job.name)
                              : QStringLiteral("%1 was recorded without its settings: only its command and input "
                                               "text were restored")
                                    .arg(job.name);
    if (!problems.isEmpty())
        report += QStringLiteral("; ") + problems.join(QStringLiteral("; "));
    showStatus(report);
    if (runAgain)
        run_xtb_calculation();
}
