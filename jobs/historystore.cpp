/*
 * Keeps the job history in an SQLite file: opens or creates the file, upgrades its schema, and
 * records each job of a JobTable as it is added and as it changes. open() tries the file first. If
 * the file is refused, it is set aside together with its -wal and -shm siblings, and a new file is
 * tried, then an in-memory database; the result is a message for the user. openLater() defers all
 * of this until ensureOpen() runs from a handler or query. m_keys and m_ids map session job ids to
 * row keys in both directions; onJobAdded fills them, onJobChanged writes through the prepared
 * Statements, and resumeRecorded takes up rows an earlier session left queued or running.
 */
#include "jobs/historystore.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QSysInfo>
#include <QVariant>

#include <atomic>
#include <type_traits>

#include "jobs/jobbackend.h"
#include "jobs/jobtable.h"

namespace {

// Each step takes the schema from version i to i + 1; later versions append
// steps and never change the earlier ones, so every older file is upgraded
// in place.
const char *const migrations[] = {
    "CREATE TABLE jobs ("
    " key INTEGER PRIMARY KEY AUTOINCREMENT,"
    " name TEXT NOT NULL DEFAULT '', structure TEXT, folder TEXT, output TEXT, command TEXT,"
    " task TEXT, method TEXT, backend TEXT, scheduler_id TEXT, process_start INTEGER,"
    " batch_item INTEGER NOT NULL DEFAULT 0, host TEXT, state TEXT NOT NULL, exit_status INTEGER,"
    " created INTEGER, started INTEGER, ended INTEGER,"
    " has_results INTEGER NOT NULL DEFAULT 0, normal_end INTEGER, error_text TEXT, reason TEXT,"
    " energy REAL, gap REAL, dipole REAL, converged INTEGER, iterations INTEGER, optimized TEXT,"
    " imaginary INTEGER, free_energy REAL, zero_point REAL, form TEXT);"
    "CREATE INDEX jobs_unfinished ON jobs(state, host);",
};

// The 18 job columns. bindJobFields binds them in this order, the insert has 18 placeholders for
// them, and recordFrom reads them in this order after the key. A change here must be made in all
// of those places.
const char *const jobColumns = "name, structure, folder, output, command, task, method, backend, scheduler_id,"
                               " process_start, batch_item, host, state, exit_status, created, started, ended, form";
// The 13 result columns. writeJob binds them in this order after the job columns, and recordFrom
// reads them in this order.
const char *const resultColumns = "has_results, normal_end, error_text, reason, energy, gap, dipole, converged,"
                                  " iterations, optimized, imaginary, free_energy, zero_point";

// A NULL of type T, for SQL.
template <typename T> QVariant nullOf()
{
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    // A QVariant of type T holding no value, which binds as a NULL of that type.
    return QVariant(QMetaType::fromType<T>());
#else
    return QVariant(qMetaTypeId<T>(), nullptr);
#endif
}

// Times are stored as milliseconds since the epoch, and an invalid time is stored as NULL.
// timeFrom reverses this and gives UTC times.
QVariant timeValue(const QDateTime &time)
{
    return time.isValid() ? QVariant(time.toMSecsSinceEpoch()) : nullOf<qint64>();
}

QDateTime timeFrom(const QVariant &value)
{
    return value.isNull() ? QDateTime() : QDateTime::fromMSecsSinceEpoch(value.toLongLong(), Qt::UTC);
}

// An absent value binds as a NULL of its type.
template <typename T> QVariant optionalValue(const std::optional<T> &value)
{
    if (!value)
        return nullOf<T>();
    return QVariant::fromValue(*value);
}

// A NULL column reads as absent rather than as 0.
std::optional<double> optionalDouble(const QVariant &value)
{
    return value.isNull() ? std::nullopt : std::optional<double>(value.toDouble());
}

std::optional<int> optionalInt(const QVariant &value)
{
    return value.isNull() ? std::nullopt : std::optional<int>(value.toInt());
}

QString sqlError(const QSqlError &error)
{
    // Prefers the database's own message, then Qt's text, then a fixed phrase, so the caller never
    // shows an empty reason.
    const QString text = error.databaseText().isEmpty() ? error.text() : error.databaseText();
    return text.isEmpty() ? QStringLiteral("unknown error") : text;
}

// Runs a statement that takes no bound values. With `firstValue` it also fetches the first column
// of the first row, or an invalid QVariant when there is no row.
bool exec(QSqlDatabase &db, const QString &sql, QString *problem, QVariant *firstValue = nullptr)
{
    QSqlQuery query(db);
    if (!query.exec(sql)) {
        *problem = sqlError(query.lastError());
        return false;
    }
    if (firstValue)
        *firstValue = query.next() ? query.value(0) : QVariant();
    return true;
}

// The SQL ORDER BY expression for a column. The Where column sorts on three columns separated by
// ", ", which records() splits so it can give each one the sort direction.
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
        // The current time is written in as a number, so a running job sorts by its elapsed time
        // so far. A row without a start time gives NULL.
        return QStringLiteral("COALESCE(ended, %1) - started").arg(QDateTime::currentMSecsSinceEpoch());
    case HistoryColumn::Energy:
        return QStringLiteral("energy");
    case HistoryColumn::Gap:
        return QStringLiteral("gap");
    case HistoryColumn::Outcome:
        // The Outcome column sorts by the reason text alone.
        return QStringLiteral("reason");
    }
    return QStringLiteral("key");
}

// The backslash is escaped first, so the backslashes added for % and _ are not doubled. For
// example, "50%_a" becomes "%50\%\_a%", which matches the ESCAPE '\' clause in records().
QString likePattern(const QString &filter)
{
    QString escaped = filter;
    escaped.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    escaped.replace(QLatin1Char('%'), QLatin1String("\\%"));
    escaped.replace(QLatin1Char('_'), QLatin1String("\\_"));
    return QLatin1Char('%') + escaped + QLatin1Char('%');
}

// Reads a row in selectColumns() order: the key, then jobColumns, then resultColumns. The running
// index `i` must follow that order exactly. The host goes to the record, not to the job.
HistoryRecord recordFrom(const QSqlQuery &q)
{
    HistoryRecord r;
    int i = 0;
    r.key = q.value(i++).toLongLong();
    Job &job = r.job;
    job.name = q.value(i++).toString();
    job.structurePath = q.value(i++).toString();
    job.folder = q.value(i++).toString();
    job.outputFile = q.value(i++).toString();
    job.commandLine = q.value(i++).toString();
    job.task = q.value(i++).toString();
    job.method = q.value(i++).toString();
    job.backend = q.value(i++).toString();
    job.schedulerId = q.value(i++).toString();
    job.processStart = q.value(i++).toULongLong();
    job.batchItem = q.value(i++).toBool();
    r.host = q.value(i++).toString();
    // A state name the code does not know reads as Lost.
    job.state = jobStateFromName(q.value(i++).toString()).value_or(JobState::Lost);
    job.exitStatus = optionalInt(q.value(i++));
    job.created = timeFrom(q.value(i++));
    job.started = timeFrom(q.value(i++));
    job.ended = timeFrom(q.value(i++));
    job.form = q.value(i++).toString();
    r.hasResults = q.value(i++).toBool();
    ResultsReader::Results &res = r.results;
    // The results count as readable exactly when the row says it has results.
    res.readable = r.hasResults;
    res.normalEnd = q.value(i++).toBool();
    res.errorText = q.value(i++).toString();
    r.reason = q.value(i++).toString();
    res.totalEnergy = optionalDouble(q.value(i++));
    res.gap = optionalDouble(q.value(i++));
    res.dipole = optionalDouble(q.value(i++));
    // A NULL leaves `converged` unset, apart from false.
    const QVariant converged = q.value(i++);
    if (!converged.isNull())
        res.converged = converged.toBool();
    res.iterations = optionalInt(q.value(i++));
    res.optimizedStructure = q.value(i++).toString();
    res.imaginaryFrequencies = optionalInt(q.value(i++));
    res.totalFreeEnergy = optionalDouble(q.value(i++));
    res.zeroPointEnergy = optionalDouble(q.value(i++));
    return r;
}

QString selectColumns()
{
    // All 32 columns recordFrom reads, in its order.
    return QStringLiteral("SELECT key, %1, %2 FROM jobs").arg(QLatin1String(jobColumns), QLatin1String(resultColumns));
}

// A name beside `path` that nothing uses yet.
QString asideName(const QString &path)
{
    // Appends ".unusable-" and a local time stamp, then -2, -3 and so on until the name is free.
    // The symlink test also rejects a link whose target is missing, which exists() reports as
    // absent.
    const QString base =
        path + QStringLiteral(".unusable-") + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-hhmmss"));
    QString name = base;
    for (int n = 2; QFileInfo::exists(name) || QFileInfo(name).isSymLink(); ++n)
        name = base + QLatin1Char('-') + QString::number(n);
    return name;
}

} // namespace

// The prepared writes. Whether they exist is what isOpen() tests.
struct HistoryStore::Statements
{
    QSqlQuery insert;
    QSqlQuery update;
    QSqlQuery updateEnded;
};

HistoryStore::HistoryStore(QObject *parent)
    : QObject(parent)
{
    // Qt registers connections globally by name, so each store takes its own name. The counter is
    // atomic, so stores made on different threads still get distinct numbers.
    static std::atomic<int> serial{0};
    m_connection = QStringLiteral("tessora-history-%1").arg(++serial);
}

HistoryStore::~HistoryStore()
{
    closeConnection();
}

QSqlDatabase HistoryStore::database() const
{
    // Looks the connection up without opening it.
    return QSqlDatabase::database(m_connection, false);
}

bool HistoryStore::isOpen() const
{
    return m_statements != nullptr;
}

// The statements are dropped first because they use the connection. The inner scope destroys the
// last handle before removeDatabase(), which Qt requires for a connection to be removed without it
// still being in use.
void HistoryStore::closeConnection()
{
    m_statements.reset();
    if (QSqlDatabase::contains(m_connection)) {
        {
            QSqlDatabase db = QSqlDatabase::database(m_connection, false);
            db.close();
        }
        QSqlDatabase::removeDatabase(m_connection);
    }
}

// The order of steps is: driver and open; then the checks that only read (version, integrity,
// newer format, foreign tables, columns); then the WAL switch, the migrations and a test write;
// and last the prepared statements. On failure the connection is left registered, and openFile
// closes it.
bool HistoryStore::openConnection(const QString &databaseName, QString *problem)
{
    closeConnection();
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connection);
    if (!db.isValid()) {
        *problem = QStringLiteral("the SQLite driver of Qt SQL is not installed (libqt5sql5-sqlite)");
        return false;
    }
    db.setDatabaseName(databaseName);
    // Waits up to 2000 ms for another connection's lock before a statement fails as busy.
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=2000"));
    if (!db.open()) {
        *problem = sqlError(db.lastError());
        return false;
    }
    // An in-memory database skips the journal settings.
    const bool memory = databaseName == QLatin1String(":memory:");
    // Everything that can refuse the file is asked before anything is
    // written, so that a file set aside is kept exactly as it was found.
    QVariant value;
    if (!exec(db, QStringLiteral("PRAGMA user_version"), problem, &value))
        return false;
    const int version = value.toInt();
    // quick_check gives "ok" for a sound file; otherwise its first row describes the first problem
    // found.
    if (!exec(db, QStringLiteral("PRAGMA quick_check"), problem, &value))
        return false;
    if (value.toString() != QLatin1String("ok")) {
        *problem = QStringLiteral("it is damaged (%1)").arg(value.toString());
        return false;
    }
    if (version > schemaVersion) {
        *problem = QStringLiteral("it was written by a newer version of Tessora (history format %1, this one "
                                  "knows %2)")
                       .arg(version)
                       .arg(schemaVersion);
        return false;
    }
    QVariant tables;
    if (!exec(db, QStringLiteral("SELECT COUNT(*) FROM sqlite_master"), problem, &tables))
        return false;
    // A new file has version 0 and no tables. Version 0 with tables is someone else's database.
    if (version == 0 && tables.toInt() > 0) {
        *problem = QStringLiteral("it is not a job history (it holds other tables)");
        return false;
    }
    // At the current version the probe checks that every column selectColumns() names exists.
    // LIMIT 0 reads no rows.
    if (version == schemaVersion) {
        QSqlQuery probe(db);
        if (!probe.exec(selectColumns() + QStringLiteral(" LIMIT 0"))) {
            *problem = QStringLiteral("it is not a job history (%1)").arg(sqlError(probe.lastError()));
            return false;
        }
    }
    if (!memory) {
        // WAL: a commit is one append to the log; with synchronous=NORMAL it
        // survives the application being killed (only a power cut can undo
        // the last commits), at a fraction of a full sync's cost.
        if (!exec(db, QStringLiteral("PRAGMA journal_mode=WAL"), problem, &value))
            return false;
        if (value.toString().compare(QLatin1String("wal"), Qt::CaseInsensitive) != 0) {
            *problem = QStringLiteral("its journal cannot be switched to write-ahead logging");
            return false;
        }
        if (!exec(db, QStringLiteral("PRAGMA synchronous=NORMAL"), problem))
            return false;
    }
    // Each migration runs in its own transaction together with its user_version bump, so a failure
    // leaves the file at the last complete version. For example, a version 0 file runs
    // migrations[0] and ends at 1. The split on ';' means no migration may hold a semicolon inside
    // a literal.
    for (int v = version; v < schemaVersion; ++v) {
        if (!db.transaction()) {
            *problem = sqlError(db.lastError());
            return false;
        }
        const QStringList steps = QString::fromLatin1(migrations[v]).split(QLatin1Char(';'), Qt::SkipEmptyParts);
        for (const QString &step : steps) {
            if (!exec(db, step, problem)) {
                db.rollback();
                return false;
            }
        }
        // A failed commit leaves `problem` empty, so the connection's error is taken instead.
        if (!exec(db, QStringLiteral("PRAGMA user_version=%1").arg(v + 1), problem) || !db.commit()) {
            if (problem->isEmpty())
                *problem = sqlError(db.lastError());
            db.rollback();
            return false;
        }
    }
    // A file that can be read but not written would lose every change
    // without a word: find out now, with a write that changes nothing.
    if (version == schemaVersion && !exec(db, QStringLiteral("PRAGMA user_version=%1").arg(schemaVersion), problem))
        return false;

    auto statements = std::make_unique<Statements>();
    statements->insert = QSqlQuery(db);
    statements->update = QSqlQuery(db);
    statements->updateEnded = QSqlQuery(db);
    // Each entry is "column=?", in bindJobFields order. updateEnded appends the result columns
    // after them, and both updates bind the key last.
    QStringList jobSets;
    for (const QString &column : QString::fromLatin1(jobColumns).split(QLatin1Char(',')))
        jobSets << column.trimmed() + QStringLiteral("=?");
    QStringList resultSets;
    for (const QString &column : QString::fromLatin1(resultColumns).split(QLatin1Char(',')))
        resultSets << column.trimmed() + QStringLiteral("=?");
    // Eighteen "?," with the last comma cut off, one placeholder for each job column.
    const QString placeholders = QStringLiteral("?,").repeated(18).chopped(1);
    // Whichever statement fails to prepare, the message quotes the insert's error.
    if (!statements->insert.prepare(
            QStringLiteral("INSERT INTO jobs (%1) VALUES (%2)").arg(QLatin1String(jobColumns), placeholders)) ||
        !statements->update.prepare(
            QStringLiteral("UPDATE jobs SET %1 WHERE key=?").arg(jobSets.join(QLatin1Char(',')))) ||
        !statements->updateEnded.prepare(QStringLiteral("UPDATE jobs SET %1, %2 WHERE key=?")
                                             .arg(jobSets.join(QLatin1Char(',')), resultSets.join(QLatin1Char(','))))) {
        *problem = QStringLiteral("it is not a job history (%1)").arg(sqlError(statements->insert.lastError()));
        return false;
    }
    // Only from here on does isOpen() report true.
    m_statements = std::move(statements);
    return true;
}

// Refuses an existing folder or other non-file before SQLite touches it. On any failure the
// connection is closed, so isOpen() is false. The result is the path on success and empty
// otherwise.
QString HistoryStore::openFile(const QString &path, QString *problem)
{
    const QFileInfo info(path);
    if (info.exists() && !info.isFile()) {
        *problem = info.isDir() ? QStringLiteral("it is a folder, not a file") : QStringLiteral("it is not a file");
        return QString();
    }
    if (!openConnection(path, problem)) {
        closeConnection();
        return QString();
    }
    return path;
}

// Drops any open connection and only remembers the path. The next ensureOpen() opens it.
void HistoryStore::openLater(const QString &path)
{
    closeConnection();
    m_path = path;
    m_openPending = true;
}

// The pending flag is cleared before opening, so a failing open is not retried on every call. Its
// message goes out through notice().
void HistoryStore::ensureOpen()
{
    if (!m_openPending)
        return;
    m_openPending = false;
    const QString message = open(m_path);
    if (!message.isEmpty())
        emit notice(message);
}

// Returns an empty string when a file history is in use. Otherwise it returns a message telling
// what became of the file and where jobs are now recorded.
QString HistoryStore::open(const QString &path)
{
    m_openPending = false;
    m_path = path;
    m_inMemory = false;
    QString problem;
    if (!openFile(path, &problem).isEmpty())
        return QString();

    const QString aside = asideName(path);
    QString message = QStringLiteral("The job history \"%1\" cannot be used: %2.").arg(path, problem);
    QString second;
    // Only a file that exists and could be renamed aside is replaced by a new file at the same
    // path. One that cannot be renamed is left as it is, and the history falls back to memory.
    if (QFileInfo::exists(path) && QDir().rename(path, aside)) {
        // The log and index of the old file belong to it, not to the new one.
        for (const char *suffix : {"-wal", "-shm"}) {
            const QString sibling = path + QLatin1String(suffix);
            if (QFileInfo::exists(sibling))
                QDir().rename(sibling, aside + QLatin1String(suffix));
        }
        message += QStringLiteral(" It was kept as \"%1\".").arg(aside);
        if (!openFile(path, &second).isEmpty())
            return message + QStringLiteral(" A new job history was started.");
    } else if (QFileInfo::exists(path)) {
        message += QStringLiteral(" It could not be renamed aside and was left as it is.");
    } else if (!openFile(path, &second).isEmpty()) {
        return QString();
    }
    QString memoryProblem;
    // The memory fallback keeps the session's jobs until the program ends. The message adds why
    // the new file failed, when one was tried.
    if (openConnection(QStringLiteral(":memory:"), &memoryProblem)) {
        m_inMemory = true;
        return message +
               QStringLiteral(" Jobs of this session are recorded in memory only%1.")
                   .arg(second.isEmpty() ? QString() : QStringLiteral(" (a new file failed: %1)").arg(second));
    }
    closeConnection();
    return message + QStringLiteral(" No job history is kept: %1.").arg(memoryProblem);
}

void HistoryStore::attach(JobTable *table)
{
    // Only jobs added after this call reach onJobAdded.
    m_table = table;
    connect(table, &JobTable::jobAdded, this, &HistoryStore::onJobAdded);
    connect(table, &JobTable::jobChanged, this, &HistoryStore::onJobChanged);
}

// The job's own columns, in the order the insert and the updates name them.
void HistoryStore::bindJobFields(QSqlQuery &q, const Job &job)
{
    q.addBindValue(job.name);
    q.addBindValue(job.structurePath);
    q.addBindValue(job.folder);
    q.addBindValue(job.outputFile);
    q.addBindValue(job.commandLine);
    q.addBindValue(job.task);
    q.addBindValue(job.method);
    q.addBindValue(job.backend);
    q.addBindValue(job.schedulerId);
    // Stored as a signed 64-bit value, the integer type SQLite binds.
    q.addBindValue(qint64(job.processStart));
    q.addBindValue(job.batchItem ? 1 : 0);
    // The host is always this computer's name, whichever row is written.
    q.addBindValue(hostName());
    q.addBindValue(jobStateName(job.state));
    q.addBindValue(optionalValue(job.exitStatus));
    q.addBindValue(timeValue(job.created));
    q.addBindValue(timeValue(job.started));
    q.addBindValue(timeValue(job.ended));
    q.addBindValue(job.form);
}

// Returns nothing while no file or memory database is open, and nothing when the insert fails; the
// failure is reported through writeFailed.
std::optional<qint64> HistoryStore::insertJob(const Job &job)
{
    if (!m_statements)
        return std::nullopt;
    QSqlQuery &q = m_statements->insert;
    bindJobFields(q, job);
    if (!q.exec()) {
        emit writeFailed(QStringLiteral("Job history: job %1 not recorded: %2").arg(job.name, sqlError(q.lastError())));
        return std::nullopt;
    }
    const qint64 key = q.lastInsertId().toLongLong();
    q.finish();
    return key;
}

bool HistoryStore::writeJob(qint64 key, const Job &job, const std::optional<ResultsReader::Results> &results,
                            const QString &reason)
{
    if (!m_statements)
        return false;
    // Without results, the update binds the 18 job values and then the key. With results,
    // updateEnded binds the 13 result values between them, beginning with has_results = 1.
    QSqlQuery &q = results ? m_statements->updateEnded : m_statements->update;
    bindJobFields(q, job);
    if (results) {
        const ResultsReader::Results &r = *results;
        q.addBindValue(1);
        q.addBindValue(r.normalEnd ? 1 : 0);
        q.addBindValue(r.errorText);
        q.addBindValue(reason);
        q.addBindValue(optionalValue(r.totalEnergy));
        q.addBindValue(optionalValue(r.gap));
        q.addBindValue(optionalValue(r.dipole));
        // Convergence is stored as 1, 0 or NULL when unknown.
        q.addBindValue(r.converged ? QVariant(*r.converged ? 1 : 0) : nullOf<int>());
        q.addBindValue(optionalValue(r.iterations));
        q.addBindValue(r.optimizedStructure);
        q.addBindValue(optionalValue(r.imaginaryFrequencies));
        q.addBindValue(optionalValue(r.totalFreeEnergy));
        q.addBindValue(optionalValue(r.zeroPointEnergy));
    }
    q.addBindValue(key);
    if (!q.exec()) {
        emit writeFailed(QStringLiteral("Job history: job %1 not updated: %2").arg(job.name, sqlError(q.lastError())));
        return false;
    }
    q.finish();
    return true;
}

void HistoryStore::onJobAdded(JobId id)
{
    // A deferred open happens here, so the first job recorded may be what opens the file.
    ensureOpen();
    const Job *job = m_table ? m_table->find(id) : nullptr;
    if (!job)
        return;
    // While resumeRecorded adds a recorded job, m_adopting holds that job's existing row key. The
    // new id is then mapped to that row, and no second row is inserted.
    if (m_adopting) {
        m_keys[id] = m_adopting;
        m_ids[m_adopting] = id;
        return;
    }
    const std::optional<qint64> key = insertJob(*job);
    if (!key)
        return;
    m_keys[id] = *key;
    m_ids[*key] = id;
    emit recordAdded(*key);
}

void HistoryStore::onJobChanged(JobId id)
{
    const Job *found = m_table ? m_table->find(id) : nullptr;
    const auto it = m_keys.find(id);
    // A job without a row key, because its insert failed or no history was open, is not written.
    if (!found || it == m_keys.end())
        return;
    const qint64 key = it->second;
    // Until the job ends, only its job columns are written.
    if (!isEnded(found->state)) {
        if (writeJob(key, *found, std::nullopt, QString()))
            emit recordChanged(key);
        return;
    }
    // A copy, so the state and end time can be corrected for the record without changing the
    // table's job.
    Job job = *found;
    // The output is read only once, bounded, on the GUI thread: a few
    // windows from its end.
    const ResultsReader::Results results = ResultsReader::readResults(job.outputFile);
    // Without an exit status (a job picked up after a restart, a job whose
    // end was only seen missing) the output tells how it ended.
    if (!job.exitStatus && (job.state == JobState::Finished || job.state == JobState::Failed))
        job.state = ResultsReader::endedNormally(results, std::nullopt) ? JobState::Finished : JobState::Failed;
    // A lost job whose output ended normally is recorded as finished. Its end becomes the output's
    // modification time, unless that time is invalid or earlier than the start.
    if (job.state == JobState::Lost && ResultsReader::endedNormally(results, std::nullopt)) {
        job.state = JobState::Finished;
        // It ended while nobody watched; its output's last write is the best guess of when.
        const QDateTime written = QFileInfo(job.outputFile).lastModified().toUTC();
        if (written.isValid() && (!job.started.isValid() || written >= job.started))
            job.ended = written;
    }
    // Only failed and lost jobs get a failure reason; a finished job's reason is empty.
    const bool failed = job.state == JobState::Failed || job.state == JobState::Lost;
    const QString reason = failed ? ResultsReader::failureReason(results, job.exitStatus) : QString();
    if (writeJob(key, job, results, reason))
        emit recordChanged(key);
    // The outcome is announced even when the write failed.
    emit jobOutcome(key, job.name + QLatin1Char(' ') + ResultsReader::outcomeText(job.state, results, job.exitStatus));
}

// Returns how many recorded jobs a backend took back. Only this host's queued and running rows are
// considered.
int HistoryStore::resumeRecorded(JobTable *table, const std::vector<JobBackend *> &backends)
{
    // No history file yet: nothing to take up, and a start need not create one.
    if (m_openPending && !QFileInfo::exists(m_path))
        return 0;
    ensureOpen();
    if (!m_statements)
        return 0;
    std::vector<HistoryRecord> unfinished;
    {
        // The select runs in its own scope, so it is finished and released before any of the
        // writes below.
        QSqlQuery q(database());
        q.prepare(selectColumns() + QStringLiteral(" WHERE state IN ('queued','running') AND host=? ORDER BY key"));
        q.addBindValue(hostName());
        if (!q.exec()) {
            emit writeFailed(QStringLiteral("Job history: unfinished jobs not read: %1").arg(sqlError(q.lastError())));
            return 0;
        }
        while (q.next())
            unfinished.push_back(recordFrom(q));
    }
    int resumed = 0;
    for (const HistoryRecord &record : unfinished) {
        // A job this session started (or already took up) is watched already.
        if (m_ids.count(record.key))
            continue;
        // The backend is matched by name; when several have the same name, the last one wins.
        JobBackend *backend = nullptr;
        for (JobBackend *b : backends) {
            if (b && b->name() == record.job.backend)
                backend = b;
        }
        if (!backend || !table) {
            // Nothing here can watch it: judge it now from its output.
            Job job = record.job;
            const ResultsReader::Results results = ResultsReader::readResults(job.outputFile);
            const bool normal = ResultsReader::endedNormally(results, std::nullopt);
            job.state = normal ? JobState::Finished : JobState::Lost;
            const QDateTime written = QFileInfo(job.outputFile).lastModified().toUTC();
            // A normal end takes the output's modification time when it is valid. A lost job, or
            // one without that time, ends now.
            job.ended = normal && written.isValid() ? written : QDateTime::currentDateTimeUtc();
            if (writeJob(record.key, job, results, normal ? QString() : ResultsReader::failureReason(results, {})))
                emit recordChanged(record.key);
            continue;
        }
        // Set around add() so that onJobAdded maps the new id to this row instead of inserting
        // one.
        m_adopting = record.key;
        const JobId id = table->add(record.job);
        m_adopting = 0;
        if (backend->resume(*table->find(id))) {
            ++resumed;
            continue;
        }
        // A job the backend cannot resume is marked Lost through the table. The change then
        // reaches onJobChanged, which reads the job's output and writes the row.
        JobEvent gone;
        gone.id = id;
        gone.state = JobState::Lost;
        table->apply(gone);
    }
    return resumed;
}

// Returns one page of records, or an empty list on any failure. The filter matches a substring of
// any of ten columns. Rows are sorted by the chosen column, with the key as tie-breaker in the
// same direction, so rows that sort equal keep a fixed order from page to page.
std::vector<HistoryRecord> HistoryStore::records(const HistoryQuery &query, int offset, int limit)
{
    ensureOpen();
    std::vector<HistoryRecord> out;
    if (!m_statements)
        return out;
    QString sql = selectColumns();
    const bool filtered = !query.filter.isEmpty();
    if (filtered) {
        QStringList tests;
        for (const char *column :
             {"name", "structure", "task", "method", "backend", "host", "scheduler_id", "state", "reason", "command"})
            tests << QStringLiteral("%1 LIKE :f ESCAPE '\\'").arg(QLatin1String(column));
        sql += QStringLiteral(" WHERE ") + tests.join(QStringLiteral(" OR "));
    }
    const QString order = query.descending ? QStringLiteral(" DESC") : QStringLiteral(" ASC");
    QStringList orderBy;
    // For example, Where in descending order gives "backend DESC, host DESC, scheduler_id DESC,
    // key DESC".
    for (const QString &part : sortExpression(query.sortColumn).split(QStringLiteral(", ")))
        orderBy << part + order;
    if (query.sortColumn != HistoryColumn::Key)
        orderBy << QStringLiteral("key") + order;
    sql += QStringLiteral(" ORDER BY ") + orderBy.join(QStringLiteral(", "));
    // `limit` and `offset` are integers written into the text, not bound values.
    sql += QStringLiteral(" LIMIT %1 OFFSET %2").arg(limit).arg(offset);
    QSqlQuery q(database());
    q.setForwardOnly(true);
    if (!q.prepare(sql))
        return out;
    if (filtered)
        q.bindValue(QStringLiteral(":f"), likePattern(query.filter));
    if (!q.exec())
        return out;
    while (q.next())
        out.push_back(recordFrom(q));
    return out;
}

// Returns nothing when no history is open, when the query fails, or when no row has that key.
std::optional<HistoryRecord> HistoryStore::record(qint64 key)
{
    ensureOpen();
    if (!m_statements)
        return std::nullopt;
    QSqlQuery q(database());
    q.prepare(selectColumns() + QStringLiteral(" WHERE key=?"));
    q.addBindValue(key);
    if (!q.exec() || !q.next())
        return std::nullopt;
    return recordFrom(q);
}

// Returns 0 both for an empty history and on any failure.
int HistoryStore::count()
{
    ensureOpen();
    if (!m_statements)
        return 0;
    QSqlQuery q(database());
    if (!q.exec(QStringLiteral("SELECT COUNT(*) FROM jobs")) || !q.next())
        return 0;
    return q.value(0).toInt();
}

// Deletes all the keys in one transaction or none of them. An empty list returns false without a
// signal. The session maps are trimmed only after the commit, so a live job whose row was removed
// gets no key and is no longer written.
bool HistoryStore::remove(const std::vector<qint64> &keys)
{
    ensureOpen();
    if (!m_statements || keys.empty())
        return false;
    QSqlDatabase db = database();
    db.transaction();
    QSqlQuery q(db);
    q.prepare(QStringLiteral("DELETE FROM jobs WHERE key=?"));
    for (const qint64 key : keys) {
        q.addBindValue(key);
        if (!q.exec()) {
            emit writeFailed(QStringLiteral("Job history: records not removed: %1").arg(sqlError(q.lastError())));
            db.rollback();
            return false;
        }
    }
    if (!db.commit()) {
        emit writeFailed(QStringLiteral("Job history: records not removed: %1").arg(sqlError(db.lastError())));
        db.rollback();
        return false;
    }
    for (const qint64 key : keys) {
        const auto it = m_ids.find(key);
        if (it != m_ids.end()) {
            m_keys.erase(it->second);
            m_ids.erase(it);
        }
    }
    emit recordsRemoved();
    return true;
}

std::optional<JobId> HistoryStore::sessionId(qint64 key) const
{
    // The session job still watching this row, if any.
    const auto it = m_ids.find(key);
    return it == m_ids.end() ? std::nullopt : std::optional<JobId>(it->second);
}

std::optional<qint64> HistoryStore::keyOf(JobId id) const
{
    const auto it = m_keys.find(id);
    return it == m_keys.end() ? std::nullopt : std::optional<qint64>(it->second);
}

QString HistoryStore::hostName()
{
    // Asked once per process and kept from then on.
    static const QString name = QSysInfo::machineHostName();
    return name;
}

namespace {

// Below one minute the text is seconds with one decimal, e.g. 12345 ms gives "12.3 s". Otherwise
// it is hours:minutes:seconds, e.g. 3725000 ms gives "1:02:05".
QString durationText(qint64 msecs)
{
    const qint64 seconds = msecs / 1000;
    if (seconds < 60)
        return QStringLiteral("%1 s").arg(double(msecs) / 1000.0, 0, 'f', 1);
    return QStringLiteral("%1:%2:%3")
        .arg(seconds / 3600)
        .arg((seconds / 60) % 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

} // namespace

QString HistoryStore::columnText(const HistoryRecord &record, HistoryColumn column)
{
    const Job &job = record.job;
    const ResultsReader::Results &r = record.results;
    switch (column) {
    case HistoryColumn::Key:
        return QString::number(record.key);
    case HistoryColumn::Name:
        return job.name;
    case HistoryColumn::Structure:
        return QFileInfo(job.structurePath).fileName();
    case HistoryColumn::Task:
        return job.task;
    case HistoryColumn::Method:
        return job.method;
    case HistoryColumn::Where: {
        const bool here = record.host.isEmpty() || record.host == hostName();
        // A "local" or empty backend counts as this computer. Any other backend shows as
        // "cluster", with the scheduler id in parentheses when it has one.
        if (job.backend == QLatin1String("local") || job.backend.isEmpty())
            return here ? QStringLiteral("this computer") : record.host;
        const QString scheduler = job.schedulerId.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(job.schedulerId);
        return QStringLiteral("cluster") + scheduler;
    }
    case HistoryColumn::State:
        return jobStateName(job.state);
    case HistoryColumn::Started:
        return job.started.isValid() ? job.started.toLocalTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"))
                                     : QString();
    case HistoryColumn::Duration: {
        if (!job.started.isValid())
            return QString();
        const QDateTime end = job.ended.isValid() ? job.ended : QDateTime::currentDateTimeUtc();
        return durationText(job.started.msecsTo(end));
    }
    case HistoryColumn::Energy:
        return r.totalEnergy ? QString::number(*r.totalEnergy, 'f', 6) : QString();
    case HistoryColumn::Gap:
        return r.gap ? QString::number(*r.gap, 'f', 3) : QString();
    case HistoryColumn::Outcome: {
        // A recorded reason replaces the summary. Without one, an absent iteration count shows as
        // 0, and a run that did not converge shows no count at all.
        if (!record.reason.isEmpty())
            return record.reason;
        QStringList parts;
        if (r.converged)
            parts << (*r.converged ? QStringLiteral("converged in %1 cycles").arg(r.iterations.value_or(0))
                                   : QStringLiteral("not converged"));
        if (r.imaginaryFrequencies)
            parts << QStringLiteral("%1 imaginary").arg(*r.imaginaryFrequencies);
        if (r.totalFreeEnergy)
            parts << QStringLiteral("G = %1 Eh").arg(*r.totalFreeEnergy, 0, 'f', 6);
        if (r.dipole)
            parts << QStringLiteral("dipole %1 D").arg(*r.dipole, 0, 'f', 3);
        return parts.join(QStringLiteral(", "));
    }
    }
    return QString();
}

namespace {

// Quotes a field only when it holds a comma, a double quote, CR or LF, and doubles each quote
// inside it, e.g. a "b",c becomes "a ""b"",c".
QString csvField(const QString &text)
{
    if (!text.contains(QLatin1Char(',')) && !text.contains(QLatin1Char('"')) && !text.contains(QLatin1Char('\n')) &&
        !text.contains(QLatin1Char('\r')))
        return text;
    QString quoted = text;
    quoted.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

// An absent value gives an empty field. Floating-point values use fixed decimals, e.g. 10 for
// energies; integers are written in full.
template <typename T> QString csvNumber(const std::optional<T> &value, int precision = -1)
{
    if (!value)
        return QString();
    if constexpr (std::is_floating_point_v<T>)
        return QString::number(*value, 'f', precision);
    else
        return QString::number(*value);
}

// UTC in ISO 8601 with milliseconds, or an empty field for an invalid time.
QString isoTime(const QDateTime &time)
{
    return time.isValid() ? time.toUTC().toString(Qt::ISODateWithMs) : QString();
}

} // namespace

// The header names 27 columns, and each row has 27 fields in the same order; adding a column means
// adding it to both. Convergence is written as yes, no or empty.
QString HistoryStore::csv(const std::vector<HistoryRecord> &records)
{
    QString out = QStringLiteral(
        "id,name,structure,folder,output,command,task,method,backend,host,scheduler_id,batch_item,state,"
        "exit_status,created,started,ended,energy_eh,gap_ev,dipole_debye,converged,iterations,optimized_structure,"
        "imaginary_frequencies,free_energy_eh,zero_point_energy_eh,reason\r\n");
    for (const HistoryRecord &r : records) {
        const Job &j = r.job;
        const ResultsReader::Results &res = r.results;
        const QStringList fields{
            QString::number(r.key),
            j.name,
            j.structurePath,
            j.folder,
            j.outputFile,
            j.commandLine,
            j.task,
            j.method,
            j.backend,
            r.host,
            j.schedulerId,
            j.batchItem ? QStringLiteral("1") : QStringLiteral("0"),
            jobStateName(j.state),
            csvNumber(j.exitStatus),
            isoTime(j.created),
            isoTime(j.started),
            isoTime(j.ended),
            csvNumber(res.totalEnergy, 10),
            csvNumber(res.gap, 6),
            csvNumber(res.dipole, 3),
            res.converged ? (*res.converged ? QStringLiteral("yes") : QStringLiteral("no")) : QString(),
            csvNumber(res.iterations),
            res.optimizedStructure,
            csvNumber(res.imaginaryFrequencies),
            csvNumber(res.totalFreeEnergy, 10),
            csvNumber(res.zeroPointEnergy, 10),
            r.reason,
        };
        QStringList quoted;
        for (const QString &field : fields)
            quoted << csvField(field);
        out += quoted.join(QLatin1Char(',')) + QStringLiteral("\r\n");
    }
    return out;
}
