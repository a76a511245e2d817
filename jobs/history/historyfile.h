#pragma once

#include <QByteArray>
#include <QString>

#include <atomic>
#include <thread>

// The history file itself: the checks that decide whether it can be used,
// its opening and upgrade, and the renaming aside of a file that cannot.
namespace HistoryFile {

enum class OpenResult {
    Opened,  // ready for reading and writing
    Busy,    // readable, not writable now
    Waiting, // sound as far as known, not usable now
    Refused, // unfit: damaged, foreign, newer, read-only
};

// Opens `databaseName` (a path, or ":memory:") as the Qt SQL connection
// `connection`, asks everything that can refuse it before anything is
// written (so that a file set aside is kept exactly as it was found), then
// upgrades it and switches it to write-ahead logging. `checkedAhead`: its
// integrity check was run already.
OpenResult open(const QString &connection, const QString &databaseName, bool checkedAhead, int busyTimeoutMs,
                QString *problem);

// The file's identity, size and time of change: a file checked ahead and
// replaced or rewritten since is checked again.
QByteArray stamp(const QString &path);

// SQLite's integrity check through a read-only connection of the calling
// thread's own. False also when the file cannot be read now: the open then
// checks for itself.
bool isSound(const QString &path);

// Renames the file (and its log and index) to a name beside it that nothing
// uses yet; that name, or an empty text when it could not be renamed.
QString setAside(const QString &path);

} // namespace HistoryFile

// The integrity check of a file run on a thread of its own ahead of its
// open, and whether it still holds for the file as it is now.
class IntegrityCheckAhead
{
public:
    ~IntegrityCheckAhead();
    void start(const QString &path);
    bool running() const { return m_thread.joinable(); }
    // True once the check's thread has ended.
    bool done() const { return m_done.load(std::memory_order_acquire); }
    // Waits for the check's end.
    void finish();
    // Whether a finished check found `path`, as it is now, sound; a later
    // open checks anew.
    bool takeSound(const QString &path);

private:
    std::thread m_thread;
    std::atomic<bool> m_foundSound{false};
    std::atomic<bool> m_done{false};
    QString m_path;
    QByteArray m_stamp;
    bool m_sound = false;
};
