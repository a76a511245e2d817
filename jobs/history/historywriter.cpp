/*
 * Holds three statements prepared once per connection and reused for every write: an insert, an
 * update of the job columns, and an update that also writes the results. Each write binds its
 * values, executes, keeps the error for lastError(), and then calls finish() so the statement can
 * run again.
 */
#include "jobs/history/historywriter.h"

#include <QSqlDatabase>
#include <QSqlError>

#include "jobs/history/historycolumns.h"
#include "jobs/history/historysql.h"

bool HistoryWriter::prepare(const QSqlDatabase &db, QString *problem)
{
    m_insert = QSqlQuery(db);
    m_update = QSqlQuery(db);
    m_updateEnded = QSqlQuery(db);
    if (m_insert.prepare(HistoryColumns::insertStatement()) &&
        m_update.prepare(HistoryColumns::updateStatement(false)) &&
        m_updateEnded.prepare(HistoryColumns::updateStatement(true)))
        return true;
    *problem = QStringLiteral("it is not a job history (%1)").arg(HistorySql::errorText(m_insert.lastError()));
    return false;
}

std::optional<qint64> HistoryWriter::insert(const HistoryRecord &record)
{
    HistoryColumns::bindValues(m_insert, record, false);
    const bool ok = m_insert.exec();
    m_lastError = m_insert.lastError();
    // The key is read before finish() releases the statement.
    const qint64 key = ok ? m_insert.lastInsertId().toLongLong() : 0;
    m_insert.finish();
    return ok ? std::optional<qint64>(key) : std::nullopt;
}

bool HistoryWriter::update(qint64 key, const HistoryRecord &record, bool withResults)
{
    QSqlQuery &q = withResults ? m_updateEnded : m_update;
    HistoryColumns::bindValues(q, record, withResults);
    // The key binds after the record's values, for the WHERE placeholder at the end of the
    // statement.
    q.addBindValue(key);
    const bool ok = q.exec();
    m_lastError = q.lastError();
    q.finish();
    return ok;
}
