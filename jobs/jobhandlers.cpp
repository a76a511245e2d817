/*
 * Gives Ui_MainWindow its job handler members; all have empty bodies except wait_for_watchers,
 * which calls waitForAll on the watcher pool when the pointer is set.
 */
#include "app/mainwindow.h"

#include "jobs/watcherpool.h"

void Ui_MainWindow::run_xtb_calculation() {}
void Ui_MainWindow::modified_run_xtb_calculation(const QString &) {}
void Ui_MainWindow::run_batch_calculation() {}
void Ui_MainWindow::monitor_process(const QString &) {}
void Ui_MainWindow::remove_job_from_list(const QString &) {}
void Ui_MainWindow::stop_job() {}
void Ui_MainWindow::wait_for_watchers()
{
    if (watchers)
        watchers->waitForAll();
}
