/*
 * Builds the Jmol scripts that show results and starts nothing itself. The three script builders
 * quote a data path or give nothing; plan then checks the data file and Jmol's archive, writes the
 * script beside the job with QSaveFile and returns the java command, or a warning or start
 * failure. gaussianCopy prepares a g98.out that Jmol accepts, and modelOfMode finds which model in
 * it holds a chosen mode.
 */
#include "tools/resultsjmol.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QSaveFile>

#include <cmath>

#include "tools/regularfile.h"

namespace ResultsJmol {

namespace {

// Jmol reads a quoted name whole and knows no escape for the quote itself.
std::optional<QString> quoted(const QString &path)
{
    // Single quotes are tried first, then double: "/a/it's" becomes "\"/a/it's\"", while a path
    // with a line break fails both.
    for (const QChar quote : {QLatin1Char('\''), QLatin1Char('"')}) {
        if (!path.contains(quote) && !path.contains(QLatin1Char('\n')) && !path.contains(QLatin1Char('\r')))
            return quote + path + quote;
    }
    return std::nullopt;
}

} // namespace

std::optional<QString> trajectoryScript(const QString &trajectory)
{
    const std::optional<QString> file = quoted(trajectory);
    if (!file)
        return std::nullopt;
    return QStringLiteral("load TRAJECTORY %1\nanimation mode loop\nanimation on\n").arg(*file);
}

std::optional<QString> modeScript(const QString &gaussianOutput, int model)
{
    const std::optional<QString> file = quoted(gaussianOutput);
    if (!file)
        return std::nullopt;
    return QStringLiteral("load %1\nmodel %2\nvibration on\n").arg(*file).arg(model);
}

std::optional<QString> orbitalScript(const QString &moldenInput, const QString &orbital)
{
    const std::optional<QString> file = quoted(moldenInput);
    if (!file)
        return std::nullopt;
    return QStringLiteral("load %1\nmo %2\n").arg(*file, orbital);
}

std::variant<QString, QString> gaussianCopy(const QString &gaussianOutput)
{
    QFile source(gaussianOutput);
    // The original must be a regular file; a FIFO or device is refused with its reason, prefixed
    // by the path.
    if (const QString why = RegularFile::open(source); !why.isEmpty())
        return std::variant<QString, QString>(std::in_place_index<1>, gaussianOutput + QStringLiteral(": ") + why);
    QByteArray text = source.readAll();
    // A newline is added first so the closing line begins a line of its own.
    if (!text.endsWith('\n'))
        text += '\n';
    text += " Normal termination of Gaussian 98.\n";
    const QString copy = QFileInfo(gaussianOutput).absolutePath() + QStringLiteral("/g98-jmol.out");
    QSaveFile target(copy);
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a short or
    // failed write leaves any earlier copy whole.
    if (!target.open(QIODevice::WriteOnly) || target.write(text) != text.size() || !target.commit())
        return std::variant<QString, QString>(std::in_place_index<1>,
                                              copy + QStringLiteral(": ") + target.errorString());
    return std::variant<QString, QString>(std::in_place_index<0>, copy);
}

// Counts every number after "Frequencies --" (14 characters) across all such lines. Example:
// "Frequencies -- 100.12 200.50 300.00" with 200.5 matches the second mode, model 3.
std::optional<int> modelOfMode(const QByteArray &gaussianOutput, double wavenumber)
{
    int index = 0;
    std::optional<int> best;
    double bestDistance = 0;
    for (const QByteArray &line : gaussianOutput.split('\n')) {
        const int at = line.indexOf("Frequencies --");
        if (at < 0)
            continue;
        for (const QByteArray &word : line.mid(at + 14).simplified().split(' ')) {
            bool ok = false;
            const double value = word.toDouble(&ok);
            if (!ok)
                continue;
            ++index;
            // g98.out prints more digits than vibspectrum.
            const double distance = std::abs(value - wavenumber);
            // Only within 0.01; the strict comparison keeps the earlier mode on a tie.
            if (distance < 0.01 && (!best || distance < bestDistance)) {
                best = index + 1;
                bestDistance = distance;
            }
        }
    }
    return best;
}

std::variant<ViewerLaunch::Warning, ViewerLaunch::Command> plan(const QString &dataFile, const QString &folder,
                                                                const QString &scriptName,
                                                                const std::optional<QString> &script,
                                                                const QString &jmolPath)
{
    // The checks run before anything is written, so a refused start leaves no script behind.
    if (!QFileInfo::exists(dataFile))
        return ViewerLaunch::Warning{QStringLiteral("File not found"), QStringLiteral("File not found: ") + dataFile};
    // Jmol would wait on a FIFO for good.
    if (const QString why = RegularFile::problem(dataFile); !why.isEmpty())
        return ViewerLaunch::Warning{QStringLiteral("File not readable"), dataFile + QStringLiteral(": ") + why};
    if (jmolPath.isEmpty() || !QFileInfo::exists(jmolPath))
        return ViewerLaunch::Warning{QStringLiteral("Jmol.jar not found"),
                                     QStringLiteral("Path to Jmol.jar is not defined or incorrect.")};
    if (!script)
        return ViewerLaunch::startFailure(
            QStringLiteral("the path holds both kinds of quotes or a line break, so Jmol cannot read it."));
    const QString path = QDir(folder).filePath(scriptName);
    QSaveFile file(path);
    const QByteArray bytes = script->toUtf8();
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        return ViewerLaunch::startFailure(path + QStringLiteral(": ") + file.errorString());
    // Passed as separate arguments, so no shell reads the paths.
    return ViewerLaunch::Command{QStringLiteral("java"),
                                 {QStringLiteral("-jar"), jmolPath, QStringLiteral("-s"), path}};
}

} // namespace ResultsJmol
