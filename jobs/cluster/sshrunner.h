#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <set>

#include "jobs/cluster/commandrunner.h"

// Commands on a remote cluster through the user's own OpenSSH client, as the
// user reaches the cluster from a terminal: their ~/.ssh/config, keys or
// agent and known_hosts. Never a password (BatchMode), never a relaxed host
// key check. All commands share one connection (ControlMaster with a socket
// in a private folder), so polling opens no connection of its own. Each
// command is an argument list, every word single-quoted for the remote shell.
class SshCommandRunner : public QObject, public CommandRunner
{
    Q_OBJECT
public:
    // `destination` is asked at each command, so a changed setting counts at once.
    explicit SshCommandRunner(std::function<QString()> destination, QObject *parent = nullptr);
    // Closes the shared connections this runner opened.
    ~SshCommandRunner() override;

    void start(const QString &program, const QStringList &arguments, int timeoutMs,
               std::function<void(const CommandResult &)> done) override;
    CommandResult run(const QString &program, const QStringList &arguments, int timeoutMs) override;

    QString destination() const { return m_destination().trimmed(); }

    // The options of every ssh this runner starts, its copies' included.
    QStringList sshOptions() const;
    // The folder that holds the control sockets (mode 0700); empty when none could be made.
    const QString &controlFolder() const { return m_controlFolder; }

    // Copies each local folder (absolute path) to the remote folder at the
    // same place in `remoteFolders`, a new folder whose parent exists: one
    // transfer per remote parent with rsync. Blocks.
    CommandResult upload(const QStringList &localFolders, const QStringList &remoteFolders, int timeoutMs);
    // Copies the remote folder's content into `localFolder` (made by the copy). Returns at once.
    void download(const QString &remoteFolder, const QString &localFolder, int timeoutMs,
                  std::function<void(const CommandResult &)> done);

    // True when copies go through rsync (here and on the cluster), else scp.
    // Asked once per destination.
    bool usesRsync();

    // Ends the shared connection to the current destination (the next command opens a new one).
    void closeConnection();

    // The remote shell's line for a program and its arguments.
    static QString remoteCommand(const QString &program, const QStringList &arguments);
    // What ssh's own failure means and what to do; empty when `err` tells no failure of ssh's.
    // What a command says when no cluster host is set.
    static QString noHostMessage();
    static QString explainFailure(const QString &destination, const QByteArray &err);

private:
    // The destination for the next command, marked as used (its shared
    // connection is closed at the end); empty when none is set.
    QString reach();
    // The same for a command that answers through `done`, which hears from
    // the event loop that no destination is set.
    QString reach(std::function<void(const CommandResult &)> &done);
    QStringList commandArguments(const QString &destination, const QString &program,
                                 const QStringList &arguments) const;
    CommandResult checked(const QString &destination, CommandResult result) const;
    QString rsyncShell() const;
    // Ends the shared connection to `to`.
    void exitConnection(const QString &to);

    LocalCommandRunner m_local;
    std::function<QString()> m_destination;
    QString m_controlFolder;
    std::set<QString> m_used;
    std::map<QString, bool> m_rsync;
};
