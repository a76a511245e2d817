#pragma once

#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QString>

#include <optional>

#include "jobs/results/resultsreader.h"

// A finished or running job's folder and files as the results views and the
// command line find them: a job folder <name>/ holds <name>.out and the files
// xtb writes beside it.
namespace JobResults {

struct Location
{
    QString name;   // the job's name: its folder's name
    QString folder; // absolute
    QString output; // absolute path of the .out file
    QString error;  // why the path names no job, else empty
};

// A job folder or its .out file. A folder without <name>.out may hold one
// other .out file, which is taken.
Location locate(const QString &path);

QString optimisationLog(const Location &job);
QString vibrationalSpectrum(const Location &job);
QString mdTrajectory(const Location &job);
QString gaussianModes(const Location &job);
QString moldenInput(const Location &job);

// "finished", "failed" (reason: why), "lost" (the output could not be read).
QString stateName(const ResultsReader::Results &results);

// name, state, energy, gap, dipole, converged, cycles, imaginary,
// free_energy, temperatures (of G: xtb's table, free_energy is at the last),
// zero_point, reason: what does not apply is absent.
QJsonObject summaryJson(const QString &name, const ResultsReader::Results &results);

// The summary as label and value with its unit, only what the run
// produced: energy, gap and dipole; an optimisation's convergence, cycles and
// final gradient norm (xtb's own, printed beside the energy); a Hessian's
// imaginary modes, G, the temperatures xtb computed G at, and ZPE; xtb's
// warnings; a failure's reason. `lastCycleGradientNorm` (the last cycle's of
// the optimisation log) shows, under a label of its own, only for an output
// that ends before xtb's final summary.
QList<QPair<QString, QString>> summaryLines(const ResultsReader::Results &results,
                                            std::optional<double> lastCycleGradientNorm = std::nullopt);

// A field of a CSV line, quoted when it holds a comma, a quote or a line break.
QString csvField(const QString &text);

} // namespace JobResults
