#include "app/mainwindow.h"

#include <QGuiApplication>
#include <QListWidget>
#include <QMainWindow>
#include <QMessageBox>
#include <QStatusBar>

#include "app/conformerruns.h"
#include "app/joblist.h"
#include "app/jobnotifications.h"
#include "app/runcontroller.h"
#include "jobs/service/jobservice.h"
#include "jobs/service/workflow.h"
#include "tools/diagnostics.h"
#include "tools/settingsstore.h"

namespace {

// The overwrite question for a job folder that exists; true when the launch may go on.
bool mayUseFolder(const QString &)
{
    return QMessageBox::question(nullptr, QStringLiteral("Warning"),
                                 QStringLiteral("The folder for this job already exists and running the job again "
                                                "might overwrite existing results.\nDo you want to continue?"),
                                 QMessageBox::Yes | QMessageBox::No, QMessageBox::No) == QMessageBox::Yes;
}

// How long a diagnostic line stays in the status bar.
constexpr int statusTimeoutMs = 10000;

} // namespace

JobId Ui_MainWindow::entryJob(const QListWidgetItem *item)
{
    return JobList::entryJob(item);
}

Workflow *Ui_MainWindow::entryWorkflow(const QListWidgetItem *item) const
{
    return m_jobList->entryWorkflow(item);
}

void Ui_MainWindow::setupJobs()
{
    jobs = std::make_unique<JobService>(QString::fromLatin1(SettingsStore::fileName));
    jobs->setFolderQuestion(mayUseFolder);
    m_jobList = std::make_unique<JobList>(*listWidget_2, *jobs, centralwidget);
    QObject *ctx = mainWindow;
    // While a cluster takes a submission the window paints and watches on,
    // but holds clicks and keys back until the answer is in; the cursor says so.
    QObject::connect(jobs.get(), &JobService::submitting, ctx, [](bool waiting) {
        if (waiting)
            QGuiApplication::setOverrideCursor(Qt::WaitCursor);
        else
            QGuiApplication::restoreOverrideCursor();
    });
    QObject::connect(jobs.get(), &JobService::message, ctx, [](const QString &line) { Diagnostics::line(line); });
    // The notice stays in the status bar for the whole outage: it comes back
    // whenever a later line's time there is up.
    QObject::connect(jobs.get(), &JobService::clusterNotAnswering, ctx, [this](const QString &why) {
        clusterNotice = QStringLiteral("The cluster is not answering (%1); its jobs keep their last state").arg(why);
        if (statusbar && statusbar->currentMessage().isEmpty())
            statusbar->showMessage(clusterNotice);
    });
    QObject::connect(jobs.get(), &JobService::clusterAnswering, ctx, [this] { clusterNotice.clear(); });
    if (statusbar) {
        QObject::connect(statusbar, &QStatusBar::messageChanged, ctx, [this](const QString &text) {
            if (text.isEmpty() && !clusterNotice.isEmpty())
                statusbar->showMessage(clusterNotice);
        });
    }
    QObject::connect(jobs.get(), &JobService::jobEnded, ctx, [this](JobId id) { jobEnded(id); });
    QObject::connect(jobs.get(), &JobService::jobChanged, ctx, [this](JobId id) { m_jobList->markEntry(id); });
    // Queued: a line may come from any thread, and the bar lives on this one.
    QObject::connect(
        Diagnostics::sink(), &Diagnostics::Sink::lineWritten, ctx, [this](const QString &text) { showStatus(text); },
        Qt::QueuedConnection);
}

void Ui_MainWindow::showStatus(const QString &text)
{
    if (statusbar)
        statusbar->showMessage(text, statusTimeoutMs);
}

void Ui_MainWindow::run_xtb_calculation()
{
    m_runs->run();
}

JobId Ui_MainWindow::modified_run_xtb_calculation(const QString &fullPath, const QString &itemName)
{
    return m_runs->runItem(fullPath, itemName);
}

void Ui_MainWindow::run_batch_calculation()
{
    m_runs->runBatch();
}

void Ui_MainWindow::jobEnded(JobId id)
{
    const Job *job = jobs->find(id);
    if (!job)
        return;
    // Only the job's own entry goes; another job of the same name keeps its entry.
    m_jobList->removeEntry(id);
    if (job->batchItem)
        m_notifications->batchItemEnded(id, job->state);
    emit job_monitor->job_finished(job->name);
}

void Ui_MainWindow::remove_job_from_list(const QString &jobName)
{
    m_jobList->removeText(jobName);
}

void Ui_MainWindow::stop_job()
{
    // A workflow's entry stops the whole workflow: every job it runs, and no further step.
    if (Workflow *workflow = m_jobList->currentWorkflow()) {
        workflow->stop();
        return;
    }
    stopJob(m_jobList->currentJob());
}

void Ui_MainWindow::searchConformers()
{
    const QList<QListWidgetItem *> selected = listWidget->selectedItems();
    m_conformers->startSearch(selected.isEmpty() ? QString() : selected.first()->text());
}

void Ui_MainWindow::stopJob(JobId id)
{
    // The stop waits off this thread; the entry goes when the end is seen,
    // and a failure comes back as its diagnostic line.
    jobs->stop(id);
}

bool Ui_MainWindow::askStartWaitingJobs(int count)
{
    const QString text = count == 1 ? QStringLiteral("One job was still waiting for its turn when Tessora last ended.")
                                    : QStringLiteral("%1 jobs were still waiting for their turn when Tessora last "
                                                     "ended.")
                                          .arg(count);
    return QMessageBox::question(mainWindow, QStringLiteral("Waiting jobs"),
                                 text + QStringLiteral("\nStart them when a place is free? (No: they are recorded as "
                                                       "not started.)"),
                                 QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes) == QMessageBox::Yes;
}
