/*
 * Builds the path of the job's output file: the folder LaunchRules gives for fullPath and jobName,
 * then "<jobName>.out".
 */
#include "jobs/model/outputpath.h"

#include "jobs/model/launchrules.h"

namespace OutputPath {

QString watchedFile(const QString &fullPath, const QString &jobName)
{
    return LaunchRules::joinPath(LaunchRules::jobFolderPath(fullPath, jobName), jobName + QStringLiteral(".out"));
}

} // namespace OutputPath
