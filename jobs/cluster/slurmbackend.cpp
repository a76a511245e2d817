/*
 * Builds the SLURM cluster backend by handing ClusterBackend a fresh SlurmDialect, with either a
 * local command runner or an ssh one.
 */
#include "jobs/cluster/slurmbackend.h"

#include "jobs/cluster/sshrunner.h"

SlurmBackend::SlurmBackend(CommandRunner &runner, QString iniPath, QObject *parent)
    : ClusterBackend(runner, std::make_unique<SlurmDialect>(), std::move(iniPath), parent)
{
}

SlurmBackend::SlurmBackend(SshCommandRunner &runner, QString iniPath, QObject *parent)
    : ClusterBackend(runner, std::make_unique<SlurmDialect>(), std::move(iniPath), parent)
{
}
