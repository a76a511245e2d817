#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QMainWindow>

#include "app/appinfo.h"
#include "app/mainwindow.h"
#include "jobs/diagnostics.h"
#include "tools/settingsstore.h"

int main(int argc, char *argv[])
{
    // The images are registered before the application object exists.
    Q_INIT_RESOURCE(resources);

    QApplication app(argc, argv);
    QCoreApplication::setApplicationVersion(QString::fromLatin1(AppInfo::version));
    // Lets the desktop match the window to the menu entry and its icon.
    QGuiApplication::setDesktopFileName(QString::fromLatin1(AppInfo::desktopId));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Sets up, runs and watches xtb calculations.\n"
                                                    "settings.ini is kept in the working directory."));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.process(app);

    // Started from the desktop menu the working directory is the home
    // folder, where a first start finds no settings.ini yet.
    if (SettingsStore::writeDefaultsIfMissing())
        Diagnostics::line(QStringLiteral("Created %1 with the installed xtb and Jmol.")
                              .arg(QDir::current().absoluteFilePath(QString::fromLatin1(SettingsStore::fileName))));

    QMainWindow MainWindow;
    Ui_MainWindow ui;
    ui.setupUi(&MainWindow);
    MainWindow.show();
    const int code = app.exec();
    // Jobs outlive the window: the process ends only once every watched job has.
    ui.wait_for_watchers();
    return code;
}
