/*
 * Saves the form's settings as named presets, and applies, renames and deletes them, through
 * PresetStore and the Jobs > Presets submenu. setupPresetsMenu adds the save entry and the submenu
 * to menuJobs, so menuJobs must exist before it runs. Each action opens its own PresetStore
 * instead of keeping one, and the submenu's entries are rebuilt from the store each time it opens.
 * A file whose store reports a problem is written only after the user agrees to have it put aside.
 * Applying writes the form without the job fields, then builds the command anew and restores the
 * preset's input text.
 */
#include "app/mainwindow.h"

#include <QAction>
#include <QDir>
#include <QInputDialog>
#include <QMainWindow>
#include <QMenu>
#include <QMessageBox>
#include <QTextEdit>

#include "app/trmainwindow.h"
#include "tools/presetstore.h"

namespace {

// A file that cannot be used is put aside only when the user says so.
bool mayReplace(QWidget *parent, PresetStore &store)
{
    const QString problem = store.problem();
    // An empty problem means the file can be written as it is.
    if (problem.isEmpty())
        return true;
    // No is the default, so closing the box declines as well.
    const auto answer = QMessageBox::question(
        parent, trMainWindow("Presets not usable"),
        trMainWindow("%1.\n\nKeep it under another name and start a new presets file?").arg(problem),
        QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    if (answer != QMessageBox::Yes)
        return false;
    // An empty result from putAside is taken as failure; the file stays as it was and nothing is
    // written.
    if (store.putAside().isEmpty()) {
        QMessageBox::warning(
            parent, trMainWindow("Presets not usable"),
            trMainWindow("%1 could not be renamed; nothing was changed.").arg(QDir::toNativeSeparators(store.path())));
        return false;
    }
    return true;
}

// A menu entry shows the name as it is: a '&' would mark a shortcut key.
QString menuText(const QString &name)
{
    // The name is copied and '&' doubled, so "R&D" becomes "R&&D", which the menu shows as "R&D";
    // the stored name stays as it was.
    return QString(name).replace(QLatin1Char('&'), QStringLiteral("&&"));
}

} // namespace

void Ui_MainWindow::setupPresetsMenu()
{
    actionSave_preset = new QAction(trMainWindow("Save settings as preset..."), mainWindow);
    actionSave_preset->setObjectName(QStringLiteral("actionSave_preset"));
    menuPresets = new QMenu(trMainWindow("Presets"), menuJobs);
    menuPresets->setObjectName(QStringLiteral("menuPresets"));
    menuPresets->menuAction()->setObjectName(QStringLiteral("actionPresets"));
    menuJobs->addAction(actionSave_preset);
    menuJobs->addMenu(menuPresets);
    QObject::connect(actionSave_preset, &QAction::triggered, mainWindow, [this] { savePreset(); });
    // The file may change outside the program: the entries are made anew each time.
    QObject::connect(menuPresets, &QMenu::aboutToShow, mainWindow, [this] { fillPresetsMenu(); });
    fillPresetsMenu();
}

void Ui_MainWindow::fillPresetsMenu()
{
    // Starts from an empty menu each time, so entries are never doubled.
    menuPresets->clear();
    const PresetStore store;
    const QString problem = store.problem();
    // A problem with the file leaves one disabled entry naming it, and no entries to apply, rename
    // or delete.
    if (!problem.isEmpty()) {
        menuPresets->addAction(problem)->setEnabled(false);
        return;
    }
    const QStringList names = store.names();
    if (names.isEmpty()) {
        menuPresets->addAction(trMainWindow("No presets yet"))->setEnabled(false);
        return;
    }
    // Each action captures the stored name by value, while the menu shows its escaped text.
    for (const QString &name : names)
        QObject::connect(menuPresets->addAction(menuText(name)), &QAction::triggered, mainWindow,
                         [this, name] { applyPreset(name); });
    menuPresets->addSeparator();
    QMenu *rename = menuPresets->addMenu(trMainWindow("Rename"));
    QMenu *remove = menuPresets->addMenu(trMainWindow("Delete"));
    for (const QString &name : names) {
        QObject::connect(rename->addAction(menuText(name)), &QAction::triggered, mainWindow,
                         [this, name] { renamePreset(name); });
        QObject::connect(remove->addAction(menuText(name)), &QAction::triggered, mainWindow,
                         [this, name] { deletePreset(name); });
    }
}

void Ui_MainWindow::savePreset()
{
    bool ok = false;
    const QString name = QInputDialog::getText(mainWindow, trMainWindow("Save settings as preset"),
                                               trMainWindow("Preset name:"), QLineEdit::Normal, QString(), &ok);
    // A cancelled dialog leaves ok false; an empty name with OK goes on to nameProblem.
    if (!ok)
        return;
    PresetStore store;
    // The name is checked before the file, so a bad name is refused without asking about an
    // unusable file.
    if (const QString bad = PresetStore::nameProblem(name); !bad.isEmpty()) {
        QMessageBox::warning(mainWindow, trMainWindow("Preset not saved"), bad);
        return;
    }
    if (!mayReplace(mainWindow, store))
        return;
    // Saving under an existing name asks first; No or closing the box keeps the old preset.
    if (store.names().contains(name) &&
        QMessageBox::question(mainWindow, trMainWindow("Save settings as preset"),
                              trMainWindow("A preset \"%1\" exists already. Replace it?").arg(name),
                              QMessageBox::Yes | QMessageBox::No, QMessageBox::No) != QMessageBox::Yes)
        return;
    // An empty text means saved; any other text is the reason it was not.
    if (const QString why = store.save(name, readFormState()); !why.isEmpty()) {
        QMessageBox::warning(mainWindow, trMainWindow("Preset not saved"), why);
        return;
    }
    showStatus(trMainWindow("Preset \"%1\" saved").arg(name));
}

void Ui_MainWindow::applyPreset(const QString &name)
{
    const PresetStore store;
    const std::optional<FormState> state = store.load(name);
    // load gives nothing for an unknown name as well as for an unusable file; an empty problem
    // marks the unknown name.
    if (!state) {
        const QString problem = store.problem();
        QMessageBox::warning(mainWindow, trMainWindow("Preset not applied"),
                             problem.isEmpty() ? trMainWindow("There is no preset \"%1\".").arg(name) : problem);
        return;
    }
    // withJob is false, so the job name, structure, command and input text stay as the user left
    // them.
    QStringList problems = writeFormState(*state, false);
    // The command for the structure and job name as they are, with the
    // preset's own input text (it may have been edited by hand).
    get_command_button();
    // Set after get_command_button, so whatever that put into the input text is replaced by the
    // preset's own.
    textEdit_5->setPlainText(state->inputText);
    QString report = trMainWindow("Preset \"%1\" applied").arg(name);
    // For example, two problems give "Preset "fast" applied; first; second".
    if (!problems.isEmpty())
        report += QStringLiteral("; ") + problems.join(QStringLiteral("; "));
    showStatus(report);
}

void Ui_MainWindow::renamePreset(const QString &name)
{
    bool ok = false;
    // The dialog opens with the old name filled in.
    const QString to = QInputDialog::getText(mainWindow, trMainWindow("Rename preset"), trMainWindow("New name:"),
                                             QLineEdit::Normal, name, &ok);
    if (!ok)
        return;
    // An empty text means renamed; any other text is shown as the reason.
    if (const QString why = PresetStore().rename(name, to); !why.isEmpty())
        QMessageBox::warning(mainWindow, trMainWindow("Preset not renamed"), why);
}

void Ui_MainWindow::deletePreset(const QString &name)
{
    // No is the default, so closing the box keeps the preset.
    if (QMessageBox::question(mainWindow, trMainWindow("Delete preset"),
                              trMainWindow("Delete the preset \"%1\"?").arg(name), QMessageBox::Yes | QMessageBox::No,
                              QMessageBox::No) != QMessageBox::Yes)
        return;
    if (const QString why = PresetStore().remove(name); !why.isEmpty())
        QMessageBox::warning(mainWindow, trMainWindow("Preset not deleted"), why);
}
