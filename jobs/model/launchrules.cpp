/*
 * Builds the paths, names and command lines of a launch from a structure's path and the xtb
 * folder. It works on "/"-separated text and touches the file system only to check that a file
 * exists. The folder and file-name parts feed the job and item folders, itemNames keeps item names
 * distinct within each folder, and commandLine and argumentsOf build and take apart the shell
 * line.
 */
#include "jobs/model/launchrules.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>

#include "setup/iopaths.h"
#include "setup/shellquote.h"

namespace LaunchRules {

QString joinPath(const QString &dir, const QString &name)
{
    return IoPaths::joinPath(dir, name);
}

QString folderPart(const QString &path)
{
    // A bare file name has no folder part, so jobFolderPath gives just the job name.
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    if (slash < 0)
        return QString();
    QString head = path.left(slash + 1);
    // "/a//b" has the folder "/a", while "/" and "//" stay what they are.
    if (head.count(QLatin1Char('/')) != head.size()) {
        while (head.endsWith(QLatin1Char('/')))
            head.chop(1);
    }
    return head;
}

QString fileNamePart(const QString &path)
{
    // With no slash, lastIndexOf gives -1, so the whole path is returned.
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

QString jobFolderPath(const QString &fullPath, const QString &jobName)
{
    return joinPath(folderPart(fullPath), jobName);
}

QString jobNameProblem(const QString &jobName)
{
    if (jobName.isEmpty())
        return QStringLiteral("The job name is empty. It names the job folder beside the structure, "
                              "so it must not be empty.");
    if (jobName == QLatin1String(".") || jobName == QLatin1String(".."))
        return QStringLiteral("The job name \"%1\" names no folder of its own: \".\" is the structure's folder "
                              "and \"..\" its parent. Please choose another job name.")
            .arg(jobName);
    if (jobName.contains(QLatin1Char('/')))
        return QStringLiteral("The job name \"%1\" contains \"/\". It must be one folder name beside the "
                              "structure, without \"/\".")
            .arg(jobName);
    if (jobName.contains(QChar(0)))
        return QStringLiteral("The job name contains a null character, which no folder name can hold.");
    return QString();
}

QString structureProblem(const QString &fullPath)
{
    if (fullPath.isEmpty())
        return QStringLiteral("Error: no structure selected: the full path to the structure is empty");
    if (!QFileInfo(fullPath).isFile())
        return QStringLiteral("Error: structure file not found: %1").arg(fullPath);
    return QString();
}

QString withoutExtension(const QString &fileName)
{
    const int dot = fileName.lastIndexOf(QLatin1Char('.'));
    int leadingDots = 0;
    // Leading dots are counted so that ".bashrc" and "..x" keep their names. A name with no dot
    // gives -1, which also keeps it whole, while "a.tar.gz" gives "a.tar".
    while (leadingDots < fileName.size() && fileName.at(leadingDots) == QLatin1Char('.'))
        ++leadingDots;
    if (dot < leadingDots)
        return fileName;
    return fileName.left(dot);
}

QString itemName(const QString &fullPath)
{
    return withoutExtension(fileNamePart(fullPath));
}

QStringList itemNames(const QStringList &fullPaths)
{
    QStringList names;
    QSet<QString> taken; // folder and name, joined
    for (const QString &fullPath : fullPaths) {
        const QString folder = folderPart(fullPath);
        const QString fileName = fileNamePart(fullPath);
        QString name = withoutExtension(fileName);
        auto isTaken = [&](const QString &candidate) { return taken.contains(joinPath(folder, candidate)); };
        // Names are checked against folder and name together, so the same name in another folder
        // is free. The extension is added only when withoutExtension actually dropped one.
        if (isTaken(name) && name.size() + 1 < fileName.size())
            name += QLatin1Char('_') + fileName.mid(name.size() + 1);
        const QString base = name;
        // For example, /d/w.xyz, /d/w.mol and /d/w_mol give "w", "w_mol" and then "w_mol_2", since
        // the third has no extension to add.
        for (int n = 2; isTaken(name); ++n)
            name = base + QStringLiteral("_%1").arg(n);
        taken.insert(joinPath(folder, name));
        names << name;
    }
    return names;
}

QString itemFolderPath(const QString &fullPath, const QString &name)
{
    return joinPath(folderPart(fullPath), name.isEmpty() ? itemName(fullPath) : name);
}

QString itemOutputName(const QString &fullPath, const QString &name)
{
    return (name.isEmpty() ? itemName(fullPath) : name) + QStringLiteral(".out");
}

QString executable(const QString &xtbPath)
{
    // Appends a slash unless one is there, then quotes the whole path as one word so that blanks
    // in the folder survive the shell.
    const QString folder = xtbPath.endsWith(QLatin1Char('/')) ? xtbPath : xtbPath + QLatin1Char('/');
    return shellQuote(folder + QStringLiteral("xtb"));
}

QString commandLine(const QString &xtbPath, const QString &finalCommand)
{
    return executable(xtbPath) + QLatin1Char(' ') + finalCommand.trimmed();
}

QString argumentsOf(const QString &commandLine)
{
    // Skips leading blanks, then matches one single-quoted word, which may contain '\'' sequences,
    // or else the first run of non-blank characters.
    static const QRegularExpression executableWord(QStringLiteral(R"(^\s*(?:'(?:[^']*'\\'')*[^']*'|\S+))"));
    const QRegularExpressionMatch match = executableWord.match(commandLine);
    // With no match, as for an empty or all-blank line, the whole line is kept. The result always
    // starts with one space, so "'/opt/x/xtb' a.xyz --gfn 2" gives " a.xyz --gfn 2".
    const QString rest = match.hasMatch() ? commandLine.mid(match.capturedEnd()) : commandLine;
    return QLatin1Char(' ') + rest.trimmed();
}

QString findGfn0ParameterFile(const QString &xtbPath)
{
    const QString name = QString::fromLatin1(gfn0ParameterFile);
    // The file is looked for first beside the executable; with an empty xtbPath this is the bare
    // name in the working directory.
    const QString beside = joinPath(xtbPath, name);
    if (QFileInfo(beside).isFile())
        return beside;
    // An empty folder has no share folder above it to try.
    if (xtbPath.isEmpty())
        return QString();
    // Not cleaned: ".." must be resolved by the file system, since the
    // folder may be reached through a link (/bin -> usr/bin on Debian).
    const QString shared = joinPath(xtbPath, QStringLiteral("../share/xtb/") + name);
    if (QFileInfo(shared).isFile())
        return shared;
    return QString();
}

} // namespace LaunchRules
