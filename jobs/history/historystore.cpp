/*
 * Keeps the job history on one named SQLite connection and holds records in memory while the file
 * cannot be written. open(), or openLater() followed by ensureOpen(), goes through openFile() and
 * openConnection(), which build the HistoryWriter. A refused file is set aside and replaced, and
 * if that fails the history falls back to an in-memory database. Writes go through insertJob() and
 * writeJob(). A transient failure, or records already waiting, sends the record to m_pending, and
 * the m_retry timer calls retryWrites() until flushUnwritten() lands every waiting record in one
 * transaction and renumbers them. Reads put m_pending's provisional records ahead of the file's
 * rows.
 */
#include "jobs/history/historystore.h"

#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QTimer>
#include <QVariant>

#include <algorithm>
#include <atomic>
#include <utility>

#include "jobs/history/historycolumns.h"
#include "jobs/history/historyquery.h"
#include "jobs/history/historysql.h"
#include "jobs/history/historytexts.h"
#include "jobs/history/historywriter.h"
#include "tools/diagnostics.h"

using HistoryFile::OpenResult;

HistoryStore::HistoryStore(QObject *parent)
    : QObject(parent)
    , m_retry(new QTimer(this))
    , m_checkPoll(new QTimer(this))
{
    // Each store gets its own connection name because Qt keeps connections in a process-wide
    // registry by name. With a shared name, two stores would share or remove each other's
    // connection.
    static std::atomic<int> serial{0};
    m_connection = QStringLiteral("tessora-history-%1").arg(++serial);
    m_retry->setInterval(retryIntervalMs);
    connect(m_retry, &QTimer::timeout, this, &HistoryStore::retryWrites);
    m_checkPoll->setInterval(checkPollMs);
    connect(m_checkPoll, &QTimer::timeout, this, &HistoryStore::pollCheck);
}

HistoryStore::~HistoryStore()
{
    // The check ahead is ended before the last flush. That flush waits up to 8 × busyTimeoutMs,
    // which is 2000 ms, for a lock instead of the usual 0.
    m_check.finish();
    // The last chance for records that waited: a lock may just have gone.
    if (!m_pending.empty() && !flushUnwritten(8 * busyTimeoutMs))
        Diagnostics::line(
            QStringLiteral("Job history: %1 job record(s) could not be written to \"%2\": it stayed busy.")
                .arg(m_pending.size())
                .arg(m_path));
    closeConnection();
}

QSqlDatabase HistoryStore::database() const
{
    // Passing false looks the connection up without opening it. A name Qt does not know gives an
    // invalid QSqlDatabase.
    return QSqlDatabase::database(m_connection, false);
}

bool HistoryStore::isOpen() const
{
    return m_writer != nullptr;
}

void HistoryStore::closeConnection()
{
    // The writer was prepared on this connection, so it is dropped before the connection is
    // closed.
    m_writer.reset();
    if (QSqlDatabase::contains(m_connection)) {
        {
            QSqlDatabase db = QSqlDatabase::database(m_connection, false);
            db.close();
        }
        QSqlDatabase::removeDatabase(m_connection);
    }
}

OpenResult HistoryStore::openConnection(const QString &databaseName, QString *problem)
{
    closeConnection();
    // A result from the check ahead counts only for the name it checked. It is handed to
    // HistoryFile::open as checkedAhead.
    const bool checkedAhead = m_check.takeSound(databaseName);
    const OpenResult result = HistoryFile::open(m_connection, databaseName, checkedAhead, busyTimeoutMs, problem);
    // Busy still gets a writer, because the file is sound and open but not writable now. Waiting
    // and Refused return here and leave m_writer null.
    if (result != OpenResult::Opened && result != OpenResult::Busy)
        return result;
    auto writer = std::make_unique<HistoryWriter>();
    // A writer that fails to prepare turns the whole open into Refused, so open() sets the file
    // aside as unfit.
    if (!writer->prepare(database(), problem))
        return OpenResult::Refused;
    m_writer = std::move(writer);
    return result;
}

OpenResult HistoryStore::openFile(const QString &path, QString *problem)
{
    const QFileInfo info(path);
    // A path that does not exist passes so the open can create it. Only something else in the way,
    // such as a folder, is refused here.
    if (info.exists() && !info.isFile()) {
        *problem = info.isDir() ? QStringLiteral("it is a folder, not a file") : QStringLiteral("it is not a file");
        return OpenResult::Refused;
    }
    const OpenResult result = openConnection(path, problem);
    // On Refused and Waiting the connection is removed. On Busy it stays, with its writer, for the
    // retries.
    if (result == OpenResult::Refused || result == OpenResult::Waiting)
        closeConnection();
    return result;
}

void HistoryStore::openLater(const QString &path)
{
    // The old connection is dropped now, so isOpen() stays false until ensureOpen() runs the real
    // open.
    closeConnection();
    m_path = path;
    m_openPending = true;
}

void HistoryStore::checkAhead(std::function<void()> then)
{
    if (m_check.running() || !m_openPending || !QFileInfo(m_path).isFile()) {
        // Nothing to check (or a check under way, whose end runs the first
        // caller's work): the work goes on at once.
        if (then)
            then();
        return;
    }
    m_afterCheck = std::move(then);
    m_check.start(m_path);
    // The end is looked for, not posted: a call queued from the thread would
    // hand over an object the thread built, with nothing but Qt's own locks
    // between the two (invisible to the thread checker).
    m_checkPoll->start();
}

void HistoryStore::pollCheck()
{
    // pollCheck() runs every checkPollMs (20 ms) on the GUI thread until the check is done. The
    // timer is stopped before finishCheck() so it cannot fire again for a finished check.
    if (!m_check.done())
        return;
    m_checkPoll->stop();
    finishCheck();
}

void HistoryStore::finishCheck()
{
    m_check.finish();
    // std::exchange clears m_afterCheck before the call. A `then` that calls checkAhead() again
    // can then store a new one without it being wiped.
    if (std::function<void()> then = std::exchange(m_afterCheck, nullptr))
        then();
}

void HistoryStore::ensureOpen()
{
    // An open during the check ahead waits for it rather than checking twice.
    m_check.finish();
    if (!m_openPending)
        return;
    m_openPending = false;
    // The message goes out as notice() because the record or query that triggered the open has no
    // way to return it.
    const QString message = open(m_path);
    if (!message.isEmpty())
        emit notice(message);
}

QString HistoryStore::open(const QString &path)
{
    // Each open starts from a clean state. Records already in m_pending stay and are flushed once
    // a writer exists.
    m_openPending = false;
    m_path = path;
    m_inMemory = false;
    m_waitingForFile = false;
    QString problem;
    switch (openFile(path, &problem)) {
    case OpenResult::Opened:
        // Records kept while no file was open go in now. If the file is busy for them, the busy
        // message is returned.
        return flushUnwritten() ? QString() : busyMessage(problem);
    case OpenResult::Busy:
    case OpenResult::Waiting:
        // Sound but not writable now: never set aside, written when it can be.
        m_waitingForFile = !m_writer;
        // The returned message already tells the user the file is busy. Marking the spell as
        // noticed keeps keepUnwritten() from saying it again.
        m_spellNoticed = true;
        m_retry->start();
        return busyMessage(problem);
    case OpenResult::Refused:
        break;
    }

    // From here on the file is unfit. `message` says why, and `second` keeps why a fresh file also
    // failed.
    QString message = QStringLiteral("The job history \"%1\" cannot be used: %2.").arg(path, problem);
    QString second;
    if (QFileInfo::exists(path)) {
        // An existing file is renamed, never removed. An empty name back means the rename failed,
        // and the history falls to memory below.
        const QString aside = HistoryFile::setAside(path);
        if (aside.isEmpty()) {
            message += QStringLiteral(" It could not be renamed aside and was left as it is.");
        } else {
            message += QStringLiteral(" It was kept as \"%1\".").arg(aside);
            if (openFile(path, &second) == OpenResult::Opened) {
                flushUnwritten();
                return message + QStringLiteral(" A new job history was started.");
            }
        }
    } else if (openFile(path, &second) == OpenResult::Opened) {
        flushUnwritten();
        return QString();
    }
    QString memoryProblem;
    // The fallback database lives only as long as the session. Its flush still writes the records
    // that waited.
    if (openConnection(QStringLiteral(":memory:"), &memoryProblem) == OpenResult::Opened) {
        m_inMemory = true;
        flushUnwritten();
        return message +
               QStringLiteral(" Jobs of this session are recorded in memory only%1.")
                   .arg(second.isEmpty() ? QString() : QStringLiteral(" (a new file failed: %1)").arg(second));
    }
    // Even memory failed, so there is neither a connection nor a writer. add() then returns
    // nothing, and reads give only records still waiting in m_pending.
    closeConnection();
    return message + QStringLiteral(" No job history is kept: %1.").arg(memoryProblem);
}

std::optional<qint64> HistoryStore::add(const Job &job)
{
    ensureOpen();
    const std::optional<qint64> key = insertJob(job);
    // Provisional keys are announced too. recordsRenumbered() later gives their keys in the file.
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

std::optional<qint64> HistoryStore::insertJob(const Job &job)
{
    // Records that wait keep their order: a new one waits behind them.
    if (m_waitingForFile || (!m_pending.empty() && !flushUnwritten())) {
        // m_pending hands out the negative keys that records waiting for the file carry.
        const qint64 key = m_pending.newProvisionalKey();
        // `inserted` is false because the file has no row for this record, so the flush must
        // insert it rather than update it.
        keepUnwritten(key, job, std::nullopt, QString(), false, QString());
        return key;
    }
    // No writer and nothing waiting means no history is kept, so the job goes unrecorded.
    if (!m_writer)
        return std::nullopt;
    if (const std::optional<qint64> key = m_writer->insert(HistoryColumns::writtenRecord(job, nullptr, QString())))
        return key;
    const QSqlError error = m_writer->lastError();
    // Only an error that may pass keeps the record for later. Any other error drops it and reports
    // it through writeFailed().
    if (HistorySql::isTransient(error)) {
        const qint64 key = m_pending.newProvisionalKey();
        keepUnwritten(key, job, std::nullopt, QString(), false, HistorySql::errorText(error));
        return key;
    }
    emit writeFailed(
        QStringLiteral("Job history: job %1 not recorded: %2").arg(job.name, HistorySql::errorText(error)));
    return std::nullopt;
}

bool HistoryStore::writeJob(qint64 key, const Job &job, const std::optional<ResultsReader::Results> &results,
                            const QString &reason)
{
    // While anything waits, an update waits too, so it cannot land before the insert it depends
    // on.
    if (m_waitingForFile || !m_pending.empty()) {
        // A positive key names a row the file already has, so the flush updates that row. A
        // negative key is a record still to be inserted.
        keepUnwritten(key, job, results, reason, key > 0, QString());
        flushUnwritten(); // the retry on the next write
        // The result is true even though the change waits: it is kept, and recordChanged() fires
        // so views show it.
        return true;
    }
    if (!m_writer)
        return false;
    // The job's columns and, when it ended, its results: one statement.
    const HistoryRecord record = HistoryColumns::writtenRecord(job, results ? &*results : nullptr, reason);
    if (m_writer->update(key, record, results.has_value()))
        return true;
    const QSqlError error = m_writer->lastError();
    if (HistorySql::isTransient(error)) {
        keepUnwritten(key, job, results, reason, true, HistorySql::errorText(error));
        return true;
    }
    emit writeFailed(QStringLiteral("Job history: job %1 not updated: %2").arg(job.name, HistorySql::errorText(error)));
    return false;
}

void HistoryStore::keepUnwritten(qint64 key, const Job &job, const std::optional<ResultsReader::Results> &results,
                                 const QString &reason, bool inserted, const QString &why)
{
    m_pending.keep(key, job, results, reason, inserted);
    // The busy notice is given once per spell. m_spellNoticed stays set until endBusySpell()
    // reports the file writable again.
    if (!m_spellNoticed) {
        m_spellNoticed = true;
        emit notice(busyMessage(why));
    }
    // The timer may already be running from open(). Calling start() again would only restart its
    // interval.
    if (!m_retry->isActive())
        m_retry->start();
}

QString HistoryStore::busyMessage(const QString &why) const
{
    return QStringLiteral("The job history \"%1\" cannot be written now%2: jobs of this session are kept in memory "
                          "and written to it as soon as it can be written.")
        .arg(m_path, why.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(why));
}

// With the default of 0, a held lock fails the flush at once instead of stalling the GUI thread.
// The destructor passes a longer wait.
bool HistoryStore::flushUnwritten(int busyTimeout)
{
    if (m_pending.empty())
        return true;
    if (!m_writer)
        return false;
    QSqlDatabase db = database();
    QString problem;
    using HistorySql::exec;
    // One transaction for all of them: either the file takes every record
    // that waited, or none, so none is written twice.
    exec(db, QStringLiteral("PRAGMA busy_timeout=%1").arg(busyTimeout), &problem);
    std::map<qint64, qint64> newKeys;
    // BEGIN IMMEDIATE takes the write lock at the start, so a busy file fails before any record is
    // written rather than part way through.
    const bool written = exec(db, QStringLiteral("BEGIN IMMEDIATE"), &problem) &&
                         m_pending.writeAll(*m_writer, &newKeys) && exec(db, QStringLiteral("COMMIT"), &problem);
    // A failure at any step rolls back and leaves every record in m_pending for the next retry. A
    // ROLLBACK with no open transaction only fails into `problem`.
    if (!written)
        exec(db, QStringLiteral("ROLLBACK"), &problem);
    // The connection's usual timeout is restored whatever happened, because the flush changed it
    // for this connection.
    exec(db, QStringLiteral("PRAGMA busy_timeout=%1").arg(busyTimeoutMs), &problem);
    if (!written)
        return false;
    // The count is read before clear() so the end-of-spell message can report it.
    const int count = m_pending.size();
    m_pending.clear();
    endBusySpell(count);
    // newKeys maps each provisional key to its new row's key, for example -1 to 42. Views swap
    // their keys from it.
    emit recordsRenumbered(newKeys);
    // Links that waited for their job's row are written now under the file's key. std::exchange
    // empties the list first, so each link is tried once.
    for (PendingLink &link : std::exchange(m_pendingLinks, {})) {
        const auto key = newKeys.find(link.job.job);
        if (key == newKeys.end())
            continue; // its record was removed
        link.job.job = key->second;
        linkWorkflowJob(link.workflow, link.position, link.job);
    }
    return true;
}

void HistoryStore::endBusySpell(int written)
{
    // The retry timer stops whether or not the user was told, because nothing waits any more.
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
    // The file comes first, since there is no writer until an open gives Opened or Busy.
    if (m_waitingForFile) {
        QString problem;
        switch (openFile(m_path, &problem)) {
        case OpenResult::Waiting:
            // The file still cannot be opened. The timer keeps running and tries again after
            // retryIntervalMs.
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
            // Busy counts as found too. The writer exists now, and the flush below meets the lock
            // if it is still held.
            m_waitingForFile = false;
            break;
        }
    }
    if (!m_pending.empty()) {
        // The flush ends the busy spell itself when it succeeds.
        flushUnwritten();
        return;
    }
    // Nothing waits: the file is writable again when it takes a write that changes nothing.
    QSqlDatabase db = database();
    QString problem;
    // Setting user_version needs the write lock. With busy_timeout at 0, a held lock fails that
    // write at once instead of stalling the GUI thread.
    HistorySql::exec(db, QStringLiteral("PRAGMA busy_timeout=0"), &problem);
    const bool writable = HistorySql::exec(db, QStringLiteral("PRAGMA user_version=%1").arg(schemaVersion), &problem);
    HistorySql::exec(db, QStringLiteral("PRAGMA busy_timeout=%1").arg(busyTimeoutMs), &problem);
    if (writable)
        endBusySpell(0);
}

std::vector<HistoryRecord> HistoryStore::unfinishedHere()
{
    // No history file yet: nothing to take up, and a start need not create one.
    if (m_openPending && !QFileInfo::exists(m_path))
        return {};
    ensureOpen();
    if (!m_writer)
        return {};
    QString problem;
    std::optional<std::vector<HistoryRecord>> unfinished = HistoryQueries::unfinished(database(), hostName(), &problem);
    if (!unfinished) {
        emit writeFailed(QStringLiteral("Job history: unfinished jobs not read: %1").arg(problem));
        return {};
    }
    // A job that had not ended has no exit status, whatever a file stored for it.
    for (HistoryRecord &r : *unfinished)
        r.job.exitStatus.reset();
    return std::move(*unfinished);
}

bool HistoryStore::workflowWritten(bool written, const QString &what, const QString &problem)
{
    if (!written)
        emit writeFailed(QStringLiteral("Job history: %1 not written: %2").arg(what, problem));
    return written;
}

std::optional<qint64> HistoryStore::addWorkflow(const WorkflowRow &row)
{
    ensureOpen();
    if (!m_writer)
        return std::nullopt;
    // The host is filled in here so that unfinishedWorkflowsHere() finds the row under this
    // computer's name.
    WorkflowRow written = row;
    written.host = hostName();
    QString problem;
    const std::optional<qint64> key = HistoryWorkflows::insert(database(), written, &problem);
    workflowWritten(key.has_value(), QStringLiteral("workflow %1").arg(row.name), problem);
    return key;
}

bool HistoryStore::updateWorkflow(const WorkflowRow &row)
{
    QString problem;
    // With no writer, no file is open, so the write fails without a writeFailed() line. The same
    // holds for the step and link writes.
    return m_writer && workflowWritten(HistoryWorkflows::update(database(), row, &problem),
                                       QStringLiteral("workflow %1").arg(row.name), problem);
}

bool HistoryStore::writeWorkflowStep(qint64 workflow, const WorkflowStepRow &step)
{
    QString problem;
    return m_writer && workflowWritten(HistoryWorkflows::writeStep(database(), workflow, step, &problem),
                                       QStringLiteral("workflow step %1").arg(step.name), problem);
}

bool HistoryStore::linkWorkflowJob(qint64 workflow, int position, const WorkflowJobRow &job)
{
    if (job.job < 0) {
        // Its record waits in memory: linked under the key the file gives it.
        auto waiting = std::find_if(m_pendingLinks.begin(), m_pendingLinks.end(), [&](const PendingLink &link) {
            // A link is matched by workflow, position and key. A later change to the same link
            // replaces the kept row instead of adding a second one.
            return link.workflow == workflow && link.position == position && link.job.job == job.job;
        });
        if (waiting == m_pendingLinks.end())
            m_pendingLinks.push_back({workflow, position, job});
        else
            waiting->job = job;
        return true;
    }
    QString problem;
    return m_writer && workflowWritten(HistoryWorkflows::link(database(), workflow, position, job, &problem),
                                       QStringLiteral("workflow job %1").arg(job.name), problem);
}

std::vector<WorkflowRow> HistoryStore::unfinishedWorkflowsHere()
{
    if (m_openPending && !QFileInfo::exists(m_path))
        return {};
    ensureOpen();
    if (!m_writer)
        return {};
    QString problem;
    std::optional<std::vector<WorkflowRow>> rows = HistoryWorkflows::unfinished(database(), hostName(), &problem);
    if (!rows) {
        emit writeFailed(QStringLiteral("Job history: unfinished workflows not read: %1").arg(problem));
        return {};
    }
    return std::move(*rows);
}

std::vector<HistoryRecord> HistoryStore::records(const HistoryQuery &query, int offset, int limit)
{
    ensureOpen();
    std::vector<HistoryRecord> out;
    // Records the file has no row for yet come first: they are this session's newest.
    int provisional = 0;
    // Provisional records are counted against `offset` one by one. With offset 2 and three
    // matching records, only the third is taken. Each is put at the front, which reverses the
    // order provisionalMatching() gives.
    for (const qint64 key : m_pending.provisionalMatching(query.filter)) {
        if (provisional >= offset && int(out.size()) < limit)
            out.insert(out.begin(), m_pending.record(key));
        ++provisional;
    }
    if (!m_writer || int(out.size()) >= limit)
        return out;
    // The file's page starts after the provisional records. With offset 5 and 3 provisional
    // records, the file is read from 2; an offset that falls among them reads it from 0.
    for (HistoryRecord &r :
         HistoryQueries::page(database(), query, qMax(0, offset - provisional), limit - int(out.size()))) {
        // A file row that also waits in memory, such as an update not yet written, shows its newer
        // kept state.
        out.push_back(m_pending.contains(r.key) ? m_pending.record(r.key) : std::move(r));
    }
    return out;
}

std::optional<int> HistoryStore::position(const HistoryQuery &query, qint64 key)
{
    ensureOpen();
    // A waiting record with no file row stands among the provisional records at the top. It is
    // given position 0, not its rank among them.
    if (m_pending.contains(key) && key < 0)
        return HistoryColumns::matches(m_pending.record(key), query.filter) ? std::optional<int>(0) : std::nullopt;
    if (!m_writer)
        return std::nullopt;
    const std::optional<int> inFile = HistoryQueries::position(database(), query, key);
    if (!inFile)
        return std::nullopt;
    // A file row's position counts past every matching provisional record, just as records() puts
    // them first.
    return int(m_pending.provisionalMatching(query.filter).size()) + *inFile;
}

std::optional<HistoryRecord> HistoryStore::record(qint64 key)
{
    ensureOpen();
    // The kept state wins over the file's state, which may be older.
    if (m_pending.contains(key))
        return m_pending.record(key);
    if (!m_writer)
        return std::nullopt;
    return HistoryQueries::record(database(), key);
}

int HistoryStore::count()
{
    ensureOpen();
    // With no writer, the provisional count is the whole count. A failed file count below reads as
    // 0 rows.
    const int provisional = m_pending.provisionalCount();
    if (!m_writer)
        return provisional;
    return HistoryQueries::count(database()).value_or(0) + provisional;
}

bool HistoryStore::remove(const std::vector<qint64> &keys)
{
    ensureOpen();
    if (keys.empty())
        return false;
    std::vector<qint64> inFile;
    for (const qint64 key : keys) {
        // Every key leaves memory, but only positive keys name file rows to delete.
        m_pending.remove(key);
        if (key > 0)
            inFile.push_back(key);
    }
    // When only waiting records are removed, there is nothing to delete from the file, so the
    // removal succeeds even with no writer.
    if (inFile.empty()) {
        emit recordsRemoved(keys);
        return true;
    }
    if (!m_writer)
        return false;
    QString problem;
    if (!HistoryQueries::remove(database(), inFile, &problem)) {
        emit writeFailed(QStringLiteral("Job history: records not removed: %1").arg(problem));
        return false;
    }
    emit recordsRemoved(keys);
    return true;
}

QString HistoryStore::hostName()
{
    return HistoryColumns::thisHost();
}

QString HistoryStore::columnText(const HistoryRecord &record, HistoryColumn column)
{
    return HistoryTexts::columnText(record, column, hostName());
}

QString HistoryStore::csv(const std::vector<HistoryRecord> &records)
{
    return HistoryTexts::csv(records);
}
