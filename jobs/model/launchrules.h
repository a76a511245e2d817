#pragma once

#include <QString>
#include <QStringList>

// The plain rules of a launch: where a job's files go, which names are
// acceptable, and the command line the shell receives.
namespace LaunchRules {

inline constexpr const char *gfn0ParameterFile = "param_gfn0-xtb.txt";
inline constexpr const char *inputFileName = "input.inp";

// `dir` and `name` joined by "/", as the platform joins paths: an empty
// `dir` gives `name`, a `dir` that ends in "/" gets no second one.
QString joinPath(const QString &dir, const QString &name);

// The folder part of a path: everything before its last "/" (the root stays
// "/"); empty when there is none.
QString folderPart(const QString &path);

// The part after the last "/".
QString fileNamePart(const QString &path);

// The job folder: the structure's folder joined with the job name.
QString jobFolderPath(const QString &fullPath, const QString &jobName);

// Why `jobName` cannot name a job folder, or an empty text when it can. A
// job name must be exactly one folder name: not empty, not "." or "..", and
// without "/".
QString jobNameProblem(const QString &jobName);

// Why the structure at `fullPath` cannot be launched, as a diagnostic line,
// or an empty text when it can.
QString structureProblem(const QString &fullPath);

// A file name without its extension: the last dot and what follows it, where
// dots at the very start of the name begin no extension.
QString withoutExtension(const QString &fileName);

// A batch item's name: the structure's file name without its extension.
QString itemName(const QString &fullPath);
// The names of a batch's items, in order, distinct within each folder, since
// an item's name names its folder and its output there. An item whose name an
// earlier item in its folder has taken adds its extension (water.xyz keeps
// "water", water.mol becomes "water_mol"), then a number if that is taken too.
QStringList itemNames(const QStringList &fullPaths);

// A batch item's folder (beside the structure, named after the item) and its
// output name; an empty `name` stands for itemName(fullPath).
QString itemFolderPath(const QString &fullPath, const QString &name = QString());
QString itemOutputName(const QString &fullPath, const QString &name = QString());

// The xtb executable in `xtbPath`, as one shell word.
QString executable(const QString &xtbPath);

// A single job's command line: the executable, a blank, the trimmed final command.
QString commandLine(const QString &xtbPath, const QString &finalCommand);
// The arguments of a recorded command line, as the command field holds them
// (with the leading space the builder gives them): everything after the
// executable, which may be quoted.
QString argumentsOf(const QString &commandLine);

// Where the GFN0-xTB parameter file is: in `xtbPath`, else (standard
// installations keep it there) in `xtbPath`/../share/xtb. An empty `xtbPath`
// looks for the bare name in the working directory. Empty when not found.
QString findGfn0ParameterFile(const QString &xtbPath);

} // namespace LaunchRules
