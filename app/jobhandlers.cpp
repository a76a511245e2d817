#include "app/mainwindow.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QFileInfo>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTextEdit>
#include <QTimer>

#include <chrono>

#include "jobs/diagnostics.h"
#include "jobs/processhandle.h"
#include "jobs/joblaunch.h"
#include "jobs/joblauncher.h"
#include "jobs/localprocess.h"
#include "jobs/watcherpool.h"

namespace {

// The overwrite question; true when the launch may go on.
bool mayUseFolder(const QString &folder)
{
    if (!QFileInfo::exists(folder))
        return true;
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

} // namespace

void Ui_MainWindow::run_xtb_calculation()
{
    const QString jobName = lineEdit->text();
    const QString fullPath = lineEdit_18->text();

    const QString nameProblem = JobLaunch::jobNameProblem(jobName);
    if (!nameProblem.isEmpty()) {
        QMessageBox::warning(nullptr, QStringLiteral("Invalid job name"), nameProblem);
        return;
    }
    const QString structureProblem = JobLaunch::structureProblem(fullPath);
    if (!structureProblem.isEmpty()) {
        Diagnostics::line(structureProblem);
        return;
    }
    const QString folder = JobLaunch::jobFolderPath(fullPath, jobName);
    if (!mayUseFolder(folder))
        return;

    LaunchRequest request;
    request.folder = folder;
    request.structurePath = fullPath;
    request.gfn0 = comboBox_2->currentText() == QLatin1String("GFN0-xTB");
    request.inputText = textEdit_5->toPlainText();
    request.commandLine = [finalCommand = lineEdit_2->text()](const QString &xtbPath) {
        const QString line = JobLaunch::commandLine(xtbPath, finalCommand);
        Diagnostics::line(line);
        return line;
    };
    std::shared_ptr<ProcessHandle> handle = JobLauncher(localProcessStarter()).launch(request);
    if (!handle)
        return;

    process_ids.insert(jobName, handle);
    listWidget_2->addItem(jobName);
    if (!watchers->watch(job_monitor, jobName, handle))
        Diagnostics::line(QStringLiteral("Error: cannot start a watcher for job %1").arg(jobName));
}

void Ui_MainWindow::modified_run_xtb_calculation(const QString &fullPath)
{
    const QString jobName = lineEdit->text();

    const QString structureProblem = JobLaunch::structureProblem(fullPath);
    if (!structureProblem.isEmpty()) {
        Diagnostics::line(structureProblem);
        return;
    }
    const QString folder = JobLaunch::itemFolderPath(fullPath);
    if (!mayUseFolder(folder))
        return;

    LaunchRequest request;
    request.folder = folder;
    request.structurePath = fullPath;
    request.gfn0 = comboBox_2->currentText() == QLatin1String("GFN0-xTB");
    request.inputText = textEdit_5->toPlainText();
    // The final command still names the structure clicked last; xtb takes
    // the last file name it is given, so the item's command drops it.
    request.commandLine = [fullPath, finalCommand = lineEdit_2->text().trimmed(),
                           clicked = lineEdit_15->text()](const QString &xtbPath) {
        Diagnostics::line(QStringLiteral("Oroginal command:  ") + finalCommand);
        const QString line = JobLaunch::itemCommandLine(xtbPath, fullPath, finalCommand, clicked);
        Diagnostics::line(QStringLiteral("modified command:  ") + line);
        return line;
    };
    std::shared_ptr<ProcessHandle> handle = JobLauncher(localProcessStarter()).launch(request);
    if (!handle)
        return;

    process_ids.insert(jobName, handle);
    // The handle goes to the watcher directly: the next item replaces the
    // registry entry at once.
    if (!watchers->watch(job_monitor, jobName, handle))
        Diagnostics::line(QStringLiteral("Error: cannot start a watcher for job %1").arg(jobName));
}

void Ui_MainWindow::run_batch_calculation()
{
    listWidget_2->clear();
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
        listWidget_2->clear();
        listWidget_2->addItem(QStringLiteral("Batch job canceled"));
        setProgressText(progress, QStringLiteral("Batch job canceled"));
        closeLater(progress, 2000);
        return;
    }

    const int count = listWidget->count();
    for (int row = 0; row < count; ++row) {
        // Rows removed while events ran are skipped; they still count as
        // handled, so the progress reaches its end.
        if (row < listWidget->count()) {
            listWidget->setCurrentRow(row);
            if (QListWidgetItem *item = listWidget->currentItem()) {
                const QString fullPath = item->text();
                pushButton_2->click();
                modified_run_xtb_calculation(fullPath);
            }
        }
        setProgressText(progress, QStringLiteral("Jobs completed: %1/%2").arg(row + 1).arg(count));
        QCoreApplication::processEvents();
    }

    listWidget_2->clear();
    listWidget_2->addItem(QStringLiteral("Hurray... Batch job finished"));
    setProgressText(progress, QStringLiteral("Hurray... Batch job finished"));
    QTimer::singleShot(3000, listWidget_2, [list = listWidget_2] { list->clear(); });
    closeLater(progress, 3000);
}

void Ui_MainWindow::monitor_process(const QString &jobName)
{
    // Launches hand their job to a watcher thread directly; this is the same
    // wait for a job looked up by name, on the calling thread.
    if (watchers)
        watchers->watchHere(job_monitor, jobName, process_ids.value(jobName));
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
    QListWidgetItem *item = listWidget_2->currentItem();
    if (!item)
        return;
    const QString jobName = item->text();
    const std::shared_ptr<ProcessHandle> handle = process_ids.value(jobName);
    if (!handle)
        return;

    const StopResult result = handle->stop(std::chrono::seconds(5));
    const QString line = JobLaunch::stopDiagnostic(result);
    if (!line.isEmpty())
        Diagnostics::line(line);
    if (result.outcome == StopResult::Outcome::Stopped)
        remove_job_from_list(jobName);
}

void Ui_MainWindow::wait_for_watchers()
{
    if (watchers)
        watchers->waitForAll();
}
