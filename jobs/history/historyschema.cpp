#include "jobs/history/historyschema.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

#include <vector>

#include "jobs/history/historycolumns.h"
#include "jobs/history/historysql.h"

namespace {

// What each step does besides adding the table's columns of its version.
// Later versions append steps and never change what an earlier one leaves
// in a file (but for what a later step replaces), so every older file is
// upgraded in place.
const std::vector<QStringList> dataSteps = {
    {"CREATE INDEX jobs_unfinished ON jobs(state, host)"},
    // Version 1 wrote 0 where a value was absent under Qt 5. A zero that the
    // task cannot produce, or that xtb never prints, was such an absence.
    // (Version 2 also made the filter's index, which version 4 replaces.)
    {"UPDATE jobs SET exit_status=NULL WHERE exit_status=0 AND state IN ('queued','running','lost')",
     "UPDATE jobs SET created=NULL WHERE created=0", "UPDATE jobs SET started=NULL WHERE started=0",
     "UPDATE jobs SET ended=NULL WHERE ended=0",
     // A run that printed no energy printed no gap or dipole either: they share its final report.
     "UPDATE jobs SET energy=NULL, gap=NULL, dipole=NULL WHERE energy=0",
     // xtb names the cycles whenever it tells whether an optimisation converged.
     "UPDATE jobs SET converged=NULL, iterations=NULL WHERE task IN ('Single Point Energy calculations',"
     " 'Frequency calculations') OR (converged=0 AND COALESCE(iterations,0)=0)",
     // A free energy holds the electronic energy: never exactly 0 when xtb printed one.
     "UPDATE jobs SET imaginary=NULL, free_energy=NULL, zero_point=NULL WHERE task IN"
     " ('Single Point Energy calculations','Geometrical optimization','MD simulation')"
     " OR COALESCE(free_energy,0)=0"},
    // GFN-FF prints neither a gap nor a dipole: version 1's zeros for them
    // outlived the step above, in files upgraded by it too.
    {"UPDATE jobs SET gap=NULL WHERE gap=0 AND (method='GFN-FF' OR command LIKE '%--gfnff%')",
     "UPDATE jobs SET dipole=NULL WHERE dipole=0 AND (method='GFN-FF' OR command LIKE '%--gfnff%')"},
    // The filter's index moves from the columns themselves, which SQLite
    // folds by its own older Unicode tables (and short filters by LIKE, by
    // ASCII only), to the store's folded copies; their rows without copies
    // are found by their own small index and filled when the file opens.
    {"DROP TRIGGER IF EXISTS jobs_text_insert", "DROP TRIGGER IF EXISTS jobs_text_delete",
     "DROP TRIGGER IF EXISTS jobs_text_update", "DROP TABLE IF EXISTS jobs_text",
     "CREATE INDEX jobs_unsearchable ON jobs(key) WHERE folded_job_text IS NULL"},
    // Workflows: a chain of steps, each with the jobs it launched. `settings`
    // holds what the workflow was started with (its kind's own JSON), so that
    // the next start can compute the step after one whose jobs ended while
    // the application was closed; `step` is the position of the step that
    // runs (from 0); `host` the computer whose application continues it. A
    // step keeps the jobs it computed and how many of them went, so that
    // those still waiting for their turn go after a restart.
    {"CREATE TABLE workflows (key INTEGER PRIMARY KEY, kind TEXT NOT NULL, name TEXT NOT NULL,"
     " folder TEXT NOT NULL, settings TEXT NOT NULL, state TEXT NOT NULL, step INTEGER NOT NULL DEFAULT 0,"
     " host TEXT, created INTEGER, ended INTEGER, error TEXT)",
     "CREATE TABLE workflow_steps (key INTEGER PRIMARY KEY,"
     " workflow INTEGER NOT NULL REFERENCES workflows(key) ON DELETE CASCADE, position INTEGER NOT NULL,"
     " name TEXT NOT NULL, state TEXT NOT NULL, jobs TEXT, total INTEGER, handed INTEGER, started INTEGER,"
     " ended INTEGER, UNIQUE(workflow, position))",
     "CREATE TABLE workflow_jobs (step INTEGER NOT NULL REFERENCES workflow_steps(key) ON DELETE CASCADE,"
     " job INTEGER NOT NULL REFERENCES jobs(key) ON DELETE CASCADE, name TEXT NOT NULL, ok INTEGER,"
     " reason TEXT, PRIMARY KEY(step, job))",
     "CREATE INDEX workflows_unfinished ON workflows(state, host)",
     "CREATE INDEX workflow_jobs_job ON workflow_jobs(job)"},
};

// The filter's index as of `version`: every search copy's trigrams, so a
// filter of three characters or more finds its rows without reading the
// table; triggers keep it in step with the table.
QStringList indexStatements(int version)
{
    QStringList copies;
    for (const HistoryColumnSpec &c : historyColumns()) {
        if (c.searchCopy && c.since <= version)
            copies << QLatin1String(c.name);
    }
    if (copies.isEmpty())
        return {};
    const auto prefixed = [&](const char *prefix) {
        QStringList out;
        for (const QString &c : copies)
            out << QLatin1String(prefix) + c;
        return out.join(QStringLiteral(", "));
    };
    const QString list = copies.join(QStringLiteral(", "));
    const QString add =
        QStringLiteral("INSERT INTO jobs_text(rowid, %1) VALUES (new.key, %2);").arg(list, prefixed("new."));
    const QString remove = QStringLiteral("INSERT INTO jobs_text(jobs_text, rowid, %1) VALUES ('delete', old.key, %2);")
                               .arg(list, prefixed("old."));
    QStringList changed;
    for (const QString &c : copies)
        changed << QStringLiteral("old.%1 IS NOT new.%1").arg(c);
    return {
        // The copies are folded already: the index compares them as they are.
        QStringLiteral("CREATE VIRTUAL TABLE jobs_text USING fts5(%1, content='jobs', content_rowid='key', "
                       "tokenize='trigram case_sensitive 1')")
            .arg(list),
        QStringLiteral("CREATE TRIGGER jobs_text_insert AFTER INSERT ON jobs BEGIN %1 END").arg(add),
        QStringLiteral("CREATE TRIGGER jobs_text_delete AFTER DELETE ON jobs BEGIN %1 END").arg(remove),
        QStringLiteral("CREATE TRIGGER jobs_text_update AFTER UPDATE OF %1 ON jobs WHEN %2 BEGIN %3 %4 END")
            .arg(list, changed.join(QStringLiteral(" OR ")), remove, add),
        QStringLiteral("INSERT INTO jobs_text(jobs_text) VALUES ('rebuild')"),
    };
}

} // namespace

namespace HistorySchema {

QStringList step(int to)
{
    QStringList statements;
    QStringList created;
    for (const HistoryColumnSpec &c : historyColumns()) {
        if (c.since != to)
            continue;
        const QString column = QLatin1String(c.name) + QLatin1Char(' ') + QLatin1String(c.declaration);
        if (to == 1)
            created << column;
        else
            statements << QStringLiteral("ALTER TABLE jobs ADD COLUMN ") + column;
    }
    if (to == 1)
        statements << QStringLiteral("CREATE TABLE jobs (%1)").arg(created.join(QStringLiteral(", ")));
    statements << dataSteps.at(std::size_t(to - 1));
    // A step that adds a search copy makes the index anew.
    for (const HistoryColumnSpec &c : historyColumns()) {
        if (c.searchCopy && c.since == to) {
            statements << indexStatements(to);
            break;
        }
    }
    return statements;
}

bool upgrade(QSqlDatabase &db, int from, QString *problem, bool *transient)
{
    for (int v = from; v < version; ++v) {
        if (!db.transaction()) {
            *problem = HistorySql::errorText(db.lastError());
            *transient = HistorySql::isTransient(db.lastError());
            return false;
        }
        for (const QString &statement : step(v + 1)) {
            if (!HistorySql::exec(db, statement, problem, nullptr, transient)) {
                db.rollback();
                return false;
            }
        }
        if (!HistorySql::exec(db, QStringLiteral("PRAGMA user_version=%1").arg(v + 1), problem, nullptr, transient) ||
            !db.commit()) {
            if (problem->isEmpty()) {
                *problem = HistorySql::errorText(db.lastError());
                *transient = HistorySql::isTransient(db.lastError());
            }
            db.rollback();
            return false;
        }
    }
    return true;
}

bool hasColumnsOf(QSqlDatabase &db, int fileVersion, QString *problem, bool *transient)
{
    QSqlQuery probe(db);
    if (probe.exec(QStringLiteral("SELECT %1 FROM jobs LIMIT 0")
                       .arg(HistoryColumns::columnsOf(fileVersion).join(QLatin1Char(',')))))
        return true;
    *problem = QStringLiteral("it is not a job history (%1)").arg(HistorySql::errorText(probe.lastError()));
    *transient = HistorySql::isTransient(probe.lastError());
    return false;
}

bool fillSearchCopies(QSqlDatabase &db, QString *problem, bool *transient)
{
    const QStringList copies = HistoryColumns::searchCopies();
    QSqlQuery rows(db);
    rows.setForwardOnly(true);
    if (!rows.exec(HistoryColumns::selectStatement() + QStringLiteral(" WHERE %1 IS NULL").arg(copies.first()))) {
        *problem = HistorySql::errorText(rows.lastError());
        *transient = HistorySql::isTransient(rows.lastError());
        return false;
    }
    std::vector<HistoryRecord> unsearchable;
    while (rows.next())
        unsearchable.push_back(HistoryColumns::recordFrom(rows));
    rows.finish();
    if (unsearchable.empty())
        return true;
    QStringList sets;
    for (const QString &copy : copies)
        sets << copy + QStringLiteral("=?");
    if (!db.transaction()) {
        *problem = HistorySql::errorText(db.lastError());
        *transient = HistorySql::isTransient(db.lastError());
        return false;
    }
    QSqlQuery fill(db);
    fill.prepare(QStringLiteral("UPDATE jobs SET %1 WHERE key=?").arg(sets.join(QStringLiteral(", "))));
    for (const HistoryRecord &r : unsearchable) {
        for (const HistoryColumnSpec &c : historyColumns()) {
            if (c.searchCopy)
                fill.addBindValue(c.value(r));
        }
        fill.addBindValue(r.key);
        if (!fill.exec()) {
            *problem = HistorySql::errorText(fill.lastError());
            *transient = HistorySql::isTransient(fill.lastError());
            fill.finish();
            db.rollback();
            return false;
        }
    }
    fill.finish();
    if (!db.commit()) {
        *problem = HistorySql::errorText(db.lastError());
        *transient = HistorySql::isTransient(db.lastError());
        db.rollback();
        return false;
    }
    return true;
}

} // namespace HistorySchema
