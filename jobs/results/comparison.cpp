/*
 * Turns finished runs' results into entries of total energy and G per temperature, and ranks them
 * by E or by G at one temperature with Boltzmann populations in percent. It also explains why an
 * entry lacks G, writes rows as CSV, and picks names that tell jobs apart. rank builds rows from
 * the entries, sorts them, derives kcal/mol differences to the lowest and passes those to
 * boltzmannPercent. freeEnergyAt is the one lookup shared by everyFreeEnergy, missingFreeEnergy
 * and rank, and it matches temperatures through ResultsReader::sameTemperature.
 */
#include "jobs/results/comparison.h"

#include <QDir>
#include <QHash>
#include <QStringList>

#include "jobs/results/jobresults.h"

#include <algorithm>
#include <cmath>

namespace Comparison {

Entry entry(const QString &name, const ResultsReader::Results &results)
{
    Entry e;
    e.name = name;
    // A run without a total energy counts as 0 Eh.
    e.energy = results.totalEnergy.value_or(0);
    for (const double t : ResultsReader::freeEnergyTemperatures(results))
        e.freeEnergies.push_back({t, *ResultsReader::freeEnergyAt(results, t)});
    // Set only when a G exists but no temperature was listed for it, which missingFreeEnergy
    // reports first.
    e.freeEnergyWithoutTemperature = results.totalFreeEnergy && e.freeEnergies.empty();
    return e;
}

std::optional<double> freeEnergyAt(const Entry &entry, double temperature)
{
    for (const FreeEnergy &g : entry.freeEnergies) {
        if (ResultsReader::sameTemperature(g.temperature, temperature))
            return g.value;
    }
    return std::nullopt;
}

bool everyFreeEnergy(const std::vector<Entry> &entries, double temperature)
{
    // An empty list gives false rather than the vacuous true of all_of.
    return !entries.empty() && std::all_of(entries.begin(), entries.end(), [temperature](const Entry &e) {
        return freeEnergyAt(e, temperature).has_value();
    });
}

QString temperatureText(double temperature)
{
    // 350 gives "350.00 K".
    return QString::number(temperature, 'f', 2) + QStringLiteral(" K");
}

QString missingFreeEnergy(const Entry &entry, double temperature)
{
    // The reasons are checked in order: G present, G without temperature, no G at all, then G only
    // at other temperatures.
    if (freeEnergyAt(entry, temperature))
        return {};
    if (entry.freeEnergyWithoutTemperature)
        return QStringLiteral("its G has no temperature in the output");
    if (entry.freeEnergies.empty())
        return QStringLiteral("not a frequency run");
    QStringList at;
    for (const FreeEnergy &g : entry.freeEnergies)
        at << temperatureText(g.temperature);
    return QStringLiteral("G only at %1").arg(at.join(QStringLiteral(", ")));
}

QString freeEnergyProblem(const std::vector<Entry> &entries, double temperature)
{
    QStringList lacking;
    for (const Entry &e : entries) {
        const QString why = missingFreeEnergy(e, temperature);
        if (!why.isEmpty())
            lacking << QStringLiteral("%1 (%2)").arg(e.name, why);
    }
    if (lacking.isEmpty())
        return {};
    return QStringLiteral("No G at %1 for: %2").arg(temperatureText(temperature), lacking.join(QStringLiteral("; ")));
}

std::vector<Row> rank(const std::vector<Entry> &entries, double temperature, bool byFreeEnergy)
{
    std::vector<Row> rows;
    // !(temperature > 0) also rejects NaN, which fails every comparison.
    if (entries.empty() || !(temperature > 0) || !std::isfinite(temperature) ||
        (byFreeEnergy && !everyFreeEnergy(entries, temperature)))
        return rows;
    for (const Entry &e : entries) {
        const double energy = byFreeEnergy ? *freeEnergyAt(e, temperature) : e.energy;
        // No order and no population can come of a value that is no number.
        if (!std::isfinite(energy))
            return {};
        rows.push_back({e.name, energy, 0, 0});
    }
    // stable_sort keeps entries of equal energy in their input order.
    std::stable_sort(rows.begin(), rows.end(), [](const Row &a, const Row &b) { return a.energy < b.energy; });
    std::vector<double> deltas;
    for (Row &r : rows) {
        // After sorting, front() is the lowest, so deltas are never negative. For example, -10.000
        // and -9.999 Eh give 0 and 0.6275 kcal/mol.
        r.deltaKcal = (r.energy - rows.front().energy) * kcalPerHartree;
        deltas.push_back(r.deltaKcal);
    }
    // An empty degeneracy list counts each row once.
    const std::vector<double> populations = boltzmannPercent(deltas, {}, temperature);
    for (std::size_t i = 0; i < rows.size(); ++i)
        rows[i].population = populations[i];
    return rows;
}

std::vector<double> boltzmannPercent(const std::vector<double> &deltaKcal, const std::vector<int> &degeneracy,
                                     double temperature)
{
    std::vector<double> weights;
    if (deltaKcal.empty())
        return weights;
    // Weights relative to the lowest: none is above its degeneracy, so the sum never overflows.
    const double lowest = *std::min_element(deltaKcal.begin(), deltaKcal.end());
    const double rt = gasConstant * temperature;
    double sum = 0;
    for (std::size_t i = 0; i < deltaKcal.size(); ++i) {
        const int g = i < degeneracy.size() ? degeneracy[i] : 1;
        // At 298.15 K, RT is 0.5925 kcal/mol, so deltas 0 and 0.6275 give weights 1 and 0.347,
        // which become 74.25 % and 25.75 %.
        weights.push_back(g * std::exp(-(deltaKcal[i] - lowest) / rt));
        sum += weights.back();
    }
    for (double &w : weights)
        w *= 100 / sum;
    return weights;
}

QString csv(const std::vector<Row> &rows)
{
    // Energies are written with 10 decimals; delta and population with 4.
    QString text = QStringLiteral("name,energy,delta_kcal,population\n");
    for (const Row &r : rows)
        text += QStringList{JobResults::csvField(r.name), QString::number(r.energy, 'f', 10),
                            QString::number(r.deltaKcal, 'f', 4), QString::number(r.population, 'f', 4)}
                    .join(QLatin1Char(',')) +
                QLatin1Char('\n');
    return text;
}

QStringList distinctNames(const QStringList &names, const QStringList &folders)
{
    const int count = names.size();
    // Each job's path as its parts, the job's name last.
    std::vector<QStringList> parts(static_cast<std::size_t>(count));
    std::vector<bool> absolute(static_cast<std::size_t>(count));
    QHash<QString, int> uses;
    for (int i = 0; i < count; ++i) {
        // A missing folder gives an empty path, so the parts are just the name.
        const QString folder = QDir::cleanPath(folders.value(i));
        absolute[std::size_t(i)] = folder.startsWith(QLatin1Char('/'));
        QStringList &p = parts[std::size_t(i)];
        p = folder.split(QLatin1Char('/'), Qt::SkipEmptyParts);
        // "/a/b" for job "opt" becomes a, b, opt, while "/a/opt" stays a, opt.
        if (p.isEmpty() || p.last() != names[i])
            p << names[i];
        ++uses[names[i]];
    }
    // The last k parts; all of them (and the root) once k reaches the whole path.
    auto end = [&](int i, int k) {
        const QStringList &p = parts[std::size_t(i)];
        if (k < p.size())
            return p.mid(p.size() - k).join(QLatin1Char('/'));
        return (absolute[std::size_t(i)] ? QStringLiteral("/") : QString()) + p.join(QLatin1Char('/'));
    };
    QStringList result = names;
    for (int i = 0; i < count; ++i) {
        // Only names used more than once are changed.
        if (uses.value(names[i]) < 2)
            continue;
        const int longest = int(parts[std::size_t(i)].size());
        // The name alone is taken: two parts at least, or the whole path.
        for (int k = std::min(2, longest); k <= longest; ++k) {
            const QString mine = end(i, k);
            bool apart = true;
            for (int j = 0; j < count && apart; ++j)
                apart = j == i || names[j] != names[i] || end(j, k) != mine;
            // Assigned before the check, so when no k tells the jobs apart, the whole path is
            // left.
            result[i] = mine;
            if (apart)
                break;
        }
    }
    // The very same path twice (or a name that happens to equal another's
    // path): numbered in order, so that no two are alike.
    QHash<QString, int> seen;
    // Two "/x/opt" become "/x/opt" and "/x/opt (2)"; the inner loop skips any number already in
    // use, and each new name is recorded so later ones avoid it.
    for (QString &name : result) {
        const int n = ++seen[name];
        if (n > 1) {
            QString numbered;
            for (int m = n; numbered.isEmpty() || seen.contains(numbered); ++m)
                numbered = QStringLiteral("%1 (%2)").arg(name).arg(m);
            seen.insert(numbered, 1);
            name = numbered;
        }
    }
    return result;
}

} // namespace Comparison
