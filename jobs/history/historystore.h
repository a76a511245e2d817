#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "jobs/history/historyfile.h"
#include "jobs/history/historyrecord.h"
#include "jobs/history/historyschema.h"
#include "jobs/history/historyworkflows.h"
#include "jobs/history/pendingwrites.h"
#include "jobs/model/job.h"
#include "jobs/results/resultsreader.h"

class HistoryWriter;
class QSqlDatabase;
class QTimer;

// The job history: every job of every session in an SQLite file ("jobs.sqlite"
// in the working directory) through Qt SQL. Each state change is written as its
// own transaction the moment it is known, so a killed application loses no
// change it has shown. Lives on the GUI thread.
class HistoryStore : public QObject
{
    Q_OBJECT
public:
    static constexpr int schemaVersion = HistorySchema::version;
    // How long a write waits for another connection's lock before this
    // session's records are kept in memory instead: the GUI thread waits.
    static constexpr int busyTimeoutMs = 250;
    // How often records kept in memory are offered to the file again.
    static constexpr int retryIntervalMs = 2000;
    // How often the end of the integrity check run ahead is looked for.
    static constexpr int checkPollMs = 20;

    explicit HistoryStore(QObject *parent = nullptr);
    ~HistoryStore() override;

    // Opens `path`, creating or upgrading it. A file that cannot be used (not
    // a database, damaged, read-only, a folder, written by a newer version) is
    // renamed aside, never deleted, and a fresh one takes its place; when not
    // even that works the history lives in memory for this session. A sound
    // file that cannot be written now (another program's lock, a full disk,
    // an I/O error) stays where it is: the session's records wait in memory
    // and are written, in order, once it can be written. Returns the message
    // for the user when any of this happened, else an empty text.
    QString open(const QString &path);
    // Remembers `path` and opens it at the first record or query instead:
    // opening loads the SQLite driver and may create the file, which the
    // start of the application need not wait for. The message open() would
    // return comes as notice().
    void openLater(const QString &path);
    // Runs the integrity check of the file openLater() named on a thread of
    // its own (it reads the whole file: a second for half a gigabyte), so
    // that the open which follows need not; `then` runs on this thread when
    // the check is over, at once when there is nothing to check. An open
    // before that waits for the check instead of running a second one.
    void checkAhead(std::function<void()> then);
    bool isOpen() const;
    QString path() const { return m_path; }
    // True when the history is not written to a file this session.
    bool inMemory() const { return m_inMemory; }
    // Records of this session that wait in memory for the file.
    int unwrittenCount() const { return m_pending.size(); }
    // Writes the records that wait in memory, when the file takes them now.
    // Returns true when none waits any more.
    bool flushUnwritten(int busyTimeout = 0);

    // Records `job` as a new record; its key (negative while it waits in
    // memory for the file), or nothing when it could not be recorded.
    std::optional<qint64> add(const Job &job);
    // Writes the record's latest state; `results` (with `reason`) once the
    // job has ended and its output was read.
    void update(qint64 key, const Job &job, const std::optional<ResultsReader::Results> &results = std::nullopt,
                const QString &reason = QString());
    // Jobs recorded as queued or running by the application on this
    // computer, as an earlier run left them (their exit status unknown).
    std::vector<HistoryRecord> unfinishedHere();

    // Workflows, their steps and the jobs they handed over, each change
    // written at once as jobs are; a write that fails says so through
    // writeFailed(). A job whose record waits in memory is linked once the
    // file has its row.
    std::optional<qint64> addWorkflow(const WorkflowRow &row);
    bool updateWorkflow(const WorkflowRow &row);
    bool writeWorkflowStep(qint64 workflow, const WorkflowStepRow &step);
    bool linkWorkflowJob(qint64 workflow, int position, const WorkflowJobRow &job);
    // Workflows recorded as running by the application on this computer.
    std::vector<WorkflowRow> unfinishedWorkflowsHere();

    std::vector<HistoryRecord> records(const HistoryQuery &query, int offset, int limit);
    std::optional<HistoryRecord> record(qint64 key);
    // Where a record stands among the rows `query` gives (its offset), or
    // nothing when the query leaves it out.
    std::optional<int> position(const HistoryQuery &query, qint64 key);
    int count();
    // Removes the records, never the files.
    bool remove(const std::vector<qint64> &keys);

    static QString hostName();

    // The text a record shows in a column.
    static QString columnText(const HistoryRecord &record, HistoryColumn column);
    // The records as CSV (RFC 4180): a header line, then every recorded field.
    static QString csv(const std::vector<HistoryRecord> &records);

signals:
    void recordAdded(qint64 key);
    void recordChanged(qint64 key);
    void recordsRemoved(const std::vector<qint64> &keys);
    // Records that waited in memory are in the file now, under the file's
    // keys (`newKeys`: from the key each had in memory): whatever showed
    // them reads them again.
    void recordsRenumbered(const std::map<qint64, qint64> &newKeys);
    // The history file could not be used; the text says what was done instead.
    void notice(const QString &text);
    // A write failed; the text says why (for the diagnostic lines).
    void writeFailed(const QString &text);

private:
    void ensureOpen();
    void pollCheck();
    void finishCheck();
    void keepUnwritten(qint64 key, const Job &job, const std::optional<ResultsReader::Results> &results,
                       const QString &reason, bool inserted, const QString &why);
    QString busyMessage(const QString &why) const;
    void retryWrites();
    void endBusySpell(int written);
    bool writeJob(qint64 key, const Job &job, const std::optional<ResultsReader::Results> &results,
                  const QString &reason);
    std::optional<qint64> insertJob(const Job &job);
    HistoryFile::OpenResult openFile(const QString &path, QString *problem);
    HistoryFile::OpenResult openConnection(const QString &databaseName, QString *problem);
    void closeConnection();
    QSqlDatabase database() const;
    bool workflowWritten(bool written, const QString &what, const QString &problem);

    struct PendingLink
    {
        qint64 workflow;
        int position;
        WorkflowJobRow job;
    };
    std::vector<PendingLink> m_pendingLinks; // of jobs whose records wait in memory

    QString m_connection;
    QString m_path;
    bool m_inMemory = false;
    bool m_openPending = false;
    IntegrityCheckAhead m_check;
    std::function<void()> m_afterCheck;
    std::unique_ptr<HistoryWriter> m_writer; // set while the file is open
    PendingWrites m_pending;
    bool m_spellNoticed = false;   // the user was told the file is busy
    bool m_waitingForFile = false; // the file could not even be opened for reading
    QTimer *m_retry;
    QTimer *m_checkPoll;
};
