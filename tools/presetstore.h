#pragma once

#include <QString>
#include <QStringList>

#include <optional>

#include "setup/formstate.h"

// Named settings in "presets.ini" (beside "settings.ini"): one INI group per
// preset, one readable key per setting. A name comes back exactly as it was
// saved, whatever its case and characters ("General" and "general" are two
// presets); how the file keeps names is told in presetstore.cpp. A file that
// cannot be read or that holds something other than presets is reported and
// never written to until the user agrees to put it aside.
class PresetStore
{
public:
    static constexpr const char *fileName = "presets.ini";

    // `path` empty: "presets.ini" beside settings.ini in the working directory.
    explicit PresetStore(const QString &path = QString());

    QString path() const { return m_path; }
    // Why the file cannot be used; empty when it can (or does not exist yet).
    QString problem() const;
    QStringList names() const;
    std::optional<FormState> load(const QString &name) const;

    // Each returns an empty text, or why nothing was changed.
    QString save(const QString &name, const FormState &state);
    QString rename(const QString &from, const QString &to);
    QString remove(const QString &name);
    // Moves an unusable file aside (to a name beside it that nothing uses)
    // so that a fresh one can be written; returns the new name of the old
    // file, or empty when it could not be moved.
    QString putAside();

    // Why `name` cannot name a preset (only an empty or blank one cannot);
    // empty when it can.
    static QString nameProblem(const QString &name);

private:
    QString writable() const;

    QString m_path;
};
