/*
 * Both path members of Ui_MainWindow have empty bodies here.
 */
#include "app/mainwindow.h"

void Ui_MainWindow::define_xtb_path() {}
void Ui_MainWindow::define_jmol_path() {}
