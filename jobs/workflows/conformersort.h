#pragma once

#include <QString>

#include <vector>

#include "jobs/workflows/geometry.h"
#include "jobs/workflows/molecule.h"

// The optimised snapshots of a conformer search sorted into conformers:
// structures whose bonding or configuration changed set apart, those above
// the energy window dropped, copies of one conformer merged, the rest
// ranked by energy with Boltzmann populations.
namespace ConformerSort {

struct Candidate
{
    Molecule molecule;
    double energy = 0; // Eh (or G, with Settings::freeEnergy)
};

struct Settings
{
    double windowKcal = 6.0;
    // Two structures are one conformer when their energies differ by less
    // than this and their rotational constants by less than the fraction,
    // or their RMSD after superposition is below `rmsd` (for a molecule
    // without stereocentres, also onto the other's mirror image).
    double sameEnergyKcal = 0.05;
    double rotationalFraction = 0.01;
    double rmsd = 0.125; // Å
    // A conformer farther than this from its own mirror image is chiral.
    double mirrorRmsd = 0.125;   // Å
    double temperature = 298.15; // K
    bool freeEnergy = false;     // energies are G: the texts say ΔG
};

struct Conformer
{
    QString name;            // conf_001, ... lowest first
    int source = 0;          // the candidate it stands for, the lowest of its copies
    std::vector<int> copies; // the candidates merged into it, itself included
    Molecule molecule;
    double energy = 0;    // Eh
    double deltaKcal = 0; // above the lowest conformer
    Geometry::RotationalConstants rotationalConstants;
    double mirrorRmsd = 0; // Å, to its own mirror image
    int degeneracy = 1;    // 2 for a chiral conformer of a molecule without stereocentres
    double population = 0; // percent
};

struct SetApart
{
    int source = 0;
    QString reason; // "bonding changed: bond C1-C2 broken", "stereocentre changed: C2 inverted"
};

struct Result
{
    std::vector<Conformer> conformers;
    std::vector<SetApart> setApart;
    std::vector<int> aboveWindow; // candidates dropped by the energy window
    bool stereocentres = false;   // the reference has some
    QString error;                // why nothing could be sorted
};

// Candidates in any order; `reference` is the structure the search started
// from, with the atoms in the same order.
Result sort(const Molecule &reference, const std::vector<Candidate> &candidates, const Settings &settings = {});

// A multi-frame XYZ of the conformers, lowest first; each comment line
// " energy: <Eh> dE: <kcal/mol> degeneracy: <g> population: <%>" (dG with free energies).
QString ensembleXyz(const Result &result, const Settings &settings = {});

// "name,energy,delta_kcal,degeneracy,population" and a line per conformer.
QString csv(const Result &result);

} // namespace ConformerSort
