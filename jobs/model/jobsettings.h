#pragma once

#include <QString>
#include <QStringList>

#include <optional>

#include "tools/settingsstore.h"

// Where jobs run and how, as "settings.ini" keeps it; read anew at each use,
// like the tool paths.
namespace JobSettings {

inline constexpr const char *backendKey = "job_backend"; // "local" (default), "slurm" or "sge"
inline constexpr const char *maxParallelKey = "max_parallel_jobs";
inline constexpr const char *partitionKey = "slurm/partition";
inline constexpr const char *accountKey = "slurm/account";
inline constexpr const char *timeLimitKey = "slurm/time_limit";
inline constexpr const char *extraOptionsKey = "slurm/extra_options";
inline constexpr const char *prologueKey = "slurm/prologue";
inline constexpr const char *slurmXtbPathKey = "slurm/xtb_path";
inline constexpr const char *pollIntervalKey = "slurm/poll_interval_ms";
inline constexpr const char *hostKey = "slurm/host";            // empty: this machine submits
inline constexpr const char *remoteDirKey = "slurm/remote_dir"; // on the cluster, under the remote home
// Grid Engine's section, read like SLURM's; its queue and project are SLURM's partition and account.
inline constexpr const char *sgeQueueKey = "sge/queue";
inline constexpr const char *sgeProjectKey = "sge/project";
inline constexpr const char *sgeTimeLimitKey = "sge/time_limit";
inline constexpr const char *sgeParallelEnvironmentKey = "sge/parallel_environment";
inline constexpr const char *sgeExtraOptionsKey = "sge/extra_options";
inline constexpr const char *sgePrologueKey = "sge/prologue";
inline constexpr const char *sgeXtbPathKey = "sge/xtb_path";
inline constexpr const char *sgePollIntervalKey = "sge/poll_interval_ms";
inline constexpr const char *sgeHostKey = "sge/host";
inline constexpr const char *sgeRemoteDirKey = "sge/remote_dir";

// The schedulers' names, as the backend setting and the settings' sections spell them.
inline constexpr const char *slurmName = "slurm";
inline constexpr const char *sgeName = "sge";

inline constexpr int defaultPollIntervalMs = 2000;
inline constexpr const char *defaultRemoteDir = "tessora-jobs";
inline constexpr const char *defaultParallelEnvironment = "smp";

// "slurm" or "sge" when the setting says so, else "local".
QString backend(const QString &iniPath = QString::fromLatin1(SettingsStore::fileName));

// At most this many local jobs at once; 0 (also for a missing or bad value): no limit.
int maxParallelJobs(const QString &iniPath = QString::fromLatin1(SettingsStore::fileName));

// A cluster's settings, the same for every scheduler; each scheduler has its
// own section ([slurm], [sge]).
struct Cluster
{
    QString queue;   // SLURM's partition, Grid Engine's queue
    QString account; // SLURM's account, Grid Engine's project
    QString timeLimit;
    // Grid Engine's parallel environment for a job of several CPUs; SLURM has none.
    QString parallelEnvironment;
    QString extraOptions;
    QString prologue; // lines separated by "\n"
    QString xtbPath;  // the folder of xtb on the compute nodes; empty: the [General] one
    int pollIntervalMs = defaultPollIntervalMs;
    // A destination as ssh takes it (user@host or a Host alias of
    // ~/.ssh/config); empty: the cluster shares this machine's files.
    QString host;
    QString remoteDir = QString::fromLatin1(defaultRemoteDir); // relative: under the remote home
};

// The settings of `scheduler` ("slurm" or "sge"; any other name reads SLURM's).
Cluster cluster(const QString &scheduler, const QString &iniPath = QString::fromLatin1(SettingsStore::fileName));

// Writes `values` to `scheduler`'s section (the keys cluster() reads) and
// keeps every other key of the file; false when the file could not be written.
bool writeCluster(const QString &scheduler, const Cluster &values,
                  const QString &iniPath = QString::fromLatin1(SettingsStore::fileName));

// The xtb folder a cluster job's command line uses on `scheduler`'s cluster.
QString clusterXtbPath(const QString &scheduler, const QString &iniPath = QString::fromLatin1(SettingsStore::fileName));

// Why SLURM would not take `text` as a time limit ("minutes", "minutes:seconds",
// "hours:minutes:seconds", "days-hours", "days-hours:minutes",
// "days-hours:minutes:seconds", "UNLIMITED"), or an empty text; an empty
// limit is fine (the partition's default).
QString timeLimitProblem(const QString &text);

// Why Grid Engine would not take `text` as a time limit (h_rt: seconds,
// "hours:minutes:seconds" with any field empty for 0, or "INFINITY"), or an
// empty text; an empty limit is fine (the queue's default). "30" is 30
// seconds there, and "1:30" is refused.
QString gridEngineTimeLimitProblem(const QString &text);

// Why `text` cannot be an ssh destination (it would be read as an option,
// holds blanks or characters no host name has), or an empty text.
QString hostProblem(const QString &text);

// Why `text` is not a whole number from `minimum` on, or an empty text.
QString numberProblem(const QString &text, int minimum);

// The words of `text` split as a POSIX shell splits them (blanks separate,
// '...' is literal, "..." keeps blanks and knows \" \\ \$ \`, a backslash
// takes the next character as it is), with nothing expanded. No value and
// the reason in *problem for an unclosed quote or a trailing backslash.
std::optional<QStringList> splitShellWords(const QString &text, QString *problem = nullptr);

} // namespace JobSettings
