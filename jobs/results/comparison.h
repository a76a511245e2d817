#pragma once

#include <QString>

#include <optional>
#include <vector>

// Several runs of one molecule (conformers, say) ranked by energy, with
// their Boltzmann populations.
namespace Comparison {

inline constexpr double kcalPerHartree = 627.509474;
inline constexpr double gasConstant = 1.987204e-3; // kcal/(mol K)
inline constexpr double roomTemperature = 298.15;  // K

struct Entry
{
    QString name;
    double energy = 0;                // Eh
    std::optional<double> freeEnergy; // Eh, a Hessian run's G
};

struct Row
{
    QString name;
    double energy = 0;     // Eh: E, or G when ranked by free energy
    double deltaKcal = 0;  // to the lowest, kcal/mol
    double population = 0; // percent
};

// Ranking by G needs it from every entry.
bool everyFreeEnergy(const std::vector<Entry> &entries);

// Lowest first (ties keep their order). Empty when there is nothing to rank,
// the temperature is not above 0 K, or G is asked for and one lacks it.
std::vector<Row> rank(const std::vector<Entry> &entries, double temperature, bool byFreeEnergy);

// "name,energy,delta_kcal,population" and a line per row.
QString csv(const std::vector<Row> &rows);

} // namespace Comparison
