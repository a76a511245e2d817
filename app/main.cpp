#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QMainWindow>
#include <QScreen>

#include <cstdio>

#include "app/appfont.h"
#include "app/appinfo.h"
#include "app/mainwindow.h"
#include "jobs/diagnostics.h"
#include "jobs/localprocess.h"
#include "tools/settingsstore.h"

namespace {

void describeOptions(QCommandLineParser &parser)
{
    parser.setApplicationDescription(QStringLiteral("Desktop front end for xtb, semi-empirical quantum chemistry "
                                                    "with the GFN methods."));
    parser.addHelpOption();
    parser.addVersionOption();
}

} // namespace

int main(int argc, char *argv[])
{
    // The images are registered before the application object exists.
    Q_INIT_RESOURCE(resources);
    QCoreApplication::setApplicationName(QStringLiteral("tessora"));
    QCoreApplication::setApplicationVersion(QString::fromLatin1(AppInfo::version));

    raiseOpenFileLimit();
    // --help and --version are answered without a display, before the
    // window's application object would insist on one.
    {
        QStringList arguments;
        for (int i = 0; i < argc; ++i)
            arguments << QString::fromLocal8Bit(argv[i]);
        QCommandLineParser early;
        describeOptions(early);
        // --help-all lists the window toolkit's options too, so it waits for the second parse.
        if (early.parse(arguments) && (early.isSet(QStringLiteral("help")) || early.isSet(QStringLiteral("version")))) {
            QCoreApplication core(argc, argv);
            early.process(core); // prints and exits
        }
    }

    // The application object takes Qt's own options (-platform, -style, ...)
    // out of the arguments; what is left must be ours.
#if QT_VERSION < QT_VERSION_CHECK(6, 0, 0)
    // At 200 % the window is as large as at 100 % on a normal screen, and
    // its images sharp; Qt 6 does both always.
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
    QCoreApplication::setAttribute(Qt::AA_UseHighDpiPixmaps);
#endif
    QApplication app(argc, argv);
    QCommandLineParser parser;
    describeOptions(parser);
    if (!parser.parse(QCoreApplication::arguments())) {
        const QString name = QCoreApplication::applicationName();
        std::fprintf(stderr, "%s: %s\nTry '%s --help' for more information.\n", qPrintable(name),
                     qPrintable(parser.errorText()), qPrintable(name));
        return 2;
    }
    // What is left are the built-in options: process() answers --help-all
    // (listing the toolkit's options too) and exits, or returns.
    parser.process(app);

    QApplication::setFont(applicationFont());
    // Lets the desktop match the window to the menu entry and its icon.
    QGuiApplication::setDesktopFileName(QString::fromLatin1(AppInfo::desktopId));

    // Started from the desktop menu the working directory is the home
    // folder, where a first start finds no settings.ini yet.
    if (SettingsStore::writeDefaultsIfMissing())
        Diagnostics::line(QStringLiteral("Created %1 with the installed xtb and Jmol.")
                              .arg(QDir::current().absoluteFilePath(QString::fromLatin1(SettingsStore::fileName))));
    QMainWindow MainWindow;
    Ui_MainWindow ui;
    ui.setupUi(&MainWindow);
    if (const QScreen *screen = MainWindow.screen())
        ui.fitToScreen(screen->availableGeometry());
    MainWindow.show();
    const int code = app.exec();
    // Jobs outlive the window: the process ends only once every job started here has.
    ui.wait_for_watchers();
    return code;
}
