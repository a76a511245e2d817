#include "app/runcontroller.h"

#include <QCoreApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include <memory>
#include <utility>

#include "app/controltable.h"
#include "app/joblist.h"
#include "app/jobnotifications.h"
#include "app/processregistry.h"
#include "jobs/model/launchrules.h"
#include "tools/diagnostics.h"
#include "ui_mainwindow.h"

namespace {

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
public:
    explicit ProgressBox(QWidget *owner)
        : QMessageBox(owner)
    {
    }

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

RunController::RunController(const Ui_MainWindowForm &form, const ControlTable &controls, JobService &jobs,
                             JobList &list, JobNotifications &notifications, ProcessRegistry &registry)
    : m_form(form)
    , m_controls(controls)
    , m_jobs(jobs)
    , m_list(list)
    , m_notifications(notifications)
    , m_registry(registry)
{
}

void RunController::run()
{
    const FormState form = m_controls.read();
    const QString jobName = form.form.jobName;
    const QString nameProblem = LaunchRules::jobNameProblem(jobName);
    if (!nameProblem.isEmpty()) {
        QMessageBox::warning(nullptr, QStringLiteral("Invalid job name"), nameProblem);
        return;
    }
    const JobService::Launched launched = m_jobs.launch(JobRequest{form, jobName, form.structurePath});
    if (!launched.id) {
        if (launched.refusalForUser)
            QMessageBox::warning(nullptr, QStringLiteral("Job not submitted"), launched.refusal);
        return;
    }
    m_registry.insert(jobName, launched.id);
    // A job that ended at once is reported through the event loop, after
    // its entry exists.
    m_list.addEntry(jobName, launched.id);
}

JobId RunController::runItem(const QString &fullPath, const QString &itemName)
{
    const JobRequest item{m_controls.read(), itemName, fullPath};
    JobId id = 0;
    if (m_runningBatch) {
        id = m_runningBatch->add(item);
    } else {
        const std::unique_ptr<JobService::Batch> alone = m_jobs.startBatch();
        id = alone->add(item);
        for (const JobId went : alone->finish())
            id = went;
    }
    if (id)
        m_registry.insert(m_form.lineEdit->text(), id);
    return id;
}

void RunController::runBatch()
{
    m_list.clearStatusLines();
    m_list.addStatusLine(QStringLiteral("Running batch job... Grab a coffee :)"));

    // A window of its own, owned by the main window, so that it goes with it
    // also when the application ends before the box closes itself.
    QPointer<QMessageBox> progress = new ProgressBox(m_form.listWidget->window());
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
        m_list.clearStatusLines();
        m_list.addStatusLine(QStringLiteral("Batch job canceled"));
        setProgressText(progress, QStringLiteral("Batch job canceled"));
        closeLater(progress, 2000);
        return;
    }

    const int count = m_form.listWidget->count();
    if (count > 0) {
        // The command and input the items are made from, shown as Load
        // settings shows them.
        m_form.pushButton_2->click();
    }
    const std::unique_ptr<JobService::Batch> batch = m_jobs.startBatch();
    // A batch started from the events below has its own items.
    JobService::Batch *const outer = std::exchange(m_runningBatch, batch.get());
    // Items whose names collide in one folder (water.xyz, water.mol) get
    // names of their own, so no two share a folder or an output.
    QStringList paths;
    for (int row = 0; row < count && row < m_form.listWidget->count(); ++row)
        paths << m_form.listWidget->item(row)->text();
    const QStringList names = LaunchRules::itemNames(paths);
    std::vector<JobId> launched; // those that went at once; the rest come from finish()
    for (int row = 0; row < count; ++row) {
        // Rows removed while events ran are skipped; they still count as
        // handled, so the progress reaches its end.
        QString renamed;
        if (row < m_form.listWidget->count()) {
            m_form.listWidget->setCurrentRow(row);
            if (QListWidgetItem *item = m_form.listWidget->currentItem()) {
                const QString path = item->text();
                // A row that changed meanwhile is named as it stands now.
                const QString name = row < paths.size() && path == paths.at(row) ? names.at(row) : QString();
                if (!name.isEmpty() && name != LaunchRules::itemName(path)) {
                    renamed = QStringLiteral(" (%1 as %2)").arg(LaunchRules::fileNamePart(path), name);
                    Diagnostics::line(QStringLiteral("%1 runs as %2: another structure in its folder is named %3")
                                          .arg(LaunchRules::fileNamePart(path), name, LaunchRules::itemName(path)));
                }
                launched.push_back(runItem(path, name));
            }
        }
        setProgressText(progress, QStringLiteral("Jobs completed: %1/%2").arg(row + 1).arg(count) + renamed);
        QCoreApplication::processEvents();
    }
    m_runningBatch = outer;
    // Items that waited go now, as one job array.
    const std::vector<JobId> ids = batch->finish();
    launched.insert(launched.end(), ids.begin(), ids.end());
    m_notifications.watchBatch(launched);
    for (auto it = ids.rbegin(); it != ids.rend(); ++it) {
        if (*it) {
            m_registry.insert(m_form.lineEdit->text(), *it);
            break;
        }
    }
    // As for RUN JOB, a scheduler's refusal is the user's to read.
    if (batch->refusalForUser())
        QMessageBox::warning(nullptr, QStringLiteral("Batch not submitted"), batch->refusal());

    m_list.clearStatusLines();
    m_list.addStatusLine(QStringLiteral("Hurray... Batch job finished"));
    setProgressText(progress, QStringLiteral("Hurray... Batch job finished"));
    QTimer::singleShot(3000, m_form.listWidget_2, [this] { m_list.clearStatusLines(); });
    closeLater(progress, 3000);
}
