#include "jobs/service/takeup.h"

#include "jobs/history/historystore.h"
#include "jobs/model/jobbackend.h"
#include "jobs/results/resultsreader.h"
#include "jobs/service/historyrecorder.h"
#include "jobs/service/joblauncher.h"
#include "jobs/service/jobtable.h"

namespace TakeUp {

QString notStartedReason()
{
    return QStringLiteral("not started");
}

int run(HistoryRecorder &recorder, const std::vector<JobBackend *> &backends,
        const std::function<bool(int)> &startWaiting)
{
    HistoryStore &store = recorder.store();
    JobTable &table = recorder.table();
    const std::vector<HistoryRecord> unfinished = store.unfinishedHere();
    auto backendOf = [&backends](const Job &job) -> JobBackend * {
        for (JobBackend *b : backends) {
            if (b && b->name() == job.backend)
                return b;
        }
        return nullptr;
    };
    // Jobs that waited for a free place and never started: there is nothing
    // to watch and nothing to judge, only the question whether they still go.
    auto neverStarted = [](const Job &job) { return job.state == JobState::Queued && job.schedulerId.isEmpty(); };
    int resumed = 0;
    std::vector<const HistoryRecord *> waiting;
    for (const HistoryRecord &record : unfinished) {
        // A job this session started (or already took up) is watched already.
        if (recorder.sessionId(record.key))
            continue;
        if (neverStarted(record.job)) {
            waiting.push_back(&record);
            continue;
        }
        JobBackend *backend = backendOf(record.job);
        if (!backend) {
            // Nothing here can watch it: judged now, as the table judges an end nobody saw.
            Job job = record.job;
            const std::optional<ResultsReader::Results> results =
                JobTable::settle(job, JobEvent{job.id, JobState::Lost, std::nullopt});
            store.update(record.key, job, results.value_or(ResultsReader::Results{}), job.reason);
            continue;
        }
        recorder.adoptNext(record.key);
        const JobId id = table.add(record.job);
        if (backend->resume(*table.find(id))) {
            ++resumed;
            continue;
        }
        table.apply(JobEvent{id, JobState::Lost, std::nullopt});
    }
    // After the jobs that run again, so the waiting ones queue behind them, in their order.
    const bool start = !waiting.empty() && startWaiting && startWaiting(int(waiting.size()));
    for (const HistoryRecord *record : waiting) {
        JobBackend *backend = backendOf(record->job);
        recorder.adoptNext(record->key);
        if (start && backend) {
            // Its folder was prepared at its launch; it goes to the backend as a launch does.
            if (JobLauncher(table, *backend).submitAll({record->job}).front())
                ++resumed;
        } else {
            table.applyWithReason(JobEvent{table.add(record->job), JobState::Stopped, std::nullopt},
                                  notStartedReason());
        }
        recorder.adoptNext(0);
    }
    return resumed;
}

} // namespace TakeUp
