/*
 * Defines display_job_content and update_textEdit_3 of Ui_MainWindow with empty bodies, so calling
 * either does nothing.
 */
#include "app/mainwindow.h"

void Ui_MainWindow::display_job_content(QListWidgetItem *) {}
void Ui_MainWindow::update_textEdit_3(const QString &) {}
