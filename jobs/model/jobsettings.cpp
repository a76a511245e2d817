#include "jobs/model/jobsettings.h"

#include <QRegularExpression>

#include "tools/settingsstore.h"

namespace JobSettings {

QString backend(const QString &iniPath)
{
    return SettingsStore::read(QString::fromLatin1(backendKey), iniPath).trimmed() == QLatin1String("slurm")
               ? QStringLiteral("slurm")
               : QStringLiteral("local");
}

int maxParallelJobs(const QString &iniPath)
{
    bool ok = false;
    const int n = SettingsStore::read(QString::fromLatin1(maxParallelKey), iniPath).trimmed().toInt(&ok);
    return ok && n > 0 ? n : 0;
}

Slurm slurm(const QString &iniPath)
{
    auto value = [&iniPath](const char *key) { return SettingsStore::read(QString::fromLatin1(key), iniPath); };
    Slurm s;
    s.partition = value(partitionKey).trimmed();
    s.account = value(accountKey).trimmed();
    s.timeLimit = value(timeLimitKey).trimmed();
    s.extraOptions = value(extraOptionsKey);
    // The INI form writes the lines as one value with \n between them; QSettings reads them back as lines.
    s.prologue = value(prologueKey);
    s.xtbPath = value(slurmXtbPathKey).trimmed();
    bool ok = false;
    const int poll = value(pollIntervalKey).trimmed().toInt(&ok);
    // A poll more often than every 100 ms would only load the controller.
    s.pollIntervalMs = ok && poll >= 100 ? poll : defaultPollIntervalMs;
    s.host = value(hostKey).trimmed();
    const QString remoteDir = value(remoteDirKey).trimmed();
    if (!remoteDir.isEmpty())
        s.remoteDir = remoteDir;
    return s;
}

QString slurmXtbPath(const QString &iniPath)
{
    const QString own = SettingsStore::read(QString::fromLatin1(slurmXtbPathKey), iniPath).trimmed();
    return own.isEmpty() ? SettingsStore::read(QString::fromLatin1(SettingsStore::xtbPathKey), iniPath) : own;
}

QString timeLimitProblem(const QString &text)
{
    const QString t = text.trimmed();
    if (t.isEmpty())
        return QString();
    static const QRegularExpression form(
        QStringLiteral(R"(^(?:\d+(?::\d+){0,2}|\d+-\d+(?::\d+){0,2}|(?i:unlimited|infinite))$)"));
    if (!form.match(t).hasMatch())
        return QStringLiteral("\"%1\" is not a time limit SLURM accepts (minutes, hours:minutes:seconds, "
                              "days-hours:minutes:seconds or UNLIMITED)")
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
    if (!ok || n < minimum)
        return QStringLiteral("\"%1\" is not a whole number of at least %2").arg(text.trimmed()).arg(minimum);
    return QString();
}

std::optional<QStringList> splitShellWords(const QString &text, QString *problem)
{
    QStringList words;
    QString word;
    bool inWord = false;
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
    if (mode != Plain) {
        if (problem)
            *problem = QStringLiteral("a quote is not closed");
        return std::nullopt;
    }
    if (inWord)
        words << word;
    return words;
}

} // namespace JobSettings
