#pragma once

#include "jobs/model/job.h"

// The names the job service knows its backends by; a job records the name of
// the one it went to. The backends below the service say their own names
// (the cluster's is its dialect's, with "-ssh" when it is reached remotely).
namespace BackendNames {

inline constexpr const char *local = Job::localBackend; // this computer, at most max_parallel_jobs at once
inline constexpr const char *slurm = "slurm";           // a SLURM cluster sharing this file system
inline constexpr const char *slurmSsh = "slurm-ssh";    // a SLURM cluster reached through ssh
inline constexpr const char *sge = "sge";               // a Grid Engine cluster sharing this file system
inline constexpr const char *sgeSsh = "sge-ssh";        // a Grid Engine cluster reached through ssh

} // namespace BackendNames
