#include "app/mainwindow.h"

#include <QBrush>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFont>
#include <QGuiApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTextEdit>
#include <QTimer>

#include <utility>

#include <QMainWindow>
#include <QStatusBar>

#include "app/commandform.h"
#include "app/resultsview.h"
#include "jobs/model/launchrules.h"
#include "jobs/service/jobservice.h"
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

void setProgressText(QMessageBox *box, const QString &text)
{
    if (!box)
        return;
    box->setText(text);
    box->repaint();
}

// The batch's progress box. It has no buttons, and a message box without an
// escape button refuses to close; that would also refuse the quit that
// closing the main window starts (a quit first closes every window), and the
// application would run on without a window.
class ProgressBox : public QMessageBox
{
protected:
    void closeEvent(QCloseEvent *event) override { QDialog::closeEvent(event); }
};

void closeLater(QMessageBox *box, int msec)
{
    if (!box)
        return;
    QTimer::singleShot(msec, box, [box] {
        box->close();
        box->deleteLater();
    });
}

constexpr int entryJobRole = Qt::UserRole;
// How long a diagnostic line stays in the status bar.
constexpr int statusTimeoutMs = 10000;

} // namespace

JobId Ui_MainWindow::entryJob(const QListWidgetItem *item)
{
    return item ? item->data(entryJobRole).toLongLong() : 0;
}

void Ui_MainWindow::setupJobs()
{
    jobs = std::make_unique<JobService>(QString::fromLatin1(SettingsStore::fileName));
    jobs->setFolderQuestion(mayUseFolder);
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
    QObject::connect(jobs.get(), &JobService::jobChanged, ctx, [this](JobId id) { markEntry(id); });
    // Queued: a line may come from any thread, and the bar lives on this one.
    QObject::connect(
        Diagnostics::sink(), &Diagnostics::Sink::lineWritten, ctx, [this](const QString &text) { showStatus(text); },
        Qt::QueuedConnection);
}

void Ui_MainWindow::markEntry(JobId id)
{
    const Job *job = jobs->find(id);
    if (!job)
        return;
    for (int row = 0; row < listWidget_2->count(); ++row) {
        QListWidgetItem *entry = listWidget_2->item(row);
        if (entryJob(entry) != id)
            continue;
        // A job that waits for its turn (local limit, or the scheduler) looks so.
        const bool waiting = job->state == JobState::Queued;
        QFont font = entry->font();
        font.setItalic(waiting);
        entry->setFont(font);
        entry->setForeground(waiting ? QBrush(Qt::gray) : QBrush());
        entry->setToolTip(waiting ? QStringLiteral("Queued: waits for its turn to start") : QString());
        return;
    }
}

void Ui_MainWindow::showEntryMenu(const QPoint &at)
{
    const JobId id = entryJob(listWidget_2->itemAt(at));
    if (!id)
        return;
    QMenu menu(listWidget_2);
    QAction *results = menu.addAction(QStringLiteral("Results..."));
    results->setObjectName(QStringLiteral("entryResults"));
    QObject::connect(results, &QAction::triggered, listWidget_2, [this, id] { showJobResults(id); });
    menu.exec(listWidget_2->viewport()->mapToGlobal(at));
}

void Ui_MainWindow::showJobResults(JobId id)
{
    const Job *job = jobs->find(id);
    if (!job)
        return;
    const JobResults::Location where{job->name, job->folder, QDir(job->folder).absoluteFilePath(job->outputFile), {}};
    auto *view = new ResultsView(
        where, [] { return SettingsStore::read(QString::fromLatin1(SettingsStore::jmolPathKey)); }, centralwidget);
    view->show();
}

void Ui_MainWindow::showStatus(const QString &text)
{
    if (statusbar)
        statusbar->showMessage(text, statusTimeoutMs);
}

void Ui_MainWindow::run_xtb_calculation()
{
    const FormState form = readFormState();
    const QString jobName = form.form.jobName;
    const QString nameProblem = LaunchRules::jobNameProblem(jobName);
    if (!nameProblem.isEmpty()) {
        QMessageBox::warning(nullptr, QStringLiteral("Invalid job name"), nameProblem);
        return;
    }
    const JobService::Launched launched = jobs->launch(JobRequest{form, jobName, form.structurePath});
    const JobId id = launched.id;
    if (!id) {
        if (launched.refusalForUser)
            QMessageBox::warning(nullptr, QStringLiteral("Job not submitted"), launched.refusal);
        return;
    }

    process_ids.insert(jobName, id);
    auto *entry = new QListWidgetItem(jobName);
    entry->setData(entryJobRole, id);
    listWidget_2->addItem(entry);
    markEntry(id);
    // A job that ended at once is reported through the event loop, after
    // its entry exists.
}

JobId Ui_MainWindow::modified_run_xtb_calculation(const QString &fullPath, const QString &itemName)
{
    const JobRequest item{readFormState(), itemName, fullPath};
    JobId id = 0;
    if (runningBatch) {
        id = runningBatch->add(item);
    } else {
        const std::unique_ptr<JobService::Batch> alone = jobs->startBatch();
        id = alone->add(item);
        for (const JobId went : alone->finish())
            id = went;
    }
    if (id)
        process_ids.insert(lineEdit->text(), id);
    return id;
}

void Ui_MainWindow::run_batch_calculation()
{
    clearStatusLines();
    listWidget_2->addItem(QStringLiteral("Running batch job... Grab a coffee :)"));

    QPointer<QMessageBox> progress = new ProgressBox();
    progress->setWindowTitle(QStringLiteral("Batch Job Progress"));
    progress->setIcon(QMessageBox::Information);
    progress->setStandardButtons(QMessageBox::NoButton);
    progress->setWindowModality(Qt::NonModal);
    // Closing the main window ends the application also while the box shows.
    progress->setAttribute(Qt::WA_QuitOnClose, false);
    progress->show();

    QMessageBox warning(QMessageBox::Warning, QStringLiteral("Warning"),
                        QStringLiteral("Caution, this will run calculations on all structures loaded in the "
                                       "'Loaded structures' window. This might take some time."),
                        QMessageBox::Ok | QMessageBox::Cancel);
    if (warning.exec() != QMessageBox::Ok) {
        clearStatusLines();
        listWidget_2->addItem(QStringLiteral("Batch job canceled"));
        setProgressText(progress, QStringLiteral("Batch job canceled"));
        closeLater(progress, 2000);
        return;
    }

    const int count = listWidget->count();
    if (count > 0) {
        // The command and input the items are made from, shown as Load
        // settings shows them.
        pushButton_2->click();
    }
    const std::unique_ptr<JobService::Batch> batch = jobs->startBatch();
    // A batch started from the events below has its own items.
    JobService::Batch *const outer = std::exchange(runningBatch, batch.get());
    // Items whose names collide in one folder (water.xyz, water.mol) get
    // names of their own, so no two share a folder or an output.
    QStringList paths;
    for (int row = 0; row < count && row < listWidget->count(); ++row)
        paths << listWidget->item(row)->text();
    const QStringList names = LaunchRules::itemNames(paths);
    std::vector<JobId> launched; // those that went at once; the rest come from finish()
    for (int row = 0; row < count; ++row) {
        // Rows removed while events ran are skipped; they still count as
        // handled, so the progress reaches its end.
        QString renamed;
        if (row < listWidget->count()) {
            listWidget->setCurrentRow(row);
            if (QListWidgetItem *item = listWidget->currentItem()) {
                const QString path = item->text();
                // A row that changed meanwhile is named as it stands now.
                const QString name = row < paths.size() && path == paths.at(row) ? names.at(row) : QString();
                if (!name.isEmpty() && name != LaunchRules::itemName(path)) {
                    renamed = QStringLiteral(" (%1 as %2)").arg(LaunchRules::fileNamePart(path), name);
                    Diagnostics::line(QStringLiteral("%1 runs as %2: another structure in its folder is named %3")
                                          .arg(LaunchRules::fileNamePart(path), name, LaunchRules::itemName(path)));
                }
                launched.push_back(modified_run_xtb_calculation(path, name));
            }
        }
        setProgressText(progress, QStringLiteral("Jobs completed: %1/%2").arg(row + 1).arg(count) + renamed);
        QCoreApplication::processEvents();
    }
    runningBatch = outer;
    // Items that waited go now, as one job array.
    const std::vector<JobId> ids = batch->finish();
    launched.insert(launched.end(), ids.begin(), ids.end());
    watchBatch(launched);
    for (auto it = ids.rbegin(); it != ids.rend(); ++it) {
        if (*it) {
            process_ids.insert(lineEdit->text(), *it);
            break;
        }
    }
    // As for RUN JOB, a scheduler's refusal is the user's to read.
    if (batch->refusalForUser())
        QMessageBox::warning(nullptr, QStringLiteral("Batch not submitted"), batch->refusal());

    clearStatusLines();
    listWidget_2->addItem(QStringLiteral("Hurray... Batch job finished"));
    setProgressText(progress, QStringLiteral("Hurray... Batch job finished"));
    QTimer::singleShot(3000, listWidget_2, [this] { clearStatusLines(); });
    closeLater(progress, 3000);
}

void Ui_MainWindow::clearStatusLines()
{
    // Entries of running jobs stay: they are how a job is followed and stopped.
    for (int row = listWidget_2->count() - 1; row >= 0; --row) {
        if (!entryJob(listWidget_2->item(row)))
            delete listWidget_2->takeItem(row);
    }
}

void Ui_MainWindow::jobEnded(JobId id)
{
    const Job *job = jobs->find(id);
    if (!job)
        return;
    // Only the job's own entry goes; another job of the same name keeps its entry.
    removeJobEntry(id);
    if (job->batchItem)
        batchItemEnded(id, job->state);
    emit job_monitor->job_finished(job->name);
}

void Ui_MainWindow::removeJobEntry(JobId id)
{
    for (int row = 0; row < listWidget_2->count(); ++row) {
        if (entryJob(listWidget_2->item(row)) == id) {
            delete listWidget_2->takeItem(row);
            return;
        }
    }
}

void Ui_MainWindow::remove_job_from_list(const QString &jobName)
{
    for (int row = 0; row < listWidget_2->count(); ++row) {
        if (listWidget_2->item(row)->text() == jobName) {
            delete listWidget_2->takeItem(row);
            return;
        }
    }
}

void Ui_MainWindow::stop_job()
{
    stopJob(entryJob(listWidget_2->currentItem()));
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
