#include <QApplication>
#include <QMainWindow>

#include "app/mainwindow.h"
#include "jobs/localprocess.h"

int main(int argc, char *argv[])
{
    // The images are registered before the application object exists.
    Q_INIT_RESOURCE(resources);

    raiseOpenFileLimit();
    QApplication app(argc, argv);
    QMainWindow MainWindow;
    Ui_MainWindow ui;
    ui.setupUi(&MainWindow);
    MainWindow.show();
    const int code = app.exec();
    // Jobs outlive the window: the process ends only once every job started here has.
    ui.wait_for_watchers();
    return code;
}
