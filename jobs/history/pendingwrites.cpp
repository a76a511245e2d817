/*
 * Keeps the records waiting for the file. m_order holds their keys in the order they first waited,
 * and m_waiting holds each key's latest state. A negative key marks a record the file has no row
 * for yet. writeAll replays the records through a HistoryWriter and reports the keys of new rows,
 * so the caller can swap its provisional keys for them.
 */
#include "jobs/history/pendingwrites.h"

#include <algorithm>

#include "jobs/history/historycolumns.h"
#include "jobs/history/historywriter.h"

void PendingWrites::keep(qint64 key, const Job &job, const std::optional<ResultsReader::Results> &results,
                         const QString &reason, bool inserted)
{
    // Only the first keep of a key fixes its place in the order and its `inserted` flag. Later
    // calls replace the job and, when results are given, the results and the reason.
    auto it = m_waiting.find(key);
    if (it == m_waiting.end()) {
        m_order.push_back(key);
        it = m_waiting.emplace(key, Waiting()).first;
        it->second.inserted = inserted;
    }
    it->second.job = job;
    // A call without results keeps the earlier results and reason.
    if (results) {
        it->second.results = results;
        it->second.reason = reason;
    }
}

HistoryRecord PendingWrites::record(qint64 key) const
{
    const Waiting &w = m_waiting.at(key);
    HistoryRecord r = HistoryColumns::writtenRecord(w.job, w.results ? &*w.results : nullptr, w.reason);
    r.key = key;
    return r;
}

std::vector<qint64> PendingWrites::provisionalMatching(const QString &filter) const
{
    std::vector<qint64> keys;
    for (const qint64 key : m_order) {
        // A negative key is provisional.
        if (key < 0 && HistoryColumns::matches(record(key), filter))
            keys.push_back(key);
    }
    return keys;
}

int PendingWrites::provisionalCount() const
{
    return int(std::count_if(m_order.begin(), m_order.end(), [](qint64 key) { return key < 0; }));
}

void PendingWrites::remove(qint64 key)
{
    // The order is touched only when the key was waiting.
    if (m_waiting.erase(key))
        m_order.erase(std::find(m_order.begin(), m_order.end(), key));
}

bool PendingWrites::writeAll(HistoryWriter &writer, std::map<qint64, qint64> *newKeys) const
{
    for (const qint64 key : m_order) {
        const Waiting &w = m_waiting.at(key);
        const HistoryRecord r = record(key);
        qint64 target = key;
        // A record without a row is inserted first, and its provisional key is mapped to the
        // file's key, e.g. -1 to 57. The first failure stops the replay.
        if (!w.inserted) {
            const std::optional<qint64> inserted = writer.insert(r);
            if (!inserted)
                return false;
            target = *inserted;
            (*newKeys)[key] = target;
        }
        // A record the file already had is always updated. A newly inserted one is written again
        // only when it has results.
        if ((w.inserted || w.results) && !writer.update(target, r, w.results.has_value()))
            return false;
    }
    return true;
}

void PendingWrites::clear()
{
    m_order.clear();
    m_waiting.clear();
}
