#pragma once

#include <QByteArray>
#include <QString>

#include <optional>
#include <variant>

#include "tools/viewerlaunch.h"

// Results shown in Jmol: the optimisation and MD trajectories as animations,
// a vibrational mode, the frontier orbitals. Each writes a Jmol script into
// the job folder and hands its path to Jmol as an argument, no shell; the
// checks before the start are those of "Visualize with Jmol".
namespace ResultsJmol {

// The script's commands. Paths are quoted for Jmol; nothing when a path
// holds both kinds of quote and so cannot be.
std::optional<QString> trajectoryScript(const QString &trajectory);
std::optional<QString> modeScript(const QString &gaussianOutput, int model);
std::optional<QString> orbitalScript(const QString &moldenInput, const QString &orbital);

// xtb's g98.out lacks Gaussian's closing line, without which Jmol does not
// read it: a copy with the line, beside it ("g98-jmol.out"). Its path, or
// the error.
std::variant<QString, QString> gaussianCopy(const QString &gaussianOutput);

// The Jmol model that holds the mode of this wave number in a g98.out (the
// structure is model 1, the modes follow in the file's order), or nothing.
std::optional<int> modelOfMode(const QByteArray &gaussianOutput, double wavenumber);

// Checks the data file and Jmol's archive, writes `script` as
// <folder>/<scriptName>, and gives the command that runs it.
std::variant<ViewerLaunch::Warning, ViewerLaunch::Command> plan(const QString &dataFile, const QString &folder,
                                                                const QString &scriptName,
                                                                const std::optional<QString> &script,
                                                                const QString &jmolPath);

} // namespace ResultsJmol
