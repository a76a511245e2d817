/*
 * Reads and writes single keys of an INI file through QSettings, each call opening the file anew,
 * and seeds a fresh file on first start.
 */
#include "tools/settingsstore.h"

#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

namespace SettingsStore {

QString read(const QString &key, const QString &iniPath)
{
    // QSettings would happily report defaults for a missing file; checking
    // first also keeps it from touching a file that does not exist.
    if (!QFileInfo(iniPath).isFile())
        return QString();
    QSettings settings(iniPath, QSettings::IniFormat);
    return settings.value(key).toString();
}

bool write(const QString &key, const QString &value, const QString &iniPath)
{
    QSettings settings(iniPath, QSettings::IniFormat);
    settings.setValue(key, value);
    settings.sync();
    // The status is read only after sync, so a write error on disk is what decides the result.
    return settings.status() == QSettings::NoError;
}

bool writeDefaultsIfMissing(const QString &iniPath, const QStringList &xtbSearchPaths, const QString &jmolJar)
{
    const QFileInfo ini(iniPath);
    // A dangling link does not exist but is still a link, so it is left alone too.
    if (ini.exists() || ini.isSymLink())
        return false;
    const QString xtb = QStandardPaths::findExecutable(QStringLiteral("xtb"), xtbSearchPaths);
    if (xtb.isEmpty())
        return false;
    QSettings settings(iniPath, QSettings::IniFormat);
    // The folder holding xtb is stored, not the program itself.
    settings.setValue(QString::fromLatin1(xtbPathKey), QFileInfo(xtb).absolutePath());
    if (QFileInfo(jmolJar).isFile())
        settings.setValue(QString::fromLatin1(jmolPathKey), jmolJar);
    settings.sync();
    return settings.status() == QSettings::NoError;
}

} // namespace SettingsStore
