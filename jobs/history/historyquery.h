#pragma once

#include <QString>

#include <optional>
#include <vector>

#include "jobs/history/historyrecord.h"

class QSqlDatabase;

// The reads of the history file: pages in a query's order, a record's
// place among them, single records, the unfinished jobs of a computer.
// The filter compares the case-folded filter with the folded copies of the
// searched columns (historyColumns()), as HistoryColumns::matches() does.
namespace HistoryQueries {

std::vector<HistoryRecord> page(const QSqlDatabase &db, const HistoryQuery &query, int offset, int limit);
// How many rows come before the record in the query's order, or nothing
// when the query leaves it out.
std::optional<int> position(const QSqlDatabase &db, const HistoryQuery &query, qint64 key);
std::optional<HistoryRecord> record(const QSqlDatabase &db, qint64 key);
std::optional<int> count(const QSqlDatabase &db);
// The jobs recorded as queued or running on `host`; nothing, with the reason, when they cannot be read.
std::optional<std::vector<HistoryRecord>> unfinished(const QSqlDatabase &db, const QString &host, QString *problem);
// Removes the rows in one transaction.
bool remove(const QSqlDatabase &db, const std::vector<qint64> &keys, QString *problem);

} // namespace HistoryQueries
