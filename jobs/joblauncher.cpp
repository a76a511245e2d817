/*
 * Turns a LaunchRequest into a prepared job folder and a queued job handed to a backend. launch
 * checks the structure, creates the folder, copies the structure and the optional GFN0 parameters,
 * writes the input, checks the settings, then adds the job to the table and submits it. Each
 * failing step writes a diagnostic line and returns 0, and files already written stay in place.
 */
#include "jobs/joblauncher.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "jobs/diagnostics.h"
#include "jobs/jobtable.h"
#include "jobs/joblaunch.h"
#include "tools/settingsstore.h"

namespace {

// Copies `source` to `target`, replacing a file there. A copy of a file onto
// itself is skipped: removing the target first would destroy the source.
bool copyReplacing(const QString &source, const QString &target)
{
    const QFileInfo from(source);
    const QFileInfo to(target);
    // Both paths must exist for this check: canonicalFilePath is empty for a missing file, so two
    // missing paths would compare equal and skip a needed copy.
    if (to.exists() && from.canonicalFilePath() == to.canonicalFilePath())
        return true;
    QFile file(source);
    // QFile::copy will not overwrite an existing file, so the old target is removed first.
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
    // A short write or a failed flush counts as failure, so a partly written input is reported as
    // an error.
    if (file.write(bytes) != bytes.size() || !file.flush()) {
        Diagnostics::line(QStringLiteral("Error: cannot write %1: %2").arg(path, file.errorString()));
        return false;
    }
    return true;
}

} // namespace

LaunchSettings LaunchSettings::read()
{
    LaunchSettings settings;
    settings.folder = QDir::currentPath();
    // The file is looked for relative to the current directory; when it is absent, xtbPath stays
    // empty.
    settings.found = QFileInfo::exists(QString::fromLatin1(SettingsStore::fileName));
    if (settings.found)
        settings.xtbPath = SettingsStore::read(QString::fromLatin1(SettingsStore::xtbPathKey));
    return settings;
}

JobLauncher::JobLauncher(JobTable &table, JobBackend &backend)
    : m_table(table)
    , m_backend(backend)
{
}

JobId JobLauncher::launch(LaunchRequest request)
{
    const QString problem = JobLaunch::structureProblem(request.job.structurePath);
    if (!problem.isEmpty()) {
        Diagnostics::line(problem);
        return 0;
    }

    const QString folder = QFileInfo(request.job.folder).absoluteFilePath();
    if (QFileInfo(folder).exists() && !QFileInfo(folder).isDir()) {
        Diagnostics::line(QStringLiteral("Error: cannot create job folder %1: a file of that name exists").arg(folder));
        return 0;
    }
    if (!QDir().mkpath(folder)) {
        Diagnostics::line(QStringLiteral("Error: cannot create job folder %1").arg(folder));
        return 0;
    }

    const QString structureName = JobLaunch::fileNamePart(request.job.structurePath);
    if (!copyReplacing(request.job.structurePath, JobLaunch::joinPath(folder, structureName)))
        return 0;

    // A missing parameter file is only a warning and the launch goes on; a failed copy of a found
    // one ends it.
    if (request.gfn0) {
        const QString parameters = JobLaunch::findGfn0ParameterFile(request.settings.xtbPath);
        if (parameters.isEmpty()) {
            Diagnostics::line(QStringLiteral("Warning: param_gfn0-xtb.txt not found in xtb directory"));
        } else if (!copyReplacing(parameters,
                                  JobLaunch::joinPath(folder, QString::fromLatin1(JobLaunch::gfn0ParameterFile)))) {
            return 0;
        }
    }

    if (!writeInputFile(JobLaunch::joinPath(folder, QString::fromLatin1(JobLaunch::inputFileName)), request.inputText))
        return 0;

    // These checks come after the folder is filled, so a missing setting still leaves the prepared
    // folder behind.
    if (!request.settings.found) {
        Diagnostics::line(QStringLiteral("Error: settings.ini file not found in %1").arg(request.settings.folder));
        return 0;
    }
    if (request.settings.xtbPath.isEmpty()) {
        Diagnostics::line(QStringLiteral("Error: xtb_path is not set in settings.ini"));
        return 0;
    }

    for (const QString &line : std::as_const(request.commandLines))
        Diagnostics::line(line);
    request.job.folder = folder;
    // The output file name is joined to the folder and made absolute before the job is stored.
    request.job.outputFile = QFileInfo(JobLaunch::joinPath(folder, request.job.outputFile)).absoluteFilePath();
    request.job.backend = m_backend.name();
    request.job.state = JobState::Queued;
    const JobId id = m_table.add(request.job);
    const SubmitResult result = m_backend.submit(*m_table.find(id));
    if (!result.ok) {
        m_submitError = result.error;
        Diagnostics::line(QStringLiteral("Error: ") + result.error);
        // The job stays in the table as Failed, and submitError keeps the backend's text.
        m_table.apply({id, JobState::Failed, std::nullopt});
        return 0;
    }
    // A processStart of 0 leaves the stored start unchanged.
    m_table.setSchedulerId(id, result.schedulerId, result.processStart);
    return id;
}
