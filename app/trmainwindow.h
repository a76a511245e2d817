#pragma once

#include <QCoreApplication>
#include <QString>

// Every text of the main window goes through the translation lookup under
// the context "MainWindow".
inline QString trMainWindow(const char *text, const char *disambiguation = nullptr)
{
    return QCoreApplication::translate("MainWindow", text, disambiguation);
}
