#pragma once

#include <QStringList>

// The options Qt's application objects take out of the command line for
// themselves (QCoreApplication, QGuiApplication, QApplication and the xcb
// platform plugin of Qt 5.15 and 6): "-platform offscreen", "-style=fusion",
// "--display :1", "-reverse", ... Before any of those objects exists, a
// program can set them aside to check its own options without a display.
namespace ToolkitOptions {

// `arguments` (the program's name first) without Qt's options and their
// values, in the order given. An argument "--" ends the options: what
// follows is kept as it is.
QStringList without(const QStringList &arguments);

} // namespace ToolkitOptions
