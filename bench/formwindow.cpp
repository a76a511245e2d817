#include <QApplication>
#include <QMainWindow>
#include <QTimer>

#include <cstdlib>

#include "app/appfont.h"
#include "ui_mainwindow.h"

// The fair floor for Tessora's start-up: the same Designer form, with the
// same font, shown by a program that does nothing else (no settings, history,
// jobs, readouts or handlers). It quits once the window is shown.
int main(int argc, char *argv[])
{
    Q_INIT_RESOURCE(resources);
    QApplication app(argc, argv);
    QApplication::setFont(applicationFont());
    QMainWindow window;
    Ui_MainWindowForm form;
    form.setupUi(&window);
    window.show();
    if (qEnvironmentVariableIsSet("BENCH_STAY"))
        return app.exec();
    QTimer::singleShot(0, &app, &QCoreApplication::quit);
    app.exec();
    std::_Exit(0);
}
