#include "app/mainwindow.h"

#include <QLabel>
#include <QLineEdit>

#include "app/infodialogs.h"
#include "tools/resourcesampler.h"

// Each opening builds a fresh dialog, runs it modally and discards it, so no
// size or scroll position survives from an earlier opening.
void Ui_MainWindow::show_instructions_info()
{
    InstructionsDialog dialog;
    dialog.exec();
}

void Ui_MainWindow::show_norvessa_online_info()
{
    NorvessaOnlineDialog dialog;
    dialog.exec();
}

void Ui_MainWindow::show_citations_info()
{
    CitationsDialog dialog;
    dialog.exec();
}

namespace {

// Made on the first tick, so building the window opens no system handles.
ResourceSampler &sampler(std::unique_ptr<ResourceSampler> &held)
{
    if (!held)
        held = std::make_unique<ResourceSampler>();
    return *held;
}

} // namespace

void Ui_MainWindow::update_cpu_usage()
{
    label_48->setText(sampler(resourceSampler).cpuReading());
}

void Ui_MainWindow::update_ram_usage()
{
    label_49->setText(sampler(resourceSampler).ramReading());
}

void Ui_MainWindow::update_hdd_usage()
{
    label_50->setText(sampler(resourceSampler).hddReading(lineEdit_18->text()));
}
