#include "jobs/cluster/sshrunner.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStringList>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdlib>
#include <iterator>

#include "setup/shellquote.h"
#include "tools/settingsstore.h"

namespace {

// ssh's own exit status for a failure of its own (not the remote command's).
constexpr int sshFailure = 255;
// The shared connection stays this long after its last command, so that
// polls every few seconds reuse it.
constexpr int persistSeconds = 600;
// A Unix socket path holds at most 107 bytes; ssh adds a 17-byte suffix while it makes one.
constexpr int socketPathRoom = 107 - 17 - 40;

QString quoteWord(const QString &word)
{
    return word.isEmpty() ? QStringLiteral("''") : shellQuote(word);
}

QString makeControlFolder()
{
    // The user's runtime folder when there is one (QStandardPaths would warn when there is not).
    const QStringList bases{qEnvironmentVariable("XDG_RUNTIME_DIR"), QDir::tempPath(), QStringLiteral("/tmp")};
    for (const QString &base : std::as_const(bases)) {
        if (base.isEmpty() || base.size() + 20 > socketPathRoom)
            continue;
        // mkdtemp makes it 0700: no one else can reach the sockets.
        QByteArray pattern = QFile::encodeName(base + QStringLiteral("/tessora-ssh-XXXXXX"));
        if (::mkdtemp(pattern.data()))
            return QFile::decodeName(pattern);
    }
    return QString();
}

} // namespace

SshCommandRunner::SshCommandRunner(std::function<QString()> destination, QObject *parent)
    : QObject(parent)
    , m_destination(std::move(destination))
    , m_controlFolder(makeControlFolder())
{
}

SshCommandRunner::~SshCommandRunner()
{
    for (const QString &destination : std::as_const(m_used))
        exitConnection(destination);
    if (!m_controlFolder.isEmpty())
        QDir(m_controlFolder).removeRecursively();
}

QStringList SshCommandRunner::sshOptions() const
{
    QStringList options{QStringLiteral("-o"), QStringLiteral("BatchMode=yes"),
                        QStringLiteral("-o"), QStringLiteral("ConnectTimeout=20"),
                        QStringLiteral("-o"), QStringLiteral("ServerAliveInterval=10"),
                        QStringLiteral("-o"), QStringLiteral("ServerAliveCountMax=3")};
    if (!m_controlFolder.isEmpty()) {
        options << QStringLiteral("-o") << QStringLiteral("ControlMaster=auto") << QStringLiteral("-o")
                << QStringLiteral("ControlPersist=%1").arg(persistSeconds) << QStringLiteral("-o")
                << QStringLiteral("ControlPath=") + m_controlFolder + QStringLiteral("/%C");
    }
    return options;
}

QString SshCommandRunner::remoteCommand(const QString &program, const QStringList &arguments)
{
    // The remote side runs the line through the user's login shell: every
    // word goes in single quotes (or is made of characters no shell reads).
    QStringList words{quoteWord(program)};
    for (const QString &argument : arguments)
        words << quoteWord(argument);
    return words.join(QLatin1Char(' '));
}

QString SshCommandRunner::explainFailure(const QString &destination, const QByteArray &err)
{
    const QString text = QString::fromLocal8Bit(err).trimmed();
    const QString terminal = QStringLiteral("ssh %1").arg(destination);
    if (text.contains(QLatin1String("REMOTE HOST IDENTIFICATION HAS CHANGED")) ||
        (text.contains(QLatin1String("Host key for")) && text.contains(QLatin1String("has changed"))))
        return QStringLiteral("The host key of %1 has CHANGED since ssh last saw it: the cluster was reinstalled, or "
                              "someone is in between. Nothing was sent. Ask the cluster's administrators for the new "
                              "key's fingerprint; once it is confirmed, remove the old key with ssh-keygen -R and "
                              "connect once with \"%2\" in a terminal.")
            .arg(destination, terminal);
    if (text.contains(QLatin1String("Host key verification failed")) ||
        text.contains(QLatin1String("host key is known for")))
        return QStringLiteral("The host key of %1 is not known to ssh yet, so the cluster cannot be trusted "
                              "without asking. Nothing was sent. Connect once with \"%2\" in a terminal, check the "
                              "fingerprint and accept the key, then try again.")
            .arg(destination, terminal);
    if (text.contains(QLatin1String("Permission denied")))
        return QStringLiteral("%1 refused the login with your keys (%2). Jobs log in with a key or an agent, never a "
                              "password: put your public key on the cluster (ssh-copy-id %1) or add it to "
                              "ssh-agent, and check that \"%3\" logs in without asking.")
            .arg(destination, text.section(QLatin1Char('\n'), -1), terminal);
    if (text.isEmpty())
        return QStringLiteral("The connection to %1 failed. Check that \"%2\" works in a terminal.")
            .arg(destination, terminal);
    return QStringLiteral("The cluster %1 cannot be reached (%2). Check the network and the host name, and that "
                          "\"%3\" works in a terminal.")
        .arg(destination, text.section(QLatin1Char('\n'), -1).trimmed(), terminal);
}

QStringList SshCommandRunner::commandArguments(const QString &destination, const QString &program,
                                               const QStringList &arguments) const
{
    // "--" first: no destination is ever read as an option.
    return sshOptions() + QStringList{QStringLiteral("--"), destination, remoteCommand(program, arguments)};
}

CommandResult SshCommandRunner::checked(const QString &destination, CommandResult result) const
{
    // rsync and scp end with a status of their own when their ssh fails; its words tell.
    static const char *const sshWords[] = {"ssh:",
                                           "Host key verification failed",
                                           "Permission denied",
                                           "Connection refused",
                                           "Connection closed",
                                           "connection unexpectedly closed",
                                           "kex_exchange_identification",
                                           "Could not resolve hostname"};
    const bool sshSaid = std::any_of(std::begin(sshWords), std::end(sshWords),
                                     [&result](const char *word) { return result.err.contains(word); });
    if (result.started && !result.timedOut && (result.exitCode == sshFailure || (result.exitCode != 0 && sshSaid)))
        result.transportError = explainFailure(destination, result.err);
    else if (result.timedOut)
        result.transportError =
            QStringLiteral("The cluster %1 did not answer in time; the connection may be down").arg(destination);
    return result;
}

QString SshCommandRunner::noHostMessage()
{
    return QStringLiteral("No cluster host is set ([slurm] host in %1)")
        .arg(QString::fromLatin1(SettingsStore::fileName));
}

namespace {

CommandResult noDestination()
{
    CommandResult result;
    result.startError = QStringLiteral("no cluster host is set");
    result.transportError = SshCommandRunner::noHostMessage();
    return result;
}

} // namespace

QString SshCommandRunner::reach()
{
    const QString to = destination();
    if (!to.isEmpty())
        m_used.insert(to);
    return to;
}

QString SshCommandRunner::reach(std::function<void(const CommandResult &)> &done)
{
    const QString to = reach();
    if (to.isEmpty())
        QMetaObject::invokeMethod(
            this, [done = std::move(done)] { done(noDestination()); }, Qt::QueuedConnection);
    return to;
}

void SshCommandRunner::start(const QString &program, const QStringList &arguments, int timeoutMs,
                             std::function<void(const CommandResult &)> done)
{
    const QString to = reach(done);
    if (to.isEmpty())
        return;
    m_local.start(QStringLiteral("ssh"), commandArguments(to, program, arguments), timeoutMs,
                  [this, to, done = std::move(done)](const CommandResult &result) { done(checked(to, result)); });
}

CommandResult SshCommandRunner::run(const QString &program, const QStringList &arguments, int timeoutMs)
{
    const QString to = reach();
    if (to.isEmpty())
        return noDestination();
    return checked(to, m_local.run(QStringLiteral("ssh"), commandArguments(to, program, arguments), timeoutMs));
}

void SshCommandRunner::closeConnection()
{
    const QString to = destination();
    if (!to.isEmpty())
        exitConnection(to);
}

void SshCommandRunner::exitConnection(const QString &to)
{
    // Blocking: this also runs while the application shuts down, when events
    // may reach objects that are half gone.
    m_local.runBlocking(
        QStringLiteral("ssh"),
        sshOptions() + QStringList{QStringLiteral("-O"), QStringLiteral("exit"), QStringLiteral("--"), to}, 10000);
}

QString SshCommandRunner::rsyncShell() const
{
    // rsync splits this line itself (it honours single quotes); no shell reads it.
    QStringList words{QStringLiteral("ssh")};
    for (const QString &option : sshOptions())
        words << shellQuote(option);
    return words.join(QLatin1Char(' '));
}

bool SshCommandRunner::usesRsync()
{
    const QString to = destination();
    const auto known = m_rsync.find(to);
    if (known != m_rsync.end())
        return known->second;
    if (QStandardPaths::findExecutable(QStringLiteral("rsync")).isEmpty())
        return m_rsync[to] = false;
    const CommandResult found = run(QStringLiteral("command"), {QStringLiteral("-v"), QStringLiteral("rsync")}, 30000);
    if (!found.transportError.isEmpty() || found.timedOut)
        return false; // asked again next time
    return m_rsync[to] = found.ok();
}

CommandResult SshCommandRunner::upload(const QStringList &localFolders, const QStringList &remoteFolders, int timeoutMs)
{
    const QString to = reach();
    if (to.isEmpty())
        return noDestination();
    CommandResult result;
    if (!usesRsync()) {
        // scp names a copy after its target when that does not exist yet: one copy per folder. It speaks
        // SFTP here, which takes the remote path as it is.
        for (int i = 0; i < localFolders.size(); ++i) {
            result =
                checked(to, m_local.run(QStringLiteral("scp"),
                                        QStringList{QStringLiteral("-r"), QStringLiteral("-p"), QStringLiteral("-q")} +
                                            sshOptions() +
                                            QStringList{QStringLiteral("--"), localFolders.at(i),
                                                        to + QLatin1Char(':') + remoteFolders.value(i)},
                                        timeoutMs));
            if (!result.ok())
                return result;
        }
        return result;
    }
    // rsync names each copy after its source: links named as the remote
    // folders, in a private folder, give every copy its own name in one
    // transfer (-k copies what a link to a folder points to).
    QTemporaryDir names(QDir::tempPath() + QStringLiteral("/tessora-upload-XXXXXX"));
    std::map<QString, QStringList> byParent;
    for (int i = 0; i < localFolders.size(); ++i) {
        const QString remote = remoteFolders.value(i);
        const QString parent = remote.section(QLatin1Char('/'), 0, -2);
        const QString link =
            names.filePath(QString::number(i) + QLatin1Char('/') + remote.section(QLatin1Char('/'), -1));
        if (!names.isValid() || !QDir().mkpath(QFileInfo(link).path()) || !QFile::link(localFolders.at(i), link)) {
            result.started = false;
            result.startError =
                QStringLiteral("cannot prepare the copy of %1 in %2").arg(localFolders.at(i), names.path());
            return result;
        }
        byParent[parent.isEmpty() ? QStringLiteral("/") : parent] << link;
    }
    for (const auto &[parent, links] : byParent) {
        // Local paths are absolute: a colon in them is never read as a host.
        // rsync's -s hands the remote names over its own channel, past the remote shell.
        result = checked(to, m_local.run(QStringLiteral("rsync"),
                                         QStringList{QStringLiteral("-a"), QStringLiteral("-k"), QStringLiteral("-s"),
                                                     QStringLiteral("-e"), rsyncShell()} +
                                             links + QStringList{to + QLatin1Char(':') + parent + QLatin1Char('/')},
                                         timeoutMs));
        if (!result.ok())
            return result;
    }
    return result;
}

void SshCommandRunner::download(const QString &remoteFolder, const QString &localFolder, int timeoutMs,
                                std::function<void(const CommandResult &)> done)
{
    const QString to = reach(done);
    if (to.isEmpty())
        return;
    auto finish = [this, to, done = std::move(done)](const CommandResult &result) { done(checked(to, result)); };
    if (usesRsync()) {
        m_local.start(QStringLiteral("rsync"),
                      {QStringLiteral("-a"), QStringLiteral("-s"), QStringLiteral("-e"), rsyncShell(),
                       to + QLatin1Char(':') + remoteFolder + QLatin1Char('/'), localFolder + QLatin1Char('/')},
                      timeoutMs, std::move(finish));
        return;
    }
    m_local.start(QStringLiteral("scp"),
                  QStringList{QStringLiteral("-r"), QStringLiteral("-p"), QStringLiteral("-q")} + sshOptions() +
                      QStringList{QStringLiteral("--"), to + QLatin1Char(':') + remoteFolder, localFolder},
                  timeoutMs, std::move(finish));
}
