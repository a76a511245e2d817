#pragma once

// A throw-away remote cluster for one program: a real OpenSSH server on
// 127.0.0.1 (tests/helpers/sshd-up) in front of the single-node SLURM of
// slurmcluster.h (or of a scheduler the program brings up itself, such as
// the Grid Engine cell of sgecell.h), reached through the real ssh client
// with a Host alias.
//
// ssh reads ~/.ssh/config from the home in the user database, not from
// $HOME, and the tests must not touch the real one. So the program first
// moves into a mount namespace of its own in which a private, empty folder
// is mounted over root's home: the client's ~/.ssh/config, and the
// cluster's side of the files (the remote home, where sshd's sessions and
// slurmd's jobs start) live there, apart from the test's local folders, and
// vanish with the program. All of it needs root.

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <pwd.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "slurmcluster.h"

class RemoteCluster
{
public:
    // The alias of ~/.ssh/config for the cluster, and one for the same
    // server whose host key ssh has never seen.
    static constexpr const char *alias = "tessora-cluster";
    static constexpr const char *strangerAlias = "tessora-stranger";

    // Call first in main(), before any thread exists. Empty when the home
    // is private now, else why the remote tests cannot run.
    static QString isolateHome()
    {
        if (::geteuid() != 0)
            return QStringLiteral("the remote cluster tests start sshd and SLURM and mount a private home, which "
                                  "needs root");
        const passwd *root = ::getpwuid(0);
        if (!root || !root->pw_dir)
            return QStringLiteral("no home folder for root");
        char pattern[] = "/tmp/tessora-home-XXXXXX";
        if (!::mkdtemp(pattern))
            return QStringLiteral("no temporary home folder");
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount(pattern, root->pw_dir, nullptr, MS_BIND, nullptr) != 0) {
            const QString why = QString::fromLocal8Bit(std::strerror(errno));
            ::rmdir(pattern);
            return QStringLiteral("cannot mount a private home (%1)").arg(why);
        }
        home() = QString::fromLocal8Bit(root->pw_dir);
        backing() = QString::fromLocal8Bit(pattern);
        return QString();
    }

    // The private home's folder outside the namespace, removed at exit.
    static void removeHome()
    {
        if (!backing().isEmpty())
            QDir(backing()).removeRecursively();
    }

    static QString &home()
    {
        static QString path;
        return path;
    }

    // withSlurm false: the server alone, in front of whatever scheduler runs here.
    explicit RemoteCluster(QString helpers, bool withSlurm = true)
        : m_helpers(std::move(helpers))
        , m_withSlurm(withSlurm)
    {
    }
    ~RemoteCluster() { stop(); }

    // Empty when sshd and SLURM are up and ~/.ssh/config knows the aliases, else why not.
    QString start()
    {
        if (home().isEmpty())
            return QStringLiteral("no private home");
        QStringList arguments{m_sshd.path()};
        if (m_withSlurm) {
            const QString slurm = m_slurm.start();
            if (!slurm.isEmpty())
                return slurm;
            // The cluster's login environment tells its commands where SLURM is.
            arguments << QStringLiteral("SLURM_CONF=") + m_slurm.conf();
        }
        QString output;
        if (!helper(QStringLiteral("sshd-up"), arguments, &output))
            return QStringLiteral("sshd-up failed: ") + output;
        m_up = true;
        const QString port = output.section(QLatin1Char('\n'), -1).trimmed();
        QDir(home()).mkpath(QStringLiteral(".ssh"));
        QFile::setPermissions(home() + QStringLiteral("/.ssh"),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QFile empty(m_sshd.filePath(QStringLiteral("no_known_hosts")));
        empty.open(QIODevice::WriteOnly);
        QFile config(home() + QStringLiteral("/.ssh/config"));
        if (!config.open(QIODevice::WriteOnly))
            return QStringLiteral("cannot write ~/.ssh/config");
        auto entry = [&](const char *name, const QString &knownHosts) {
            config.write(QStringLiteral("Host %1\n  HostName 127.0.0.1\n  Port %2\n  User root\n  IdentityFile %3\n"
                                        "  IdentitiesOnly yes\n  UserKnownHostsFile %4\n")
                             .arg(QLatin1String(name), port, m_sshd.filePath(QStringLiteral("client_key")), knownHosts)
                             .toUtf8());
        };
        entry(alias, m_sshd.filePath(QStringLiteral("known_hosts")));
        entry(strangerAlias, m_sshd.filePath(QStringLiteral("no_known_hosts")));
        return QString();
    }

    void stop()
    {
        if (m_up)
            helper(QStringLiteral("sshd-down"), {m_sshd.path()});
        m_up = false;
        m_slurm.stop();
    }

    // Ends sshd with every connection it holds, and starts it again.
    bool stopServer() { return helper(QStringLiteral("sshd-down"), {m_sshd.path()}); }
    bool startServer() { return helper(QStringLiteral("sshd-up"), {QStringLiteral("--again"), m_sshd.path()}); }

    // Logins the server accepted so far: each is a connection opened.
    int logins() const
    {
        QFile log(m_sshd.filePath(QStringLiteral("sshd.log")));
        log.open(QIODevice::ReadOnly);
        return int(log.readAll().count("Accepted publickey"));
    }

    // The cluster's side: the remote home's job folders.
    static QString remoteJobs() { return home() + QStringLiteral("/tessora-jobs"); }

    SlurmCluster &slurm() { return m_slurm; }

private:
    bool helper(const QString &name, const QStringList &arguments, QString *output = nullptr)
    {
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(m_helpers + QLatin1Char('/') + name, arguments);
        const bool ok = p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
        if (output)
            *output = QString::fromLocal8Bit(p.readAll()).trimmed();
        return ok;
    }

    QString m_helpers;
    bool m_withSlurm = true;
    SlurmCluster m_slurm;
    QTemporaryDir m_sshd{QDir::tempPath() + QStringLiteral("/tessora-sshd-XXXXXX")};
    bool m_up = false;

    static QString &backing()
    {
        static QString path;
        return path;
    }
};
