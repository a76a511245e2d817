#pragma once

#include <QString>
#include <QStringList>

// The two tool locations in "settings.ini", resolved against the working
// directory at each use and read anew every time.
namespace SettingsStore {

inline constexpr const char *fileName = "settings.ini";
inline constexpr const char *xtbPathKey = "xtb_path";
inline constexpr const char *jmolPathKey = "jmol_path";

// The value under `key` in `iniPath` (default: "settings.ini" in the current
// working directory); a missing file or key gives the empty string.
QString read(const QString &key, const QString &iniPath = QString::fromLatin1(fileName));

// Sets one key, keeps every other, and syncs to disk before returning.
// Returns false when the file could not be written.
bool write(const QString &key, const QString &value, const QString &iniPath = QString::fromLatin1(fileName));

inline constexpr const char *debianJmolJar = "/usr/share/jmol/Jmol.jar";

// A first start in a folder without "settings.ini" (from the desktop menu
// that is the home folder): writes the folder of the xtb found on
// `xtbSearchPaths` (empty: PATH) and the Jmol archive when it exists, so a
// first job runs at once. Leaves any existing file (or link) alone and
// writes nothing when no xtb is found, so the missing-file message still
// tells the user what to do. Returns true when it wrote the file.
bool writeDefaultsIfMissing(const QString &iniPath = QString::fromLatin1(fileName),
                            const QStringList &xtbSearchPaths = QStringList(),
                            const QString &jmolJar = QString::fromLatin1(debianJmolJar));

} // namespace SettingsStore
