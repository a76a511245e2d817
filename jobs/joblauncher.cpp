#include "jobs/joblauncher.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "jobs/diagnostics.h"
#include "jobs/processhandle.h"
#include "jobs/joblaunch.h"
#include "jobs/workdirguard.h"
#include "tools/settingsstore.h"

namespace {

// Copies `source` to `target`, replacing a file there. A copy of a file onto
// itself is skipped: removing the target first would destroy the source.
bool copyReplacing(const QString &source, const QString &target)
{
    const QFileInfo from(source);
    const QFileInfo to(target);
    if (to.exists() && from.canonicalFilePath() == to.canonicalFilePath())
        return true;
    QFile file(source);
    if (to.exists() && !QFile::remove(target)) {
        Diagnostics::line(
            QStringLiteral("Error: cannot copy %1 to %2: the existing file cannot be replaced").arg(source, target));
        return false;
    }
    if (!file.copy(target)) {
        Diagnostics::line(QStringLiteral("Error: cannot copy %1 to %2: %3").arg(source, target, file.errorString()));
        return false;
    }
    return true;
}

bool writeInputFile(const QString &path, const QString &text)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text)) {
        Diagnostics::line(QStringLiteral("Error: cannot write %1: %2").arg(path, file.errorString()));
        return false;
    }
    const QByteArray bytes = text.toLocal8Bit();
    if (file.write(bytes) != bytes.size() || !file.flush()) {
        Diagnostics::line(QStringLiteral("Error: cannot write %1: %2").arg(path, file.errorString()));
        return false;
    }
    return true;
}

} // namespace

JobLauncher::JobLauncher(ProcessStarter &backend)
    : m_backend(backend)
{
}

std::shared_ptr<ProcessHandle> JobLauncher::launch(const LaunchRequest &request)
{
    WorkDirGuard workDir;

    const QString problem = JobLaunch::structureProblem(request.structurePath);
    if (!problem.isEmpty()) {
        Diagnostics::line(problem);
        return nullptr;
    }

    const QString folder = QFileInfo(request.folder).absoluteFilePath();
    if (QFileInfo(folder).exists() && !QFileInfo(folder).isDir()) {
        Diagnostics::line(QStringLiteral("Error: cannot create job folder %1: a file of that name exists").arg(folder));
        return nullptr;
    }
    if (!QDir().mkpath(folder)) {
        Diagnostics::line(QStringLiteral("Error: cannot create job folder %1").arg(folder));
        return nullptr;
    }

    const QString structureName = JobLaunch::fileNamePart(request.structurePath);
    if (!copyReplacing(request.structurePath, JobLaunch::joinPath(folder, structureName)))
        return nullptr;

    if (request.gfn0) {
        // Still in the saved directory, so this is its settings file.
        const QString xtbPath = SettingsStore::read(QString::fromLatin1(SettingsStore::xtbPathKey));
        const QString parameters = JobLaunch::findGfn0ParameterFile(xtbPath);
        if (parameters.isEmpty()) {
            Diagnostics::line(QStringLiteral("Warning: param_gfn0-xtb.txt not found in xtb directory"));
        } else if (!copyReplacing(parameters,
                                  JobLaunch::joinPath(folder, QString::fromLatin1(JobLaunch::gfn0ParameterFile)))) {
            return nullptr;
        }
    }

    if (!writeInputFile(JobLaunch::joinPath(folder, QString::fromLatin1(JobLaunch::inputFileName)), request.inputText))
        return nullptr;

    if (!workDir.enter(folder)) {
        Diagnostics::line(QStringLiteral("Error: cannot change into job folder %1").arg(folder));
        return nullptr;
    }

    const QString settingsFile = JobLaunch::joinPath(workDir.saved(), QString::fromLatin1(SettingsStore::fileName));
    if (!QFileInfo::exists(settingsFile)) {
        Diagnostics::line(QStringLiteral("Error: settings.ini file not found in %1").arg(workDir.saved()));
        return nullptr;
    }
    const QString xtbPath = SettingsStore::read(QString::fromLatin1(SettingsStore::xtbPathKey), settingsFile);
    if (xtbPath.isEmpty()) {
        Diagnostics::line(QStringLiteral("Error: xtb_path is not set in settings.ini"));
        return nullptr;
    }

    const QString line = request.commandLine(xtbPath);
    QString error;
    std::shared_ptr<ProcessHandle> handle = m_backend.start(line, folder, &error);
    if (!handle)
        Diagnostics::line(QStringLiteral("Error: ") + error);
    return handle;
}
