#include <QApplication>
#include <QMainWindow>

#include "app/appfont.h"
#include "app/mainwindow.h"

int main(int argc, char *argv[])
{
    // The images are registered before the application object exists.
    Q_INIT_RESOURCE(resources);

    QApplication app(argc, argv);
    QApplication::setFont(applicationFont());
    QMainWindow MainWindow;
    Ui_MainWindow ui;
    ui.setupUi(&MainWindow);
    MainWindow.show();
    const int code = app.exec();
    // Jobs outlive the window: the process ends only once every watched job has.
    ui.wait_for_watchers();
    return code;
}
