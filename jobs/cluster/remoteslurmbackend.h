#pragma once

#include "tools/settingsstore.h"

#include "jobs/cluster/slurmbackend.h"

// The SLURM backend for a cluster reached over ssh, with a file system of
// its own (see RemoteFolders); its jobs record the backend "slurm-ssh".
class RemoteSlurmBackend : public SlurmBackend
{
    Q_OBJECT
public:
    explicit RemoteSlurmBackend(SshCommandRunner &runner,
                                QString iniPath = QString::fromLatin1(SettingsStore::fileName),
                                QObject *parent = nullptr);
};
