/*
 * Extends SlurmBackend for a cluster reached over ssh. Before submission it checks the host and
 * learns the remote home, then copies job folders up to the cluster. It records each submitted or
 * resumed job's local folder, remote folder and output path in m_files. When a tracked job ends,
 * its remote folder is copied back before the job's change is reported. The remote home comes from
 * one pwd per ssh destination and is cached; a copy back goes through a hidden temporary folder
 * and one rename or exchange, and is retried on a timer while the cluster does not answer.
 */
#include "jobs/remoteslurmbackend.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>

#include <set>

#include "jobs/diagnostics.h"
#include "jobs/joblaunch.h"
#include "jobs/jobsettings.h"
#include "jobs/sshrunner.h"

namespace {

// Limit for short remote commands such as pwd, mkdir and tail.
constexpr int commandTimeoutMs = 60000;
// A copy may carry large outputs; it only has to end at some point.
constexpr int copyTimeoutMs = 3600 * 1000;

// File path relative to a folder, so it can be joined onto the same folder's copy on the cluster.
QString relativeTo(const QString &folder, const QString &file)
{
    return QDir(folder).relativeFilePath(file);
}

} // namespace

RemoteSlurmBackend::RemoteSlurmBackend(SshCommandRunner &runner, QString iniPath, QObject *parent)
    : SlurmBackend(runner, std::move(iniPath), parent)
    , m_ssh(runner)
{
}

QString RemoteSlurmBackend::remoteHome(QString *error)
{
    const QString destination = m_ssh.destination();
    // The cache is tied to the destination, so changing the host asks pwd again.
    if (!m_home.isEmpty() && m_homeOf == destination)
        return m_home;
    // ssh starts the command in the remote home.
    const CommandResult ran = m_ssh.run(QStringLiteral("pwd"), {}, commandTimeoutMs);
    if (!ran.ok()) {
        *error = ran.errorText(QStringLiteral("ssh"));
        return QString();
    }
    // Only the last line: a chatty login script may print before it.
    const QStringList lines = QString::fromLocal8Bit(ran.out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // With "a\nb\n/home/u\n", the last non-empty line "/home/u" is taken.
    const QString home = lines.isEmpty() ? QString() : lines.last().trimmed();
    // Anything that is not an absolute path is refused, and the cache is left unchanged.
    if (!home.startsWith(QLatin1Char('/'))) {
        *error = QStringLiteral("The cluster %1 did not tell its home folder (pwd gave \"%2\")")
                     .arg(destination, QString::fromLocal8Bit(ran.out).trimmed());
        return QString();
    }
    m_home = home;
    m_homeOf = destination;
    return m_home;
}

QString RemoteSlurmBackend::prepareSubmission()
{
    // Returns the first problem as text, or an empty string when the host is set, acceptable and
    // able to give its home. The call to remoteHome also fills the cache for later clusterFolder
    // calls.
    const JobSettings::Slurm settings = JobSettings::slurm(iniPath());
    if (settings.host.isEmpty())
        return QStringLiteral("No cluster host is set ([slurm] host in settings.ini)");
    const QString problem = JobSettings::hostProblem(settings.host);
    if (!problem.isEmpty())
        return problem;
    QString error;
    remoteHome(&error);
    return error;
}

QString RemoteSlurmBackend::clusterFolder(const QString &localFolder)
{
    const QString dir = JobSettings::slurm(iniPath()).remoteDir;
    QString error;
    // A relative remote_dir is placed under the remote home, an absolute one is used as it stands.
    const QString base = dir.startsWith(QLatin1Char('/')) ? dir : JobLaunch::joinPath(remoteHome(&error), dir);
    const QFileInfo local(localFolder);
    // Keeps the last two parts of the local folder: with home "/home/u", remote_dir "runs" and
    // "/data/mol/job1", the result is "/home/u/runs/mol/job1".
    return JobLaunch::joinPath(JobLaunch::joinPath(base, local.dir().dirName()), local.fileName());
}

QString RemoteSlurmBackend::publish(const QStringList &localFolders)
{
    // One transfer per local parent folder (a batch from one folder: one).
    std::map<QString, QStringList> byParent;
    // Groups folders by their absolute parent; a std::map gives each parent once, in sorted order.
    for (const QString &folder : localFolders)
        byParent[QFileInfo(folder).absolutePath()] << QFileInfo(folder).absoluteFilePath();
    QStringList parents;
    std::map<QString, QString> remoteParents;
    for (const auto &[parent, folders] : byParent) {
        // Every folder of a parent shares one remote parent, taken from the first folder's cluster
        // path.
        const QString remote = JobLaunch::folderPart(clusterFolder(folders.front()));
        remoteParents[parent] = remote;
        parents << remote;
    }
    // One mkdir -p makes all remote parents and accepts ones that already exist; "--" keeps a path
    // starting with "-" from being read as an option.
    const CommandResult made = m_ssh.run(
        QStringLiteral("mkdir"), QStringList{QStringLiteral("-p"), QStringLiteral("--")} + parents, commandTimeoutMs);
    if (!made.ok())
        return QStringLiteral("Cannot make the job folders on the cluster: ") + made.errorText(QStringLiteral("mkdir"));
    for (const auto &[parent, folders] : byParent) {
        // The first failed upload stops the rest and is reported; folders already copied stay on
        // the cluster.
        const CommandResult copied = m_ssh.upload(folders, remoteParents[parent], copyTimeoutMs);
        if (!copied.ok())
            return QStringLiteral("Cannot copy the job folder to the cluster: ") +
                   copied.errorText(m_ssh.usesRsync() ? QStringLiteral("rsync") : QStringLiteral("scp"));
    }
    return QString();
}

void RemoteSlurmBackend::track(const Job &job)
{
    // Called only after a successful submit, so m_files holds just jobs the cluster has accepted.
    m_files[job.id] = Files{job.folder, clusterFolder(job.folder), relativeTo(job.folder, job.outputFile)};
}

SubmitResult RemoteSlurmBackend::submit(const Job &job)
{
    const SubmitResult result = SlurmBackend::submit(job);
    if (result.ok)
        track(job);
    return result;
}

std::vector<SubmitResult> RemoteSlurmBackend::submitMany(const std::vector<Job> &jobs)
{
    const std::vector<SubmitResult> results = SlurmBackend::submitMany(jobs);
    // Results are paired with jobs by index, up to the shorter list.
    for (std::size_t i = 0; i < jobs.size() && i < results.size(); ++i) {
        if (results[i].ok)
            track(jobs[i]);
    }
    return results;
}

bool RemoteSlurmBackend::resume(const Job &job)
{
    if (!SlurmBackend::resume(job))
        return false;
    // Where it lives on the cluster is asked when first needed: a start-up
    // must not wait for a cluster that may not answer.
    m_files[job.id] = Files{job.folder, QString(), relativeTo(job.folder, job.outputFile)};
    return true;
}

QString RemoteSlurmBackend::remoteFolder(JobId id)
{
    const auto it = m_files.find(id);
    if (it == m_files.end())
        return QString();
    // Filled in lazily; when the home cannot be learned, the entry stays empty so that a later
    // call tries again.
    if (it->second.remote.isEmpty()) {
        QString error;
        if (remoteHome(&error).isEmpty())
            return QString();
        it->second.remote = clusterFolder(it->second.local);
    }
    return it->second.remote;
}

void RemoteSlurmBackend::fetchTail(JobId id, qint64 maxBytes,
                                   std::function<void(const QByteArray &, const QString &)> done)
{
    // Reads only the stored folder and does not fill it in, so a resumed job's tail stays
    // unavailable until remoteFolder has filled the entry.
    const QString folder = m_files.count(id) ? m_files.at(id).remote : QString();
    if (folder.isEmpty()) {
        done(QByteArray(), QStringLiteral("the job's folder on the cluster is not known"));
        return;
    }
    const QString file = JobLaunch::joinPath(folder, m_files.at(id).output);
    runner().start(QStringLiteral("tail"),
                   {QStringLiteral("-c"), QString::number(maxBytes), QStringLiteral("--"), file}, commandTimeoutMs,
                   [done = std::move(done)](const CommandResult &result) {
                       // Success passes the bytes on; the callback is called exactly once on each
                       // path.
                       if (result.ok())
                           return done(result.out, QString());
                       // Not written yet (the job waits): nothing to show, nothing wrong.
                       if (!result.unanswered() && result.err.contains("No such file"))
                           return done(QByteArray(), QString());
                       // Every other failure, including no answer, is passed on as the reason.
                       done(QByteArray(), result.errorText(QStringLiteral("tail")));
                   });
}

bool RemoteSlurmBackend::swapIntoPlace(const QString &fetched, const QString &folder, QString *error)
{
    const QByteArray from = QFile::encodeName(fetched);
    const QByteArray to = QFile::encodeName(folder);
    // One step, whichever way: the local folder is either the old one or
    // the whole new one, never a mixture.
    if (QFileInfo::exists(folder)) {
        // RENAME_EXCHANGE swaps both existing paths atomically: the new copy becomes the folder,
        // and the old folder takes the copy's place.
        if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_EXCHANGE) == 0)
            return true;
    } else if (::rename(from.constData(), to.constData()) == 0) {
        return true;
    }
    *error = QString::fromLocal8Bit(std::strerror(errno));
    return false;
}

void RemoteSlurmBackend::reportEnd(const JobEvent &event)
{
    // Jobs not tracked here go straight to the base report; tracked jobs are reported only after
    // their folder comes back.
    if (!m_files.count(event.id))
        return SlurmBackend::reportEnd(event);
    fetchBack(event);
}

void RemoteSlurmBackend::fetchBack(const JobEvent &event)
{
    const auto it = m_files.find(event.id);
    if (it == m_files.end())
        return;
    const QString local = it->second.local;
    const QString remote = remoteFolder(event.id);
    // Warns once per job, then runs fetchBack again after the poll interval. The timer has this as
    // its context, so it is dropped when the backend is destroyed.
    auto retryLater = [this, event](const QString &why) {
        if (!m_fetchWarned[event.id])
            Diagnostics::line(QStringLiteral("Warning: the results of a finished cluster job cannot be copied back "
                                             "yet (%1); trying again")
                                  .arg(why));
        m_fetchWarned[event.id] = true;
        QTimer::singleShot(JobSettings::slurm(iniPath()).pollIntervalMs, this, [this, event] { fetchBack(event); });
    };
    if (remote.isEmpty())
        return retryLater(QStringLiteral("the cluster cannot be reached"));

    // The copy goes into a hidden folder beside the job's; only a whole copy takes its place.
    const QFileInfo info(local);
    // For example, "/d/job1" gives "/d/.job1.fetch-XXXXXX". mkdtemp replaces the X's in place and
    // creates the folder, on the same file system as the job so that the rename can work.
    QByteArray pattern = QFile::encodeName(JobLaunch::joinPath(
        info.absolutePath(), QStringLiteral(".") + info.fileName() + QStringLiteral(".fetch-XXXXXX")));
    if (!::mkdtemp(pattern.data())) {
        Diagnostics::line(QStringLiteral("Error: cannot make a folder beside %1 for the results: %2")
                              .arg(local, QString::fromLocal8Bit(std::strerror(errno))));
        return retryLater(QStringLiteral("no temporary folder"));
    }
    const QString temporary = QFile::decodeName(pattern);
    // The copy lands in a subfolder that does not exist yet, inside the temporary folder.
    const QString copy = JobLaunch::joinPath(temporary, QStringLiteral("copy"));
    m_ssh.download(
        remote, copy, copyTimeoutMs, [this, event, local, temporary, copy, retryLater](const CommandResult &result) {
            if (!result.ok()) {
                // A failed copy leaves nothing behind.
                QDir(temporary).removeRecursively();
                // Only an unanswered cluster is retried; any other failure is reported once and
                // treated as final.
                if (result.unanswered())
                    return retryLater(result.errorText(QStringLiteral("copy")));
                Diagnostics::line(
                    QStringLiteral("Error: the results of %1 could not be copied back from the cluster: %2")
                        .arg(local, result.errorText(QStringLiteral("copy"))));
            } else {
                QString error;
                // On failure the temporary folder is kept, so the fetched results stay at the path
                // named in the message.
                if (!swapIntoPlace(copy, local, &error))
                    Diagnostics::line(QStringLiteral("Error: the results copied back from the cluster stay in %1: "
                                                     "they cannot take the place of %2 (%3)")
                                          .arg(copy, local, error));
                else
                    QDir(temporary).removeRecursively();
            }
            // Every path other than a retry forgets the job, so isRemote turns false, and then
            // announces the fetch and the job's change.
            m_files.erase(event.id);
            m_fetchWarned.erase(event.id);
            emit fetched(event.id);
            emit jobChanged(event);
        });
}
