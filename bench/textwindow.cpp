#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QTimer>

#include <cstdlib>

// Not a budget's floor but its explanation: the empty window of
// minimalwindow plus the least a window with content shows, one line of text
// and Tessora's two embedded images. The first text loads a font (fontconfig,
// FreeType), the first image Qt's image-format plugins; minimalwindow pays
// for neither.
int main(int argc, char *argv[])
{
    Q_INIT_RESOURCE(resources);
    QApplication app(argc, argv);
    QMainWindow window;
    window.resize(1600, 931);
    auto *text = new QLabel(QStringLiteral("Loaded structures"), &window);
    text->setGeometry(6, 44, 111, 16);
    auto *badge = new QLabel(&window);
    badge->setGeometry(1380, 720, 101, 81);
    badge->setText(
        QStringLiteral("<html><head/><body><p><img src=\":/newPrefix/TESSORA for APP.png\"/></p></body></html>"));
    auto *emblem = new QLabel(&window);
    emblem->setGeometry(1250, 720, 121, 81);
    emblem->setText(QStringLiteral("<html><head/><body><p><img src=\":/newPrefix/Figure 1 - Norvessa logo for "
                                   "Tessora22.png\"/></p></body></html>"));
    window.show();
    QTimer::singleShot(0, &app, &QCoreApplication::quit);
    app.exec();
    std::_Exit(0);
}
