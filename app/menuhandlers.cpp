/*
 * Builds the rest of the Jobs menu after the form and hands the preset commands on to the presets
 * menu object. createJobsMenu lets setupJobsMenu add the run-location entries, then adds the
 * presets, the notifications toggle and Job history, with separator lines between them. The
 * presets and history objects get the window's own handlers as callbacks, so they can read and
 * write the form and run or stop jobs. It dereferences m_controls, jobs and mainWindow, so these
 * must be set before it runs.
 */
#include "app/mainwindow.h"

#include <QAction>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QTextEdit>

#include "app/controltable.h"
#include "app/historymenu.h"
#include "app/historywindow.h"
#include "app/jobnotifications.h"
#include "app/presetsmenu.h"
#include "app/trmainwindow.h"
#include "setup/iopaths.h"

void Ui_MainWindow::createJobsMenu()
{
    // Where jobs run and their settings first, then their history.
    setupJobsMenu(mainWindow);
    menuJobs->addSeparator();
    PresetsMenu::Actions presetActions;
    presetActions.buildCommand = [this] { get_command_button(); };
    presetActions.setInputText = [this](const QString &text) { textEdit_5->setPlainText(text); };
    presetActions.showStatus = [this](const QString &text) { showStatus(text); };
    // The presets object adds its own entries to menuJobs, so they follow the separator just
    // added; the window keeps its save action and submenu.
    m_presets = std::make_unique<PresetsMenu>(*mainWindow, *menuJobs, *m_controls, std::move(presetActions));
    actionSave_preset = m_presets->saveAction();
    menuPresets = m_presets->menu();
    // Must exist before setupUi makes the run controller, which takes m_notifications by
    // reference.
    m_notifications = std::make_unique<JobNotifications>(*mainWindow, *jobs, *menuJobs);
    actionNotifications = m_notifications->action();
    menuJobs->addSeparator();
    actionJob_history = new QAction(mainWindow);
    actionJob_history->setObjectName(QStringLiteral("actionJob_history"));
    actionJob_history->setText(trMainWindow("Job history..."));
    menuJobs->addAction(actionJob_history);
    QObject::connect(actionJob_history, &QAction::triggered, mainWindow, [this] { showJobHistory(); });

    HistoryMenu::Form form;
    // Sets the whole form, job fields included.
    form.write = [this](const FormState &state, bool *selected) { return writeFormState(state, true, selected); };
    // Sets only the job name, structure, final command and input text; the result says whether the
    // structure could be selected, and selectStructure adds to problems.
    form.writeJob = [this](const FormState &state, QStringList &problems) {
        lineEdit->setText(state.form.jobName);
        const bool selected = selectStructure(state.structurePath, problems);
        lineEdit_2->setText(state.finalCommand);
        textEdit_5->setPlainText(state.inputText);
        return selected;
    };
    form.read = [this] { return readFormState(); };
    // A name counts as taken once the process registry holds a job started under it.
    form.nameTaken = [this](const QString &name) { return process_ids.contains(name); };
    // Only shows the job's fields; the structure is not selected or loaded.
    form.showJob = [this](const FormState &state) {
        lineEdit->setText(state.form.jobName);
        lineEdit_2->setText(state.finalCommand);
        showStructureFields(structureFields(state.structurePath, state.form.jobName));
    };
    form.run = [this] { run_xtb_calculation(); };
    form.stop = [this](JobId id) { stopJob(id); };
    form.showStatus = [this](const QString &text) { showStatus(text); };
    form.jobEnded = [this](const QString &text, JobId id) { m_notifications->jobEnded(text, id); };
    form.startWaiting = [this](int count) { return askStartWaitingJobs(count); };
    m_history = std::make_unique<HistoryMenu>(*mainWindow, *jobs, std::move(form));
}

void Ui_MainWindow::showJobHistory()
{
    // QPointer turns null once the returned window is destroyed.
    historyWindow = m_history->show();
}

void Ui_MainWindow::fillPresetsMenu()
{
    m_presets->fill();
}

void Ui_MainWindow::savePreset()
{
    m_presets->save();
}

void Ui_MainWindow::renamePreset(const QString &name)
{
    m_presets->rename(name);
}

void Ui_MainWindow::deletePreset(const QString &name)
{
    m_presets->remove(name);
}
