/*
 * Lets the user pick the xtb folder and the Jmol jar through file dialogs, and stores each chosen
 * path under its own SettingsStore key.
 */
#include "app/mainwindow.h"

#include <QFileDialog>

#include "tools/settingsstore.h"

void Ui_MainWindow::define_xtb_path()
{
    const QString folder = QFileDialog::getExistingDirectory(nullptr, QStringLiteral("Select xtb Folder"), QString(),
                                                             QFileDialog::ShowDirsOnly);
    // A cancelled dialog gives an empty string; returning here leaves the stored path as it was.
    if (folder.isEmpty())
        return;
    SettingsStore::write(QString::fromLatin1(SettingsStore::xtbPathKey), folder);
}

void Ui_MainWindow::define_jmol_path()
{
    const QString file = QFileDialog::getOpenFileName(nullptr, QStringLiteral("Select Jmol.jar"), QString(),
                                                      QStringLiteral("JAR files (*.jar)"));
    if (file.isEmpty())
        return;
    SettingsStore::write(QString::fromLatin1(SettingsStore::jmolPathKey), file);
}
