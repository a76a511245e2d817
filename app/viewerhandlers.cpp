/*
 * Opens the list's selected items in Jmol: their texts and the stored Jmol path go to
 * ViewerLaunch::open, and any warning it returns is shown in a message box.
 */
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

    const std::optional<ViewerLaunch::Warning> warning =
        ViewerLaunch::open(selected, SettingsStore::read(QString::fromLatin1(SettingsStore::jmolPathKey)));
    if (warning)
        QMessageBox::warning(nullptr, warning->title, warning->text);
}
