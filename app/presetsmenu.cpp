/*
 * PresetsMenu adds a save action and a "Presets" submenu to a given menu, and rebuilds that
 * submenu from a newly made PresetStore each time it is about to show. Each operation (save,
 * apply, rename, remove) makes its own PresetStore, asks the user through dialogs, and reports
 * failures from the store's returned strings, where an empty string means success. Save checks the
 * name first, then offers to put an unusable file aside through mayReplace before writing. Apply
 * writes the loaded form state into the controls, then rebuilds the command and sets the preset's
 * input text.
 */
#include "app/presetsmenu.h"

#include <QAction>
#include <QDir>
#include <QInputDialog>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMessageBox>
#include <QTextEdit>

#include "app/controltable.h"
#include "app/trmainwindow.h"
#include "tools/presetstore.h"

namespace {

// A file that cannot be used is put aside only when the user says so.
bool mayReplace(QWidget *parent, PresetStore &store)
{
    // An empty problem means the file can be used, so nothing is asked.
    const QString problem = store.problem();
    if (problem.isEmpty())
        return true;
    const auto answer = QMessageBox::question(
        parent, trMainWindow("Presets not usable"),
        trMainWindow("%1.\n\nKeep it under another name and start a new presets file?").arg(problem),
        QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    // No is the default button; any answer other than Yes leaves the file as it is and stops the
    // caller.
    if (answer != QMessageBox::Yes)
        return false;
    // An empty result from putAside is taken as failure, and the caller must then not go on to
    // write.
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
    // For example "Salt & pepper" becomes "Salt && pepper", which the menu shows as "Salt &
    // pepper".
    return QString(name).replace(QLatin1Char('&'), QStringLiteral("&&"));
}

} // namespace

PresetsMenu::PresetsMenu(QMainWindow &window, QMenu &menu, const ControlTable &controls, Actions actions)
    : m_window(window)
    , m_controls(controls)
    , m_actions(std::move(actions))
{
    m_save = new QAction(trMainWindow("Save settings as preset..."), &window);
    m_save->setObjectName(QStringLiteral("actionSave_preset"));
    m_presets = new QMenu(trMainWindow("Presets"), &menu);
    m_presets->setObjectName(QStringLiteral("m_presets"));
    m_presets->menuAction()->setObjectName(QStringLiteral("actionPresets"));
    menu.addAction(m_save);
    menu.addMenu(m_presets);
    // Both connections use the window as context, so Qt drops them when the window is destroyed.
    QObject::connect(m_save, &QAction::triggered, &window, [this] { save(); });
    QObject::connect(m_presets, &QMenu::aboutToShow, &window, [this] { fill(); });
    // An initial fill so the submenu has entries before its first opening.
    fill();
}

void PresetsMenu::fill()
{
    m_presets->clear();
    // A fresh store on every fill reads the file as it is now.
    const PresetStore store;
    const QString problem = store.problem();
    if (!problem.isEmpty()) {
        // A disabled entry shows the problem, so nothing can be applied from an unusable file.
        m_presets->addAction(problem)->setEnabled(false);
        return;
    }
    const QStringList names = store.names();
    if (names.isEmpty()) {
        m_presets->addAction(trMainWindow("No presets yet"))->setEnabled(false);
        return;
    }
    // Each lambda copies the name, because the loop variable does not outlive the loop.
    for (const QString &name : names)
        QObject::connect(m_presets->addAction(menuText(name)), &QAction::triggered, &m_window,
                         [this, name] { apply(name); });
    m_presets->addSeparator();
    // Rename and Delete list the same names in the same order as the apply entries.
    QMenu *renameMenu = m_presets->addMenu(trMainWindow("Rename"));
    QMenu *removeMenu = m_presets->addMenu(trMainWindow("Delete"));
    for (const QString &name : names) {
        QObject::connect(renameMenu->addAction(menuText(name)), &QAction::triggered, &m_window,
                         [this, name] { rename(name); });
        QObject::connect(removeMenu->addAction(menuText(name)), &QAction::triggered, &m_window,
                         [this, name] { remove(name); });
    }
}

void PresetsMenu::save()
{
    bool ok = false;
    const QString name = QInputDialog::getText(&m_window, trMainWindow("Save settings as preset"),
                                               trMainWindow("Preset name:"), QLineEdit::Normal, QString(), &ok);
    if (!ok)
        return;
    PresetStore store;
    // The name is checked before the file, so a bad name never leads to the put-aside question.
    if (const QString bad = PresetStore::nameProblem(name); !bad.isEmpty()) {
        QMessageBox::warning(&m_window, trMainWindow("Preset not saved"), bad);
        return;
    }
    if (!mayReplace(&m_window, store))
        return;
    // An existing name is only overwritten after an explicit Yes; No is the default.
    if (store.names().contains(name) &&
        QMessageBox::question(&m_window, trMainWindow("Save settings as preset"),
                              trMainWindow("A preset \"%1\" exists already. Replace it?").arg(name),
                              QMessageBox::Yes | QMessageBox::No, QMessageBox::No) != QMessageBox::Yes)
        return;
    // An empty string from save means the preset was written.
    if (const QString why = store.save(name, m_controls.read()); !why.isEmpty()) {
        QMessageBox::warning(&m_window, trMainWindow("Preset not saved"), why);
        return;
    }
    m_actions.showStatus(trMainWindow("Preset \"%1\" saved").arg(name));
}

void PresetsMenu::apply(const QString &name)
{
    const PresetStore store;
    const std::optional<FormState> state = store.load(name);
    // load gives nothing both for an unknown name and for an unusable file; problem() tells which,
    // and an empty problem means the name is not there.
    if (!state) {
        const QString problem = store.problem();
        QMessageBox::warning(&m_window, trMainWindow("Preset not applied"),
                             problem.isEmpty() ? trMainWindow("There is no preset \"%1\".").arg(name) : problem);
        return;
    }
    const QStringList problems = m_controls.write(*state, false);
    // The command for the structure and job name as they are, with the
    // preset's own input text (it may have been edited by hand).
    m_actions.buildCommand();
    m_actions.setInputText(state->inputText);
    QString report = trMainWindow("Preset \"%1\" applied").arg(name);
    // For example: Preset "A" applied; first problem; second problem.
    if (!problems.isEmpty())
        report += QStringLiteral("; ") + problems.join(QStringLiteral("; "));
    m_actions.showStatus(report);
}

void PresetsMenu::rename(const QString &name)
{
    bool ok = false;
    const QString to = QInputDialog::getText(&m_window, trMainWindow("Rename preset"), trMainWindow("New name:"),
                                             QLineEdit::Normal, name, &ok);
    if (!ok)
        return;
    // The submenu shows the new name only when it is next opened, since fill runs on aboutToShow.
    if (const QString why = PresetStore().rename(name, to); !why.isEmpty())
        QMessageBox::warning(&m_window, trMainWindow("Preset not renamed"), why);
}

void PresetsMenu::remove(const QString &name)
{
    // Deletion needs an explicit Yes; No is the default button.
    if (QMessageBox::question(&m_window, trMainWindow("Delete preset"),
                              trMainWindow("Delete the preset \"%1\"?").arg(name), QMessageBox::Yes | QMessageBox::No,
                              QMessageBox::No) != QMessageBox::Yes)
        return;
    if (const QString why = PresetStore().remove(name); !why.isEmpty())
        QMessageBox::warning(&m_window, trMainWindow("Preset not deleted"), why);
}
