#pragma once

#include "tools/settingsstore.h"

#include "jobs/cluster/clusterbackend.h"
#include "jobs/cluster/slurmdialect.h"

// The cluster backend with SLURM's dialect, on a cluster that shares this
// machine's file system; its jobs record the backend "slurm".
class SlurmBackend : public ClusterBackend
{
    Q_OBJECT
public:
    explicit SlurmBackend(CommandRunner &runner, QString iniPath = QString::fromLatin1(SettingsStore::fileName),
                          QObject *parent = nullptr);

protected:
    // Over ssh, on a cluster with a file system of its own ("slurm-ssh").
    SlurmBackend(SshCommandRunner &runner, QString iniPath, QObject *parent);
};
