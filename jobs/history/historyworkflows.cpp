/*
 * Reads and writes the workflow tables: one row per workflow, one row per step keyed by workflow
 * and position, and one row per job a step launched. insert creates the workflow row and returns
 * its key, which writeStep and link then take. link finds its step through that workflow and
 * position, so the step row must be written before its jobs. unfinished reads the running
 * workflows of one host back with two queries and joins their steps and jobs on by key. Each
 * function reports a failed statement through `problem` with the database's error text.
 */
#include "jobs/history/historyworkflows.h"

#include <QDateTime>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <map>

#include "jobs/history/historysql.h"

namespace HistoryWorkflows {

namespace {

// Executes the prepared statement. On failure it fills `problem` and returns false; on success
// `problem` is left untouched.
bool run(QSqlQuery &q, QString *problem)
{
    if (q.exec())
        return true;
    *problem = HistorySql::errorText(q.lastError());
    return false;
}

// The running state binds a typed NULL for `ended`. Any other state, including one the history
// does not know, gets the current time in milliseconds since the epoch.
QVariant endedAt(const QString &state)
{
    return state == QLatin1String(runningState) ? HistorySql::nullOf<qint64>()
                                                : QVariant(QDateTime::currentMSecsSinceEpoch());
}

} // namespace

std::optional<qint64> insert(const QSqlDatabase &db, const WorkflowRow &row, QString *problem)
{
    QSqlQuery q(db);
    q.prepare(QStringLiteral("INSERT INTO workflows(kind, name, folder, settings, state, step, host, created, error)"
                             " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)"));
    // The values are bound in placeholder order. `created` is the current time, not a value taken
    // from the row.
    for (const QVariant &value :
         {QVariant(row.kind), QVariant(row.name), QVariant(row.folder), QVariant(row.settings), QVariant(row.state),
          QVariant(row.step), QVariant(row.host), QVariant(QDateTime::currentMSecsSinceEpoch()), QVariant(row.error)})
        q.addBindValue(value);
    if (!run(q, problem))
        return std::nullopt;
    // The key SQLite gave the new row.
    return q.lastInsertId().toLongLong();
}

bool update(const QSqlDatabase &db, const WorkflowRow &row, QString *problem)
{
    QSqlQuery q(db);
    // The key binds last, after the four SET values, to match the placeholder order.
    q.prepare(QStringLiteral("UPDATE workflows SET state=?, step=?, error=?, ended=? WHERE key=?"));
    for (const QVariant &value :
         {QVariant(row.state), QVariant(row.step), QVariant(row.error), endedAt(row.state), QVariant(row.key)})
        q.addBindValue(value);
    if (!run(q, problem))
        return false;
    // No affected row means no workflow has that key. That is reported as a failure, not as
    // success.
    if (q.numRowsAffected() == 1)
        return true;
    *problem = QStringLiteral("workflow record %1 is gone").arg(row.key);
    return false;
}

bool writeStep(const QSqlDatabase &db, qint64 workflow, const WorkflowStepRow &step, QString *problem)
{
    QSqlQuery q(db);
    // An upsert: rewriting a step keeps its first `started`, because the update clause leaves that
    // column out, while `ended` follows the new state.
    q.prepare(QStringLiteral(
        "INSERT INTO workflow_steps(workflow, position, name, state, jobs, total, handed, started, ended)"
        " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?) ON CONFLICT(workflow, position) DO UPDATE SET name=excluded.name,"
        " state=excluded.state, jobs=excluded.jobs, total=excluded.total, handed=excluded.handed,"
        " ended=excluded.ended"));
    for (const QVariant &value :
         {QVariant(workflow), QVariant(step.position), QVariant(step.name), QVariant(step.state), QVariant(step.jobs),
          QVariant(step.total), QVariant(step.handed), QVariant(QDateTime::currentMSecsSinceEpoch()),
          endedAt(step.state)})
        q.addBindValue(value);
    return run(q, problem);
}

bool link(const QSqlDatabase &db, qint64 workflow, int position, const WorkflowJobRow &job, QString *problem)
{
    QSqlQuery q(db);
    // The step's key comes from a subquery on workflow and position. INSERT OR REPLACE replaces
    // any row the new one collides with on a unique constraint.
    q.prepare(QStringLiteral("INSERT OR REPLACE INTO workflow_jobs(step, job, name, ok, reason) VALUES ("
                             "(SELECT key FROM workflow_steps WHERE workflow=? AND position=?), ?, ?, ?, ?)"));
    // An unset `ok` binds an integer NULL; true and false bind 1 and 0.
    for (const QVariant &value : {QVariant(workflow), QVariant(position), QVariant(job.job), QVariant(job.name),
                                  job.ok ? QVariant(int(*job.ok)) : HistorySql::nullOf<int>(), QVariant(job.reason)})
        q.addBindValue(value);
    return run(q, problem);
}

std::optional<std::vector<WorkflowRow>> unfinished(const QSqlDatabase &db, const QString &host, QString *problem)
{
    QSqlQuery q(db);
    // The rows are read once, front to back, so Qt need not keep them for scrolling back.
    q.setForwardOnly(true);
    q.prepare(QStringLiteral("SELECT key, kind, name, folder, settings, state, step, host, error FROM workflows"
                             " WHERE state=? AND host=? ORDER BY key"));
    q.addBindValue(QString::fromLatin1(runningState));
    q.addBindValue(host);
    if (!run(q, problem))
        return std::nullopt;
    std::vector<WorkflowRow> rows;
    // Maps each workflow key to its index in `rows`, so each row of the second query finds its
    // workflow without a search.
    std::map<qint64, std::size_t> at;
    while (q.next()) {
        WorkflowRow row;
        row.key = q.value(0).toLongLong();
        row.kind = q.value(1).toString();
        row.name = q.value(2).toString();
        row.folder = q.value(3).toString();
        row.settings = q.value(4).toString();
        row.state = q.value(5).toString();
        row.step = q.value(6).toInt();
        row.host = q.value(7).toString();
        row.error = q.value(8).toString();
        at[row.key] = rows.size();
        rows.push_back(std::move(row));
    }
    // With no running workflow the step query is not run.
    if (rows.empty())
        return rows;

    QSqlQuery steps(db);
    steps.setForwardOnly(true);
    // The LEFT JOIN gives one row per launched job, or one row with NULL job columns for a step
    // that launched none. The ordering keeps each workflow's steps by position, with each step's
    // jobs together in rowid order.
    steps.prepare(QStringLiteral("SELECT s.workflow, s.position, s.name, s.state, s.jobs, s.total, s.handed,"
                                 " j.job, j.name, j.ok, j.reason FROM workflow_steps s JOIN workflows w"
                                 " ON w.key = s.workflow LEFT JOIN workflow_jobs j ON j.step = s.key"
                                 " WHERE w.state=? AND w.host=? ORDER BY s.workflow, s.position, j.rowid"));
    steps.addBindValue(QString::fromLatin1(runningState));
    steps.addBindValue(host);
    if (!run(steps, problem))
        return std::nullopt;
    while (steps.next()) {
        const auto found = at.find(steps.value(0).toLongLong());
        if (found == at.end())
            continue; // began after the workflows were read
        std::vector<WorkflowStepRow> &of = rows[found->second].steps;
        const int position = steps.value(1).toInt();
        // The step's columns repeat on every one of its job rows. A new step is started only when
        // the position differs from the last step appended to this workflow.
        if (of.empty() || of.back().position != position) {
            WorkflowStepRow step;
            step.position = position;
            step.name = steps.value(2).toString();
            step.state = steps.value(3).toString();
            step.jobs = steps.value(4).toString();
            step.total = steps.value(5).toInt();
            step.handed = steps.value(6).toInt();
            of.push_back(std::move(step));
        }
        // A NULL job key is the LEFT JOIN's row for a step without jobs.
        if (steps.value(7).isNull())
            continue;
        WorkflowJobRow job;
        job.job = steps.value(7).toLongLong();
        job.name = steps.value(8).toString();
        // A NULL `ok` stays unset.
        if (!steps.value(9).isNull())
            job.ok = steps.value(9).toInt() != 0;
        job.reason = steps.value(10).toString();
        of.back().launched.push_back(std::move(job));
    }
    return rows;
}

} // namespace HistoryWorkflows
