#pragma once

#include <QString>

#include <array>
#include <vector>

#include "jobs/workflows/molecule.h"

// Which atoms are bonded, which of them are alike by their place in the
// bond graph, and the handedness of stereocentres: what tells a conformer
// from a structure whose bonding or configuration changed on the way.
namespace Bonding {

// Two atoms are bonded when they are closer than this many times the sum of
// their covalent radii.
inline constexpr double bondFactor = 1.25;

struct Graph
{
    std::vector<std::vector<int>> neighbours; // per atom, ascending
    QString error;                            // an element without a covalent radius
    int bondCount() const;
};

// The bond graph; sorted along x, so only near atoms are compared.
Graph bonds(const Molecule &molecule);

// "C3": the symbol and the 1-based position, as xtb's inputs count atoms.
QString atomName(const Molecule &molecule, int atom);

// Why the bonding of `other` is not that of `reference`, in words ("bond C1-C2
// broken; bond O5-H9 formed"), or empty when it is the same.
QString bondingChange(const Molecule &reference, const Graph &referenceGraph, const Molecule &other,
                      const Graph &otherGraph);

// Equal ranks for atoms the bond graph does not tell apart (the two ends of
// butane, the hydrogens of a methyl group), from the element and the
// neighbours' ranks refined until no class splits further. Ranks depend on
// the graph only, never on the order of the atoms.
std::vector<int> canonicalRanks(const Molecule &molecule, const Graph &graph);

struct Stereocentre
{
    int atom = 0;
    std::array<int, 4> neighbours{}; // by ascending rank
    int handedness = 0;              // +1 or -1; 0 when the four are nearly in one plane
};

// The atoms with four neighbours of four different ranks, and their handedness here.
std::vector<Stereocentre> stereocentres(const Molecule &molecule, const Graph &graph, const std::vector<int> &ranks);

// The sign of the volume spanned by the first three ranked neighbours as seen
// from the centre, in `molecule`'s geometry.
int handedness(const Molecule &molecule, const Stereocentre &centre);

// Which of the reference's stereocentres have another handedness in
// `other` (same atom order), in words ("C2 inverted"), or empty.
QString handednessChange(const std::vector<Stereocentre> &reference, const Molecule &other);

} // namespace Bonding
