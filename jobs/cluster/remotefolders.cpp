/*
 * Keeps, for each job, its local folder, its folder on the cluster and its output file, and moves
 * job folders between this machine and the cluster through the ssh runner. clusterFolder names a
 * destination under the configured remote folder, which is resolved against the remote home; that
 * home is asked once per destination and cached. publish makes the parent folders and uploads.
 * After a job ends, fetchBack downloads its folder beside the local one, checks for the output and
 * merges it in with mergeInto. endFetch then drops the job's record and emits broughtBack;
 * failures where nothing answered are retried on the poll interval.
 */
#include "jobs/cluster/remotefolders.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "jobs/cluster/sshrunner.h"
#include "jobs/model/jobsettings.h"
#include "jobs/model/launchrules.h"
#include "tools/diagnostics.h"

namespace {

// Bound for the short commands (pwd, mkdir, tail); copies get copyTimeoutMs instead.
constexpr int commandTimeoutMs = 60000;
// A copy may carry large outputs; it only has to end at some point.
constexpr int copyTimeoutMs = 3600 * 1000;

// E.g. folder /a/job and file /a/job/out.txt give "out.txt", which can later be joined onto the
// cluster folder.
QString relativeTo(const QString &folder, const QString &file)
{
    return QDir(folder).relativeFilePath(file);
}

} // namespace

RemoteFolders::RemoteFolders(SshCommandRunner &runner, QString iniPath, QString scheduler, QObject *parent)
    : QObject(parent)
    , m_ssh(runner)
    , m_iniPath(std::move(iniPath))
    , m_scheduler(std::move(scheduler))
{
}

// The cache is keyed on the destination, so a host changed in the settings is asked again. On
// failure `error` must be non-null; it is set, and the cache is left as it was.
QString RemoteFolders::remoteHome(QString *error)
{
    const QString destination = m_ssh.destination();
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
    const QString home = lines.isEmpty() ? QString() : lines.last().trimmed();
    // E.g. output "Welcome\n/home/u\n" gives "/home/u". Anything that is not an absolute path is
    // refused rather than cached.
    if (!home.startsWith(QLatin1Char('/'))) {
        *error = QStringLiteral("The cluster %1 did not tell its home folder (pwd gave \"%2\")")
                     .arg(destination, QString::fromLocal8Bit(ran.out).trimmed());
        return QString();
    }
    // Cached only after a valid answer, so a failed pwd is tried again on the next call.
    m_home = home;
    m_homeOf = destination;
    return m_home;
}

// Checks in order that a host is set, that the host is acceptable, and that the cluster answers
// pwd. The pwd check also fills the home cache, so later remoteBase calls need no round trip.
QString RemoteFolders::prepare()
{
    const JobSettings::Cluster settings = JobSettings::cluster(m_scheduler, m_iniPath);
    if (settings.host.isEmpty())
        return SshCommandRunner::noHostMessage();
    const QString problem = JobSettings::hostProblem(settings.host);
    if (!problem.isEmpty())
        return problem;
    QString error;
    remoteHome(&error);
    return error;
}

// An absolute remoteDir is used as it stands; a relative one is joined to the home. The home's
// error is not passed on, so remoteFolder checks remoteHome itself before calling this.
QString RemoteFolders::remoteBase()
{
    const QString dir = JobSettings::cluster(m_scheduler, m_iniPath).remoteDir;
    QString error;
    return dir.startsWith(QLatin1Char('/')) ? dir : LaunchRules::joinPath(remoteHome(&error), dir);
}

// The hash is taken over the absolute path, so a relative and an absolute spelling of one folder
// give the same name. E.g. /data/run with id 0 gives "run-" plus 12 hex digits; with id 7 it gives
// that plus "-7-" and the UTC time.
QString RemoteFolders::ownFolderName(const QString &localFolder, JobId id, const QDateTime &when)
{
    const QString absolute = QFileInfo(localFolder).absoluteFilePath();
    const QByteArray hash =
        QCryptographicHash::hash(QFile::encodeName(absolute), QCryptographicHash::Sha256).toHex().left(12);
    QString name = QFileInfo(absolute).fileName() + QLatin1Char('-') + QString::fromLatin1(hash);
    // Id 0 is false here, so a batch folder always maps to the same name.
    if (id)
        name += QStringLiteral("-%1-%2").arg(id).arg(when.toUTC().toString(QStringLiteral("yyyyMMdd-HHmmsszzz")));
    return name;
}

QString RemoteFolders::clusterFolder(const QString &localFolder, JobId id)
{
    // The current time goes into each job's name, so two calls give different folders; the caller
    // must keep the result (see track).
    return LaunchRules::joinPath(remoteBase(), ownFolderName(localFolder, id, QDateTime::currentDateTimeUtc()));
}

QString RemoteFolders::publish(const QStringList &localFolders, const QStringList &clusterFolders)
{
    QStringList parents;
    // Sibling folders share a parent, so the list is deduplicated and one mkdir -p makes them all;
    // "--" keeps a path that starts with '-' from being read as an option.
    for (const QString &folder : clusterFolders) {
        const QString parent = LaunchRules::folderPart(folder);
        if (!parents.contains(parent))
            parents << parent;
    }
    const CommandResult made = m_ssh.run(
        QStringLiteral("mkdir"), QStringList{QStringLiteral("-p"), QStringLiteral("--")} + parents, commandTimeoutMs);
    if (!made.ok())
        return QStringLiteral("Cannot make the job folders on the cluster: ") + made.errorText(QStringLiteral("mkdir"));
    QStringList absolute;
    for (const QString &folder : localFolders)
        absolute << QFileInfo(folder).absoluteFilePath();
    // Runs only after mkdir succeeded, so each destination's parent exists when the upload starts.
    const CommandResult copied = m_ssh.upload(absolute, clusterFolders, copyTimeoutMs);
    if (!copied.ok())
        return QStringLiteral("Cannot copy the job folder to the cluster: ") +
               copied.errorText(m_ssh.usesRsync() ? QStringLiteral("rsync") : QStringLiteral("scp"));
    return QString();
}

void RemoteFolders::track(const Job &job, const QString &remote)
{
    // Replaces any earlier record for the same id.
    m_files[job.id] = Files{job.folder, remote, relativeTo(job.folder, job.outputFile)};
}

QString RemoteFolders::remoteFolder(JobId id)
{
    const auto it = m_files.find(id);
    if (it == m_files.end())
        return QString();
    // A record with no cluster folder has its folder derived once, then stored, so later calls
    // skip the ssh round trip.
    if (it->second.remote.isEmpty()) {
        QString error;
        // No home means no record is made, so the next call asks again.
        if (remoteHome(&error).isEmpty())
            return QString();
        // A job recorded without its folder there ran where every job ran
        // before each had its own. Asked only now: a start-up must not wait
        // for a cluster that may not answer.
        const QFileInfo local(it->second.local);
        // E.g. local /home/u/proj/job1 under base /scratch/jobs gives /scratch/jobs/proj/job1.
        it->second.remote =
            LaunchRules::joinPath(LaunchRules::joinPath(remoteBase(), local.dir().dirName()), local.fileName());
    }
    return it->second.remote;
}

void RemoteFolders::fetchTail(JobId id, qint64 maxBytes, std::function<void(const QByteArray &, const QString &)> done)
{
    // Reads the stored folder directly and does not go through remoteFolder, so an unrecorded
    // folder is not derived here and no blocking pwd runs.
    const QString folder = m_files.count(id) ? m_files.at(id).remote : QString();
    if (folder.isEmpty()) {
        // This early reply calls `done` at once, before fetchTail returns; the other replies
        // arrive later from the runner.
        done(QByteArray(), QStringLiteral("the job's folder on the cluster is not known"));
        return;
    }
    const QString file = LaunchRules::joinPath(folder, m_files.at(id).output);
    m_ssh.start(QStringLiteral("tail"), {QStringLiteral("-c"), QString::number(maxBytes), QStringLiteral("--"), file},
                commandTimeoutMs, [done = std::move(done)](const CommandResult &result) {
                    if (result.ok())
                        return done(result.out, QString());
                    // Not written yet (the job waits): nothing to show, nothing wrong.
                    if (!result.unanswered() && result.err.contains("No such file"))
                        return done(QByteArray(), QString());
                    // Any other failure, including a timeout or an unreachable host, passes its
                    // error text on.
                    done(QByteArray(), result.errorText(QStringLiteral("tail")));
                });
}

QStringList RemoteFolders::mergeInto(const QString &from, const QString &into)
{
    QStringList left;
    // rename works only within one file system, which is why fetchBack puts its copy beside the
    // local folder.
    auto move = [&left](const QString &source, const QString &target) {
        // rename replaces a file in one step: a reader sees the old file or the new one.
        if (::rename(QFile::encodeName(source).constData(), QFile::encodeName(target).constData()) != 0)
            left << QStringLiteral("%1 (%2)").arg(source, QString::fromLocal8Bit(std::strerror(errno)));
    };
    // A dangling symlink does not exist but is a link; counting it as present keeps it from being
    // replaced.
    auto missing = [](const QFileInfo &info) { return !info.exists() && !info.isSymLink(); };
    if (missing(QFileInfo(into))) {
        // The target does not exist, so the whole source is renamed in one step.
        move(from, into);
        return left;
    }
    const QFileInfoList entries =
        QDir(from).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    // Folder onto folder recurses; folder onto nothing is renamed whole; a folder and a file of
    // the same name are left and reported. Symlinks count as files: the link itself is moved,
    // never followed.
    for (const QFileInfo &entry : entries) {
        const QString target = LaunchRules::joinPath(into, entry.fileName());
        const QFileInfo there(target);
        const bool folderThere = there.isDir() && !there.isSymLink();
        if (entry.isDir() && !entry.isSymLink()) {
            if (folderThere)
                left << mergeInto(entry.filePath(), target);
            else if (missing(there))
                move(entry.filePath(), target);
            else
                left << QStringLiteral("%1 (a file of that name is here)").arg(entry.filePath());
        } else if (folderThere) {
            left << QStringLiteral("%1 (a folder of that name is here)").arg(entry.filePath());
        } else {
            move(entry.filePath(), target);
        }
    }
    return left;
}

void RemoteFolders::fetchBack(const JobEvent &event)
{
    const auto it = m_files.find(event.id);
    if (it == m_files.end())
        return;
    const QString local = it->second.local;
    // May block: an unrecorded folder asks the cluster for its home through a synchronous ssh run.
    const QString remote = remoteFolder(event.id);
    // Warns once per job, then tries again after the poll interval. The timer is bound to this
    // object, so no retry fires once it is gone.
    auto retryLater = [this, event](const QString &why) {
        if (!m_fetchWarned[event.id])
            Diagnostics::line(QStringLiteral("Warning: the results of a finished cluster job cannot be copied back "
                                             "yet (%1); trying again")
                                  .arg(why));
        m_fetchWarned[event.id] = true;
        QTimer::singleShot(JobSettings::cluster(m_scheduler, m_iniPath).pollIntervalMs, this,
                           [this, event] { fetchBack(event); });
    };
    if (remote.isEmpty())
        return retryLater(QStringLiteral("the cluster cannot be reached"));

    // The copy goes into a hidden folder beside the job's (the same file
    // system, so each file can take its place in one rename).
    const QFileInfo info(local);
    // mkdtemp replaces the X's and creates the folder. E.g. /a/job gives /a/.job.fetch-XXXXXX.
    QByteArray pattern = QFile::encodeName(LaunchRules::joinPath(
        info.absolutePath(), QStringLiteral(".") + info.fileName() + QStringLiteral(".fetch-XXXXXX")));
    if (!::mkdtemp(pattern.data())) {
        Diagnostics::line(QStringLiteral("Error: cannot make a folder beside %1 for the results: %2")
                              .arg(local, QString::fromLocal8Bit(std::strerror(errno))));
        // A folder that cannot be made is retried like an unreachable cluster.
        return retryLater(QStringLiteral("no temporary folder"));
    }
    const QString temporary = QFile::decodeName(pattern);
    // The download target is a subfolder that does not exist yet; mergeInto later moves its
    // entries out.
    const QString copy = LaunchRules::joinPath(temporary, QStringLiteral("copy"));
    m_ssh.download(remote, copy, copyTimeoutMs,
                   [this, event, local, temporary, copy, retryLater](const CommandResult &result) {
                       // The temporary folder is removed on any failure. Only an unanswered copy
                       // is retried; any other failure ends the job as Lost.
                       if (!result.ok()) {
                           QDir(temporary).removeRecursively();
                           if (result.unanswered())
                               return retryLater(result.errorText(QStringLiteral("copy")));
                           return endFetch(event, QStringLiteral("the results of %1 could not be copied back from "
                                                                 "the cluster (%2): nothing was brought back")
                                                      .arg(local, result.errorText(QStringLiteral("copy"))));
                       }
                       const QString output = m_files.at(event.id).output;
                       // A copy without the output is not this job's result (a scratch
                       // cleaner emptied the folder there): it must not touch the local one.
                       if (!QFileInfo(LaunchRules::joinPath(copy, output)).isFile()) {
                           QDir(temporary).removeRecursively();
                           return endFetch(event, QStringLiteral("the cluster's copy of %1 has no %2: nothing was "
                                                                 "brought back")
                                                      .arg(local, output));
                       }
                       // If any entries are left, the temporary folder is kept so nothing fetched
                       // is lost. The job still ends normally.
                       const QStringList left = mergeInto(copy, local);
                       if (left.isEmpty())
                           QDir(temporary).removeRecursively();
                       else
                           Diagnostics::line(QStringLiteral("Error: results copied back from the cluster stay in %1: "
                                                            "they cannot take their place in %2: %3")
                                                 .arg(copy, local, left.join(QStringLiteral("; "))));
                       endFetch(event, QString());
                   });
}

void RemoteFolders::endFetch(JobEvent event, const QString &refusal)
{
    // The records go before the signal, so tracks() is already false for the job when broughtBack
    // is handled.
    m_files.erase(event.id);
    m_fetchWarned.erase(event.id);
    if (!refusal.isEmpty()) {
        Diagnostics::line(QStringLiteral("Error: ") + refusal);
        // Only a refusal changes the event; a job that was Stopped keeps that state.
        event.reason = refusal;
        // Whatever the cluster says of its end, its results are not here.
        if (event.state != JobState::Stopped)
            event.state = JobState::Lost;
    }
    emit broughtBack(event);
}
