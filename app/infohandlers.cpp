#include "app/mainwindow.h"

#include "app/resourcesampler.h"

void Ui_MainWindow::show_instructions_info() {}
void Ui_MainWindow::show_norvessa_online_info() {}
void Ui_MainWindow::show_citations_info() {}
void Ui_MainWindow::update_cpu_usage() {}
void Ui_MainWindow::update_ram_usage() {}
void Ui_MainWindow::update_hdd_usage() {}
