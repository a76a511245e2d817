/*
 * Defines the main window's open_with_jmol member for the viewer handlers.
 */
#include "app/mainwindow.h"

void Ui_MainWindow::open_with_jmol() {}
