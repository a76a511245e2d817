#include "jobs/results/comparison.h"

#include <QStringList>

#include "jobs/results/jobresults.h"

#include <algorithm>
#include <cmath>

namespace Comparison {

bool everyFreeEnergy(const std::vector<Entry> &entries)
{
    return !entries.empty() &&
           std::all_of(entries.begin(), entries.end(), [](const Entry &e) { return e.freeEnergy.has_value(); });
}

std::vector<Row> rank(const std::vector<Entry> &entries, double temperature, bool byFreeEnergy)
{
    std::vector<Row> rows;
    if (entries.empty() || !(temperature > 0) || !std::isfinite(temperature) ||
        (byFreeEnergy && !everyFreeEnergy(entries)))
        return rows;
    for (const Entry &e : entries)
        rows.push_back({e.name, byFreeEnergy ? *e.freeEnergy : e.energy, 0, 0});
    std::stable_sort(rows.begin(), rows.end(), [](const Row &a, const Row &b) { return a.energy < b.energy; });
    // Weights relative to the lowest: the largest is 1, so the sum never overflows.
    const double rt = gasConstant * temperature;
    double sum = 0;
    for (Row &r : rows) {
        r.deltaKcal = (r.energy - rows.front().energy) * kcalPerHartree;
        r.population = std::exp(-r.deltaKcal / rt);
        sum += r.population;
    }
    for (Row &r : rows)
        r.population *= 100 / sum;
    return rows;
}

QString csv(const std::vector<Row> &rows)
{
    QString text = QStringLiteral("name,energy,delta_kcal,population\n");
    for (const Row &r : rows)
        text += QStringList{JobResults::csvField(r.name), QString::number(r.energy, 'f', 10),
                            QString::number(r.deltaKcal, 'f', 4), QString::number(r.population, 'f', 4)}
                    .join(QLatin1Char(',')) +
                QLatin1Char('\n');
    return text;
}

} // namespace Comparison
