/*
 * Gives backends two defaults: an output-tail fetch that reports an error, and batch submission
 * one job at a time.
 */
#include "jobs/model/jobbackend.h"

JobBackend::~JobBackend() = default;

void JobBackend::fetchOutputTail(JobId id, qint64 maxBytes,
                                 std::function<void(const QByteArray &bytes, const QString &error)> done)
{
    Q_UNUSED(maxBytes)
    done({}, QStringLiteral("the output of job %1 is a local file").arg(id));
}

std::vector<SubmitResult> JobBackend::submitMany(const std::vector<Job> &jobs)
{
    std::vector<SubmitResult> results;
    results.reserve(jobs.size());
    // There is one result per job, in order, and a failed submit does not stop the later ones.
    for (const Job &job : jobs)
        results.push_back(submit(job));
    return results;
}
