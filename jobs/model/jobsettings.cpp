/*
 * Reads and writes the job settings in settings.ini through SettingsStore, and checks the text a
 * user types for them. The backend and the parallel-job limit fall back to "local" and 0 on any
 * other value. Each scheduler's cluster settings come from its own section, chosen through one key
 * table, so reading and writing use the same keys. The problem checks give an empty text for an
 * acceptable value and a sentence for the user otherwise. splitShellWords splits option text as a
 * POSIX shell would, without expanding anything.
 */
#include "jobs/model/jobsettings.h"

#include <QRegularExpression>

#include <utility>
#include <vector>

#include "tools/settingsstore.h"

namespace JobSettings {

QString backend(const QString &iniPath)
{
    // The value is trimmed first, so " slurm " counts. Empty text, any other word and other
    // spellings such as "SLURM" give local.
    const QString chosen = SettingsStore::read(QString::fromLatin1(backendKey), iniPath).trimmed();
    if (chosen == QLatin1String(slurmName) || chosen == QLatin1String(sgeName))
        return chosen;
    return QStringLiteral("local");
}

int maxParallelJobs(const QString &iniPath)
{
    bool ok = false;
    const int n = SettingsStore::read(QString::fromLatin1(maxParallelKey), iniPath).trimmed().toInt(&ok);
    // A missing value, text such as "4x", zero or a negative number all give 0, which means no
    // limit.
    return ok && n > 0 ? n : 0;
}

namespace {

// One scheduler's keys in settings.ini.
struct ClusterKeys
{
    const char *queue;
    const char *account;
    const char *timeLimit;
    const char *parallelEnvironment; // nullptr: the scheduler has none
    const char *extraOptions;
    const char *prologue;
    const char *xtbPath;
    const char *pollInterval;
    const char *host;
    const char *remoteDir;
};

// Any name other than sge, including "local" or an empty name, gets SLURM's keys.
const ClusterKeys &keysOf(const QString &scheduler)
{
    // The initializers follow ClusterKeys' field order: queue, account, time limit, parallel
    // environment, extra options, prologue, xtb path, poll interval, host and remote dir.
    static const ClusterKeys slurmKeys{partitionKey, accountKey,      timeLimitKey,    nullptr, extraOptionsKey,
                                       prologueKey,  slurmXtbPathKey, pollIntervalKey, hostKey, remoteDirKey};
    static const ClusterKeys sgeKeys{sgeQueueKey,        sgeProjectKey,  sgeTimeLimitKey, sgeParallelEnvironmentKey,
                                     sgeExtraOptionsKey, sgePrologueKey, sgeXtbPathKey,   sgePollIntervalKey,
                                     sgeHostKey,         sgeRemoteDirKey};
    return scheduler == QLatin1String(sgeName) ? sgeKeys : slurmKeys;
}

} // namespace

Cluster cluster(const QString &scheduler, const QString &iniPath)
{
    const ClusterKeys &keys = keysOf(scheduler);
    auto value = [&iniPath](const char *key) { return SettingsStore::read(QString::fromLatin1(key), iniPath); };
    Cluster s;
    s.queue = value(keys.queue).trimmed();
    s.account = value(keys.account).trimmed();
    s.timeLimit = value(keys.timeLimit).trimmed();
    // Only Grid Engine's table has this key, so SLURM's field stays empty. An empty Grid Engine
    // setting becomes the default parallel environment.
    if (keys.parallelEnvironment) {
        s.parallelEnvironment = value(keys.parallelEnvironment).trimmed();
        if (s.parallelEnvironment.isEmpty())
            s.parallelEnvironment = QString::fromLatin1(defaultParallelEnvironment);
    }
    // Extra options and the prologue keep their blanks as written; every other value is trimmed.
    s.extraOptions = value(keys.extraOptions);
    // The INI form writes the lines as one value with \n between them; QSettings reads them back as lines.
    s.prologue = value(keys.prologue);
    s.xtbPath = value(keys.xtbPath).trimmed();
    bool ok = false;
    // For example, "50" or "fast" gives the 2000 ms default, while "500" stays 500.
    const int poll = value(keys.pollInterval).trimmed().toInt(&ok);
    // A poll more often than every 100 ms would only load the controller.
    s.pollIntervalMs = ok && poll >= 100 ? poll : defaultPollIntervalMs;
    s.host = value(keys.host).trimmed();
    const QString remoteDir = value(keys.remoteDir).trimmed();
    // An empty setting keeps the struct's default folder instead of an empty one.
    if (!remoteDir.isEmpty())
        s.remoteDir = remoteDir;
    return s;
}

bool writeCluster(const QString &scheduler, const Cluster &values, const QString &iniPath)
{
    const ClusterKeys &keys = keysOf(scheduler);
    // This uses the same key table as cluster(), so whatever is written reads back; the poll
    // interval is stored as a number.
    std::vector<std::pair<const char *, QString>> pairs = {
        {keys.queue, values.queue},
        {keys.account, values.account},
        {keys.timeLimit, values.timeLimit},
        {keys.extraOptions, values.extraOptions},
        {keys.prologue, values.prologue},
        {keys.xtbPath, values.xtbPath},
        {keys.pollInterval, QString::number(values.pollIntervalMs)},
        {keys.host, values.host},
        {keys.remoteDir, values.remoteDir},
    };
    // SLURM's table has no key for it, so a parallel environment given for SLURM is not written.
    if (keys.parallelEnvironment)
        pairs.emplace_back(keys.parallelEnvironment, values.parallelEnvironment);
    // Writing stops at the first failure; keys written before it are not rolled back here.
    for (const auto &[key, value] : pairs) {
        if (!SettingsStore::write(QString::fromLatin1(key), value, iniPath))
            return false;
    }
    return true;
}

QString clusterXtbPath(const QString &scheduler, const QString &iniPath)
{
    // The cluster's own xtb path wins; only when it is empty is the shared xtb path key read, and
    // that value is not trimmed.
    const QString own = cluster(scheduler, iniPath).xtbPath;
    return own.isEmpty() ? SettingsStore::read(QString::fromLatin1(SettingsStore::xtbPathKey), iniPath) : own;
}

QString timeLimitProblem(const QString &text)
{
    const QString t = text.trimmed();
    if (t.isEmpty())
        return QString();
    // "90", "1:30:00" and "2-12" pass, as does "unlimited" in any case; "1:2:3:4" and "2-" fail.
    static const QRegularExpression form(
        QStringLiteral(R"(^(?:\d+(?::\d+){0,2}|\d+-\d+(?::\d+){0,2}|(?i:unlimited|infinite))$)"));
    if (!form.match(t).hasMatch())
        return QStringLiteral("\"%1\" is not a time limit SLURM accepts (minutes, hours:minutes:seconds, "
                              "days-hours:minutes:seconds or UNLIMITED)")
            .arg(t);
    return QString();
}

QString gridEngineTimeLimitProblem(const QString &text)
{
    const QString t = text.trimmed();
    if (t.isEmpty())
        return QString();
    // As qsub takes h_rt (measured): a number of seconds, exactly three
    // colon-separated fields (an empty one is 0), or INFINITY in any case.
    static const QRegularExpression form(QStringLiteral(R"(^(?:\d+|\d*:\d*:\d*|(?i:infinity))$)"));
    // For example, "5400" and "1:30:00" pass, while "90m" and "1:30" fail.
    if (!form.match(t).hasMatch())
        return QStringLiteral("\"%1\" is not a time limit Grid Engine accepts (seconds, hours:minutes:seconds "
                              "or INFINITY; \"1:30\" is refused, \"0:1:30\" is 90 seconds)")
            .arg(t);
    return QString();
}

QString hostProblem(const QString &text)
{
    const QString t = text.trimmed();
    if (t.isEmpty())
        return QString();
    // A leading dash would reach ssh, rsync and scp as an option; a colon or
    // slash would split rsync's and scp's host:path.
    static const QRegularExpression form(QStringLiteral(R"(^[A-Za-z0-9_.+%@][A-Za-z0-9_.+%@-]*$)"));
    if (!form.match(t).hasMatch())
        return QStringLiteral("\"%1\" is not a host ssh can reach: give user@host or a Host alias of "
                              "~/.ssh/config (letters, digits and . _ - @ only, not starting with -)")
            .arg(t);
    return QString();
}

QString numberProblem(const QString &text, int minimum)
{
    bool ok = false;
    const int n = text.trimmed().toInt(&ok);
    // Unlike the other checks, an empty text is a problem here, because it does not convert. " 0"
    // trims to 0 and is refused for a minimum of 1.
    if (!ok || n < minimum)
        return QStringLiteral("\"%1\" is not a whole number of at least %2").arg(text.trimmed()).arg(minimum);
    return QString();
}

std::optional<QStringList> splitShellWords(const QString &text, QString *problem)
{
    QStringList words;
    QString word;
    // Whether a word has begun is tracked apart from its text, so '' yields one empty word while
    // bare blanks yield none.
    bool inWord = false;
    // Plain splits on blanks and reacts to quotes and backslashes; Single takes everything up to
    // the next '; Double takes everything up to the next unescaped ".
    enum { Plain, Single, Double } mode = Plain;
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        switch (mode) {
        case Plain:
            if (c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\n')) {
                if (inWord)
                    words << word;
                word.clear();
                inWord = false;
            } else if (c == QLatin1Char('\'')) {
                mode = Single;
                inWord = true;
            } else if (c == QLatin1Char('"')) {
                mode = Double;
                inWord = true;
            } else if (c == QLatin1Char('\\')) {
                if (i + 1 == text.size()) {
                    if (problem)
                        *problem = QStringLiteral("a backslash ends the options");
                    return std::nullopt;
                }
                word += text.at(++i);
                inWord = true;
            } else {
                word += c;
                inWord = true;
            }
            break;
        case Single:
            if (c == QLatin1Char('\''))
                mode = Plain;
            else
                word += c;
            break;
        case Double:
            if (c == QLatin1Char('"')) {
                mode = Plain;
            } else if (c == QLatin1Char('\\') && i + 1 < text.size() &&
                       QStringLiteral("\"\\$`").contains(text.at(i + 1))) {
                word += text.at(++i);
            } else {
                word += c;
            }
            break;
        }
    }
    // A quote left open fails the whole text, for example it's; nothing is returned even if
    // earlier words were complete.
    if (mode != Plain) {
        if (problem)
            *problem = QStringLiteral("a quote is not closed");
        return std::nullopt;
    }
    // The last word has no blank after it, so it is added here.
    if (inWord)
        words << word;
    return words;
}

} // namespace JobSettings
