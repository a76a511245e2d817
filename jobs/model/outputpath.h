#pragma once

#include <QString>

namespace OutputPath {

// "<folder of fullPath>/<job>/<job>.out", the file the output monitor watches.
QString watchedFile(const QString &fullPath, const QString &jobName);

} // namespace OutputPath
