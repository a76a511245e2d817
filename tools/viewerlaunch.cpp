/*
 * Turns a selection and a Jmol archive path into either a warning or a java command, then starts
 * that command detached. The open function runs plan first and calls startDetached only when plan
 * yields a Command. plan checks the selection, the structure file and the archive in turn, then
 * asks loadScript for the script passed after -J. Each failure comes back as a Warning value for
 * the caller to show.
 */
#include "tools/viewerlaunch.h"

#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <cerrno>

namespace ViewerLaunch {

std::variant<Warning, Command> plan(const QStringList &selectedPaths, const QString &jmolPath)
{
    if (selectedPaths.isEmpty())
        return Warning{QStringLiteral("No structure selected"),
                       QStringLiteral("Please select a structure to visualize.")};
    // Only the first selected path is loaded; any further selections are ignored.
    const QString &path = selectedPaths.first();
    if (!QFileInfo::exists(path))
        return Warning{QStringLiteral("File not found"), QStringLiteral("File not found: ") + path};
    if (jmolPath.isEmpty() || !QFileInfo::exists(jmolPath))
        return Warning{QStringLiteral("Jmol.jar not found"),
                       QStringLiteral("Path to Jmol.jar is not defined or incorrect.")};
    const std::optional<QString> script = loadScript(path);
    // A name that loadScript cannot quote becomes a start failure instead of a command.
    if (!script)
        return startFailure(QStringLiteral("the file name holds \";\" or a line break together with both kinds of "
                                           "quotes, so Jmol would read part of it as commands."));
    // One argument per value: a path with blanks stays whole inside the script.
    return Command{QStringLiteral("java"), {QStringLiteral("-jar"), jmolPath, QStringLiteral("-J"), *script}};
}

std::optional<QString> loadScript(const QString &path)
{
    // Example: a b.pdb yields load a b.pdb unquoted, but x;y.pdb yields load "x;y.pdb".
    const bool endsCommand =
        path.contains(QLatin1Char(';')) || path.contains(QLatin1Char('\n')) || path.contains(QLatin1Char('\r'));
    if (!endsCommand)
        return QStringLiteral("load ") + path;
    // Jmol reads a quoted name whole; it knows no escape for the quote itself.
    for (const QChar quote : {QLatin1Char('"'), QLatin1Char('\'')}) {
        // Double quotes are tried first; single quotes are used only when the name already holds a
        // double quote.
        if (!path.contains(quote))
            return QStringLiteral("load ") + quote + path + quote;
    }
    return std::nullopt;
}

Warning startFailure(const QString &reason)
{
    return Warning{QStringLiteral("Error running Jmol"),
                   QStringLiteral("An error occurred while running Jmol: ") + reason};
}

std::optional<Warning> startDetached(const Command &command)
{
    QProcess process;
    process.setProgram(command.program);
    process.setArguments(command.arguments);
    if (process.startDetached())
        return std::nullopt;
    return startFailure(startErrorText(command.program, process.errorString()));
}

QString startErrorText(const QString &program, const QString &qtErrorText)
{
    if (QStandardPaths::findExecutable(program).isEmpty())
        return qt_error_string(ENOENT);
    return qtErrorText;
}

std::optional<Warning> open(const QStringList &selectedPaths, const QString &jmolPath)
{
    const auto planned = plan(selectedPaths, jmolPath);
    // A Warning from plan is passed through unchanged; otherwise the variant holds a Command, so
    // std::get cannot throw.
    if (const auto *checkFailed = std::get_if<Warning>(&planned))
        return *checkFailed;
    return startDetached(std::get<Command>(planned));
}

} // namespace ViewerLaunch
