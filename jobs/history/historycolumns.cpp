/*
 * Describes each column of the jobs history table once, and builds from that one list the SELECT,
 * INSERT and UPDATE statements, the values they bind, the record read back from a row and the
 * folded search text. Each entry's lambdas move one field between a HistoryRecord and a QVariant,
 * or turn it into CSV text. The statement builders and bindValues walk the list through the same
 * helper, so names and bound values line up. Columns written Always go into every insert and
 * update, and those written AtTheEnd only into an update with results. The two folded copies feed
 * the case-insensitive filter.
 */
#include "jobs/history/historycolumns.h"

#include <QDateTime>
#include <QSqlQuery>
#include <QSysInfo>

#include <type_traits>

#include "jobs/history/historysql.h"

namespace {

using HistorySql::nullOf;

using Written = HistoryColumnSpec::Written;

// Empty text is stored as a typed null rather than an empty string, so optional texts such as the
// remote folder or form read back as NULL in SQL.
QVariant textOrNull(const QString &text)
{
    return text.isEmpty() ? nullOf<QString>() : QVariant(text);
}

// A valid time is stored as milliseconds since the epoch in an INTEGER column; an invalid (unset)
// time becomes NULL.
QVariant timeValue(const QDateTime &time)
{
    return time.isValid() ? QVariant(time.toMSecsSinceEpoch()) : nullOf<qint64>();
}

// The inverse of timeValue: NULL gives an invalid QDateTime, and a number is read as UTC, so 1500
// reads back as one and a half seconds after the epoch.
QDateTime timeFrom(const QVariant &value)
{
    return value.isNull() ? QDateTime() : QDateTime::fromMSecsSinceEpoch(value.toLongLong(), Qt::UTC);
}

// An absent result leaves its column NULL rather than 0, so "unknown" and "zero" stay apart.
template <typename T> QVariant optionalValue(const std::optional<T> &value)
{
    if (!value)
        return nullOf<T>();
    return QVariant::fromValue(*value);
}

// NULL reads back as nullopt, which keeps the distinction timeValue and optionalValue made on
// writing.
std::optional<double> optionalDouble(const QVariant &value)
{
    return value.isNull() ? std::nullopt : std::optional<double>(value.toDouble());
}

std::optional<int> optionalInt(const QVariant &value)
{
    return value.isNull() ? std::nullopt : std::optional<int>(value.toInt());
}

// An absent value gives an empty CSV cell. Floating values use fixed notation with `precision`
// digits, so an energy of -76.4 at precision 10 prints as -76.4000000000; integers ignore
// `precision`.
template <typename T> QString csvNumber(const std::optional<T> &value, int precision = -1)
{
    if (!value)
        return QString();
    if constexpr (std::is_floating_point_v<T>)
        return QString::number(*value, 'f', precision);
    else
        return QString::number(*value);
}

// CSV times are written in UTC with milliseconds, whatever the local zone; an unset time gives an
// empty cell.
QString isoTime(const QDateTime &time)
{
    return time.isValid() ? time.toUTC().toString(Qt::ISODateWithMs) : QString();
}

// A column holding a text field of the record (or its job), read and written as it is.
#define TEXT_FIELD(member)                                                                                             \
    [](const HistoryRecord &r) -> QVariant { return r.member; },                                                       \
        [](HistoryRecord &r, const QVariant &v) { r.member = v.toString(); }
#define TEXT_CSV(member) [](const HistoryRecord &r) { return r.member; }
// Times go through timeValue and timeFrom, so they are stored as epoch milliseconds and read back
// in UTC.
#define TIME_FIELD(member)                                                                                             \
    [](const HistoryRecord &r) { return timeValue(r.job.member); },                                                    \
        [](HistoryRecord &r, const QVariant &v) { r.job.member = timeFrom(v); }
#define TIME_CSV(member) [](const HistoryRecord &r) { return isoTime(r.job.member); }
// `read` must match the optional type of the member: optionalDouble for the REAL columns,
// optionalInt for the INTEGER ones.
#define NUMBER_FIELD(member, read)                                                                                     \
    [](const HistoryRecord &r) { return optionalValue(r.results.member); },                                            \
        [](HistoryRecord &r, const QVariant &v) { r.results.member = read(v); }
#define NUMBER_CSV(member, precision) [](const HistoryRecord &r) { return csvNumber(r.results.member, precision); }

// The filter's copy of the searched columns written at `when`.
template <Written when> QVariant searchCopy(const HistoryRecord &r)
{
    // One instance per Written value gives a plain function the table can hold as the value of
    // each folded column, computed from the record at write time.
    return HistoryColumns::searchText(r, when);
}

// In the CSV's order, which readers rely on; the columns it leaves out last.
const std::vector<HistoryColumnSpec> columns = {
    {"key", "INTEGER PRIMARY KEY AUTOINCREMENT", 1, Written::Never, false, false, nullptr,
     [](HistoryRecord &r, const QVariant &v) { r.key = v.toLongLong(); }, "id",
     [](const HistoryRecord &r) { return QString::number(r.key); }},
    {"name", "TEXT NOT NULL DEFAULT ''", 1, Written::Always, true, false, TEXT_FIELD(job.name), "name",
     TEXT_CSV(job.name), TEXT_CSV(job.name)},
    {"structure", "TEXT", 1, Written::Always, true, false, TEXT_FIELD(job.structurePath), "structure",
     TEXT_CSV(job.structurePath), TEXT_CSV(job.structurePath)},
    {"folder", "TEXT", 1, Written::Always, false, false, TEXT_FIELD(job.folder), "folder", TEXT_CSV(job.folder)},
    {"output", "TEXT", 1, Written::Always, false, false, TEXT_FIELD(job.outputFile), "output",
     TEXT_CSV(job.outputFile)},
    {"command", "TEXT", 1, Written::Always, true, false, TEXT_FIELD(job.commandLine), "command",
     TEXT_CSV(job.commandLine), TEXT_CSV(job.commandLine)},
    {"task", "TEXT", 1, Written::Always, true, false, TEXT_FIELD(job.task), "task", TEXT_CSV(job.task),
     TEXT_CSV(job.task)},
    {"method", "TEXT", 1, Written::Always, true, false, TEXT_FIELD(job.method), "method", TEXT_CSV(job.method),
     TEXT_CSV(job.method)},
    {"backend", "TEXT", 1, Written::Always, true, false, TEXT_FIELD(job.backend), "backend", TEXT_CSV(job.backend),
     TEXT_CSV(job.backend)},
    // The computer whose application wrote the record.
    {"host", "TEXT", 1, Written::Always, true, false, TEXT_FIELD(host), "host", TEXT_CSV(host), TEXT_CSV(host)},
    {"scheduler_id", "TEXT", 1, Written::Always, true, false, TEXT_FIELD(job.schedulerId), "scheduler_id",
     TEXT_CSV(job.schedulerId), TEXT_CSV(job.schedulerId)},
    {"batch_item", "INTEGER NOT NULL DEFAULT 0", 1, Written::Always, false, false,
     [](const HistoryRecord &r) { return QVariant(r.job.batchItem ? 1 : 0); },
     [](HistoryRecord &r, const QVariant &v) { r.job.batchItem = v.toBool(); }, "batch_item",
     [](const HistoryRecord &r) { return r.job.batchItem ? QStringLiteral("1") : QStringLiteral("0"); }},
    {"state", "TEXT NOT NULL", 1, Written::Always, true, false,
     [](const HistoryRecord &r) { return QVariant(jobStateName(r.job.state)); },
     [](HistoryRecord &r, const QVariant &v) { r.job.state = jobStateFromName(v.toString()).value_or(JobState::Lost); },
     "state", [](const HistoryRecord &r) { return jobStateName(r.job.state); },
     [](const HistoryRecord &r) { return jobStateName(r.job.state); }},
    {"exit_status", "INTEGER", 1, Written::Always, false, false,
     [](const HistoryRecord &r) { return optionalValue(r.job.exitStatus); },
     [](HistoryRecord &r, const QVariant &v) { r.job.exitStatus = optionalInt(v); }, "exit_status",
     [](const HistoryRecord &r) { return csvNumber(r.job.exitStatus); }},
    {"created", "INTEGER", 1, Written::Always, false, false, TIME_FIELD(created), "created", TIME_CSV(created)},
    {"started", "INTEGER", 1, Written::Always, false, false, TIME_FIELD(started), "started", TIME_CSV(started)},
    {"ended", "INTEGER", 1, Written::Always, false, false, TIME_FIELD(ended), "ended", TIME_CSV(ended)},
    {"energy", "REAL", 1, Written::AtTheEnd, false, false, NUMBER_FIELD(totalEnergy, optionalDouble), "energy_eh",
     NUMBER_CSV(totalEnergy, 10)},
    {"gap", "REAL", 1, Written::AtTheEnd, false, false, NUMBER_FIELD(gap, optionalDouble), "gap_ev",
     NUMBER_CSV(gap, 6)},
    {"dipole", "REAL", 1, Written::AtTheEnd, false, false, NUMBER_FIELD(dipole, optionalDouble), "dipole_debye",
     NUMBER_CSV(dipole, 3)},
    {"converged", "INTEGER", 1, Written::AtTheEnd, false, false,
     [](const HistoryRecord &r) {
         // Three states: unknown is stored as NULL, and a known answer as 1 or 0.
         return r.results.converged ? QVariant(*r.results.converged ? 1 : 0) : nullOf<int>();
     },
     [](HistoryRecord &r, const QVariant &v) {
         // A NULL leaves converged unset, since the record it reads into starts with no value.
         if (!v.isNull())
             r.results.converged = v.toBool();
     },
     "converged",
     [](const HistoryRecord &r) {
         // The CSV spells the answer as yes or no, with an empty cell when it is unknown.
         return r.results.converged ? (*r.results.converged ? QStringLiteral("yes") : QStringLiteral("no")) : QString();
     }},
    {"iterations", "INTEGER", 1, Written::AtTheEnd, false, false, NUMBER_FIELD(iterations, optionalInt), "iterations",
     NUMBER_CSV(iterations, -1)},
    {"optimized", "TEXT", 1, Written::AtTheEnd, false, false, TEXT_FIELD(results.optimizedStructure),
     "optimized_structure", TEXT_CSV(results.optimizedStructure)},
    {"imaginary", "INTEGER", 1, Written::AtTheEnd, false, false, NUMBER_FIELD(imaginaryFrequencies, optionalInt),
     "imaginary_frequencies", NUMBER_CSV(imaginaryFrequencies, -1)},
    {"free_energy", "REAL", 1, Written::AtTheEnd, false, false, NUMBER_FIELD(totalFreeEnergy, optionalDouble),
     "free_energy_eh", NUMBER_CSV(totalFreeEnergy, 10)},
    {"zero_point", "REAL", 1, Written::AtTheEnd, false, false, NUMBER_FIELD(zeroPointEnergy, optionalDouble),
     "zero_point_energy_eh", NUMBER_CSV(zeroPointEnergy, 10)},
    // Why it failed or was lost.
    {"reason", "TEXT", 1, Written::AtTheEnd, true, false, TEXT_FIELD(reason), "reason", TEXT_CSV(reason),
     TEXT_CSV(reason)},
    // After the reason in the CSV, so that the columns its readers know keep their places.
    {"remote_folder", "TEXT", 2, Written::Always, false, false,
     [](const HistoryRecord &r) { return textOrNull(r.job.remoteFolder); },
     [](HistoryRecord &r, const QVariant &v) { r.job.remoteFolder = v.toString(); }, "remote_folder",
     TEXT_CSV(job.remoteFolder)},
    {"warnings", "TEXT", 2, Written::AtTheEnd, false, false,
     [](const HistoryRecord &r) { return textOrNull(r.results.warnings.join(QLatin1Char('\n'))); },
     [](HistoryRecord &r, const QVariant &v) {
         // An empty stored text leaves the list empty; splitting an empty string would give one
         // empty warning.
         const QString warnings = v.toString();
         if (!warnings.isEmpty())
             r.results.warnings = warnings.split(QLatin1Char('\n'));
     },
     "warnings", [](const HistoryRecord &r) { return r.results.warnings.join(QStringLiteral("; ")); }},
    {"process_start", "INTEGER", 1, Written::Always, false, false,
     [](const HistoryRecord &r) { return QVariant(qint64(r.job.processStart)); },
     [](HistoryRecord &r, const QVariant &v) { r.job.processStart = v.toULongLong(); }},
    {"form", "TEXT", 2, Written::Always, false, false, [](const HistoryRecord &r) { return textOrNull(r.job.form); },
     [](HistoryRecord &r, const QVariant &v) { r.job.form = v.toString(); }},
    {"has_results", "INTEGER NOT NULL DEFAULT 0", 1, Written::AtTheEnd, false, false,
     [](const HistoryRecord &r) { return QVariant(r.hasResults ? 1 : 0); },
     [](HistoryRecord &r, const QVariant &v) {
         // Results count as readable exactly when results were written with the row.
         r.hasResults = v.toBool();
         r.results.readable = r.hasResults;
     }},
    {"normal_end", "INTEGER", 1, Written::AtTheEnd, false, false,
     [](const HistoryRecord &r) { return QVariant(r.results.normalEnd ? 1 : 0); },
     [](HistoryRecord &r, const QVariant &v) { r.results.normalEnd = v.toBool(); }},
    {"error_text", "TEXT", 1, Written::AtTheEnd, false, false, TEXT_FIELD(results.errorText)},
    // The filter's copies: SQLite folds only ASCII letters, so the store
    // writes the searched texts folded as Qt folds them, and the filter,
    // folded the same way, looks for itself in them as a plain substring.
    {"folded_job_text", "TEXT", 4, Written::Always, false, true, searchCopy<Written::Always>},
    {"folded_result_text", "TEXT", 4, Written::AtTheEnd, false, true, searchCopy<Written::AtTheEnd>},
};

#undef TEXT_FIELD
#undef TEXT_CSV
#undef TIME_FIELD
#undef TIME_CSV
#undef NUMBER_FIELD
#undef NUMBER_CSV

// The columns a statement writes, in the order it names them: those written
// always, then with `withResults` those written at the end.
std::vector<const HistoryColumnSpec *> writtenColumns(bool withResults)
{
    std::vector<const HistoryColumnSpec *> out;
    // Two passes put every Always column ahead of every AtTheEnd one, whatever their places in the
    // table; the key (Never) is in neither pass, so SQLite assigns it.
    for (Written when : {Written::Always, Written::AtTheEnd}) {
        for (const HistoryColumnSpec &c : columns) {
            if (c.written == when && (withResults || when == Written::Always))
                out.push_back(&c);
        }
    }
    return out;
}

QStringList writtenNames(bool withResults)
{
    QStringList names;
    for (const HistoryColumnSpec *c : writtenColumns(withResults))
        names << QLatin1String(c->name);
    return names;
}

} // namespace

const std::vector<HistoryColumnSpec> &historyColumns()
{
    return columns;
}

namespace HistoryColumns {

QString thisHost()
{
    // The host name is read once, on the first call, and reused for every record written
    // afterwards.
    static const QString name = QSysInfo::machineHostName();
    return name;
}

HistoryRecord writtenRecord(const Job &job, const ResultsReader::Results *results, const QString &reason)
{
    HistoryRecord r;
    r.job = job;
    r.host = thisHost();
    // The reason and the results go in only together; without results the record keeps hasResults
    // false and an empty reason.
    if (results) {
        r.hasResults = true;
        r.results = *results;
        r.reason = reason;
    }
    return r;
}

// Only columns with a read function are selected, so the folded copies, which have none, are left
// out of records.
QString selectStatement()
{
    QStringList names;
    for (const HistoryColumnSpec &c : columns) {
        if (c.read)
            names << QLatin1String(c.name);
    }
    return QStringLiteral("SELECT %1 FROM jobs").arg(names.join(QStringLiteral(", ")));
}

HistoryRecord recordFrom(const QSqlQuery &query)
{
    HistoryRecord r;
    int i = 0;
    // `i` advances only for readable columns, in the same order selectStatement names them, so
    // each query value pairs with its own column.
    for (const HistoryColumnSpec &c : columns) {
        if (c.read)
            c.read(r, query.value(i++));
    }
    return r;
}

QString insertStatement()
{
    // One placeholder per name: three names give "?,?,?," and chopping its last character leaves
    // "?,?,?".
    const QStringList names = writtenNames(false);
    return QStringLiteral("INSERT INTO jobs (%1) VALUES (%2)")
        .arg(names.join(QStringLiteral(", ")), QStringLiteral("?,").repeated(names.size()).chopped(1));
}

QString updateStatement(bool withResults)
{
    // Joining with "=?, " and the template's own trailing "=?" gives "a=?, b=?, c=?"; the last
    // placeholder, after WHERE, is the key's, bound after all the values bindValues adds.
    return QStringLiteral("UPDATE jobs SET %1=? WHERE key=?")
        .arg(writtenNames(withResults).join(QStringLiteral("=?, ")));
}

void bindValues(QSqlQuery &query, const HistoryRecord &record, bool withResults)
{
    // Uses the same column order as writtenNames, so each value lands on its own placeholder.
    for (const HistoryColumnSpec *c : writtenColumns(withResults))
        query.addBindValue(c->value(record));
}

// The searched fields are joined with newlines before folding, so a filter without a newline can
// only match inside one field.
QString searchText(const HistoryRecord &record, Written when)
{
    QStringList texts;
    for (const HistoryColumnSpec &c : columns) {
        if (c.searched && c.written == when)
            texts << c.searchedText(record);
    }
    return foldedFilter(texts.join(QLatin1Char('\n')));
}

QString foldedFilter(const QString &filter)
{
    // Qt's Unicode case folding, unlike SQLite's, which folds only ASCII letters; the stored
    // copies and the filter must both go through here to compare.
    return filter.toCaseFolded();
}

bool matches(const HistoryRecord &record, const QString &filter)
{
    // An empty filter matches every record.
    if (filter.isEmpty())
        return true;
    const QString folded = foldedFilter(filter);
    for (const HistoryColumnSpec &c : columns) {
        // For a folded column, value computes the search text from the record as it is now, the
        // same text the store writes into that column.
        if (c.searchCopy && c.value(record).toString().contains(folded))
            return true;
    }
    return false;
}

QStringList searchCopies()
{
    QStringList names;
    for (const HistoryColumnSpec &c : columns) {
        if (c.searchCopy)
            names << QLatin1String(c.name);
    }
    return names;
}

// The columns a table of schema `version` has: version 2 includes those since 1 and 2 but not the
// folded copies added in 4.
QStringList columnsOf(int version)
{
    QStringList names;
    for (const HistoryColumnSpec &c : columns) {
        if (c.since <= version)
            names << QLatin1String(c.name);
    }
    return names;
}

} // namespace HistoryColumns
