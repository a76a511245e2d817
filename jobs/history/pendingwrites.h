#pragma once

#include <map>
#include <optional>
#include <vector>

#include "jobs/history/historyrecord.h"

class HistoryWriter;

// The records of this session that wait in memory while the file cannot be
// written (another program's lock, a full disk, an I/O error), in the order
// they first waited, each in its latest state.
class PendingWrites
{
public:
    bool empty() const { return m_order.empty(); }
    int size() const { return int(m_order.size()); }
    bool contains(qint64 key) const { return m_waiting.count(key) > 0; }
    // A key for a record the file has no row for yet: negative.
    qint64 newProvisionalKey() { return m_nextProvisional--; }
    // Keeps the record's latest state; `inserted`: the file has a row for it
    // (the key is the file's). Results, once given, stay with it.
    void keep(qint64 key, const Job &job, const std::optional<ResultsReader::Results> &results, const QString &reason,
              bool inserted);
    // The record as it waits, as the file would give it.
    HistoryRecord record(qint64 key) const;
    // The keys the file has no row for that `filter` matches, in the order they first waited.
    std::vector<qint64> provisionalMatching(const QString &filter) const;
    int provisionalCount() const;
    void remove(qint64 key);
    // Writes every record through `writer`, in order; the file's keys of
    // those it had no row for go into `newKeys`. The caller holds the
    // transaction: false leaves it to be rolled back.
    bool writeAll(HistoryWriter &writer, std::map<qint64, qint64> *newKeys) const;
    void clear();

private:
    struct Waiting
    {
        Job job;
        std::optional<ResultsReader::Results> results;
        QString reason;
        bool inserted = false;
    };
    std::vector<qint64> m_order;
    std::map<qint64, Waiting> m_waiting;
    qint64 m_nextProvisional = -1;
};
