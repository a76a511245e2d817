#pragma once

#include <QList>
#include <QMessageBox>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>

#include "testfixtures.h"

#include "jobs/model/job.h"

class QMainWindow;
class Ui_MainWindow;

class LimitedBackend;
class LocalBackend;
class ClusterBackend;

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

// Answers every modal message box that comes up while it lives, in order,
// with the given buttons (the last one repeats; none given: OK), and records
// "title|text".
class ModalAnswers
{
public:
    explicit ModalAnswers(QList<QMessageBox::StandardButton> answers);

    QStringList seen;

private:
    QList<QMessageBox::StandardButton> m_answers;
    QTimer m_timer;
};

// The window's record of job `id` shows it ended.
bool jobEnded(const Ui_MainWindow &ui, JobId id);
// The process id of the shell of the window's job `id`.
int jobPid(const Ui_MainWindow &ui, JobId id);
// The window's backends, for what only a test looks into.
LimitedBackend &localQueue(const Ui_MainWindow &ui);
LocalBackend &localProcesses(const Ui_MainWindow &ui);
ClusterBackend &slurm(const Ui_MainWindow &ui);
// The shell of `pid` has ended (it may wait to be collected).
bool shellEnded(int pid);

// Registers the images as main() does; safe to call repeatedly.
void initResources();

} // namespace TestSupport
