#include <QApplication>
#include <QMainWindow>
#include <QTimer>

#include <cstdlib>

// The floor for start-up time and memory: an empty main window of Tessora's size.
int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QMainWindow window;
    window.resize(1600, 931);
    window.show();
    if (qEnvironmentVariableIsSet("BENCH_STAY"))
        return app.exec();
    QTimer::singleShot(0, &app, &QCoreApplication::quit);
    app.exec();
    // The figure ends when the window has been shown: tearing the window
    // down is not part of it, here or in startupwindow.
    std::_Exit(0);
}
