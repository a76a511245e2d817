#pragma once

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

#include "jobs/results/resultsreader.h"

// Several runs of one molecule (conformers, say) ranked by energy, with
// their Boltzmann populations.
namespace Comparison {

inline constexpr double kcalPerHartree = 627.509474;
inline constexpr double gasConstant = 1.98720425864083e-3; // kcal/(mol K)
inline constexpr double roomTemperature = 298.15;          // K

// G at one temperature.
struct FreeEnergy
{
    double temperature = 0; // K
    double value = 0;       // Eh
};

struct Entry
{
    QString name;
    double energy = 0; // Eh
    // A Hessian run's G at each temperature of xtb's thermochemistry table:
    // xtb computes G at the temperatures it is given, and nowhere else.
    std::vector<FreeEnergy> freeEnergies;
    // xtb printed a G but no table that says at which temperature.
    bool freeEnergyWithoutTemperature = false;
};

// A finished run's entry: its total energy and G at its table's temperatures.
Entry entry(const QString &name, const ResultsReader::Results &results);

// G of the entry at `temperature` (to 0.01 K), or nothing.
std::optional<double> freeEnergyAt(const Entry &entry, double temperature);

// Ranking by G at a temperature needs G at that temperature from every entry.
bool everyFreeEnergy(const std::vector<Entry> &entries, double temperature);

// Why an entry has no G at `temperature`, in words after its name ("G only
// at 298.15 K", "not a frequency run"), or empty when it has.
QString missingFreeEnergy(const Entry &entry, double temperature);

// Why G cannot rank the entries at `temperature`: the entries that lack it
// and what they have ("No G at 350.00 K for: hess (G only at 298.15 K); opt
// (not a frequency run)"), or empty when every entry has it.
QString freeEnergyProblem(const std::vector<Entry> &entries, double temperature);

// "350.00 K"
QString temperatureText(double temperature);

struct Row
{
    QString name;
    double energy = 0;     // Eh: E, or G at the temperature when ranked by free energy
    double deltaKcal = 0;  // to the lowest, kcal/mol
    double population = 0; // percent
};

// Lowest first (ties keep their order). Empty when there is nothing to rank,
// an energy is not a finite number, the temperature is not a finite number
// above 0 K, or G is asked for and one lacks it at that temperature.
std::vector<Row> rank(const std::vector<Entry> &entries, double temperature, bool byFreeEnergy);

// Boltzmann populations in percent of states `deltaKcal` above the lowest
// (kcal/mol), each counted `degeneracy` times (1 where the list is short),
// at `temperature` K.
std::vector<double> boltzmannPercent(const std::vector<double> &deltaKcal, const std::vector<int> &degeneracy,
                                     double temperature);

// "name,energy,delta_kcal,population" and a line per row.
QString csv(const std::vector<Row> &rows);

// Names for jobs shown side by side (table rows, chart bars, CSV lines),
// given each job's name and folder: a job keeps its own name where no other
// job has it; where names collide, each of the colliding jobs is named by the
// shortest end of its folder's path that none of the others shares
// ("a/water_opt", "b/water_opt"; the whole path where only that tells it
// apart). Jobs of the very same path are numbered: "/x/opt", "/x/opt (2)".
// A folder whose last part is not the job's name has the name added after it.
QStringList distinctNames(const QStringList &names, const QStringList &folders);

} // namespace Comparison
