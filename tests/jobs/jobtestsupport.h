#pragma once

// Small tools shared by the job tests: stdout capture for diagnostic lines,
// and a look at the process table through /proc that does not depend on the
// code under test.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringList>
#include <QTemporaryFile>
#include <QUuid>

#include <poll.h>
#include <signal.h>
#include <unistd.h>

extern "C" {
#include <sys/pidfd.h>
}

#include <cstdio>
#include <map>
#include <vector>

namespace JobTest {

// Sends everything written to stdout into a file while it lives.
class StdoutCapture
{
public:
    StdoutCapture()
    {
        m_file.open();
        std::fflush(stdout);
        m_saved = ::dup(1);
        ::dup2(m_file.handle(), 1);
    }
    ~StdoutCapture() { restore(); }

    void restore()
    {
        if (m_saved < 0)
            return;
        std::fflush(stdout);
        ::dup2(m_saved, 1);
        ::close(m_saved);
        m_saved = -1;
    }

    // Ends the capture (so that test failures reach the log again) and
    // gives what was written.
    QStringList lines()
    {
        restore();
        QFile file(m_file.fileName());
        file.open(QIODevice::ReadOnly);
        QString text = QString::fromLocal8Bit(file.readAll());
        if (text.endsWith(QLatin1Char('\n')))
            text.chop(1);
        QStringList lines;
        // QtTest logs its warnings to stdout as well; they are not ours.
        static const QRegularExpression testLog(QStringLiteral("^Q(WARN|DEBUG|INFO|SYSTEM) +: "));
        for (const QString &line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            if (!testLog.match(line).hasMatch())
                lines << line;
        }
        return lines;
    }

private:
    QTemporaryFile m_file;
    int m_saved = -1;
};

struct ProcEntry
{
    int ppid = 0;
    char state = '?';
};

// pid -> parent and state, read from /proc/<pid>/stat.
inline std::map<int, ProcEntry> procTable()
{
    std::map<int, ProcEntry> table;
    const QStringList pids = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString &name : pids) {
        bool ok = false;
        const int pid = name.toInt(&ok);
        if (!ok)
            continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        // The command name may hold blanks and parentheses; the fields
        // after it start behind the last ')'.
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (fields.size() < 2)
            continue;
        table[pid] = {fields.at(1).toInt(), fields.at(0).isEmpty() ? '?' : fields.at(0).at(0)};
    }
    return table;
}

// The process `root` and its descendants at every depth, zombies left out.
inline std::vector<int> liveTree(int root)
{
    const std::map<int, ProcEntry> table = procTable();
    std::vector<int> tree;
    if (!table.count(root) || table.at(root).state == 'Z')
        return tree;
    tree.push_back(root);
    for (std::size_t i = 0; i < tree.size(); ++i) {
        for (const auto &[pid, entry] : table) {
            if (entry.ppid == tree[i] && entry.state != 'Z')
                tree.push_back(pid);
        }
    }
    return tree;
}

// Live processes (not zombies) whose environment holds `marker`, this test
// process excepted: the whole tree of a job started with the marker set,
// wherever its members were re-parented.
inline std::vector<int> markedProcesses(const QByteArray &marker)
{
    std::vector<int> found;
    for (const auto &[pid, entry] : procTable()) {
        if (pid == ::getpid() || entry.state == 'Z')
            continue;
        QFile environ(QStringLiteral("/proc/%1/environ").arg(pid));
        if (environ.open(QIODevice::ReadOnly) && environ.readAll().split('\0').contains(marker))
            found.push_back(pid);
    }
    return found;
}

// A fresh marker, put into this process's environment so that every process
// started until `unmarkStarts()` inherits it, wherever it is re-parented.
inline QByteArray markStarts()
{
    const QByteArray value = QUuid::createUuid().toByteArray(QUuid::WithoutBraces);
    qputenv("TESSORA_TREE_MARK", value);
    return "TESSORA_TREE_MARK=" + value;
}

inline void unmarkStarts()
{
    qunsetenv("TESSORA_TREE_MARK");
}

// Kills, when it goes out of scope, whatever still carries the marker, so
// that a failed stop test leaves nothing running behind the test run.
class KillMarkedOnExit
{
public:
    explicit KillMarkedOnExit(QByteArray marker)
        : m_marker(std::move(marker))
    {
    }
    ~KillMarkedOnExit()
    {
        // Twice: a shell killed in the first round may have started one more.
        for (int round = 0; round < 2; ++round) {
            for (int pid : markedProcesses(m_marker))
                ::kill(pid, SIGKILL);
        }
    }

private:
    QByteArray m_marker;
};

// Holds processes by pidfd, so that the test can tell afterwards whether
// exactly those processes ended.
class Held
{
public:
    explicit Held(const std::vector<int> &pids)
    {
        for (int pid : pids) {
            const int fd = ::pidfd_open(pid, 0);
            if (fd >= 0)
                m_fds.push_back(fd);
        }
    }
    ~Held()
    {
        for (int fd : m_fds)
            ::close(fd);
    }
    std::size_t size() const { return m_fds.size(); }
    std::size_t stillRunning() const
    {
        std::size_t n = 0;
        for (int fd : m_fds) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 0) == 0)
                ++n;
        }
        return n;
    }

private:
    std::vector<int> m_fds;
};

inline void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write(bytes);
}

inline QByteArray readFile(const QString &path)
{
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

inline const QByteArray water = "3\n\nO 0.0 0.0 0.0\nH 0.0 0.757 0.587\nH 0.0 -0.757 0.587\n";
inline const QByteArray hydrogen = "2\n\nH 0.0 0.0 0.0\nH 0.0 0.0 0.74\n";
inline const QByteArray ammonia = "4\n\nN 0.0 0.0 0.0\nH 0.0 -0.9377 -0.3816\nH 0.8121 0.4689 -0.3816\n"
                                  "H -0.8121 0.4689 -0.3816\n";

inline QString standinXtbFolder()
{
    return QStringLiteral(TESSORA_TEST_HELPERS "/standin-xtb");
}

} // namespace JobTest
