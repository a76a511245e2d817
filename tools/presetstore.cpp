#include "tools/presetstore.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

#include "tools/settingsstore.h"

namespace {

// Every preset holds its task; a group without one was not written by us.
const char *const taskKey = "task";

} // namespace

PresetStore::PresetStore(const QString &path)
    : m_path(path.isEmpty() ? QFileInfo(QString::fromLatin1(SettingsStore::fileName))
                                  .absoluteDir()
                                  .absoluteFilePath(QString::fromLatin1(fileName))
                            : path)
{
}

QString PresetStore::problem() const
{
    const QFileInfo info(m_path);
    if (!info.exists() && !info.isSymLink())
        return QString();
    const QString name = QDir::toNativeSeparators(m_path);
    if (!info.isFile())
        return QStringLiteral("%1 is not a file").arg(name);
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("%1 cannot be read: %2").arg(name, file.errorString());
    // QSettings passes over lines it cannot read; such a file is not ours to rewrite.
    for (int number = 1; !file.atEnd(); ++number) {
        const QByteArray line = file.readLine().trimmed();
        if (!line.isEmpty() && !line.startsWith(';') && !line.startsWith('[') && !line.contains('='))
            return QStringLiteral("%1 is damaged: line %2 is no setting").arg(name).arg(number);
    }
    file.close();
    QSettings ini(m_path, QSettings::IniFormat);
    if (ini.status() != QSettings::NoError)
        return QStringLiteral("%1 is damaged: it is no INI file").arg(name);
    if (!ini.childKeys().isEmpty())
        return QStringLiteral("%1 is damaged: it holds settings outside any preset").arg(name);
    for (const QString &group : ini.childGroups()) {
        if (!ini.contains(group + QLatin1Char('/') + QLatin1String(taskKey)))
            return QStringLiteral("%1 is damaged: the preset \"%2\" has no task").arg(name, group);
    }
    return QString();
}

QStringList PresetStore::names() const
{
    if (!problem().isEmpty() || !QFileInfo::exists(m_path))
        return {};
    QStringList names = QSettings(m_path, QSettings::IniFormat).childGroups();
    names.sort(Qt::CaseInsensitive);
    return names;
}

std::optional<FormState> PresetStore::load(const QString &name) const
{
    if (!names().contains(name))
        return std::nullopt;
    QSettings ini(m_path, QSettings::IniFormat);
    ini.beginGroup(name);
    return FormStateIo::readSettings(ini);
}

QString PresetStore::nameProblem(const QString &name)
{
    if (name.trimmed().isEmpty())
        return QStringLiteral("A preset needs a name.");
    // QSettings reads a slash as a nested group.
    if (name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')))
        return QStringLiteral("A preset name cannot contain / or \\.");
    if (name != name.trimmed())
        return QStringLiteral("A preset name cannot begin or end with a space.");
    return QString();
}

QString PresetStore::writable() const
{
    const QString why = problem();
    return why.isEmpty() ? QString() : why + QStringLiteral("; it was left as it is.");
}

QString PresetStore::save(const QString &name, const FormState &state)
{
    if (const QString bad = nameProblem(name); !bad.isEmpty())
        return bad;
    if (const QString why = writable(); !why.isEmpty())
        return why;
    QSettings ini(m_path, QSettings::IniFormat);
    ini.remove(name);
    ini.beginGroup(name);
    FormStateIo::writeSettings(ini, state);
    ini.endGroup();
    ini.sync();
    return ini.status() == QSettings::NoError ? QString() : QStringLiteral("%1 could not be written.").arg(m_path);
}

QString PresetStore::rename(const QString &from, const QString &to)
{
    if (from == to)
        return QString();
    if (const QString bad = nameProblem(to); !bad.isEmpty())
        return bad;
    const std::optional<FormState> state = load(from);
    if (!state)
        return writable().isEmpty() ? QStringLiteral("There is no preset \"%1\".").arg(from) : writable();
    if (names().contains(to))
        return QStringLiteral("A preset \"%1\" exists already.").arg(to);
    if (const QString why = save(to, *state); !why.isEmpty())
        return why;
    return remove(from);
}

QString PresetStore::remove(const QString &name)
{
    if (const QString why = writable(); !why.isEmpty())
        return why;
    QSettings ini(m_path, QSettings::IniFormat);
    ini.remove(name);
    ini.sync();
    return ini.status() == QSettings::NoError ? QString() : QStringLiteral("%1 could not be written.").arg(m_path);
}

QString PresetStore::putAside()
{
    const QString base =
        m_path + QStringLiteral(".damaged-") + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-hhmmss"));
    QString aside = base;
    for (int n = 2; QFileInfo::exists(aside) || QFileInfo(aside).isSymLink(); ++n)
        aside = base + QLatin1Char('-') + QString::number(n);
    return QFile::rename(m_path, aside) ? aside : QString();
}
