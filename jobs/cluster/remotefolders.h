#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>

#include "jobs/model/jobbackend.h"
#include "jobs/model/jobsettings.h"

class SshCommandRunner;

// The job folders of a cluster reached over ssh, with a file system of its
// own. A job folder is prepared here as always and copied to a folder of
// the job's own on the cluster (see ownFolderName). When the job ends its
// folder comes back into a temporary folder beside the local one and is
// merged into it: each file fetched replaces its local namesake in one
// step, files only here stay, and a copy without the job's output brings
// nothing back. A job whose results cannot come back yet (the cluster
// cannot be reached) keeps its last state until they can.
class RemoteFolders : public QObject
{
    Q_OBJECT
public:
    // `scheduler`: whose settings section ("slurm", "sge") names the host and the folder there.
    RemoteFolders(SshCommandRunner &runner, QString iniPath,
                  QString scheduler = QString::fromLatin1(JobSettings::slurmName), QObject *parent = nullptr);

    // Why nothing can be submitted now (no host, the cluster not answering), or empty.
    QString prepare();
    // The folder on the cluster for a local one: the folder of job `id`, or
    // (id 0) a folder of no job's own, such as a batch's.
    QString clusterFolder(const QString &localFolder, JobId id);
    // Copies the local folders to their (new) cluster folders; why not, or empty.
    QString publish(const QStringList &localFolders, const QStringList &clusterFolders);

    // The job's files live on the cluster in `remote` from now on (empty:
    // not recorded; asked when first needed).
    void track(const Job &job, const QString &remote);
    // True while the job's files live on the cluster (until its folder came back).
    bool tracks(JobId id) const { return m_files.count(id) > 0; }
    // The job's folder on the cluster; empty for a job not known here.
    QString remoteFolder(JobId id);

    // The last `maxBytes` bytes of the job's output on the cluster, with one
    // bounded read (tail -c). `done` gets the bytes, or the reason: a missing
    // file gives no bytes and no reason.
    void fetchTail(JobId id, qint64 maxBytes, std::function<void(const QByteArray &bytes, const QString &error)> done);

    // Brings the ended job's folder back; `broughtBack` tells when it is done.
    void fetchBack(const JobEvent &event);

    // The name of a local folder's own folder on the cluster:
    // <folder's name>-<first 12 hex digits of the SHA-256 of its absolute
    // path>, then for a job -<id>-<yyyyMMdd-HHmmsszzz of `when`, UTC>. The
    // hash keeps folders of the same name in different places apart; the id
    // and the time keep a job run again in the same folder (in this session
    // or a later one, whose ids start again at 1) apart from an earlier one
    // that may still run.
    static QString ownFolderName(const QString &localFolder, JobId id, const QDateTime &when);

    // Moves every entry of `from` into `into`: a file replaces its namesake
    // in one rename, a folder is merged the same way, nothing in `into` is
    // removed. The entries that could not be moved, with the reason.
    static QStringList mergeInto(const QString &from, const QString &into);

signals:
    // The job's end once its folder came back, or with the reason (and Lost)
    // when nothing could come back.
    void broughtBack(const JobEvent &event);

private:
    struct Files
    {
        QString local;
        QString remote; // empty until known (a job resumed whose folder there was not recorded)
        QString output; // the output file, relative to the folder
    };
    QString remoteHome(QString *error);
    QString remoteBase();
    // The job's end once its folder came back; `refusal`: why nothing came back.
    void endFetch(JobEvent event, const QString &refusal);

    SshCommandRunner &m_ssh;
    QString m_iniPath;
    QString m_scheduler;
    QString m_home;
    QString m_homeOf; // the destination m_home belongs to
    std::map<JobId, Files> m_files;
    std::map<JobId, bool> m_fetchWarned;
};
