/*
 * Turns a LaunchRequest into a queued job. The settings are read once into LaunchSettings; prepare
 * readies the folder and its files and checks those settings; submitAll puts the jobs into the
 * table and hands them to the backend. JobLauncher::launch does both steps for one job.
 * BatchLauncher either launches each item at once or collects the prepared jobs and submits them
 * together at finish, depending on whether the backend takes batches whole. A failure before
 * submission writes a diagnostic line and gives nullopt or id 0.
 */
#include "jobs/service/joblauncher.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "jobs/model/jobsettings.h"
#include "jobs/model/launchrules.h"
#include "jobs/service/backendnames.h"
#include "jobs/service/jobtable.h"
#include "tools/diagnostics.h"
#include "tools/regularfile.h"
#include "tools/settingsstore.h"

namespace {

// Copies `source` to `target`, replacing a file there. A copy of a file onto
// itself is skipped: removing the target first would destroy the source.
bool copyReplacing(const QString &source, const QString &target)
{
    const QFileInfo from(source);
    const QFileInfo to(target);
    // The paths are compared only when the target exists: canonicalFilePath is empty for a missing
    // file, and two empty paths would otherwise match.
    if (to.exists() && from.canonicalFilePath() == to.canonicalFilePath())
        return true;
    QFile file(source);
    // QFile::copy does not overwrite an existing file, so the old target is removed first.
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
    // Opening a FIFO for writing would wait for a reader.
    if (QFileInfo::exists(path)) {
        // An existing path for which RegularFile reports a problem is refused before it is opened.
        if (const QString why = RegularFile::problem(path); !why.isEmpty()) {
            Diagnostics::line(QStringLiteral("Error: cannot write %1: %2").arg(path, why));
            return false;
        }
    }
    QFile file(path);
    // Truncate keeps a shorter text from leaving the tail of an older input behind. Text mode
    // converts line endings on platforms that use CRLF.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text)) {
        Diagnostics::line(QStringLiteral("Error: cannot write %1: %2").arg(path, file.errorString()));
        return false;
    }
    const QByteArray bytes = text.toLocal8Bit();
    // A short write or a failed flush counts as a failure, so a partly written input is reported.
    if (file.write(bytes) != bytes.size() || !file.flush()) {
        Diagnostics::line(QStringLiteral("Error: cannot write %1: %2").arg(path, file.errorString()));
        return false;
    }
    return true;
}

} // namespace

QString LaunchSettings::chosenScheduler(const QString &iniPath, const QString &scheduler)
{
    // Without the ini file the answer is local, whatever `scheduler` says. With the file, an
    // explicit scheduler overrides the file's own choice.
    if (!QFileInfo::exists(iniPath))
        return QString::fromLatin1(BackendNames::local);
    return scheduler.isEmpty() ? JobSettings::backend(iniPath) : scheduler;
}

LaunchSettings LaunchSettings::read(const QString &iniPath, const QString &scheduler)
{
    LaunchSettings settings;
    // The folder is set even when the file is missing, so prepare's "not found in" line can name
    // it.
    settings.folder = QFileInfo(iniPath).absolutePath();
    settings.found = QFileInfo::exists(iniPath);
    settings.backend = QString::fromLatin1(BackendNames::local);
    // Without the file, xtbPath stays empty and the backend stays local. Prepare later refuses
    // such settings.
    if (!settings.found)
        return settings;
    settings.xtbPath = SettingsStore::read(QString::fromLatin1(SettingsStore::xtbPathKey), iniPath);
    settings.backendXtbPath = settings.xtbPath;
    const QString chosen = chosenScheduler(iniPath, scheduler);
    if (chosen != QLatin1String(BackendNames::local)) {
        const JobSettings::Cluster cluster = JobSettings::cluster(chosen, iniPath);
        const bool sge = chosen == QLatin1String(JobSettings::sgeName);
        // A host in the cluster's section picks the ssh variant, and "sge" picks SGE, while any
        // other non-local name picks Slurm. For example, "slurm" with an empty host gives
        // BackendNames::slurm.
        settings.backend =
            QString::fromLatin1(cluster.host.isEmpty() ? (sge ? BackendNames::sge : BackendNames::slurm)
                                                       : (sge ? BackendNames::sgeSsh : BackendNames::slurmSsh));
        // The cluster's own xtb, else the [General] one.
        if (!cluster.xtbPath.isEmpty())
            settings.backendXtbPath = cluster.xtbPath;
    }
    return settings;
}

JobLauncher::JobLauncher(JobTable &table, JobBackend &backend)
    : m_table(table)
    , m_backend(backend)
{
}

JobId JobLauncher::launch(LaunchRequest request)
{
    std::optional<Job> job = prepare(std::move(request));
    if (!job)
        return 0;
    // submitAll returns one id per job, so front() exists. It is 0 when the backend refused the
    // job.
    return submitAll({std::move(*job)}).front();
}

std::optional<Job> JobLauncher::prepare(LaunchRequest request)
{
    const QString problem = LaunchRules::structureProblem(request.job.structurePath);
    if (!problem.isEmpty()) {
        Diagnostics::line(problem);
        return std::nullopt;
    }

    const QString folder = QFileInfo(request.job.folder).absoluteFilePath();
    // Running again there might overwrite earlier results.
    if (QFileInfo::exists(folder) && request.mayUseFolder && !request.mayUseFolder(folder))
        return std::nullopt;
    // A file standing where the folder should be is refused with its own message before mkpath is
    // tried.
    if (QFileInfo(folder).exists() && !QFileInfo(folder).isDir()) {
        Diagnostics::line(QStringLiteral("Error: cannot create job folder %1: a file of that name exists").arg(folder));
        return std::nullopt;
    }
    // mkpath creates missing parents and also succeeds when the folder exists already.
    if (!QDir().mkpath(folder)) {
        Diagnostics::line(QStringLiteral("Error: cannot create job folder %1").arg(folder));
        return std::nullopt;
    }

    const QString structureName = LaunchRules::fileNamePart(request.job.structurePath);
    // The structure is copied into the folder under its own file name, replacing an earlier copy
    // there.
    if (!copyReplacing(request.job.structurePath, LaunchRules::joinPath(folder, structureName)))
        return std::nullopt;

    // A missing GFN0 parameter file only warns, and the launch goes on; a found one that cannot be
    // copied ends the launch.
    if (request.gfn0) {
        const QString parameters = LaunchRules::findGfn0ParameterFile(request.settings.xtbPath);
        if (parameters.isEmpty()) {
            Diagnostics::line(QStringLiteral("Warning: param_gfn0-xtb.txt not found in xtb directory"));
        } else if (!copyReplacing(parameters,
                                  LaunchRules::joinPath(folder, QString::fromLatin1(LaunchRules::gfn0ParameterFile)))) {
            return std::nullopt;
        }
    }

    if (!writeInputFile(LaunchRules::joinPath(folder, QString::fromLatin1(LaunchRules::inputFileName)),
                        request.inputText))
        return std::nullopt;

    // These checks run after the folder and its files are written. A missing settings.ini or an
    // unset xtb path still ends the launch with nullopt.
    if (!request.settings.found) {
        Diagnostics::line(QStringLiteral("Error: %1 file not found in %2")
                              .arg(QString::fromLatin1(SettingsStore::fileName), request.settings.folder));
        return std::nullopt;
    }
    if (request.settings.xtbPath.isEmpty()) {
        Diagnostics::line(
            QStringLiteral("Error: %1 is not set in %2")
                .arg(QString::fromLatin1(SettingsStore::xtbPathKey), QString::fromLatin1(SettingsStore::fileName)));
        return std::nullopt;
    }

    for (const QString &line : std::as_const(request.commandLines))
        Diagnostics::line(line);
    // The folder becomes absolute and the output file is placed inside it. For example, output
    // "job.out" in folder "/w/a" becomes "/w/a/job.out".
    request.job.folder = folder;
    request.job.outputFile = QFileInfo(LaunchRules::joinPath(folder, request.job.outputFile)).absoluteFilePath();
    // The backend's name goes into the job so that later lookups by name (JobService::backendOf)
    // reach the same backend.
    request.job.backend = m_backend.name();
    request.job.state = JobState::Queued;
    return std::move(request.job);
}

std::vector<JobId> JobLauncher::submitAll(std::vector<Job> jobs)
{
    std::vector<JobId> ids;
    ids.reserve(jobs.size());
    for (Job &job : jobs) {
        // Each job enters the table before submission, so it has an id. A job the backend refuses
        // is then marked Failed in the table rather than left out of it.
        job.id = m_table.add(job);
        ids.push_back(job.id);
    }
    // A single job is submitted as the table's copy, found by its id; several go to submitMany as
    // the local vector, whose ids were set in the loop above.
    const std::vector<SubmitResult> results =
        jobs.size() == 1 ? std::vector<SubmitResult>{m_backend.submit(*m_table.find(ids.front()))}
                         : m_backend.submitMany(jobs);
    QStringList reported;
    for (std::size_t i = 0; i < ids.size(); ++i) {
        // An index past the end of the backend's results gets a default SubmitResult.
        const SubmitResult &result = i < results.size() ? results[i] : SubmitResult();
        if (result.ok) {
            if (!result.remoteFolder.isEmpty())
                m_table.setRemoteFolder(ids[i], result.remoteFolder);
            m_table.setSchedulerId(ids[i], result.schedulerId, result.processStart);
            continue;
        }
        // Only the text of the last refusal is kept.
        m_submitError = result.error;
        // A refused array refuses every item for one reason; it is said once.
        if (!reported.contains(result.error)) {
            reported << result.error;
            Diagnostics::line(QStringLiteral("Error: ") + result.error);
        }
        // The refused job ends as Failed in the table, and its place in the returned ids becomes
        // 0.
        m_table.apply({ids[i], JobState::Failed, std::nullopt});
        ids[i] = 0;
    }
    return ids;
}

BatchLauncher::BatchLauncher(JobTable &table, JobBackend &backend)
    : m_launcher(table, backend)
{
}

JobId BatchLauncher::add(LaunchRequest request)
{
    if (!m_launcher.backend().takesBatchesWhole())
        return m_launcher.launch(std::move(request));
    // On a whole-batch backend the item is only prepared here. A preparation that fails is dropped
    // and also gives 0, so only waitingCount tells a waiting item from a failed one.
    if (std::optional<Job> job = m_launcher.prepare(std::move(request)))
        m_prepared.push_back(std::move(*job));
    return 0;
}

std::vector<JobId> BatchLauncher::finish()
{
    if (m_prepared.empty())
        return {};
    std::vector<Job> jobs;
    // The swap empties m_prepared before submission, so a second finish() returns nothing.
    jobs.swap(m_prepared);
    return m_launcher.submitAll(std::move(jobs));
}
