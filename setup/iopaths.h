#pragma once

#include <QString>

// What a click on a loaded structure writes into the four I/O fields.
struct StructureFields
{
    QString fullPath;
    QString fileName;
    QString folder;
    QString jobFolder; // folder + "/" + job name, whatever the platform's separator
};

// Splits by the platform's path rules: "/" everywhere, and on Windows also
// the backslash, with a drive prefix kept on the folder. Trailing separators
// leave the folder unless only the root would remain ("/x.xyz" gives "/").
StructureFields structureFields(const QString &fullPath, const QString &jobName);
