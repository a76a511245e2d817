/*
 * These main-window handlers have empty bodies, so calling one changes nothing; get_multiplicity
 * ignores its text and returns 1, for which SpinState gives "Closed Shell" and the even choices.
 */
#include "app/mainwindow.h"

// Structure list, spin state, interlocks and the command builder's handlers.
int Ui_MainWindow::get_multiplicity(const QString &) { return 1; }
void Ui_MainWindow::handleCheckBox2StateChange() {}
void Ui_MainWindow::uncheckCheckBox9() {}
void Ui_MainWindow::uncheckCheckBox7() {}
void Ui_MainWindow::on_comboBox_changed() {}
void Ui_MainWindow::on_comboBox_2_changed() {}
void Ui_MainWindow::on_listWidgetItemClicked(QListWidgetItem *) {}
void Ui_MainWindow::updateComboBox5() {}
void Ui_MainWindow::updateComboBox6() {}
void Ui_MainWindow::remove_selected_structure() {}
void Ui_MainWindow::load_structure() {}
void Ui_MainWindow::on_task_changed() {}
void Ui_MainWindow::get_command_button() {}
