#pragma once

#include <QString>
#include <QVariant>

#include <vector>

#include "jobs/history/historyrecord.h"

class QSqlQuery;

// One column of the history's jobs table: what it holds, how a record is
// written into it and read back, whether the filter searches it, and its
// place in the CSV. Every statement, the filter on both sides (SQL and the
// records kept in memory) and the CSV are made from the one table of these,
// historyColumns(): a new column is one entry there, and a schema step when
// the stored schema changes.
struct HistoryColumnSpec
{
    // When a write sets the column.
    enum class Written {
        Never,    // the key: SQLite gives it
        Always,   // with every write of the job
        AtTheEnd, // only once the job's results were read
    };
    const char *name;        // in SQL
    const char *declaration; // its type and constraints, as CREATE TABLE / ADD COLUMN take them
    int since;               // the schema version that added it
    Written written;
    // The filter looks for its text (case-folded) among the searched columns.
    bool searched = false;
    // A case-folded copy of the searched columns written with it, which the
    // SQL side of the filter reads: not a field of the record.
    bool searchCopy = false;
    QVariant (*value)(const HistoryRecord &) = nullptr;
    void (*read)(HistoryRecord &, const QVariant &) = nullptr; // none for a search copy
    // Its CSV header; none when the CSV leaves it out.
    const char *csvHeader = nullptr;
    QString (*csvField)(const HistoryRecord &) = nullptr;
    // The text the filter searches (searched columns only).
    QString (*searchedText)(const HistoryRecord &) = nullptr;
};

const std::vector<HistoryColumnSpec> &historyColumns();

namespace HistoryColumns {

// The computer whose application writes the records.
QString thisHost();

// The record a write makes of a job: `hasResults` and the results and
// reason when the job's output was read at its end.
HistoryRecord writtenRecord(const Job &job, const ResultsReader::Results *results, const QString &reason);

// "SELECT <every column a record reads> FROM jobs"; recordFrom() reads a row of it.
QString selectStatement();
HistoryRecord recordFrom(const QSqlQuery &query);

// The insert names the columns written always; the update the same and,
// with `withResults`, those written at the end, then "WHERE key=?".
QString insertStatement();
QString updateStatement(bool withResults);
// Binds the record's values in the statement's order; the update's key is bound after them.
void bindValues(QSqlQuery &query, const HistoryRecord &record, bool withResults);

// What the filter compares with: the case-folded text of the searched
// columns written at `when`, one line each.
QString searchText(const HistoryRecord &record, HistoryColumnSpec::Written when);
// The filter as the search copies hold text: case-folded.
QString foldedFilter(const QString &filter);
// The filter's test of a record kept in memory: the same comparison the
// SQL makes of the search copies.
bool matches(const HistoryRecord &record, const QString &filter);

// The names of the search copies, the columns the filter's index holds.
QStringList searchCopies();
// Every column a file of `version` has, by name.
QStringList columnsOf(int version);

} // namespace HistoryColumns
