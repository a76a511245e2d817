/*
 * Keeps the history store in step with the job table: each added job gets a record (or an adopted
 * one), each change updates that record, and an ended job's record takes the results the table
 * judged its end from. Two maps, job id to record key and record key to job id, are kept as
 * mirrors of each other. When the store removes records, both entries go; when it renumbers, a
 * provisional key moves to its final one.
 */
#include "jobs/service/historyrecorder.h"

#include "jobs/history/historystore.h"
#include "jobs/results/resultsreader.h"
#include "jobs/service/jobtable.h"

HistoryRecorder::HistoryRecorder(HistoryStore &store, JobTable &table, QObject *parent)
    : QObject(parent)
    , m_store(store)
    , m_table(table)
{
    connect(&table, &JobTable::jobAdded, this, &HistoryRecorder::onJobAdded);
    connect(&table, &JobTable::jobChanged, this, &HistoryRecorder::onJobChanged);
    connect(&store, &HistoryStore::recordsRemoved, this, &HistoryRecorder::forget);
    connect(&store, &HistoryStore::recordsRenumbered, this, &HistoryRecorder::renumber);
}

std::optional<JobId> HistoryRecorder::sessionId(qint64 key) const
{
    const auto it = m_ids.find(key);
    return it == m_ids.end() ? std::nullopt : std::optional<JobId>(it->second);
}

std::optional<qint64> HistoryRecorder::keyOf(JobId id) const
{
    const auto it = m_keys.find(id);
    return it == m_keys.end() ? std::nullopt : std::optional<qint64>(it->second);
}

void HistoryRecorder::onJobAdded(JobId id)
{
    const Job *job = m_table.find(id);
    if (!job)
        return;
    // An adopted key is used by one added job only and then reset to 0, so the next added job gets
    // a fresh record. Nothing is added to the store here, since the record exists already.
    if (m_adoptedKey) {
        m_keys[id] = m_adoptedKey;
        m_ids[m_adoptedKey] = id;
        m_adoptedKey = 0;
        return;
    }
    // When the store gives no key, the job stays unmapped, and onJobChanged ignores its later
    // changes.
    const std::optional<qint64> key = m_store.add(*job);
    if (!key)
        return;
    m_keys[id] = *key;
    m_ids[*key] = id;
}

void HistoryRecorder::onJobChanged(JobId id)
{
    const Job *found = m_table.find(id);
    const auto it = m_keys.find(id);
    if (!found || it == m_keys.end())
        return;
    const qint64 key = it->second;
    const Job &job = *found;
    if (!isEnded(job.state)) {
        m_store.update(key, job);
        return;
    }
    // Its output here is not this run's: nothing is read from it.
    if (job.outputNotBack) {
        m_store.update(key, job, ResultsReader::Results{}, job.reason);
        emit jobOutcome(key, QStringLiteral("%1 %2: %3").arg(job.name, jobStateName(job.state), job.reason));
        return;
    }
    // How it ended is the table's judgement, and the values are those it
    // judged from: the output is not read again.
    const ResultsReader::Results *read = m_table.endResults(id);
    // A job for which the table holds no results is still written with empty results, so its end
    // state reaches the record.
    const ResultsReader::Results results = read ? *read : ResultsReader::Results{};
    m_store.update(key, job, results, job.reason);
    // With a reason, the line is the state and the reason, as in "job_4 failed: ..."; without one,
    // ResultsReader builds it from the state, the results and the exit status.
    const QString outcome = job.reason.isEmpty() ? ResultsReader::outcomeText(job.state, results, job.exitStatus)
                                                 : jobStateName(job.state) + QStringLiteral(": ") + job.reason;
    emit jobOutcome(key, job.name + QLatin1Char(' ') + outcome);
}

void HistoryRecorder::forget(const std::vector<qint64> &keys)
{
    // Later changes of a job whose record is gone are written nowhere.
    for (const qint64 key : keys) {
        const auto it = m_ids.find(key);
        if (it != m_ids.end()) {
            m_keys.erase(it->second);
            m_ids.erase(it);
        }
    }
}

void HistoryRecorder::renumber(const std::map<qint64, qint64> &newKeys)
{
    // A provisional key with no job of this session is skipped. Both maps change together, so
    // sessionId and keyOf agree after a renumbering.
    for (const auto &[provisional, key] : newKeys) {
        const auto it = m_ids.find(provisional);
        if (it == m_ids.end())
            continue;
        const JobId id = it->second;
        m_ids.erase(it);
        m_ids[key] = id;
        m_keys[id] = key;
    }
}
