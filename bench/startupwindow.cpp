#include <QApplication>
#include <QMainWindow>
#include <QTimer>

#include <cstdlib>

#include "app/appfont.h"
#include "app/mainwindow.h"

// Tessora's start-up as main() does it, quitting once the window is shown.
int main(int argc, char *argv[])
{
    Q_INIT_RESOURCE(resources);
    QApplication app(argc, argv);
    QApplication::setFont(applicationFont());
    QMainWindow window;
    Ui_MainWindow ui;
    ui.setupUi(&window);
    window.show();
    QTimer::singleShot(0, &app, &QCoreApplication::quit);
    app.exec();
    // No job was started, so no watcher holds the process; the figure ends
    // when the window has been shown, as in minimalwindow.
    std::_Exit(0);
}
