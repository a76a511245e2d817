#pragma once

#include <QString>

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

} // namespace SettingsStore
