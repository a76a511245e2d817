/*
 * A SlurmBackend built on the ssh runner; adds nothing beyond its constructor.
 */
#include "jobs/cluster/remoteslurmbackend.h"

RemoteSlurmBackend::RemoteSlurmBackend(SshCommandRunner &runner, QString iniPath, QObject *parent)
    : SlurmBackend(runner, std::move(iniPath), parent)
{
}
