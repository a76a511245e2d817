#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <map>

#include "jobs/slurmbackend.h"

class SshCommandRunner;

// The SLURM backend for a cluster reached over ssh, with a file system of
// its own. A job folder is prepared here as always, copied to
// <remote_dir>/<structure folder's name>/<job folder's name> on the cluster,
// submitted and watched there over the one shared connection; when the job
// ends its folder comes back into a temporary folder beside the local one
// and then takes the local one's place, so no half-copied result ever
// overwrites local files. A job whose results cannot come back yet (the
// cluster cannot be reached) keeps its last state until they can.
class RemoteSlurmBackend : public SlurmBackend
{
    Q_OBJECT
public:
    explicit RemoteSlurmBackend(SshCommandRunner &runner, QString iniPath = QStringLiteral("settings.ini"),
                                QObject *parent = nullptr);

    QString name() const override { return QStringLiteral("slurm-ssh"); }
    SubmitResult submit(const Job &job) override;
    std::vector<SubmitResult> submitMany(const std::vector<Job> &jobs) override;
    bool resume(const Job &job) override;

    // True while the job's files live on the cluster (until its folder came back).
    bool isRemote(JobId id) const { return m_files.count(id) > 0; }
    // The job's folder on the cluster; empty for a job not known here.
    QString remoteFolder(JobId id);

    // The last `maxBytes` bytes of the job's output on the cluster, with one
    // bounded read (tail -c). `done` gets the bytes, or the reason: a missing
    // file gives no bytes and no reason.
    void fetchTail(JobId id, qint64 maxBytes, std::function<void(const QByteArray &bytes, const QString &error)> done);

    // Moves `fetched` into the place of `folder` in one step (the old one
    // goes to `fetched`'s place); false with the reason when it cannot.
    static bool swapIntoPlace(const QString &fetched, const QString &folder, QString *error);

signals:
    // A job's folder has come back from the cluster.
    void fetched(JobId id);

protected:
    QString prepareSubmission() override;
    QString clusterFolder(const QString &localFolder) override;
    QString publish(const QStringList &localFolders) override;
    void reportEnd(const JobEvent &event) override;

private:
    struct Files
    {
        QString local;
        QString remote; // empty until known (a job resumed after a restart)
        QString output; // the output file, relative to the folder
    };
    QString remoteHome(QString *error);
    void track(const Job &job);
    void fetchBack(const JobEvent &event);

    SshCommandRunner &m_ssh;
    QString m_home;
    QString m_homeOf; // the destination m_home belongs to
    std::map<JobId, Files> m_files;
    std::map<JobId, bool> m_fetchWarned;
};
