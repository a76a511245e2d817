#pragma once

#include <QString>
#include <QWidget>

#include <functional>
#include <memory>

#include "testfixtures.h"

class QMainWindow;
class Ui_MainWindow;

namespace TestSupport {

// The real main window, built as the program builds it, in the program's font.
struct Window
{
    Window();
    ~Window();
    std::unique_ptr<QMainWindow> mainWindow;
    std::unique_ptr<Ui_MainWindow> ui;
};

// Arms a timer that waits for the next modal widget (message box, file
// dialog) and hands it to `answer`, so the real dialog code runs. Gives up
// after timeoutMs.
void onNextModal(std::function<void(QWidget *)> answer, int timeoutMs = 10000);

// Presses the message-box button with the given standard-button role text
// ("&Yes", "OK", ...) or the QMessageBox::StandardButton value.
void pressButton(QWidget *messageBox, int standardButton);

// Registers the images as main() does; safe to call repeatedly.
void initResources();

} // namespace TestSupport
