#include "jobs/results/resultsreader.h"

#include "tools/regularfile.h"

#include <QFile>
#include <QList>
#include <QRegularExpression>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

namespace ResultsReader {

namespace {

// A word as a finite number, or nothing: "nan" and "inf" are no values.
std::optional<double> finiteNumber(const QByteArray &word)
{
    bool ok = false;
    const double value = word.toDouble(&ok);
    return ok && std::isfinite(value) ? std::optional<double>(value) : std::nullopt;
}

// The first number after `label` in `line`, or nothing.
std::optional<double> numberAfter(const QByteArray &line, const char *label)
{
    const int at = line.indexOf(label);
    if (at < 0)
        return std::nullopt;
    return finiteNumber(line.mid(at + int(qstrlen(label))).simplified().split(' ').value(0));
}

// "    350.00    0.444622E-02    0.245713E-01    0.258400E-01   -0.126875E-02 (used)":
// the temperature and G(T), or nothing.
std::optional<ThermoRow> thermoRow(const QByteArray &line)
{
    const QList<QByteArray> words = line.simplified().split(' ');
    if (words.size() != 5 && !(words.size() == 6 && words[5] == "(used)"))
        return std::nullopt;
    for (int i = 1; i < 4; ++i) {
        if (!finiteNumber(words[i]))
            return std::nullopt;
    }
    const std::optional<double> temperature = finiteNumber(words[0]);
    const std::optional<double> correction = finiteNumber(words[4]);
    if (!temperature || !(*temperature > 0) || !correction)
        return std::nullopt;
    return ThermoRow{*temperature, *correction, words.size() == 6};
}

std::optional<int> integerAfter(const QByteArray &line, const char *label)
{
    const int at = line.indexOf(label);
    if (at < 0)
        return std::nullopt;
    const QList<QByteArray> words = line.mid(at + int(qstrlen(label))).simplified().split(' ');
    bool ok = false;
    const int value = words.value(0).toInt(&ok);
    return ok ? std::optional<int>(value) : std::nullopt;
}

// "-1- solv_model_loadInternalParam: solvent: 'x' is not parametrized" gives
// (1, "solvent: 'x' is not parametrized"): the routine name means nothing to
// a user, and xtb's routine names always hold an underscore.
std::optional<std::pair<int, QString>> errorLine(const QByteArray &line)
{
    static const QRegularExpression pattern(QStringLiteral(R"(^\s*-(\d+)-\s*(?:\w+_\w+:\s*)?(.*?)\s*$)"));
    const QRegularExpressionMatch match = pattern.match(QString::fromUtf8(line));
    if (!match.hasMatch())
        return std::nullopt;
    return std::make_pair(match.captured(1).toInt(), match.captured(2));
}

// What a pass over one window learned.
struct Scan
{
    Results results;
    bool propertyPrintout = false;
    bool optimizedWritten = false;
    bool errorBlock = false;
    bool thermoTable = false; // the window holds the head of xtb's thermochemistry table
};

Scan scanLines(const QByteArray &bytes, bool atFileStart)
{
    Scan scan;
    Results &r = scan.results;
    bool inError = false;
    bool inWarning = false;
    bool expectDipole = false;
    // In xtb's thermochemistry table: before its first rule, among its rows.
    enum class Thermo { Outside, Head, Rows } thermo = Thermo::Outside;
    bool lastThermoRowRead = false;
    auto endThermo = [&] {
        // xtb's G is at the last row; it marks it "(used)" only among several.
        if (lastThermoRowRead && !r.thermo.empty() &&
            std::none_of(r.thermo.begin(), r.thermo.end(), [](const ThermoRow &t) { return t.used; }))
            r.thermo.back().used = true;
        thermo = Thermo::Outside;
    };
    std::vector<std::pair<int, QString>> errors;
    QString errorHeadline;
    const char *const data = bytes.constData();
    // An unfinished last line (xtb still writing it, or a cut copy) may
    // hold half a number: it gives nothing.
    const int size = bytes.endsWith('\n') ? bytes.size() : bytes.lastIndexOf('\n') + 1;
    int from = 0;
    // A window that starts mid-file starts mid-line.
    if (!atFileStart) {
        const int firstEnd = bytes.indexOf('\n');
        from = firstEnd < 0 ? size : firstEnd + 1;
    }
    while (from < size) {
        int end = bytes.indexOf('\n', from);
        if (end < 0)
            end = size;
        int length = end - from;
        if (length > 0 && data[from + length - 1] == '\r')
            --length;
        // A view of the line, not a copy: most lines are read only to be passed over.
        const QByteArray line = QByteArray::fromRawData(data + from, length);
        from = end + 1;
        if (inWarning) {
            // "-1- hessian_numhess: Hessian on incompletely optimized geometry!"
            if (line.startsWith("####")) {
                inWarning = false;
            } else if (auto w = errorLine(line)) {
                QString text = w->second;
                while (text.endsWith(QLatin1Char('!')))
                    text.chop(1);
                if (!text.isEmpty() && !r.warnings.contains(text))
                    r.warnings << text;
            }
            continue;
        }
        if (inError) {
            if (line.startsWith("####")) {
                inError = false;
            } else if (auto e = errorLine(line)) {
                errors.push_back(std::move(*e));
            }
            continue;
        }
        int lead = 0;
        while (lead < length && (line.at(lead) == ' ' || line.at(lead) == '\t'))
            ++lead;
        if (thermo != Thermo::Outside) {
            const bool rule =
                lead < length && line.at(lead) == '-' && line.trimmed().count('-') == line.trimmed().size();
            if (rule) {
                if (thermo == Thermo::Head)
                    thermo = Thermo::Rows;
                else
                    endThermo();
                continue;
            }
            if (thermo == Thermo::Rows) {
                if (lead == length) {
                    endThermo();
                } else if (const std::optional<ThermoRow> row = thermoRow(line)) {
                    r.thermo.push_back(*row);
                    lastThermoRowRead = true;
                    continue;
                } else {
                    // A row whose numbers are no numbers ("nan", "********"):
                    // that temperature is absent; the table goes on to its rule.
                    lastThermoRowRead = false;
                    continue;
                }
            } else {
                thermo = Thermo::Outside;
            }
        }
        // "       T/K    H(0)-H(T)+PV         H(T)/Eh          T*S/Eh         G(T)/Eh"
        if (lead < length && line.at(lead) == 'T' && line.contains("H(0)-H(T)+PV") && line.contains("G(T)/Eh")) {
            // The last table is the one of the final structure.
            thermo = Thermo::Head;
            scan.thermoTable = true;
            lastThermoRowRead = false;
            r.thermo.clear();
            continue;
        }
        // Every line of interest begins with one of these; the many table
        // rows of a report are passed over at the cost of one look.
        if (lead == length || !std::strchr("|:*mfon[", line.at(lead)))
            continue;
        if (line.contains("[ERROR]")) {
            // The last block is the one that ended the run.
            inError = true;
            scan.errorBlock = true;
            errors.clear();
            errorHeadline = QString::fromUtf8(line.mid(line.indexOf("[ERROR]") + 7).trimmed());
            continue;
        }
        if (line.startsWith("[WARNING]")) {
            inWarning = true;
            continue;
        }
        if (line.contains("* finished run on")) {
            r.normalEnd = true;
        } else if (line.contains("| TOTAL ENERGY")) {
            r.totalEnergy = numberAfter(line, "TOTAL ENERGY");
        } else if (line.contains("| GRADIENT NORM")) {
            r.gradientNorm = numberAfter(line, "GRADIENT NORM");
        } else if (line.contains("| HOMO-LUMO GAP")) {
            r.gap = numberAfter(line, "HOMO-LUMO GAP");
        } else if (line.contains("| TOTAL FREE ENERGY")) {
            r.totalFreeEnergy = numberAfter(line, "TOTAL FREE ENERGY");
        } else if (line.contains(":: zero point energy")) {
            r.zeroPointEnergy = numberAfter(line, "zero point energy");
        } else if (line.contains("# imaginary freq.")) {
            r.imaginaryFrequencies = integerAfter(line, "# imaginary freq.");
        } else if (line.contains("molecular dipole:")) {
            expectDipole = true;
        } else if (expectDipole && line.trimmed().startsWith("full:")) {
            const QList<QByteArray> words = line.simplified().split(' ');
            if (const std::optional<double> total = finiteNumber(words.value(4)))
                r.dipole = total;
            expectDipole = false;
        } else if (line.contains("molecular quadrupole")) {
            expectDipole = false;
        } else if (line.contains("GEOMETRY OPTIMIZATION CONVERGED AFTER")) {
            r.converged = true;
            r.iterations = integerAfter(line, "CONVERGED AFTER");
        } else if (line.contains("FAILED TO CONVERGE GEOMETRY OPTIMIZATION IN")) {
            r.converged = false;
            r.iterations = integerAfter(line, "OPTIMIZATION IN");
        } else if (line.contains("optimized geometry written to:")) {
            scan.optimizedWritten = true;
            r.optimizedStructure = QString::fromUtf8(line.mid(line.indexOf(':') + 1).trimmed());
        } else if (line.contains("|                Property Printout")) {
            scan.propertyPrintout = true;
        } else if (line.contains("|               Molecular Dynamics")) {
            // What came before describes the start structure, not the run's end.
            r.totalEnergy.reset();
            r.gradientNorm.reset();
            r.gap.reset();
            r.dipole.reset();
            scan.propertyPrintout = false;
        } else if (line.contains("normal exit of md()")) {
            r.molecularDynamics = true;
        }
    }
    // A table without its end (the output stops in it): which row xtb
    // used is not known yet, so none is taken as used.
    std::stable_sort(errors.begin(), errors.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    QStringList reasons;
    for (const auto &e : errors) {
        if (!e.second.isEmpty())
            reasons << e.second;
    }
    r.errorText = reasons.isEmpty() ? errorHeadline : reasons.join(QStringLiteral("; "));
    r.readable = true;
    return scan;
}

// xtb's last words (the error block, or the end line and the timings after
// it) always fit in this much of the end of its output.
constexpr qint64 endRegionBytes = 64 * 1024;

// Whether a window of `window` bytes holds everything the final report has to say.
bool complete(const Scan &scan, qint64 window)
{
    const Results &r = scan.results;
    if (!r.normalEnd)
        return scan.errorBlock || window >= endRegionBytes; // a failure or a cut-off run
    // G's temperatures are in the thermochemistry table before it.
    if (r.totalFreeEnergy && !scan.thermoTable)
        return false;
    if (r.molecularDynamics)
        return true;
    if (scan.optimizedWritten)
        return r.converged.has_value();
    return scan.propertyPrintout;
}

QString formatEnergy(double value)
{
    return QString::number(value, 'f', 4) + QStringLiteral(" Eh");
}

} // namespace

Results readResults(const QString &path, qint64 maxBytes, qint64 firstWindow)
{
    Results results;
    // A job that names no output (a bare command line) has none to read.
    if (path.isEmpty()) {
        results.readError = QStringLiteral("no output file");
        return results;
    }
    QFile file(path);
    if (const QString why = RegularFile::open(file); !why.isEmpty()) {
        results.readError = why;
        return results;
    }
    const qint64 size = file.size();
    qint64 window = qMin(qMax<qint64>(firstWindow, 1), maxBytes);
    for (;;) {
        const qint64 length = qMin(window, size);
        if (!file.seek(size - length)) {
            results.readError = file.errorString();
            return results;
        }
        const QByteArray bytes = file.read(length);
        if (bytes.size() != length) {
            results.readError = file.error() != QFileDevice::NoError
                                    ? file.errorString()
                                    : QStringLiteral("the file changed while it was read");
            return results;
        }
        const Scan scan = scanLines(bytes, length == size);
        if (length == size || window >= maxBytes || complete(scan, length))
            return scan.results;
        window = qMin(window * 4, maxBytes);
    }
}

Results parseOutput(const QByteArray &bytes)
{
    return scanLines(bytes, true).results;
}

bool sameTemperature(double a, double b)
{
    return std::abs(a - b) <= 0.005 + 1e-9;
}

std::vector<double> freeEnergyTemperatures(const Results &results)
{
    std::vector<double> temperatures;
    for (const ThermoRow &row : results.thermo) {
        if (freeEnergyAt(results, row.temperature))
            temperatures.push_back(row.temperature);
    }
    return temperatures;
}

std::optional<double> freeEnergyAt(const Results &results, double temperature)
{
    for (const ThermoRow &row : results.thermo) {
        if (!sameTemperature(row.temperature, temperature))
            continue;
        // xtb's own sum, printed to more places than the table.
        if (row.used && results.totalFreeEnergy)
            return results.totalFreeEnergy;
        if (results.totalEnergy)
            return *results.totalEnergy + row.correction;
        return std::nullopt;
    }
    return std::nullopt;
}

bool endedNormally(const Results &results, std::optional<int> exitStatus)
{
    return results.normalEnd && (!exitStatus || *exitStatus == 0);
}

QString failureReason(const Results &results, std::optional<int> exitStatus)
{
    if (!results.readable)
        return QStringLiteral("output not readable: ") + results.readError;
    if (!results.errorText.isEmpty())
        return results.errorText;
    if (exitStatus && *exitStatus != 0)
        return QStringLiteral("exit status %1").arg(*exitStatus);
    return QStringLiteral("the output has no normal end");
}

Verdict judgeEnd(JobState reported, std::optional<int> exitStatus, const Results &results)
{
    Verdict verdict;
    if (reported == JobState::Stopped || !isEnded(reported)) {
        verdict.state = reported;
        return verdict;
    }
    if (exitStatus)
        verdict.state = reported == JobState::Finished && *exitStatus == 0 ? JobState::Finished : JobState::Failed;
    else if (reported == JobState::Failed)
        verdict.state = JobState::Failed;
    else if (endedNormally(results, std::nullopt))
        verdict.state = JobState::Finished;
    else if (results.readable || reported == JobState::Finished)
        verdict.state = JobState::Failed;
    else
        verdict.state = JobState::Lost;
    if (verdict.state != JobState::Finished)
        verdict.reason = failureReason(results, exitStatus);
    return verdict;
}

QString outcomeText(JobState state, const Results &results, std::optional<int> exitStatus)
{
    const QString name = jobStateName(state);
    switch (state) {
    case JobState::Finished: {
        QStringList parts;
        if (results.totalEnergy)
            parts << formatEnergy(*results.totalEnergy);
        if (results.converged && !*results.converged)
            parts << QStringLiteral("optimisation not converged");
        if (results.imaginaryFrequencies && *results.imaginaryFrequencies > 0)
            parts << QStringLiteral("%1 imaginary frequencies").arg(*results.imaginaryFrequencies);
        return parts.isEmpty() ? name : name + QStringLiteral(": ") + parts.join(QStringLiteral(", "));
    }
    case JobState::Failed:
    case JobState::Lost:
        return name + QStringLiteral(": ") + failureReason(results, exitStatus);
    default:
        return name;
    }
}

} // namespace ResultsReader
