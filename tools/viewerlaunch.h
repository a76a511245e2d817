#pragma once

#include <QString>
#include <QStringList>

#include <optional>
#include <variant>

// Opening a structure in Jmol: the checks before the start, the argument
// vector handed to `java`, and the start itself. Knows no widgets; the handler
// shows the warnings.
namespace ViewerLaunch {

struct Warning
{
    QString title;
    QString text;
};

struct Command
{
    QString program;
    QStringList arguments;
};

// The checks in order: a selection, an existing structure (the first selected
// path), an existing Jmol archive. The first that fails gives its warning;
// otherwise the command that loads the structure (see loadScript).
std::variant<Warning, Command> plan(const QStringList &selectedPaths, const QString &jmolPath);

// The Jmol script that loads `path`: "load " and the path as it stands, blanks
// and all. Only a name that holds ";" or a line break, which would end the load
// command and run the rest as script commands (Jmol can write files), is
// quoted; nothing when no quote character is free for it.
std::optional<QString> loadScript(const QString &path);

// The "Error running Jmol" warning with its reason.
Warning startFailure(const QString &reason);

// Starts `command` directly (no shell), detached, in the current working
// directory; nothing is kept of it. Gives the warning when the start fails.
std::optional<Warning> startDetached(const Command &command);

// The checks, then the start: the warning to show, or nothing when Jmol started.
std::optional<Warning> open(const QStringList &selectedPaths, const QString &jmolPath);

// The reason a detached start of `program` failed. Qt 5's detached start
// reports no cause, so a program missing from the search path is named here
// in the system's own words; any other failure keeps Qt's text.
QString startErrorText(const QString &program, const QString &qtErrorText);

} // namespace ViewerLaunch
