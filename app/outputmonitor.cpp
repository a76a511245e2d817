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
#include "jobs/tailreader.h"
#include "jobs/outputpath.h"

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
    update_timer = new QTimer(centralwidget);
    QObject::connect(update_timer, &QTimer::timeout, mainWindow, [this, path] { update_textEdit_3(path); });
    update_timer->start(1000);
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
