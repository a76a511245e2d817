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
    const QString &path = selectedPaths.first();
    if (!QFileInfo::exists(path))
        return Warning{QStringLiteral("File not found"), QStringLiteral("File not found: ") + path};
    if (jmolPath.isEmpty() || !QFileInfo::exists(jmolPath))
        return Warning{QStringLiteral("Jmol.jar not found"),
                       QStringLiteral("Path to Jmol.jar is not defined or incorrect.")};
    // One argument per value: a path with blanks stays whole inside the script.
    return Command{QStringLiteral("java"),
                   {QStringLiteral("-jar"), jmolPath, QStringLiteral("-J"), QStringLiteral("load ") + path}};
}

std::optional<Warning> startDetached(const Command &command)
{
    QProcess process;
    process.setProgram(command.program);
    process.setArguments(command.arguments);
    if (process.startDetached())
        return std::nullopt;
    return Warning{QStringLiteral("Error running Jmol"), QStringLiteral("An error occurred while running Jmol: ") +
                                                             startErrorText(command.program, process.errorString())};
}

QString startErrorText(const QString &program, const QString &qtErrorText)
{
    if (QStandardPaths::findExecutable(program).isEmpty())
        return qt_error_string(ENOENT);
    return qtErrorText;
}

} // namespace ViewerLaunch
