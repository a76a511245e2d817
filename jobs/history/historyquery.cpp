/*
 * Reads and removes rows of the history's jobs table. page() and position() build their SQL from
 * the same two helpers: sortExpression() turns a HistoryColumn into the ORDER BY terms, and
 * filterCondition() with filterValue() turns the case-folded filter into a WHERE test bound as :f.
 * Because both share these helpers, position() counts rows in exactly the order page() lists them.
 * record(), count(), unfinished() and remove() each run one statement of their own; remove() runs
 * its deletes inside a single transaction.
 */
#include "jobs/history/historyquery.h"

#include <QDateTime>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>

#include "jobs/history/historycolumns.h"
#include "jobs/history/historysql.h"

namespace {

// Where expands to three columns joined by ", ", which callers split to give each its own
// direction. Duration measures a job with no end up to now, e.g. started 1000, ended NULL, now
// 5000 gives 4000.
QString sortExpression(HistoryColumn column)
{
    switch (column) {
    case HistoryColumn::Key:
        return QStringLiteral("key");
    case HistoryColumn::Name:
        return QStringLiteral("name");
    case HistoryColumn::Structure:
        return QStringLiteral("structure");
    case HistoryColumn::Task:
        return QStringLiteral("task");
    case HistoryColumn::Method:
        return QStringLiteral("method");
    case HistoryColumn::Where:
        return QStringLiteral("backend, host, scheduler_id");
    case HistoryColumn::State:
        return QStringLiteral("state");
    case HistoryColumn::Started:
        return QStringLiteral("started");
    case HistoryColumn::Duration:
        return QStringLiteral("COALESCE(ended, %1) - started").arg(QDateTime::currentMSecsSinceEpoch());
    case HistoryColumn::Energy:
        return QStringLiteral("energy");
    case HistoryColumn::Gap:
        return QStringLiteral("gap");
    case HistoryColumn::Outcome:
        return QStringLiteral("reason");
    }
    // Reached only for a value outside the enum; it falls back to key order.
    return QStringLiteral("key");
}

// The trigram index counts characters, not UTF-16 units: a character
// outside the BMP is one.
int characterCount(const QString &text)
{
    return int(text.toUcs4().size());
}

// The filter's test of a row, its text bound as :f (filterValue()). Three
// characters or more are looked up in the trigram index; `indexOrder` may
// bound that lookup. Shorter texts match most rows: the scan in key order
// meets a page of them soon.
QString filterCondition(const QString &folded, const QString &indexOrder = QString())
{
    // This threshold must match filterValue(), which decides whether :f is bound as an index
    // phrase or as plain text.
    if (characterCount(folded) >= 3)
        return QStringLiteral("key IN (SELECT rowid FROM jobs_text WHERE jobs_text MATCH :f%1)").arg(indexOrder);
    // Below three characters the condition is one instr() test per search copy joined by OR, so a
    // row matches when any copy contains the text.
    QStringList tests;
    for (const QString &copy : HistoryColumns::searchCopies())
        tests << QStringLiteral("instr(%1, :f) > 0").arg(copy);
    return tests.join(QStringLiteral(" OR "));
}

QString filterValue(const QString &folded)
{
    if (characterCount(folded) < 3)
        return folded;
    // One phrase: the text as a substring of a column, quotes doubled.
    QString phrase = folded;
    // For example, ab"c becomes "ab""c", so a quote inside the filter cannot end the phrase early.
    phrase.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + phrase + QLatin1Char('"');
}

} // namespace

namespace HistoryQueries {

std::vector<HistoryRecord> page(const QSqlDatabase &db, const HistoryQuery &query, int offset, int limit)
{
    std::vector<HistoryRecord> out;
    QString sql = HistoryColumns::selectStatement();
    const QString folded = HistoryColumns::foldedFilter(query.filter);
    const bool filtered = !folded.isEmpty();
    // When sorting by key, the index subquery is cut to offset+limit rows, e.g. offset 100 and
    // limit 50 gives LIMIT 150. The outer ORDER BY, LIMIT and OFFSET still pick the page; the sum
    // is taken as qint64.
    if (filtered) {
        // In key order the index itself gives the page.
        const QString indexOrder = query.sortColumn == HistoryColumn::Key
                                       ? QStringLiteral(" ORDER BY rowid %1 LIMIT %2")
                                             .arg(query.descending ? QStringLiteral("DESC") : QStringLiteral("ASC"))
                                             .arg(qint64(offset) + limit)
                                       : QString();
        sql += QStringLiteral(" WHERE ") + filterCondition(folded, indexOrder);
    }
    const QString order = query.descending ? QStringLiteral(" DESC") : QStringLiteral(" ASC");
    QStringList orderBy;
    for (const QString &part : sortExpression(query.sortColumn).split(QStringLiteral(", ")))
        orderBy << part + order;
    // Key breaks ties between equal sort values, so the order is total: consecutive pages neither
    // repeat nor skip rows, and position() counts in the same order.
    if (query.sortColumn != HistoryColumn::Key)
        orderBy << QStringLiteral("key") + order;
    sql += QStringLiteral(" ORDER BY ") + orderBy.join(QStringLiteral(", "));
    sql += QStringLiteral(" LIMIT %1 OFFSET %2").arg(limit).arg(offset);
    QSqlQuery q(db);
    q.setForwardOnly(true);
    // A failed prepare or exec returns an empty vector, the same as a page with no rows.
    if (!q.prepare(sql))
        return out;
    if (filtered)
        q.bindValue(QStringLiteral(":f"), filterValue(folded));
    if (!q.exec())
        return out;
    while (q.next())
        out.push_back(HistoryColumns::recordFrom(q));
    return out;
}

std::optional<int> position(const QSqlDatabase &db, const HistoryQuery &query, qint64 key)
{
    // The rows that come before it in the query's order, counted by the
    // database. (e IS NOT NULL, COALESCE(e, 0)) orders as ORDER BY e does,
    // NULLs first, and compares without NULLs.
    QStringList terms;
    // For Energy the tuple is ((energy) IS NOT NULL, COALESCE(energy, 0), key). A NULL energy
    // gives (0, 0, …), so it sorts before every non-NULL value, as ORDER BY does.
    if (query.sortColumn != HistoryColumn::Key) {
        for (const QString &part : sortExpression(query.sortColumn).split(QStringLiteral(", ")))
            terms << QStringLiteral("(%1) IS NOT NULL, COALESCE(%1, 0)").arg(part);
    }
    terms << QStringLiteral("key");
    const QString tuple = QLatin1Char('(') + terms.join(QStringLiteral(", ")) + QLatin1Char(')');
    const QString folded = HistoryColumns::foldedFilter(query.filter);
    // With no filter, "1" lets every row through both the count and the EXISTS test.
    const QString condition = folded.isEmpty() ? QStringLiteral("1") : filterCondition(folded);
    // The first column counts the filtered rows whose tuple lies before the record's own in the
    // chosen direction. The second column tells whether the record itself passes the filter.
    const QString sql = QStringLiteral("SELECT (SELECT COUNT(*) FROM jobs WHERE (%1) AND %2 %3 (SELECT %4 FROM jobs "
                                       "WHERE key=:k)), EXISTS (SELECT 1 FROM jobs WHERE key=:k AND (%1))")
                            .arg(condition, tuple, query.descending ? QStringLiteral(">") : QStringLiteral("<"),
                                 terms.join(QStringLiteral(", ")));
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!q.prepare(sql))
        return std::nullopt;
    q.bindValue(QStringLiteral(":k"), key);
    if (!folded.isEmpty())
        q.bindValue(QStringLiteral(":f"), filterValue(folded));
    // Nothing is returned when the key is absent, the filter leaves the record out, or the query
    // fails.
    if (!q.exec() || !q.next() || !q.value(1).toBool())
        return std::nullopt;
    return q.value(0).toInt();
}

std::optional<HistoryRecord> record(const QSqlDatabase &db, qint64 key)
{
    QSqlQuery q(db);
    q.prepare(HistoryColumns::selectStatement() + QStringLiteral(" WHERE key=?"));
    q.addBindValue(key);
    // A missing key and a failed query both give nothing.
    if (!q.exec() || !q.next())
        return std::nullopt;
    return HistoryColumns::recordFrom(q);
}

std::optional<int> count(const QSqlDatabase &db)
{
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("SELECT COUNT(*) FROM jobs")) || !q.next())
        return std::nullopt;
    return q.value(0).toInt();
}

std::optional<std::vector<HistoryRecord>> unfinished(const QSqlDatabase &db, const QString &host, QString *problem)
{
    QSqlQuery q(db);
    q.prepare(HistoryColumns::selectStatement() +
              QStringLiteral(" WHERE state IN ('queued','running') AND host=? ORDER BY key"));
    q.addBindValue(host);
    if (!q.exec()) {
        *problem = HistorySql::errorText(q.lastError());
        return std::nullopt;
    }
    std::vector<HistoryRecord> out;
    while (q.next())
        out.push_back(HistoryColumns::recordFrom(q));
    return out;
}

bool remove(const QSqlDatabase &db, const std::vector<qint64> &keys, QString *problem)
{
    // The copy lets transaction() and commit(), which are not const, be called on the same
    // connection.
    QSqlDatabase connection = db;
    connection.transaction();
    QSqlQuery q(connection);
    q.prepare(QStringLiteral("DELETE FROM jobs WHERE key=?"));
    for (const qint64 key : keys) {
        q.addBindValue(key);
        if (!q.exec()) {
            *problem = HistorySql::errorText(q.lastError());
            // Rolling back leaves every row in place, including those already deleted in this
            // call.
            connection.rollback();
            return false;
        }
    }
    if (!connection.commit()) {
        *problem = HistorySql::errorText(connection.lastError());
        connection.rollback();
        return false;
    }
    return true;
}

} // namespace HistoryQueries
