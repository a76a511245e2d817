#include "app/mainwindow.h"

#include <QLineEdit>
#include <QListWidgetItem>
#include <QMainWindow>
#include <QScrollBar>
#include <QTextCursor>
#include <QTextEdit>
#include <QTimer>

#include "jobs/diagnostics.h"
#include "jobs/jobtable.h"
#include "jobs/outputpath.h"
#include "jobs/remoteslurmbackend.h"
#include "jobs/tailreader.h"

void Ui_MainWindow::display_job_content(QListWidgetItem *item)
{
    if (update_timer) {
        update_timer->stop();
        update_timer->deleteLater();
        update_timer = nullptr;
    }
    if (!item)
        return;
    // A job's entry follows that job's own output file, fixed at its launch;
    // any other entry (a batch status line) names a file as before.
    const Job *job = jobTable->find(entryJob(item));
    const QString path = job ? job->outputFile : OutputPath::watchedFile(lineEdit_18->text(), item->text());
    monitored_job = job ? job->id : 0;
    update_timer = new QTimer(centralwidget);
    if (job && remoteSlurm && remoteSlurm->isRemote(job->id)) {
        const JobId id = job->id;
        QObject::connect(update_timer, &QTimer::timeout, mainWindow, [this, id] { update_remote_output(id); });
    } else {
        QObject::connect(update_timer, &QTimer::timeout, mainWindow, [this, path] { update_textEdit_3(path); });
    }
    update_timer->start(1000);
}

void Ui_MainWindow::update_remote_output(JobId id)
{
    const Job *job = jobTable->find(id);
    if (!job)
        return;
    // Once the folder has come back, the output is a local file again.
    if (!remoteSlurm->isRemote(id))
        return update_textEdit_3(job->outputFile);
    // One read at a time: a slow cluster must not pile them up.
    if (remote_tail_pending)
        return;
    remote_tail_pending = true;
    // Enough for the shown lines of any usual output; never the whole file.
    constexpr qint64 tailBytes = 256 * 1024;
    remoteSlurm->fetchTail(id, tailBytes, [this, id](const QByteArray &bytes, const QString &error) {
        remote_tail_pending = false;
        if (monitored_job != id)
            return;
        // A cluster that cannot be reached is told in the status bar by the polls already.
        if (!error.isEmpty())
            return;
        textEdit_3->setPlainText(TailReader::tailOfBytes(bytes));
        textEdit_3->moveCursor(QTextCursor::End);
        QScrollBar *bar = textEdit_3->verticalScrollBar();
        bar->setValue(bar->maximum());
    });
}

void Ui_MainWindow::update_textEdit_3(const QString &filePath)
{
    const TailReader::Result tail = TailReader::readTail(filePath);
    if (!tail.ok) {
        Diagnostics::line(QStringLiteral("Error reading file: ") + tail.error);
        return;
    }
    textEdit_3->setPlainText(tail.text);
    textEdit_3->moveCursor(QTextCursor::End);
    QScrollBar *bar = textEdit_3->verticalScrollBar();
    bar->setValue(bar->maximum());
}
