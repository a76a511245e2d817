#include "tools/presetstore.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSet>
#include <QSettings>
#include <QTemporaryFile>

#include <algorithm>

#include "tools/settingsstore.h"

// How presets.ini keeps names.
//
// Each preset is one INI group. A preset's name cannot simply be its group's
// name: QSettings writes the groups "General" and "general" both as
// "[%General]" (and reads that back as "General"), reads '/' as a nested
// group and '\' as '/', so such names would merge, vanish or come back
// changed. Since this version every group therefore also holds the preset's
// name as a value, `preset_name=...`, which QSettings quotes and escapes so
// that any text comes back as it was: case, '/', '\', '=', '[', ']', ';',
// '#', leading and trailing spaces, any character. The group's own name is
// only a handle, unique in the file whatever its case: the name with '/' and
// '\' made '_', and "_2", "_3", ... added when another group has that handle
// in any case (so "General" and "general" never share "[%General]").
//
// A group without `preset_name`, as every version before this one wrote
// them, is named by its group as QSettings reads it; such a group is
// rewritten with its `preset_name` when the preset is saved again. A file
// written by an earlier version therefore loads the same presets.
//
// A UTF-8 byte-order mark, which some editors put at the start, changes
// nothing: the file is read as it would be without the mark (from a copy
// without it; Qt 5's QSettings would otherwise switch to UTF-8 for such a
// file alone), and the mark is dropped before the file is written.

namespace {

// Every preset holds its task; a group without one was not written by us.
const char *const taskKey = "task";
const char *const nameKey = "preset_name";

const QByteArray utf8Mark("\xEF\xBB\xBF");

bool beginsWithMark(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) && file.read(utf8Mark.size()) == utf8Mark;
}

// The presets file for reading, as QSettings reads it without a byte-order mark.
class Reading
{
public:
    explicit Reading(const QString &path)
    {
        QFile file(path);
        if (beginsWithMark(path) && file.open(QIODevice::ReadOnly) && m_copy.open()) {
            file.seek(utf8Mark.size());
            m_copy.write(file.readAll());
            m_copy.close();
            m_ini.emplace(m_copy.fileName(), QSettings::IniFormat);
        } else {
            m_ini.emplace(path, QSettings::IniFormat);
        }
    }
    QSettings &ini() { return *m_ini; }

private:
    QTemporaryFile m_copy;
    std::optional<QSettings> m_ini;
};

// Before a write: the file without its byte-order mark, if it has one.
bool dropMark(const QString &path)
{
    if (!beginsWithMark(path))
        return true;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = file.readAll().mid(utf8Mark.size());
    QSaveFile unmarked(path);
    return unmarked.open(QIODevice::WriteOnly) && unmarked.write(bytes) == bytes.size() && unmarked.commit();
}

struct Entry
{
    QString name;
    QString group;
};

// The presets of the file in its order, each with the group that holds it.
std::vector<Entry> entries(QSettings &ini)
{
    std::vector<Entry> list;
    for (const QString &group : ini.childGroups()) {
        const QString key = group + QLatin1Char('/') + QLatin1String(nameKey);
        list.push_back({ini.contains(key) ? ini.value(key).toString() : group, group});
    }
    return list;
}

std::optional<Entry> find(QSettings &ini, const QString &name)
{
    for (const Entry &entry : entries(ini)) {
        if (entry.name == name)
            return entry;
    }
    return std::nullopt;
}

// A group for `name` that none of `taken` has in any case.
QString newGroup(const QString &name, const QStringList &taken)
{
    QString base = name;
    base.replace(QLatin1Char('/'), QLatin1Char('_')).replace(QLatin1Char('\\'), QLatin1Char('_'));
    QSet<QString> used;
    for (const QString &group : taken)
        used.insert(group.toCaseFolded());
    QString group = base;
    for (int n = 2; used.contains(group.toCaseFolded()); ++n)
        group = base + QLatin1Char('_') + QString::number(n);
    return group;
}

void write(QSettings &ini, const QString &group, const QString &name, const FormState &state)
{
    ini.beginGroup(group);
    ini.setValue(QLatin1String(nameKey), name);
    FormStateIo::writeSettings(ini, state);
    ini.endGroup();
}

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
        QByteArray line = file.readLine();
        // A byte-order mark begins the first line of a file some editors save.
        if (number == 1 && line.startsWith(utf8Mark))
            line.remove(0, utf8Mark.size());
        line = line.trimmed();
        if (!line.isEmpty() && !line.startsWith(';') && !line.startsWith('[') && !line.contains('='))
            return QStringLiteral("%1 is damaged: line %2 is no setting").arg(name).arg(number);
    }
    file.close();
    Reading reading(m_path);
    QSettings &ini = reading.ini();
    if (ini.status() != QSettings::NoError)
        return QStringLiteral("%1 is damaged: it is no INI file").arg(name);
    if (!ini.childKeys().isEmpty())
        return QStringLiteral("%1 is damaged: it holds settings outside any preset").arg(name);
    QSet<QString> seen;
    for (const Entry &entry : entries(ini)) {
        if (!ini.contains(entry.group + QLatin1Char('/') + QLatin1String(taskKey)))
            return QStringLiteral("%1 is damaged: the preset \"%2\" has no task").arg(name, entry.name);
        if (!nameProblem(entry.name).isEmpty())
            return QStringLiteral("%1 is damaged: the group [%2] names no preset").arg(name, entry.group);
        if (seen.contains(entry.name))
            return QStringLiteral("%1 is damaged: two groups name the preset \"%2\"").arg(name, entry.name);
        seen.insert(entry.name);
    }
    return QString();
}

QStringList PresetStore::names() const
{
    if (!problem().isEmpty() || !QFileInfo::exists(m_path))
        return {};
    Reading reading(m_path);
    QStringList names;
    for (const Entry &entry : entries(reading.ini()))
        names << entry.name;
    // Alphabetical whatever the case; names that differ only in case keep one order.
    std::sort(names.begin(), names.end(), [](const QString &a, const QString &b) {
        const int folded = a.compare(b, Qt::CaseInsensitive);
        return folded != 0 ? folded < 0 : a < b;
    });
    return names;
}

std::optional<FormState> PresetStore::load(const QString &name) const
{
    if (!names().contains(name))
        return std::nullopt;
    Reading reading(m_path);
    QSettings &ini = reading.ini();
    const std::optional<Entry> entry = find(ini, name);
    if (!entry)
        return std::nullopt;
    ini.beginGroup(entry->group);
    return FormStateIo::readSettings(ini);
}

QString PresetStore::nameProblem(const QString &name)
{
    // Any other text is kept as it is (see the top of this file).
    if (name.trimmed().isEmpty())
        return QStringLiteral("A preset needs a name.");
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
    if (!dropMark(m_path))
        return QStringLiteral("%1 could not be written.").arg(m_path);
    QSettings ini(m_path, QSettings::IniFormat);
    QString group;
    if (const std::optional<Entry> existing = find(ini, name)) {
        group = existing->group;
        ini.remove(group);
    } else {
        group = newGroup(name, ini.childGroups());
    }
    write(ini, group, name, state);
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
    // One write: the old group goes, and its handle may serve the new name
    // (a change of case only).
    if (!dropMark(m_path))
        return QStringLiteral("%1 could not be written.").arg(m_path);
    QSettings ini(m_path, QSettings::IniFormat);
    const std::optional<Entry> old = find(ini, from);
    if (!old)
        return QStringLiteral("There is no preset \"%1\".").arg(from);
    QStringList others = ini.childGroups();
    others.removeOne(old->group);
    ini.remove(old->group);
    write(ini, newGroup(to, others), to, *state);
    ini.sync();
    return ini.status() == QSettings::NoError ? QString() : QStringLiteral("%1 could not be written.").arg(m_path);
}

QString PresetStore::remove(const QString &name)
{
    if (const QString why = writable(); !why.isEmpty())
        return why;
    if (!dropMark(m_path))
        return QStringLiteral("%1 could not be written.").arg(m_path);
    QSettings ini(m_path, QSettings::IniFormat);
    if (const std::optional<Entry> entry = find(ini, name))
        ini.remove(entry->group);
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
