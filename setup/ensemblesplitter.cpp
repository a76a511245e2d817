#include "setup/ensemblesplitter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTemporaryDir>

#include "tools/regularfile.h"

#include <algorithm>
#include <cctype>
#include <functional>

namespace {

bool isAtomLine(const QByteArray &line)
{
    const QList<QByteArray> fields = line.simplified().split(' ');
    if (fields.size() < 4 || fields.front().isEmpty() || !std::isalpha(static_cast<unsigned char>(fields.front()[0])))
        return false;
    for (int i = 1; i <= 3; ++i) {
        bool ok = false;
        fields.at(i).toDouble(&ok);
        if (!ok)
            return false;
    }
    return true;
}

// Hands each whole frame (its lines, line ends kept) to `frame`; returns the
// frame count, or sets `error` at the first frame that is not whole.
// A single structure may be followed by lines that begin no second one
// ("END", a stray atom line): xtb reads the structure and nothing after it,
// so they are noted in `trailing`, not an error. Further structures must be whole.
// `cutOff` tells a last frame the file ends inside.
int readFrames(const QString &path, QString *error, const std::function<bool(const QByteArray &)> &frame,
               QString *trailing = nullptr, bool *cutOff = nullptr)
{
    QFile file(path);
    if (const QString why = RegularFile::open(file); !why.isEmpty()) {
        *error = QStringLiteral("%1 cannot be read: %2").arg(QDir::toNativeSeparators(path), why);
        return 0;
    }
    int count = 0;
    int lastAtoms = 0;
    int lineNumber = 0;
    while (!file.atEnd()) {
        const QByteArray header = file.readLine();
        ++lineNumber;
        if (header.trimmed().isEmpty())
            continue; // blank lines between or after frames
        const int number = count + 1;
        bool ok = false;
        const int atoms = header.trimmed().toInt(&ok);
        if ((!ok || atoms <= 0) && count == 1) {
            if (trailing)
                *trailing = QStringLiteral("line %1 (\"%2\") and what follows begin no second structure")
                                .arg(lineNumber)
                                .arg(QString::fromUtf8(header.trimmed().left(40)));
            return count;
        }
        if (!ok && count > 0 && isAtomLine(header)) {
            *error = QStringLiteral("Structure %1 says it has %2 atoms but has more").arg(count).arg(lastAtoms);
            return count;
        }
        if (!ok || atoms <= 0) {
            *error = QStringLiteral("Structure %1 does not begin with an atom count (\"%2\")")
                         .arg(number)
                         .arg(QString::fromUtf8(header.trimmed().left(40)));
            return count;
        }
        QByteArray text = header;
        if (file.atEnd()) {
            *error = QStringLiteral("Structure %1 ends after its atom count").arg(number);
            if (cutOff)
                *cutOff = true;
            return count;
        }
        text += file.readLine(); // the comment line, whatever it holds
        ++lineNumber;
        for (int i = 0; i < atoms; ++i) {
            const QByteArray line = file.atEnd() ? QByteArray() : file.readLine();
            ++lineNumber;
            if (!isAtomLine(line)) {
                *error = QStringLiteral("Structure %1 says it has %2 atoms but has %3").arg(number).arg(atoms).arg(i);
                // A line cut in its middle is no atom line either.
                if (cutOff)
                    *cutOff = file.atEnd() && !line.endsWith('\n');
                return count;
            }
            text += line;
        }
        if (!text.endsWith('\n'))
            text += '\n';
        ++count;
        lastAtoms = atoms;
        if (!frame(text)) {
            *error = QStringLiteral("Structure %1 could not be written").arg(number);
            return count;
        }
    }
    return count;
}

} // namespace

namespace EnsembleSplitter {

Scan scan(const QString &path)
{
    return readFrames(path, [](const QByteArray &) { return true; });
}

Scan readFrames(const QString &path, const std::function<bool(const QByteArray &)> &frame)
{
    Scan result;
    result.frames = ::readFrames(path, &result.error, frame, &result.trailing, &result.cutOff);
    return result;
}

QString folderFor(const QString &path)
{
    const QFileInfo info(path);
    return info.dir().filePath(info.completeBaseName() + QStringLiteral("_structures"));
}

Split split(const QString &path)
{
    Split result;
    const QFileInfo info(path);
    const QString folder = folderFor(path);
    if (QFileInfo::exists(folder) || QFileInfo(folder).isSymLink()) {
        result.error = QStringLiteral("%1 exists already; it was left as it is").arg(QDir::toNativeSeparators(folder));
        return result;
    }
    const Scan counted = scan(path);
    if (!counted.error.isEmpty()) {
        result.error = counted.error;
        return result;
    }
    QTemporaryDir staging(
        info.dir().filePath(QStringLiteral(".") + QFileInfo(folder).fileName() + QStringLiteral("-XXXXXX")));
    if (!staging.isValid()) {
        result.error = QStringLiteral("No folder can be made beside %1: %2")
                           .arg(QDir::toNativeSeparators(path), staging.errorString());
        return result;
    }
    // The frames go into a folder made with the user's umask inside the
    // private staging folder (0700), which is what gets renamed into place.
    const QString frames = staging.filePath(QFileInfo(folder).fileName());
    if (!QDir().mkdir(frames)) {
        result.error = QStringLiteral("No folder can be made beside %1").arg(QDir::toNativeSeparators(path));
        return result;
    }
    const int width = std::max(3, int(QString::number(counted.frames).size()));
    QStringList names;
    const int written = ::readFrames(path, &result.error, [&](const QByteArray &text) {
        const QString name = info.completeBaseName() + QLatin1Char('_') +
                             QStringLiteral("%1").arg(names.size() + 1, width, 10, QLatin1Char('0')) +
                             QStringLiteral(".xyz");
        QSaveFile file(QDir(frames).filePath(name));
        if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.commit())
            return false;
        names << name;
        return true;
    });
    if (!result.error.isEmpty() || written != counted.frames) {
        if (result.error.isEmpty())
            result.error = QStringLiteral("%1 changed while it was split").arg(QDir::toNativeSeparators(path));
        return result; // the staging folder goes with its object
    }
    if (!QDir().rename(frames, folder)) {
        result.error = QStringLiteral("%1 could not be made").arg(QDir::toNativeSeparators(folder));
        return result;
    }
    for (const QString &name : names)
        result.files << QDir(folder).filePath(name);
    return result;
}

} // namespace EnsembleSplitter
