#pragma once

#include <QString>

// What a click on a loaded structure writes into the four I/O fields.
struct StructureFields
{
    QString fullPath;
    QString fileName;
    QString folder;
    QString jobFolder; // the folder joined with the job name, as a launch joins them
};

// `dir` and `name` joined by "/": an empty `dir` gives `name`, a `dir` that
// ends in "/" gets no second one. The one rule for job folders, shown and launched.
namespace IoPaths {
QString joinPath(const QString &dir, const QString &name);
}

// Splits by the platform's path rules: "/" everywhere, and on Windows also
// the backslash, with a drive prefix kept on the folder. Trailing separators
// leave the folder unless only the root would remain ("/x.xyz" gives "/").
StructureFields structureFields(const QString &fullPath, const QString &jobName);
