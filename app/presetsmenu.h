#pragma once

#include <QString>

#include <functional>

class ControlTable;
class QAction;
class QMainWindow;
class QMenu;

// The Jobs menu's presets: "Save settings as preset..." and the "Presets"
// submenu, whose entries apply, rename and delete them.
class PresetsMenu
{
public:
    struct Actions
    {
        std::function<void()> buildCommand;                  // as Load settings does
        std::function<void(const QString &)> setInputText;   // the input-file editor's text
        std::function<void(const QString &text)> showStatus; // a line in the status bar
    };
    // Adds its entries to `menu`.
    PresetsMenu(QMainWindow &window, QMenu &menu, const ControlTable &controls, Actions actions);

    QAction *saveAction() const { return m_save; }
    QMenu *menu() const { return m_presets; }

    // The entries are made anew each time: the file may change outside the program.
    void fill();
    void save();
    // Sets the form as "Use these settings" does, leaving the structure and job name.
    void apply(const QString &name);
    void rename(const QString &name);
    void remove(const QString &name);

private:
    QMainWindow &m_window;
    const ControlTable &m_controls;
    Actions m_actions;
    QAction *m_save = nullptr;
    QMenu *m_presets = nullptr;
};
