#pragma once

#include <QObject>
#include <QString>

#include <map>
#include <optional>
#include <vector>

#include "jobs/model/job.h"

class HistoryStore;
class JobTable;

// Writes every job of a table into the history as it changes: a record
// when a job is added, its state at each change, and once it has ended what
// its output said when the table decided the end (read once, there). Knows which record each job of this
// session belongs to.
class HistoryRecorder : public QObject
{
    Q_OBJECT
public:
    HistoryRecorder(HistoryStore &store, JobTable &table, QObject *parent = nullptr);

    HistoryStore &store() { return m_store; }
    JobTable &table() { return m_table; }

    // The session's job id of a record (a job started or taken up by this
    // session), for a stop.
    std::optional<JobId> sessionId(qint64 key) const;
    std::optional<qint64> keyOf(JobId id) const;
    // The next job added to the table is the record `key` again (a job taken
    // up after a restart), not a new one; 0 ends that.
    void adoptNext(qint64 key) { m_adoptedKey = key; }

signals:
    // A job of this session ended: "job_3 finished: -5.0705 Eh", "job_4 failed: ...".
    void jobOutcome(qint64 key, const QString &text);

private:
    void onJobAdded(JobId id);
    void onJobChanged(JobId id);
    void forget(const std::vector<qint64> &keys);
    void renumber(const std::map<qint64, qint64> &newKeys);

    HistoryStore &m_store;
    JobTable &m_table;
    std::map<JobId, qint64> m_keys;
    std::map<qint64, JobId> m_ids;
    qint64 m_adoptedKey = 0; // the record the next job added belongs to, when it is taken up
};
