#include "jobs/model/outputpath.h"

#include "jobs/model/joblaunch.h"

namespace OutputPath {

QString watchedFile(const QString &fullPath, const QString &jobName)
{
    return JobLaunch::joinPath(JobLaunch::jobFolderPath(fullPath, jobName), jobName + QStringLiteral(".out"));
}

} // namespace OutputPath
