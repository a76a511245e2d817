#include "tools/settingsstore.h"

#include <QFileInfo>
#include <QSettings>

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
    return settings.status() == QSettings::NoError;
}

} // namespace SettingsStore
