/*
 * Finds a job's folder, name and output file from a path, builds the paths of the files xtb writes
 * beside that output, and turns a ResultsReader::Results into a state word, a JSON object or
 * labelled lines. locate comes first: the besideOutput helpers only join names onto the folder it
 * set. stateName feeds both summaries, and both add a failureReason only when the output has no
 * normal end. csvField quotes one value for a CSV line.
 */
#include "jobs/results/jobresults.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>

#include "tools/regularfile.h"

namespace JobResults {

// A folder's own <name>.out wins; failing that, exactly one other .out is taken, and none or
// several is an error. A file path is taken as the output whatever its suffix. Example:
// "runs/h2o/h2o.out" gives name "h2o" and folder ".../runs/h2o".
Location locate(const QString &path)
{
    Location job;
    const QFileInfo info(path);
    if (info.isDir()) {
        const QDir dir(info.absoluteFilePath());
        job.folder = dir.absolutePath();
        job.name = dir.dirName();
        const QString own = dir.filePath(job.name + QStringLiteral(".out"));
        if (QFileInfo(own).isFile()) {
            job.output = own;
        } else if (QFileInfo::exists(own)) {
            // A FIFO or a folder in the output's place is never opened.
            job.error = QStringLiteral("%1: %2").arg(own, RegularFile::problem(own));
        } else {
            const QStringList outs = dir.entryList({QStringLiteral("*.out")}, QDir::Files, QDir::Name);
            // With several .out files and none named after the folder, output stays empty, because
            // which one belongs to the job cannot be told.
            if (outs.size() == 1)
                job.output = dir.filePath(outs.first());
            else
                job.error = outs.isEmpty()
                                ? QStringLiteral("%1: no xtb output (.out) in this folder").arg(path)
                                : QStringLiteral("%1: several .out files and none named %2.out").arg(path, job.name);
        }
    } else if (info.isFile()) {
        job.output = info.absoluteFilePath();
        job.folder = info.absolutePath();
        // The name comes from the folder, not the file, so "a/b/run.out" gives the name "b".
        job.name = QFileInfo(job.folder).fileName();
    } else if (info.exists()) {
        job.error = QStringLiteral("%1: %2").arg(path, RegularFile::problem(path));
    } else {
        job.error = QStringLiteral("%1: no such file or folder").arg(path);
    }
    return job;
}

namespace {

// This only joins strings with '/'. Nothing checks that the file exists, so callers must open it
// and handle failure.
QString besideOutput(const Location &job, const char *name)
{
    return job.folder + QLatin1Char('/') + QLatin1String(name);
}

} // namespace

QString optimisationLog(const Location &job)
{
    return besideOutput(job, "xtbopt.log");
}

QString vibrationalSpectrum(const Location &job)
{
    return besideOutput(job, "vibspectrum");
}

QString mdTrajectory(const Location &job)
{
    return besideOutput(job, "xtb.trj");
}

QString gaussianModes(const Location &job)
{
    return besideOutput(job, "g98.out");
}

QString moldenInput(const Location &job)
{
    return besideOutput(job, "molden.input");
}

QString stateName(const ResultsReader::Results &results)
{
    // An unreadable output is "lost" before normalEnd is looked at.
    if (!results.readable)
        return QStringLiteral("lost");
    if (results.normalEnd)
        return QStringLiteral("finished");
    // No end line and no error block: the run is still going, or was stopped
    // or killed; the files alone cannot say it failed.
    return results.errorText.isEmpty() ? QStringLiteral("unfinished") : QStringLiteral("failed");
}

QJsonObject summaryJson(const QString &name, const ResultsReader::Results &r)
{
    QJsonObject o;
    o.insert(QStringLiteral("name"), name);
    o.insert(QStringLiteral("state"), stateName(r));
    // The lambda serves bool, int and double optionals alike. An empty optional adds no key,
    // rather than a null.
    auto put = [&o](const char *key, const auto &value) {
        // This tests whether a value is present, not what it is, so a failed optimisation still
        // gives "converged": false.
        if (value)
            o.insert(QLatin1String(key), *value);
    };
    put("energy", r.totalEnergy);
    put("gap", r.gap);
    put("dipole", r.dipole);
    put("converged", r.converged);
    put("cycles", r.iterations);
    put("imaginary", r.imaginaryFrequencies);
    put("free_energy", r.totalFreeEnergy);
    if (const std::vector<double> temperatures = ResultsReader::freeEnergyTemperatures(r); !temperatures.empty()) {
        QJsonArray list;
        for (const double t : temperatures)
            list.append(t);
        o.insert(QStringLiteral("temperatures"), list);
    }
    put("zero_point", r.zeroPointEnergy);
    // A run with no normal end gets a reason even without an error block; failureReason then says
    // "the output has no normal end".
    if (!r.normalEnd)
        o.insert(QStringLiteral("reason"), ResultsReader::failureReason(r, std::nullopt));
    return o;
}

QList<QPair<QString, QString>> summaryLines(const ResultsReader::Results &r,
                                            std::optional<double> lastCycleGradientNorm)
{
    QList<QPair<QString, QString>> lines;
    lines.append({QStringLiteral("State"), stateName(r)});
    // Each figure has fixed decimals for its unit: energies 8, gap 4, dipole 3, gradient norms 6.
    auto put = [&lines](const char *label, const std::optional<double> &value, int decimals, const char *unit) {
        if (value)
            lines.append({QString::fromLatin1(label),
                          QString::number(*value, 'f', decimals) + QLatin1Char(' ') + QString::fromUtf8(unit)});
    };
    put("Total energy", r.totalEnergy, 8, "Eh");
    put("HOMO-LUMO gap", r.gap, 4, "eV");
    put("Dipole", r.dipole, 3, "D");
    if (r.converged)
        lines.append({QStringLiteral("Optimisation"),
                      *r.converged ? QStringLiteral("converged") : QStringLiteral("not converged")});
    if (r.iterations)
        lines.append({QStringLiteral("Cycles"), QString::number(*r.iterations)});
    // A gradient line is shown only when a convergence line was found. xtb's own final norm comes
    // first; the caller's last-cycle norm is used only when that is missing.
    if (r.converged && r.gradientNorm)
        put("Final gradient norm", r.gradientNorm, 6, "Eh/bohr");
    else if (r.converged)
        put("Gradient norm of the last cycle", lastCycleGradientNorm, 6, "Eh/bohr");
    if (r.imaginaryFrequencies)
        lines.append({QStringLiteral("Imaginary modes"), QString::number(*r.imaginaryFrequencies)});
    put("Free energy G", r.totalFreeEnergy, 8, "Eh");
    if (const std::vector<double> temperatures = ResultsReader::freeEnergyTemperatures(r); !temperatures.empty()) {
        QStringList at;
        for (const double t : temperatures)
            at << QString::number(t, 'f', 2) + QStringLiteral(" K");
        QString text = at.join(QStringLiteral(", "));
        // xtb's G (above) is at the last of them.
        if (temperatures.size() > 1)
            text += QStringLiteral(" (G above at %1)").arg(at.last());
        lines.append({QStringLiteral("G temperatures"), text});
    }
    put("Zero-point energy", r.zeroPointEnergy, 8, "Eh");
    // Each warning gets a line of its own, in the order the scan collected them.
    for (const QString &warning : r.warnings)
        lines.append({QStringLiteral("Warning"), warning});
    if (!r.normalEnd)
        lines.append({QStringLiteral("Reason"), ResultsReader::failureReason(r, std::nullopt)});
    return lines;
}

// Quotes are doubled and the field wrapped only when needed, so a"b becomes "a""b" and plain text
// is returned as is.
QString csvField(const QString &text)
{
    if (!text.contains(QLatin1Char(',')) && !text.contains(QLatin1Char('"')) && !text.contains(QLatin1Char('\n')) &&
        !text.contains(QLatin1Char('\r')))
        return text;
    QString quoted = text;
    quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

} // namespace JobResults
