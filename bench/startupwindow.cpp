#include <QApplication>
#include <QMainWindow>
#include <QTimer>

#include "app/mainwindow.h"

// Tessora's start-up as main() does it, quitting once the window is shown.
int main(int argc, char *argv[])
{
    Q_INIT_RESOURCE(resources);
    QApplication app(argc, argv);
    QMainWindow window;
    Ui_MainWindow ui;
    ui.setupUi(&window);
    window.show();
    QTimer::singleShot(0, &app, &QCoreApplication::quit);
    const int code = app.exec();
    ui.wait_for_watchers();
    return code;
}
