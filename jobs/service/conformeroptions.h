#pragma once

#include <QString>

#include <optional>

#include "jobs/service/conformersearch.h"

// A conformer search as `tessora --conformers` is asked for it: the options
// as typed, checked and turned into the search's settings.
namespace ConformerOptions {

// Each option's text as given; empty: not given.
struct Given
{
    QString structure;
    QString folder;
    QString method;   // gfn2 (default), gfn1, gfn0, gfnff
    QString sampling; // gfn2 (default), gfnff
    QString charge;
    QString unpaired;
    QString alpb; // a solvent by its form name or xtb's ("water", "ch2cl2", "woctanol")
    QString gbsa;
    QString window;      // kcal/mol
    QString temperature; // K
    QString runs;
    QString length; // ps per run
    QString snapshots;
    QString backend; // local, slurm, sge; empty: the one of settings.ini
    bool noHessian = false;
};

struct Request
{
    ConformerSearch::Settings settings;
    QString scheduler; // "local", "slurm" or "sge"; empty: as settings.ini says
};

// The request, or nothing with `error` saying which option is unusable and why.
std::optional<Request> read(const Given &given, QString *error);

} // namespace ConformerOptions
