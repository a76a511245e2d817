#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

#include "jobs/model/job.h"

// A job's outcome and key results, read from its xtb output. Only the end of
// the file is read, backwards in growing windows until the window holds the
// whole final report (or the bound is reached), so reading the results of a
// 1 GB molecular dynamics run costs about what a 1 KB output costs.
namespace ResultsReader {

// The final report of a large molecule (charges, bond orders, the
// optimised structure printed twice) stays well below this.
inline constexpr qint64 maxResultBytes = 16 * 1024 * 1024;
// The final report of a small molecule fits in the first window; a larger
// one takes a few more, each four times the last.
inline constexpr qint64 firstWindowBytes = 4 * 1024;

// A row of xtb's thermochemistry table after a Hessian
// ("T/K  H(0)-H(T)+PV  H(T)/Eh  T*S/Eh  G(T)/Eh"): the thermal correction to G
// at one temperature. xtb computes G at 298.15 K unless `$thermo temp=` names
// other temperatures; its "TOTAL FREE ENERGY" is G at the last of them, the
// row it marks "(used)" when there are several.
struct ThermoRow
{
    double temperature = 0; // K, as xtb prints it: to 0.01 K
    double correction = 0;  // G(T)/Eh: G minus the total energy, Eh
    bool used = false;      // the row of xtb's "TOTAL FREE ENERGY"
};

struct Results
{
    bool readable = false;
    QString readError; // why the output could not be read

    bool normalEnd = false; // xtb wrote " * finished run on ..."
    // xtb's own "[ERROR]" block, innermost cause first, without xtb's
    // routine names, joined by "; ".
    QString errorText;

    std::optional<double> totalEnergy; // Eh, of the final structure
    std::optional<double> gap;         // HOMO-LUMO gap, eV
    std::optional<double> dipole;      // molecular dipole, Debye
    // The gradient norm xtb prints beside the total energy in its final
    // summary ("| GRADIENT NORM"), Eh/bohr: of the structure whose energy is
    // shown, which for an optimisation that did not converge is not the last
    // cycle's of xtbopt.log.
    std::optional<double> gradientNorm;

    // Optimisations.
    std::optional<bool> converged;
    std::optional<int> iterations;
    QString optimizedStructure; // as xtb names it, relative to the job folder

    // Hessian runs.
    std::optional<int> imaginaryFrequencies;
    std::optional<double> totalFreeEnergy; // Eh, at the used row of `thermo`
    std::vector<ThermoRow> thermo;         // xtb's table, in its order
    std::optional<double> zeroPointEnergy; // Eh
    // xtb's warnings about the result, as it prints them ("Hessian on
    // incompletely optimized geometry").
    QStringList warnings;

    bool molecularDynamics = false; // an MD run ended normally
};

// Every value is a finite number as the output printed it on a whole line:
// "nan" or "Infinity" where a number belongs, and the last line of an output
// that does not end in a line break (xtb still writing it, or a cut copy),
// give no value, as if they were not printed.
Results readResults(const QString &path, qint64 maxBytes = maxResultBytes, qint64 firstWindow = firstWindowBytes);

// The same reading from the whole output in memory: the reference that
// readResults agrees with.
Results parseOutput(const QByteArray &bytes);

// Whether two temperatures are the same to the 0.01 K xtb prints them with.
bool sameTemperature(double a, double b);

// The temperatures the run's G is known at: those of xtb's thermochemistry
// table, in its order (empty without a table or a total energy).
std::vector<double> freeEnergyTemperatures(const Results &results);

// G at `temperature` (to 0.01 K): the total energy plus the table's G(T), or
// xtb's "TOTAL FREE ENERGY" for the row it used. Nothing at a temperature the
// table does not have: G is never carried over to another temperature.
std::optional<double> freeEnergyAt(const Results &results, double temperature);

// How a job ended, as far as its output tells and as the exit status
// (unknown for a job picked up after a restart) confirms: finished only
// with a normal end and no nonzero status.
bool endedNormally(const Results &results, std::optional<int> exitStatus);

// Why a job failed, in words for the user: xtb's error, else the exit
// status, else that the output has no normal end.
QString failureReason(const Results &results, std::optional<int> exitStatus);

// How a job ended, all things weighed: the one judgement the job table
// records and the history stores. `reported` is what its backend saw
// (Lost: nobody saw the end, e.g. a job taken up after a restart, whose
// status went to the earlier run). A stop stays a stop and a refusal a
// failure; without an exit status the output decides: a normal end is
// finished, xtb's error or a cut-off output failed, and only a job with no
// readable output is lost.
struct Verdict
{
    JobState state = JobState::Lost;
    QString reason; // for failed and lost jobs
};
Verdict judgeEnd(JobState reported, std::optional<int> exitStatus, const Results &results);

// The outcome as the status bar shows it after the job name:
// "finished: -5.0705 Eh", "failed: solvent: 'x' is not parametrized".
QString outcomeText(JobState state, const Results &results, std::optional<int> exitStatus);

} // namespace ResultsReader
