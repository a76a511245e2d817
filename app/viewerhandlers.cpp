#include "app/mainwindow.h"

#include <QListWidget>
#include <QMessageBox>

#include "tools/settingsstore.h"
#include "tools/viewerlaunch.h"

void Ui_MainWindow::open_with_jmol()
{
    QStringList selected;
    for (const QListWidgetItem *item : listWidget->selectedItems())
        selected << item->text();

    const auto plan =
        ViewerLaunch::plan(selected, SettingsStore::read(QString::fromLatin1(SettingsStore::jmolPathKey)));
    std::optional<ViewerLaunch::Warning> warning;
    if (const auto *checkFailed = std::get_if<ViewerLaunch::Warning>(&plan))
        warning = *checkFailed;
    else
        warning = ViewerLaunch::startDetached(std::get<ViewerLaunch::Command>(plan));
    if (warning)
        QMessageBox::warning(nullptr, warning->title, warning->text);
}
