#pragma once

#include "tools/settingsstore.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <map>
#include <memory>
#include <optional>

#include "jobs/cluster/schedulerdialect.h"
#include "jobs/model/jobbackend.h"
#include "jobs/model/jobsettings.h"

class CommandRunner;
class RemoteFolders;
class SshCommandRunner;
struct CommandResult;

// Jobs on a cluster's scheduler, whose own commands and answers the dialect
// gives: a submission per job, a batch as one job array, one query per poll
// for every job watched, look-ups of how a job ended, a cancel to stop. A
// controller that does not answer changes no job; polling goes on. Every
// command goes through the runner as an argument list, never through a
// shell. Settings are read at each use. Cluster jobs run on without the
// application.
//
// Through a local runner the cluster shares this machine's file system. Over
// ssh it has its own: each job's folder is copied to a folder of its own
// there and comes back when the job ends (see RemoteFolders).
class ClusterBackend : public JobBackend
{
    Q_OBJECT
public:
    ClusterBackend(CommandRunner &runner, std::unique_ptr<SchedulerDialect> dialect,
                   QString iniPath = QString::fromLatin1(SettingsStore::fileName), QObject *parent = nullptr);
    ClusterBackend(SshCommandRunner &runner, std::unique_ptr<SchedulerDialect> dialect,
                   QString iniPath = QString::fromLatin1(SettingsStore::fileName), QObject *parent = nullptr);
    ~ClusterBackend() override;

    // The dialect's name ("slurm"), with "-ssh" over ssh.
    QString name() const override;
    SubmitResult submit(const Job &job) override;
    std::vector<SubmitResult> submitMany(const std::vector<Job> &jobs) override;
    // A batch is one job array.
    bool takesBatchesWhole() const override { return true; }
    void cancel(JobId id) override;
    bool resume(const Job &job) override;

    std::size_t watchedCount() const { return m_watched.size(); }
    // The state the scheduler last gave the job, in its words (PENDING,
    // RUNNING, COMPLETED, CANCELLED, ...), kept after its end; empty when
    // never seen.
    QString schedulerState(JobId id) const;

    // Polls now instead of at the next tick (a poll in flight is not doubled).
    void pollNow();

    // Over ssh: true while the job's files live on the cluster (until its folder came back).
    bool outputIsRemote(JobId id) const override;
    // Over ssh: the job's folder on the cluster; empty for a job not known there.
    QString remoteFolder(JobId id);
    // Over ssh: the last `maxBytes` bytes of the job's output on the cluster
    // (see RemoteFolders::fetchTail).
    void fetchOutputTail(JobId id, qint64 maxBytes,
                         std::function<void(const QByteArray &bytes, const QString &error)> done) override;

signals:
    // The controller (or the way to it) did not answer a poll; jobs keep their last state and
    // polling goes on. Once per outage.
    void clusterNotAnswering(const QString &message);
    void clusterAnswering();
    // One poll's answer has been taken in.
    void polled();
    // Over ssh: a job's folder has come back from the cluster.
    void fetched(JobId id);

private:
    struct Watched
    {
        QString schedulerId;
        QString name;
        JobState state = JobState::Queued;
        bool resolving = false; // a look-up of its end is under way
        bool stopAsked = false; // cancel() asked the scheduler to stop it
        int unknownPolls = 0;   // polls in a row after which no look-up knew it
    };

    // The settings of this backend's scheduler.
    JobSettings::Cluster settings() const;

    // The settings' extra options as words; nullopt with the reason in `error`.
    std::optional<QStringList> extraOptions(const JobSettings::Cluster &settings, QString *error) const;
    // Why nothing can be submitted now, or empty. Checked once before each submission.
    QString prepareSubmission();
    // The folder the scheduler sees for a local one (see RemoteFolders::clusterFolder).
    QString clusterFolder(const QString &localFolder, JobId id);
    // Brings the local folders (with the scripts just written into them) to
    // their cluster folders before the submission; why not, or empty.
    QString publish(const QStringList &localFolders, const QStringList &clusterFolders);
    // Runs a submission: the scheduler's id, else nullopt with the reason in
    // `error`; `answered`: the scheduler itself refused.
    std::optional<QString> runSubmission(const SchedulerCommand &command, QString *error, bool *answered);
    // `folder`: the job's cluster folder when already chosen, else empty.
    SubmitResult submitOne(const Job &job, const JobSettings::Cluster &settings, const QStringList &extra,
                           QString folder = QString());
    // `remoteFolder`: over ssh, the job's folder there (empty: not recorded).
    void watch(const Job &job, const QString &schedulerId, const QString &remoteFolder);
    void schedulePoll(int delayMs);
    void poll();
    void pollDone(const std::vector<JobId> &ids, const QString &program, const CommandResult &result);
    void report(JobId id, JobState state, std::optional<int> exitStatus, const QString &reason = QString());
    // A job's end, once it is no longer watched; over ssh once its folder came back.
    void reportEnd(const JobEvent &event);
    void settle(JobId id, const QString &queueState);
    void lookUpEnd(JobId id, const QString &queueState, std::size_t index);
    void endFound(JobId id, const SchedulerFinal &final, const QString &queueState);
    // Takes a job the queue still held after its end out of it, where the scheduler needs that.
    void removeEnded(const QString &schedulerId, const QString &queueState);
    void endUnknown(JobId id, const QString &queueState, bool nobodyKnows);
    void setAnswering(bool answering, const QString &message);

    CommandRunner &m_runner;
    std::unique_ptr<SchedulerDialect> m_dialect;
    QString m_iniPath;
    std::unique_ptr<RemoteFolders> m_remote; // over ssh only
    std::map<JobId, Watched> m_watched;
    std::map<JobId, QString> m_schedulerStates;
    QTimer m_timer;
    bool m_polling = false;
    bool m_pollAgain = false;
    bool m_answering = true;
};
