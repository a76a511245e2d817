#include "app/mainwindow.h"

#include <QLineEdit>
#include <QListWidgetItem>
#include <QMainWindow>
#include <QScrollBar>
#include <QTextCursor>
#include <QTextEdit>
#include <QTimer>

#include "app/joblist.h"
#include "jobs/model/outputpath.h"
#include "jobs/results/tailreader.h"
#include "jobs/service/jobservice.h"
#include "tools/diagnostics.h"

void Ui_MainWindow::display_job_content(QListWidgetItem *item)
{
    if (update_timer) {
        update_timer->stop();
        update_timer->deleteLater();
        update_timer = nullptr;
    }
    // A workflow's entry has no output of its own; its progress view has its state.
    if (!item || m_jobList->entryWorkflow(item))
        return;
    // A job's entry follows that job's own output, wherever it runs; any
    // other entry (a batch status line) names a file as before.
    const Job *job = jobs->find(entryJob(item));
    monitoredJob = job ? job->id : 0;
    update_timer = new QTimer(centralwidget);
    if (job) {
        const JobId id = job->id;
        QObject::connect(update_timer, &QTimer::timeout, mainWindow, [this, id] { updateJobOutput(id); });
    } else {
        const QString path = OutputPath::watchedFile(lineEdit_18->text(), item->text());
        QObject::connect(update_timer, &QTimer::timeout, mainWindow, [this, path] { update_textEdit_3(path); });
    }
    update_timer->start(1000);
}

namespace {

void showTail(QTextEdit *view, const QString &text)
{
    view->setPlainText(text);
    view->moveCursor(QTextCursor::End);
    QScrollBar *bar = view->verticalScrollBar();
    bar->setValue(bar->maximum());
}

} // namespace

void Ui_MainWindow::updateJobOutput(JobId id)
{
    // One read at a time: a slow cluster must not pile them up.
    if (tailPending)
        return;
    tailPending = true;
    const bool remote = jobs->outputIsRemote(id);
    // Enough for the shown lines of any usual output; never the whole file.
    constexpr qint64 remoteTailBytes = 256 * 1024;
    jobs->readOutputTail(id, remoteTailBytes, [this, id, remote](const TailReader::Result &tail) {
        tailPending = false;
        if (monitoredJob != id)
            return;
        if (!tail.ok) {
            // A cluster that cannot be reached is told in the status bar by the polls already.
            if (!remote)
                Diagnostics::line(QStringLiteral("Error reading file: ") + tail.error);
            return;
        }
        showTail(textEdit_3, tail.text);
    });
}

void Ui_MainWindow::update_textEdit_3(const QString &filePath)
{
    const TailReader::Result tail = TailReader::readTail(filePath);
    if (!tail.ok) {
        Diagnostics::line(QStringLiteral("Error reading file: ") + tail.error);
        return;
    }
    showTail(textEdit_3, tail.text);
}
