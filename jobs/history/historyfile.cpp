#include "jobs/history/historyfile.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QVariant>

#include <sys/stat.h>

#include "jobs/history/historyschema.h"
#include "jobs/history/historysql.h"

namespace HistoryFile {

OpenResult open(const QString &connection, const QString &databaseName, bool checkedAhead, int busyTimeoutMs,
                QString *problem)
{
    using HistorySql::exec;
    bool transient = false;
    // Why a step failed: a file that cannot be written now is waited for, not refused.
    const auto failed = [&] { return transient ? OpenResult::Waiting : OpenResult::Refused; };
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
    if (!db.isValid()) {
        *problem = QStringLiteral("the SQLite driver of Qt SQL is not installed (libqt5sql5-sqlite)");
        return failed();
    }
    db.setDatabaseName(databaseName);
    // Another writer's commit takes milliseconds; a lock held longer than
    // this is waited out with the records in memory, not on the GUI thread.
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(busyTimeoutMs));
    if (!db.open()) {
        *problem = HistorySql::errorText(db.lastError());
        transient = HistorySql::isTransient(db.lastError());
        return failed();
    }
    const bool memory = databaseName == QLatin1String(":memory:");
    QVariant value;
    if (!exec(db, QStringLiteral("PRAGMA user_version"), problem, &value, &transient))
        return failed();
    const int version = value.toInt();
    if (!checkedAhead) {
        if (!exec(db, QStringLiteral("PRAGMA quick_check"), problem, &value, &transient))
            return failed();
        if (value.toString() != QLatin1String("ok")) {
            *problem = QStringLiteral("it is damaged (%1)").arg(value.toString());
            return failed();
        }
    }
    if (version > HistorySchema::version) {
        *problem = QStringLiteral("it was written by a newer version of Tessora (history format %1, this one "
                                  "knows %2)")
                       .arg(version)
                       .arg(HistorySchema::version);
        return failed();
    }
    QVariant tables;
    if (!exec(db, QStringLiteral("SELECT COUNT(*) FROM sqlite_master"), problem, &tables, &transient))
        return failed();
    if (version == 0 && tables.toInt() > 0) {
        *problem = QStringLiteral("it is not a job history (it holds other tables)");
        return failed();
    }
    if (version > 0 && !HistorySchema::hasColumnsOf(db, version, problem, &transient))
        return failed();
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
    if (!HistorySchema::upgrade(db, version, problem, &transient))
        return failed();
    // A file that can be read but not written would lose every change
    // without a word: find out now, with a write that changes nothing.
    const bool writable =
        version != HistorySchema::version ||
        exec(db, QStringLiteral("PRAGMA user_version=%1").arg(HistorySchema::version), problem, nullptr, &transient);
    if (!writable && !transient)
        return failed();
    // Rows the filter cannot find yet get their folded copies; when that
    // fails they are left as they are, to be found after a later open.
    QString unfilled;
    bool unfilledTransient = false;
    if (writable)
        HistorySchema::fillSearchCopies(db, &unfilled, &unfilledTransient);
    return writable ? OpenResult::Opened : OpenResult::Busy;
}

QByteArray stamp(const QString &path)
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
            sound = HistorySql::exec(db, QStringLiteral("PRAGMA quick_check"), &problem, &value) &&
                    value.toString() == QLatin1String("ok");
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(name);
    return sound;
}

QString setAside(const QString &path)
{
    const QString base =
        path + QStringLiteral(".unusable-") + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-hhmmss"));
    QString aside = base;
    for (int n = 2; QFileInfo::exists(aside) || QFileInfo(aside).isSymLink(); ++n)
        aside = base + QLatin1Char('-') + QString::number(n);
    if (!QDir().rename(path, aside))
        return QString();
    // The log and index of the old file belong to it, not to the new one.
    for (const char *suffix : {"-wal", "-shm"}) {
        const QString sibling = path + QLatin1String(suffix);
        if (QFileInfo::exists(sibling))
            QDir().rename(sibling, aside + QLatin1String(suffix));
    }
    return aside;
}

} // namespace HistoryFile

IntegrityCheckAhead::~IntegrityCheckAhead()
{
    if (m_thread.joinable())
        m_thread.join();
}

void IntegrityCheckAhead::start(const QString &path)
{
    m_path = path;
    m_stamp = HistoryFile::stamp(path);
    m_sound = false;
    m_foundSound = false;
    m_done = false;
    m_thread = std::thread([this, path] {
        m_foundSound = HistoryFile::isSound(path);
        m_done.store(true, std::memory_order_release);
    });
}

void IntegrityCheckAhead::finish()
{
    if (m_thread.joinable()) {
        m_thread.join();
        m_sound = m_foundSound;
    }
}

bool IntegrityCheckAhead::takeSound(const QString &path)
{
    // A check run ahead holds for the file as it stood then, and for one open.
    const bool sound = m_sound && path == m_path && HistoryFile::stamp(path) == m_stamp;
    m_sound = false;
    return sound;
}
