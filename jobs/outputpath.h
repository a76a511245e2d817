#pragma once

#include <QString>

namespace OutputPath {

// The folder part of a path as the platform splits it: everything before the
// last "/", trailing separators removed unless only the root remains; empty
// when the path has no separator.
QString folderPart(const QString &path);

// Joins like the platform: an empty head gives the tail alone.
QString join(const QString &head, const QString &tail);

// "<folder of fullPath>/<job>/<job>.out", the file the output monitor watches.
QString watchedFile(const QString &fullPath, const QString &jobName);

} // namespace OutputPath
