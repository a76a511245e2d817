#include "jobs/history/historystore.h"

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

#include <algorithm>
#include <atomic>
#include <type_traits>
#include <utility>

#include <sys/stat.h>

#include <QTimer>

#include "jobs/results/jobresults.h"
#include "tools/diagnostics.h"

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
    " imaginary INTEGER, free_energy REAL, zero_point REAL);\n"
    "CREATE INDEX jobs_unfinished ON jobs(state, host);\n",
    // Version 1 wrote 0 where a value was absent under Qt 5. A zero that the
    // task cannot produce, or that xtb never prints, was such an absence.
    "ALTER TABLE jobs ADD COLUMN remote_folder TEXT;\n"
    "ALTER TABLE jobs ADD COLUMN form TEXT;\n"
    "ALTER TABLE jobs ADD COLUMN warnings TEXT;\n"
    "UPDATE jobs SET exit_status=NULL WHERE exit_status=0 AND state IN ('queued','running','lost');\n"
    "UPDATE jobs SET created=NULL WHERE created=0;\n"
    "UPDATE jobs SET started=NULL WHERE started=0;\n"
    "UPDATE jobs SET ended=NULL WHERE ended=0;\n"
    // A run that printed no energy printed no gap or dipole either: they share its final report.
    "UPDATE jobs SET energy=NULL, gap=NULL, dipole=NULL WHERE energy=0;\n"
    // xtb names the cycles whenever it tells whether an optimisation converged.
    "UPDATE jobs SET converged=NULL, iterations=NULL WHERE task IN ('Single Point Energy calculations',"
    " 'Frequency calculations') OR (converged=0 AND COALESCE(iterations,0)=0);\n"
    // A free energy holds the electronic energy: never exactly 0 when xtb printed one.
    "UPDATE jobs SET imaginary=NULL, free_energy=NULL, zero_point=NULL WHERE task IN"
    " ('Single Point Energy calculations','Geometrical optimization','MD simulation')"
    " OR COALESCE(free_energy,0)=0;\n"
    // The filter's index: every searched column's trigrams, so a filter of
    // three characters or more finds its rows without reading the table.
    "CREATE VIRTUAL TABLE jobs_text USING fts5(name, structure, task, method, backend, host, scheduler_id, state, "
    "reason, command,"
    " content='jobs', content_rowid='key', tokenize='trigram');\n"
    "CREATE TRIGGER jobs_text_insert AFTER INSERT ON jobs BEGIN"
    " INSERT INTO jobs_text(rowid, name, structure, task, method, backend, host, scheduler_id, state, reason, command) "
    "VALUES (new.key, new.name, new.structure, new.task, new.method, new.backend, new.host, new.scheduler_id, "
    "new.state, new.reason, new.command); END;\n"
    "CREATE TRIGGER jobs_text_delete AFTER DELETE ON jobs BEGIN"
    " INSERT INTO jobs_text(jobs_text, rowid, name, structure, task, method, backend, host, scheduler_id, state, "
    "reason, command) VALUES ('delete', old.key, old.name, old.structure, old.task, old.method, old.backend, old.host, "
    "old.scheduler_id, old.state, old.reason, old.command); END;\n"
    "CREATE TRIGGER jobs_text_update AFTER UPDATE OF name, structure, task, method, backend, host, scheduler_id, "
    "state, reason, command ON jobs BEGIN"
    " INSERT INTO jobs_text(jobs_text, rowid, name, structure, task, method, backend, host, scheduler_id, state, "
    "reason, command) VALUES ('delete', old.key, old.name, old.structure, old.task, old.method, old.backend, old.host, "
    "old.scheduler_id, old.state, old.reason, old.command);"
    " INSERT INTO jobs_text(rowid, name, structure, task, method, backend, host, scheduler_id, state, reason, command) "
    "VALUES (new.key, new.name, new.structure, new.task, new.method, new.backend, new.host, new.scheduler_id, "
    "new.state, new.reason, new.command); END;\n"
    "INSERT INTO jobs_text(jobs_text) VALUES ('rebuild');\n",
    // GFN-FF prints neither a gap nor a dipole: version 1's zeros for them
    // outlived the step above, in files upgraded by it too.
    "UPDATE jobs SET gap=NULL WHERE gap=0 AND (method='GFN-FF' OR command LIKE '%--gfnff%');\n"
    "UPDATE jobs SET dipole=NULL WHERE dipole=0 AND (method='GFN-FF' OR command LIKE '%--gfnff%');\n",
};

const char *const jobColumns = "name, structure, folder, output, command, task, method, backend, scheduler_id,"
                               " process_start, batch_item, host, state, exit_status, created, started, ended,"
                               " remote_folder, form";
const char *const resultColumns = "has_results, normal_end, error_text, reason, energy, gap, dipole, converged,"
                                  " iterations, optimized, imaginary, free_energy, zero_point, warnings";

// A NULL of type T, for SQL. Qt 5's QVariant(typeId, nullptr) is a
// default value (0), not a null: only the Type constructor gives a null.
template <typename T> QVariant nullOf()
{
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    return QVariant(QMetaType::fromType<T>());
#else
    return QVariant(QVariant::Type(qMetaTypeId<T>()));
#endif
}

QVariant textOrNull(const QString &text)
{
    return text.isEmpty() ? nullOf<QString>() : QVariant(text);
}

QVariant timeValue(const QDateTime &time)
{
    return time.isValid() ? QVariant(time.toMSecsSinceEpoch()) : nullOf<qint64>();
}

QDateTime timeFrom(const QVariant &value)
{
    return value.isNull() ? QDateTime() : QDateTime::fromMSecsSinceEpoch(value.toLongLong(), Qt::UTC);
}

template <typename T> QVariant optionalValue(const std::optional<T> &value)
{
    if (!value)
        return nullOf<T>();
    return QVariant::fromValue(*value);
}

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
    const QString text = error.databaseText().isEmpty() ? error.text() : error.databaseText();
    return text.isEmpty() ? QStringLiteral("unknown error") : text;
}

// A lock held by another connection, a full disk, an I/O error: the file
// is sound and can be written later. Anything else says the file is unfit.
bool isTransient(const QSqlError &error)
{
    bool ok = false;
    // Qt reports SQLite's result code, possibly extended: its low byte is the primary code.
    const int code = error.nativeErrorCode().toInt(&ok) & 0xff;
    if (!ok)
        return false;
    enum { Busy = 5, Locked = 6, NoMemory = 7, Interrupt = 9, IoError = 10, Full = 13, Protocol = 15 };
    return code == Busy || code == Locked || code == NoMemory || code == Interrupt || code == IoError || code == Full ||
           code == Protocol;
}

bool exec(QSqlDatabase &db, const QString &sql, QString *problem, QVariant *firstValue = nullptr,
          bool *transient = nullptr)
{
    QSqlQuery query(db);
    if (!query.exec(sql)) {
        *problem = sqlError(query.lastError());
        if (transient)
            *transient = isTransient(query.lastError());
        return false;
    }
    if (firstValue)
        *firstValue = query.next() ? query.value(0) : QVariant();
    return true;
}

// The file's identity, size and time of change: a file checked ahead and
// replaced or rewritten since is checked again.
QByteArray fileStamp(const QString &path)
{
    struct stat st
    {
    };
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return QByteArray();
    return QByteArray::number(qulonglong(st.st_dev)) + ':' + QByteArray::number(qulonglong(st.st_ino)) + ':' +
           QByteArray::number(qlonglong(st.st_size)) + ':' + QByteArray::number(qlonglong(st.st_mtim.tv_sec)) + '.' +
           QByteArray::number(qlonglong(st.st_mtim.tv_nsec));
}

// SQLite's integrity check through a read-only connection of the calling
// thread's own. False also when the file cannot be read now: the open then
// checks for itself.
bool isSound(const QString &path)
{
    static std::atomic<int> serial{0};
    const QString name = QStringLiteral("tessora-history-check-%1").arg(++serial);
    bool sound = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        if (db.open()) {
            QString problem;
            QVariant value;
            sound = exec(db, QStringLiteral("PRAGMA quick_check"), &problem, &value) &&
                    value.toString() == QLatin1String("ok");
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(name);
    return sound;
}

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
    return QStringLiteral("key");
}

// The filter's test of a row, its text bound as :f (filterValue()). Three
// characters or more are looked up in the trigram index; `indexOrder` may
// bound that lookup. Shorter texts match most rows: the scan in key order
// meets a page of them soon.
// The trigram index counts characters, not UTF-16 units: a character
// outside the BMP is one.
int characterCount(const QString &text)
{
    return int(text.toUcs4().size());
}

QString filterCondition(const QString &filter, const QString &indexOrder = QString())
{
    if (characterCount(filter) >= 3)
        return QStringLiteral("key IN (SELECT rowid FROM jobs_text WHERE jobs_text MATCH :f%1)").arg(indexOrder);
    QStringList tests;
    for (const char *column :
         {"name", "structure", "task", "method", "backend", "host", "scheduler_id", "state", "reason", "command"})
        tests << QStringLiteral("%1 LIKE :f ESCAPE '\\'").arg(QLatin1String(column));
    return tests.join(QStringLiteral(" OR "));
}

QString likePattern(const QString &filter)
{
    QString escaped = filter;
    escaped.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    escaped.replace(QLatin1Char('%'), QLatin1String("\\%"));
    escaped.replace(QLatin1Char('_'), QLatin1String("\\_"));
    return QLatin1Char('%') + escaped + QLatin1Char('%');
}

QString filterValue(const QString &filter)
{
    if (characterCount(filter) < 3)
        return likePattern(filter);
    // One phrase: the text as a substring of a column, quotes doubled.
    QString phrase = filter;
    phrase.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + phrase + QLatin1Char('"');
}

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
    job.state = jobStateFromName(q.value(i++).toString()).value_or(JobState::Lost);
    job.exitStatus = optionalInt(q.value(i++));
    job.created = timeFrom(q.value(i++));
    job.started = timeFrom(q.value(i++));
    job.ended = timeFrom(q.value(i++));
    job.remoteFolder = q.value(i++).toString();
    job.form = q.value(i++).toString();
    r.hasResults = q.value(i++).toBool();
    ResultsReader::Results &res = r.results;
    res.readable = r.hasResults;
    res.normalEnd = q.value(i++).toBool();
    res.errorText = q.value(i++).toString();
    r.reason = q.value(i++).toString();
    res.totalEnergy = optionalDouble(q.value(i++));
    res.gap = optionalDouble(q.value(i++));
    res.dipole = optionalDouble(q.value(i++));
    const QVariant converged = q.value(i++);
    if (!converged.isNull())
        res.converged = converged.toBool();
    res.iterations = optionalInt(q.value(i++));
    res.optimizedStructure = q.value(i++).toString();
    res.imaginaryFrequencies = optionalInt(q.value(i++));
    res.totalFreeEnergy = optionalDouble(q.value(i++));
    res.zeroPointEnergy = optionalDouble(q.value(i++));
    const QString warnings = q.value(i++).toString();
    if (!warnings.isEmpty())
        res.warnings = warnings.split(QLatin1Char('\n'));
    return r;
}

QString selectColumns()
{
    return QStringLiteral("SELECT key, %1, %2 FROM jobs").arg(QLatin1String(jobColumns), QLatin1String(resultColumns));
}

// A name beside `path` that nothing uses yet.
QString asideName(const QString &path)
{
    const QString base =
        path + QStringLiteral(".unusable-") + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-hhmmss"));
    QString name = base;
    for (int n = 2; QFileInfo::exists(name) || QFileInfo(name).isSymLink(); ++n)
        name = base + QLatin1Char('-') + QString::number(n);
    return name;
}

} // namespace

struct HistoryStore::Statements
{
    QSqlQuery insert;
    QSqlQuery update;
    QSqlQuery updateEnded;
};

HistoryStore::HistoryStore(QObject *parent)
    : QObject(parent)
    , m_retry(new QTimer(this))
    , m_checkPoll(new QTimer(this))
{
    static std::atomic<int> serial{0};
    m_connection = QStringLiteral("tessora-history-%1").arg(++serial);
    m_retry->setInterval(retryIntervalMs);
    connect(m_retry, &QTimer::timeout, this, &HistoryStore::retryWrites);
    m_checkPoll->setInterval(checkPollMs);
    connect(m_checkPoll, &QTimer::timeout, this, &HistoryStore::pollCheck);
}

HistoryStore::~HistoryStore()
{
    if (m_checker.joinable())
        m_checker.join();
    // The last chance for records that waited: a lock may just have gone.
    if (!m_unwritten.empty() && !flushUnwritten(8 * busyTimeoutMs))
        Diagnostics::line(
            QStringLiteral("Job history: %1 job record(s) could not be written to \"%2\": it stayed busy.")
                .arg(m_unwritten.size())
                .arg(m_path));
    closeConnection();
}

QSqlDatabase HistoryStore::database() const
{
    return QSqlDatabase::database(m_connection, false);
}

bool HistoryStore::isOpen() const
{
    return m_statements != nullptr;
}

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

HistoryStore::OpenResult HistoryStore::openConnection(const QString &databaseName, QString *problem)
{
    closeConnection();
    bool transient = false;
    // Why a step failed: a file that cannot be written now is waited for, not refused.
    const auto failed = [&] { return transient ? OpenResult::Waiting : OpenResult::Refused; };
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connection);
    if (!db.isValid()) {
        *problem = QStringLiteral("the SQLite driver of Qt SQL is not installed (libqt5sql5-sqlite)");
        return failed();
    }
    db.setDatabaseName(databaseName);
    // Another writer's commit takes milliseconds; a lock held longer than
    // this is waited out with the records in memory, not on the GUI thread.
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(busyTimeoutMs));
    if (!db.open()) {
        *problem = sqlError(db.lastError());
        transient = isTransient(db.lastError());
        return failed();
    }
    const bool memory = databaseName == QLatin1String(":memory:");
    // Everything that can refuse the file is asked before anything is
    // written, so that a file set aside is kept exactly as it was found.
    QVariant value;
    if (!exec(db, QStringLiteral("PRAGMA user_version"), problem, &value, &transient))
        return failed();
    const int version = value.toInt();
    // A check run ahead holds for the file as it stood then.
    const bool checkedAhead =
        m_checkedSound && databaseName == m_checkedPath && fileStamp(databaseName) == m_checkedStamp;
    m_checkedSound = false;
    if (!checkedAhead) {
        if (!exec(db, QStringLiteral("PRAGMA quick_check"), problem, &value, &transient))
            return failed();
        if (value.toString() != QLatin1String("ok")) {
            *problem = QStringLiteral("it is damaged (%1)").arg(value.toString());
            return failed();
        }
    }
    if (version > schemaVersion) {
        *problem = QStringLiteral("it was written by a newer version of Tessora (history format %1, this one "
                                  "knows %2)")
                       .arg(version)
                       .arg(schemaVersion);
        return failed();
    }
    QVariant tables;
    if (!exec(db, QStringLiteral("SELECT COUNT(*) FROM sqlite_master"), problem, &tables, &transient))
        return failed();
    if (version == 0 && tables.toInt() > 0) {
        *problem = QStringLiteral("it is not a job history (it holds other tables)");
        return failed();
    }
    if (version > 0) {
        // Every column the file's version should have, before anything is written.
        QStringList columns;
        for (const QString &column :
             selectColumns().mid(7).section(QStringLiteral(" FROM"), 0, 0).split(QLatin1Char(','))) {
            if (version >= 2 || !QStringList{"remote_folder", "form", "warnings"}.contains(column.trimmed()))
                columns << column.trimmed();
        }
        QSqlQuery probe(db);
        if (!probe.exec(QStringLiteral("SELECT %1 FROM jobs LIMIT 0").arg(columns.join(QLatin1Char(','))))) {
            *problem = QStringLiteral("it is not a job history (%1)").arg(sqlError(probe.lastError()));
            transient = isTransient(probe.lastError());
            return failed();
        }
    }
    if (!memory) {
        // WAL: a commit is one append to the log; with synchronous=NORMAL it
        // survives the application being killed (only a power cut can undo
        // the last commits), at a fraction of a full sync's cost.
        if (!exec(db, QStringLiteral("PRAGMA journal_mode=WAL"), problem, &value, &transient))
            return failed();
        if (value.toString().compare(QLatin1String("wal"), Qt::CaseInsensitive) != 0) {
            *problem = QStringLiteral("its journal cannot be switched to write-ahead logging");
            return failed();
        }
        if (!exec(db, QStringLiteral("PRAGMA synchronous=NORMAL"), problem, nullptr, &transient))
            return failed();
    }
    for (int v = version; v < schemaVersion; ++v) {
        if (!db.transaction()) {
            *problem = sqlError(db.lastError());
            transient = isTransient(db.lastError());
            return failed();
        }
        const QStringList steps = QString::fromLatin1(migrations[v]).split(QStringLiteral(";\n"), Qt::SkipEmptyParts);
        for (const QString &step : steps) {
            if (!exec(db, step, problem, nullptr, &transient)) {
                db.rollback();
                return failed();
            }
        }
        if (!exec(db, QStringLiteral("PRAGMA user_version=%1").arg(v + 1), problem, nullptr, &transient) ||
            !db.commit()) {
            if (problem->isEmpty()) {
                *problem = sqlError(db.lastError());
                transient = isTransient(db.lastError());
            }
            db.rollback();
            return failed();
        }
    }
    // A file that can be read but not written would lose every change
    // without a word: find out now, with a write that changes nothing.
    const bool writable =
        version != schemaVersion ||
        exec(db, QStringLiteral("PRAGMA user_version=%1").arg(schemaVersion), problem, nullptr, &transient);
    if (!writable && !transient)
        return failed();

    auto statements = std::make_unique<Statements>();
    statements->insert = QSqlQuery(db);
    statements->update = QSqlQuery(db);
    statements->updateEnded = QSqlQuery(db);
    QStringList jobSets;
    for (const QString &column : QString::fromLatin1(jobColumns).split(QLatin1Char(',')))
        jobSets << column.trimmed() + QStringLiteral("=?");
    QStringList resultSets;
    for (const QString &column : QString::fromLatin1(resultColumns).split(QLatin1Char(',')))
        resultSets << column.trimmed() + QStringLiteral("=?");
    const QString placeholders = QStringLiteral("?,").repeated(jobSets.size()).chopped(1);
    if (!statements->insert.prepare(
            QStringLiteral("INSERT INTO jobs (%1) VALUES (%2)").arg(QLatin1String(jobColumns), placeholders)) ||
        !statements->update.prepare(
            QStringLiteral("UPDATE jobs SET %1 WHERE key=?").arg(jobSets.join(QLatin1Char(',')))) ||
        !statements->updateEnded.prepare(QStringLiteral("UPDATE jobs SET %1, %2 WHERE key=?")
                                             .arg(jobSets.join(QLatin1Char(',')), resultSets.join(QLatin1Char(','))))) {
        *problem = QStringLiteral("it is not a job history (%1)").arg(sqlError(statements->insert.lastError()));
        return failed();
    }
    m_statements = std::move(statements);
    return writable ? OpenResult::Opened : OpenResult::Busy;
}

HistoryStore::OpenResult HistoryStore::openFile(const QString &path, QString *problem)
{
    const QFileInfo info(path);
    if (info.exists() && !info.isFile()) {
        *problem = info.isDir() ? QStringLiteral("it is a folder, not a file") : QStringLiteral("it is not a file");
        return OpenResult::Refused;
    }
    const OpenResult result = openConnection(path, problem);
    if (result == OpenResult::Refused || result == OpenResult::Waiting)
        closeConnection();
    return result;
}

void HistoryStore::openLater(const QString &path)
{
    closeConnection();
    m_path = path;
    m_openPending = true;
}

void HistoryStore::checkAhead(std::function<void()> then)
{
    if (m_checker.joinable() || !m_openPending || !QFileInfo(m_path).isFile()) {
        // Nothing to check (or a check under way, whose end runs the first
        // caller's work): the work goes on at once.
        if (then)
            then();
        return;
    }
    m_afterCheck = std::move(then);
    m_checkedPath = m_path;
    m_checkedStamp = fileStamp(m_path);
    m_checkedSound = false;
    m_checkFoundSound = false;
    m_checkDone = false;
    m_checker = std::thread([this, path = m_path] {
        m_checkFoundSound = isSound(path);
        m_checkDone.store(true, std::memory_order_release);
    });
    // The end is looked for, not posted: a call queued from the thread would
    // hand over an object the thread built, with nothing but Qt's own locks
    // between the two (invisible to the thread checker).
    m_checkPoll->start();
}

void HistoryStore::pollCheck()
{
    if (!m_checkDone.load(std::memory_order_acquire))
        return;
    m_checkPoll->stop();
    finishCheck();
}

void HistoryStore::finishCheck()
{
    if (m_checker.joinable()) {
        m_checker.join();
        m_checkedSound = m_checkFoundSound;
    }
    if (std::function<void()> then = std::exchange(m_afterCheck, nullptr))
        then();
}

void HistoryStore::ensureOpen()
{
    // An open during the check ahead waits for it rather than checking twice.
    if (m_checker.joinable()) {
        m_checker.join();
        m_checkedSound = m_checkFoundSound;
    }
    if (!m_openPending)
        return;
    m_openPending = false;
    const QString message = open(m_path);
    if (!message.isEmpty())
        emit notice(message);
}

QString HistoryStore::open(const QString &path)
{
    m_openPending = false;
    m_path = path;
    m_inMemory = false;
    m_waitingForFile = false;
    QString problem;
    switch (openFile(path, &problem)) {
    case OpenResult::Opened:
        return flushUnwritten() ? QString() : busyMessage(problem);
    case OpenResult::Busy:
    case OpenResult::Waiting:
        // Sound but not writable now: never set aside, written when it can be.
        m_waitingForFile = !m_statements;
        m_spellNoticed = true;
        m_retry->start();
        return busyMessage(problem);
    case OpenResult::Refused:
        break;
    }

    const QString aside = asideName(path);
    QString message = QStringLiteral("The job history \"%1\" cannot be used: %2.").arg(path, problem);
    QString second;
    if (QFileInfo::exists(path) && QDir().rename(path, aside)) {
        // The log and index of the old file belong to it, not to the new one.
        for (const char *suffix : {"-wal", "-shm"}) {
            const QString sibling = path + QLatin1String(suffix);
            if (QFileInfo::exists(sibling))
                QDir().rename(sibling, aside + QLatin1String(suffix));
        }
        message += QStringLiteral(" It was kept as \"%1\".").arg(aside);
        if (openFile(path, &second) == OpenResult::Opened) {
            flushUnwritten();
            return message + QStringLiteral(" A new job history was started.");
        }
    } else if (QFileInfo::exists(path)) {
        message += QStringLiteral(" It could not be renamed aside and was left as it is.");
    } else if (openFile(path, &second) == OpenResult::Opened) {
        flushUnwritten();
        return QString();
    }
    QString memoryProblem;
    if (openConnection(QStringLiteral(":memory:"), &memoryProblem) == OpenResult::Opened) {
        m_inMemory = true;
        flushUnwritten();
        return message +
               QStringLiteral(" Jobs of this session are recorded in memory only%1.")
                   .arg(second.isEmpty() ? QString() : QStringLiteral(" (a new file failed: %1)").arg(second));
    }
    closeConnection();
    return message + QStringLiteral(" No job history is kept: %1.").arg(memoryProblem);
}

std::optional<qint64> HistoryStore::add(const Job &job)
{
    ensureOpen();
    const std::optional<qint64> key = insertJob(job);
    if (key)
        emit recordAdded(*key);
    return key;
}

void HistoryStore::update(qint64 key, const Job &job, const std::optional<ResultsReader::Results> &results,
                          const QString &reason)
{
    if (writeJob(key, job, results, reason))
        emit recordChanged(key);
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
    q.addBindValue(qint64(job.processStart));
    q.addBindValue(job.batchItem ? 1 : 0);
    q.addBindValue(hostName());
    q.addBindValue(jobStateName(job.state));
    q.addBindValue(optionalValue(job.exitStatus));
    q.addBindValue(timeValue(job.created));
    q.addBindValue(timeValue(job.started));
    q.addBindValue(timeValue(job.ended));
    q.addBindValue(textOrNull(job.remoteFolder));
    q.addBindValue(textOrNull(job.form));
}

std::optional<qint64> HistoryStore::insertJob(const Job &job)
{
    // Records that wait keep their order: a new one waits behind them.
    if (m_waitingForFile || (!m_unwritten.empty() && !flushUnwritten())) {
        const qint64 key = m_nextProvisional--;
        keepUnwritten(key, job, std::nullopt, QString(), false, QString());
        return key;
    }
    if (!m_statements)
        return std::nullopt;
    QSqlQuery &q = m_statements->insert;
    bindJobFields(q, job);
    if (!q.exec()) {
        const QSqlError error = q.lastError();
        q.finish();
        if (isTransient(error)) {
            const qint64 key = m_nextProvisional--;
            keepUnwritten(key, job, std::nullopt, QString(), false, sqlError(error));
            return key;
        }
        emit writeFailed(QStringLiteral("Job history: job %1 not recorded: %2").arg(job.name, sqlError(error)));
        return std::nullopt;
    }
    const qint64 key = q.lastInsertId().toLongLong();
    q.finish();
    return key;
}

// The job's columns and, when it ended, its results: one statement.
bool HistoryStore::execWrite(QSqlQuery &q, qint64 key, const Job &job,
                             const std::optional<ResultsReader::Results> &results, const QString &reason)
{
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
        q.addBindValue(r.converged ? QVariant(*r.converged ? 1 : 0) : nullOf<int>());
        q.addBindValue(optionalValue(r.iterations));
        q.addBindValue(r.optimizedStructure);
        q.addBindValue(optionalValue(r.imaginaryFrequencies));
        q.addBindValue(optionalValue(r.totalFreeEnergy));
        q.addBindValue(optionalValue(r.zeroPointEnergy));
        q.addBindValue(textOrNull(r.warnings.join(QLatin1Char('\n'))));
    }
    q.addBindValue(key);
    const bool ok = q.exec();
    if (ok)
        q.finish();
    return ok;
}

bool HistoryStore::writeJob(qint64 key, const Job &job, const std::optional<ResultsReader::Results> &results,
                            const QString &reason)
{
    if (m_waitingForFile || !m_unwritten.empty()) {
        keepUnwritten(key, job, results, reason, key > 0, QString());
        flushUnwritten(); // the retry on the next write
        return true;
    }
    if (!m_statements)
        return false;
    QSqlQuery &q = results ? m_statements->updateEnded : m_statements->update;
    if (!execWrite(q, key, job, results, reason)) {
        const QSqlError error = q.lastError();
        q.finish();
        if (isTransient(error)) {
            keepUnwritten(key, job, results, reason, true, sqlError(error));
            return true;
        }
        emit writeFailed(QStringLiteral("Job history: job %1 not updated: %2").arg(job.name, sqlError(error)));
        return false;
    }
    return true;
}

void HistoryStore::keepUnwritten(qint64 key, const Job &job, const std::optional<ResultsReader::Results> &results,
                                 const QString &reason, bool inserted, const QString &why)
{
    auto it = m_unwritten.find(key);
    if (it == m_unwritten.end()) {
        m_unwrittenOrder.push_back(key);
        it = m_unwritten.emplace(key, Unwritten()).first;
        it->second.inserted = inserted;
    }
    it->second.job = job;
    if (results) {
        it->second.results = results;
        it->second.reason = reason;
    }
    if (!m_spellNoticed) {
        m_spellNoticed = true;
        emit notice(busyMessage(why));
    }
    if (!m_retry->isActive())
        m_retry->start();
}

QString HistoryStore::busyMessage(const QString &why) const
{
    return QStringLiteral("The job history \"%1\" cannot be written now%2: jobs of this session are kept in memory "
                          "and written to it as soon as it can be written.")
        .arg(m_path, why.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(why));
}

bool HistoryStore::writeUnwritten(std::map<qint64, qint64> *newKeys)
{
    for (const qint64 key : m_unwrittenOrder) {
        const Unwritten &u = m_unwritten.at(key);
        qint64 target = key;
        if (!u.inserted) {
            QSqlQuery &q = m_statements->insert;
            bindJobFields(q, u.job);
            if (!q.exec()) {
                q.finish();
                return false;
            }
            target = q.lastInsertId().toLongLong();
            q.finish();
            (*newKeys)[key] = target;
        }
        if (u.inserted || u.results) {
            QSqlQuery &q = u.results ? m_statements->updateEnded : m_statements->update;
            if (!execWrite(q, target, u.job, u.results, u.reason)) {
                q.finish();
                return false;
            }
        }
    }
    return true;
}

bool HistoryStore::flushUnwritten(int busyTimeout)
{
    if (m_unwritten.empty())
        return true;
    if (!m_statements)
        return false;
    QSqlDatabase db = database();
    QString problem;
    // One transaction for all of them: either the file takes every record
    // that waited, or none, so none is written twice.
    exec(db, QStringLiteral("PRAGMA busy_timeout=%1").arg(busyTimeout), &problem);
    std::map<qint64, qint64> newKeys;
    const bool written = exec(db, QStringLiteral("BEGIN IMMEDIATE"), &problem) && writeUnwritten(&newKeys) &&
                         exec(db, QStringLiteral("COMMIT"), &problem);
    if (!written)
        exec(db, QStringLiteral("ROLLBACK"), &problem);
    exec(db, QStringLiteral("PRAGMA busy_timeout=%1").arg(busyTimeoutMs), &problem);
    if (!written)
        return false;
    const int count = int(m_unwrittenOrder.size());
    m_unwritten.clear();
    m_unwrittenOrder.clear();
    endBusySpell(count);
    emit recordsRenumbered(newKeys);
    return true;
}

void HistoryStore::endBusySpell(int written)
{
    m_retry->stop();
    if (!m_spellNoticed)
        return;
    m_spellNoticed = false;
    emit notice(written > 0 ? QStringLiteral("The job history \"%1\" can be written again: the %2 job record(s) kept "
                                             "in memory are in it now.")
                                  .arg(m_path)
                                  .arg(written)
                            : QStringLiteral("The job history \"%1\" can be written again.").arg(m_path));
}

void HistoryStore::retryWrites()
{
    if (m_waitingForFile) {
        QString problem;
        switch (openFile(m_path, &problem)) {
        case OpenResult::Waiting:
            return;
        case OpenResult::Refused: {
            // Damage found only now: the usual setting aside, then the records that waited.
            const QString message = open(m_path);
            if (!message.isEmpty())
                emit notice(message);
            return;
        }
        case OpenResult::Opened:
        case OpenResult::Busy:
            m_waitingForFile = false;
            break;
        }
    }
    if (!m_unwritten.empty()) {
        flushUnwritten();
        return;
    }
    // Nothing waits: the file is writable again when it takes a write that changes nothing.
    QSqlDatabase db = database();
    QString problem;
    exec(db, QStringLiteral("PRAGMA busy_timeout=0"), &problem);
    const bool writable = exec(db, QStringLiteral("PRAGMA user_version=%1").arg(schemaVersion), &problem);
    exec(db, QStringLiteral("PRAGMA busy_timeout=%1").arg(busyTimeoutMs), &problem);
    if (writable)
        endBusySpell(0);
}

HistoryRecord HistoryStore::unwrittenRecord(qint64 key) const
{
    const Unwritten &u = m_unwritten.at(key);
    HistoryRecord r;
    r.key = key;
    r.job = u.job;
    r.host = hostName();
    if (u.results) {
        r.hasResults = true;
        r.results = *u.results;
        r.reason = u.reason;
    }
    return r;
}

bool HistoryStore::matches(const HistoryRecord &record, const QString &filter)
{
    if (filter.isEmpty())
        return true;
    const Job &j = record.job;
    for (const QString &text : {j.name, j.structurePath, j.task, j.method, j.backend, record.host, j.schedulerId,
                                jobStateName(j.state), record.reason, j.commandLine}) {
        if (text.contains(filter, Qt::CaseInsensitive))
            return true;
    }
    return false;
}

std::vector<HistoryRecord> HistoryStore::unfinishedHere()
{
    // No history file yet: nothing to take up, and a start need not create one.
    if (m_openPending && !QFileInfo::exists(m_path))
        return {};
    ensureOpen();
    if (!m_statements)
        return {};
    std::vector<HistoryRecord> unfinished;
    QSqlQuery q(database());
    q.prepare(selectColumns() + QStringLiteral(" WHERE state IN ('queued','running') AND host=? ORDER BY key"));
    q.addBindValue(hostName());
    if (!q.exec()) {
        emit writeFailed(QStringLiteral("Job history: unfinished jobs not read: %1").arg(sqlError(q.lastError())));
        return {};
    }
    while (q.next()) {
        unfinished.push_back(recordFrom(q));
        // A job that had not ended has no exit status, whatever a file stored for it.
        unfinished.back().job.exitStatus.reset();
    }
    return unfinished;
}

std::vector<HistoryRecord> HistoryStore::records(const HistoryQuery &query, int offset, int limit)
{
    ensureOpen();
    std::vector<HistoryRecord> out;
    // Records the file has no row for yet come first: they are this session's newest.
    int provisional = 0;
    for (const qint64 key : m_unwrittenOrder) {
        if (key < 0 && matches(unwrittenRecord(key), query.filter)) {
            if (provisional >= offset && int(out.size()) < limit)
                out.insert(out.begin(), unwrittenRecord(key));
            ++provisional;
        }
    }
    if (!m_statements || int(out.size()) >= limit)
        return out;
    offset = qMax(0, offset - provisional);
    limit -= int(out.size());
    QString sql = selectColumns();
    const bool filtered = !query.filter.isEmpty();
    if (filtered) {
        // In key order the index itself gives the page.
        const QString indexOrder = query.sortColumn == HistoryColumn::Key
                                       ? QStringLiteral(" ORDER BY rowid %1 LIMIT %2")
                                             .arg(query.descending ? QStringLiteral("DESC") : QStringLiteral("ASC"))
                                             .arg(qint64(offset) + limit)
                                       : QString();
        sql += QStringLiteral(" WHERE ") + filterCondition(query.filter, indexOrder);
    }
    const QString order = query.descending ? QStringLiteral(" DESC") : QStringLiteral(" ASC");
    QStringList orderBy;
    for (const QString &part : sortExpression(query.sortColumn).split(QStringLiteral(", ")))
        orderBy << part + order;
    if (query.sortColumn != HistoryColumn::Key)
        orderBy << QStringLiteral("key") + order;
    sql += QStringLiteral(" ORDER BY ") + orderBy.join(QStringLiteral(", "));
    sql += QStringLiteral(" LIMIT %1 OFFSET %2").arg(limit).arg(offset);
    QSqlQuery q(database());
    q.setForwardOnly(true);
    if (!q.prepare(sql))
        return out;
    if (filtered)
        q.bindValue(QStringLiteral(":f"), filterValue(query.filter));
    if (!q.exec())
        return out;
    while (q.next()) {
        out.push_back(recordFrom(q));
        if (m_unwritten.count(out.back().key))
            out.back() = unwrittenRecord(out.back().key);
    }
    return out;
}

std::optional<int> HistoryStore::position(const HistoryQuery &query, qint64 key)
{
    ensureOpen();
    if (m_unwritten.count(key) && key < 0)
        return matches(unwrittenRecord(key), query.filter) ? std::optional<int>(0) : std::nullopt;
    if (!m_statements)
        return std::nullopt;
    int provisional = 0;
    for (const qint64 k : m_unwrittenOrder)
        provisional += k < 0 && matches(unwrittenRecord(k), query.filter) ? 1 : 0;
    // The rows that come before it in the query's order, counted by the
    // database. (e IS NOT NULL, COALESCE(e, 0)) orders as ORDER BY e does,
    // NULLs first, and compares without NULLs.
    QStringList terms;
    if (query.sortColumn != HistoryColumn::Key) {
        for (const QString &part : sortExpression(query.sortColumn).split(QStringLiteral(", ")))
            terms << QStringLiteral("(%1) IS NOT NULL, COALESCE(%1, 0)").arg(part);
    }
    terms << QStringLiteral("key");
    const QString tuple = QLatin1Char('(') + terms.join(QStringLiteral(", ")) + QLatin1Char(')');
    const QString condition = query.filter.isEmpty() ? QStringLiteral("1") : filterCondition(query.filter);
    const QString sql = QStringLiteral("SELECT (SELECT COUNT(*) FROM jobs WHERE (%1) AND %2 %3 (SELECT %4 FROM jobs "
                                       "WHERE key=:k)), EXISTS (SELECT 1 FROM jobs WHERE key=:k AND (%1))")
                            .arg(condition, tuple, query.descending ? QStringLiteral(">") : QStringLiteral("<"),
                                 terms.join(QStringLiteral(", ")));
    QSqlQuery q(database());
    q.setForwardOnly(true);
    if (!q.prepare(sql))
        return std::nullopt;
    q.bindValue(QStringLiteral(":k"), key);
    if (!query.filter.isEmpty())
        q.bindValue(QStringLiteral(":f"), filterValue(query.filter));
    if (!q.exec() || !q.next() || !q.value(1).toBool())
        return std::nullopt;
    return provisional + q.value(0).toInt();
}

std::optional<HistoryRecord> HistoryStore::record(qint64 key)
{
    ensureOpen();
    if (m_unwritten.count(key))
        return unwrittenRecord(key);
    if (!m_statements)
        return std::nullopt;
    QSqlQuery q(database());
    q.prepare(selectColumns() + QStringLiteral(" WHERE key=?"));
    q.addBindValue(key);
    if (!q.exec() || !q.next())
        return std::nullopt;
    return recordFrom(q);
}

int HistoryStore::count()
{
    ensureOpen();
    const int provisional =
        int(std::count_if(m_unwrittenOrder.begin(), m_unwrittenOrder.end(), [](qint64 key) { return key < 0; }));
    if (!m_statements)
        return provisional;
    QSqlQuery q(database());
    if (!q.exec(QStringLiteral("SELECT COUNT(*) FROM jobs")) || !q.next())
        return provisional;
    return q.value(0).toInt() + provisional;
}

bool HistoryStore::remove(const std::vector<qint64> &keys)
{
    ensureOpen();
    if (keys.empty())
        return false;
    std::vector<qint64> inFile;
    for (const qint64 key : keys) {
        if (m_unwritten.erase(key))
            m_unwrittenOrder.erase(std::find(m_unwrittenOrder.begin(), m_unwrittenOrder.end(), key));
        if (key > 0)
            inFile.push_back(key);
    }
    if (inFile.empty()) {
        emit recordsRemoved(keys);
        return true;
    }
    if (!m_statements)
        return false;
    QSqlDatabase db = database();
    db.transaction();
    QSqlQuery q(db);
    q.prepare(QStringLiteral("DELETE FROM jobs WHERE key=?"));
    for (const qint64 key : inFile) {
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
    emit recordsRemoved(keys);
    return true;
}

QString HistoryStore::hostName()
{
    static const QString name = QSysInfo::machineHostName();
    return name;
}

namespace {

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
        if (!record.reason.isEmpty())
            return record.reason;
        // Only what the run produced is named: absent values are absent, not 0.
        QStringList parts;
        if (r.converged)
            parts << (*r.converged ? QStringLiteral("converged in %1 cycles")
                                   : QStringLiteral("not converged in %1 cycles"))
                         .arg(r.iterations ? QString::number(*r.iterations) : QStringLiteral("?"));
        if (r.imaginaryFrequencies)
            parts << (*r.imaginaryFrequencies == 1 ? QStringLiteral("1 imaginary mode")
                                                   : QStringLiteral("%1 imaginary modes").arg(*r.imaginaryFrequencies));
        if (r.totalFreeEnergy)
            parts << QStringLiteral("G = %1 Eh").arg(*r.totalFreeEnergy, 0, 'f', 6);
        if (r.zeroPointEnergy)
            parts << QStringLiteral("ZPE = %1 Eh").arg(*r.zeroPointEnergy, 0, 'f', 6);
        if (r.dipole)
            parts << QStringLiteral("dipole %1 D").arg(*r.dipole, 0, 'f', 3);
        parts << r.warnings;
        return parts.join(QStringLiteral(", "));
    }
    }
    return QString();
}

namespace {

template <typename T> QString csvNumber(const std::optional<T> &value, int precision = -1)
{
    if (!value)
        return QString();
    if constexpr (std::is_floating_point_v<T>)
        return QString::number(*value, 'f', precision);
    else
        return QString::number(*value);
}

QString isoTime(const QDateTime &time)
{
    return time.isValid() ? time.toUTC().toString(Qt::ISODateWithMs) : QString();
}

} // namespace

QString HistoryStore::csv(const std::vector<HistoryRecord> &records)
{
    QString out = QStringLiteral(
        "id,name,structure,folder,output,command,task,method,backend,host,scheduler_id,batch_item,state,"
        "exit_status,created,started,ended,energy_eh,gap_ev,dipole_debye,converged,iterations,optimized_structure,"
        "imaginary_frequencies,free_energy_eh,zero_point_energy_eh,reason,remote_folder,warnings\r\n");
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
            // Last, so that the columns readers know keep their places.
            j.remoteFolder,
            res.warnings.join(QStringLiteral("; ")),
        };
        QStringList quoted;
        for (const QString &field : fields)
            quoted << JobResults::csvField(field);
        out += quoted.join(QLatin1Char(',')) + QStringLiteral("\r\n");
    }
    return out;
}
