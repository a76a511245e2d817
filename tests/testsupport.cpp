/*
 * Helpers for widget tests. They build the real main window, answer modal dialogs from timers so
 * the dialog code runs unchanged, and read job state and backends out of the window's job table.
 * The modal helpers poll on zero-interval timers, so they act only while the test spins the event
 * loop.
 */
#include "testsupport.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMainWindow>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <utility>

#include "app/appfont.h"
#include "app/mainwindow.h"
#include "jobs/cluster/clusterbackend.h"
#include "jobs/local/limitedbackend.h"
#include "jobs/local/localbackend.h"
#include "jobs/service/backendnames.h"
#include "jobs/service/jobtable.h"

#include <QFile>

// Q_INIT_RESOURCE cannot be used inside a namespace, so the call sits in this file-level function,
// which TestSupport::initResources forwards to.
static void initTessoraResources()
{
    Q_INIT_RESOURCE(resources);
}

namespace TestSupport {

Window::Window()
    : mainWindow(std::make_unique<QMainWindow>())
    , ui(std::make_unique<Ui_MainWindow>())
{
    // Resources are registered before setupUi, so images the form refers to are found when its
    // widgets are made.
    initResources();
    QApplication::setFont(applicationFont());
    ui->setupUi(mainWindow.get());
}

Window::~Window() = default;

void onNextModal(std::function<void(QWidget *)> answer, int timeoutMs)
{
    // Parented to the application rather than to an object of the caller, so the timer outlives
    // the call. It deletes itself once it answers or gives up; when it gives up, answer is never
    // called.
    auto *timer = new QTimer(qApp);
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    timer->setInterval(0);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, clock, answer, timeoutMs] {
        QWidget *modal = QApplication::activeModalWidget();
        if (modal && modal->isVisible()) {
            timer->stop();
            timer->deleteLater();
            answer(modal);
        } else if (clock->elapsed() > timeoutMs) {
            timer->stop();
            timer->deleteLater();
        }
    });
    timer->start();
}

void pressButton(QWidget *messageBox, int standardButton)
{
    auto *box = qobject_cast<QMessageBox *>(messageBox);
    if (!box)
        return;
    if (QAbstractButton *button = box->button(static_cast<QMessageBox::StandardButton>(standardButton)))
        button->click();
}

ModalAnswers::ModalAnswers(QList<QMessageBox::StandardButton> answers)
    : m_answers(std::move(answers))
{
    QObject::connect(&m_timer, &QTimer::timeout, [this] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        seen << box->windowTitle() + QLatin1Char('|') + box->text();
        // Picks the answer by the count of boxes seen: with {Yes, No} the first box gets Yes and
        // every later one No. With an empty list each box gets Ok.
        const auto answer = m_answers.value(seen.size() - 1, m_answers.isEmpty() ? QMessageBox::Ok : m_answers.last());
        pressButton(box, answer);
    });
    m_timer.start(0);
}

bool jobEnded(const Ui_MainWindow &ui, JobId id)
{
    const Job *job = ui.jobs->find(id);
    return job && isEnded(job->state);
}

int jobPid(const Ui_MainWindow &ui, JobId id)
{
    const Job *job = ui.jobs->find(id);
    // 0 when the window has no such job, or when the scheduler id is not a number, since toInt
    // returns 0 then.
    return job ? job->schedulerId.toInt() : 0;
}

LimitedBackend &localQueue(const Ui_MainWindow &ui)
{
    // Assumes the backend under the local name is a LimitedBackend; localProcesses then takes the
    // LocalBackend it wraps.
    return *qobject_cast<LimitedBackend *>(ui.jobs->backend(QString::fromLatin1(BackendNames::local)));
}

LocalBackend &localProcesses(const Ui_MainWindow &ui)
{
    return *qobject_cast<LocalBackend *>(&localQueue(ui).inner());
}

ClusterBackend &slurm(const Ui_MainWindow &ui)
{
    return *qobject_cast<ClusterBackend *>(ui.jobs->backend(QString::fromLatin1(BackendNames::slurm)));
}

bool shellEnded(int pid)
{
    // Reads the Linux /proc entry, and a missing entry means the process is gone. Otherwise the
    // state letter sits two bytes past the last ')' of the name field, which may itself hold ')'.
    // Z marks a process that has ended but was not yet collected.
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray text = stat.readAll();
    const int close = text.lastIndexOf(')');
    return close < 0 || text.mid(close + 2, 1) == "Z";
}

void initResources()
{
    initTessoraResources();
}

} // namespace TestSupport
