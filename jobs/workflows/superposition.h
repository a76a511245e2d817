#pragma once

#include <vector>

#include "jobs/workflows/bonding.h"
#include "jobs/workflows/molecule.h"

// The superposition of conformers of one molecule (same atoms, same order,
// same bonding) over the atoms whose places tell conformers apart: the
// heavy atoms and the hydrogens on heteroatoms. Hydrogens on carbon turn
// freely in methyl groups and are left out. Atoms the bond graph does not
// tell apart (the two ends of butane) may trade places: of those mappings
// the one with the lowest RMSD counts.
class Superposition
{
public:
    Superposition(const Molecule &molecule, const Bonding::Graph &graph, const std::vector<int> &ranks);

    // The compared atoms, ascending.
    const std::vector<int> &atoms() const { return m_atoms; }
    // The mappings of the compared atoms onto themselves that keep ranks and
    // bonds, the identity first. Capped, so a very symmetric molecule cannot
    // make the search run away: capped() tells.
    const std::vector<std::vector<int>> &mappings() const { return m_mappings; }
    bool capped() const { return m_capped; }

    // The lowest RMSD (Å) of b onto a over the mappings.
    double rmsd(const Molecule &a, const Molecule &b) const;

    // The RMSD between the structure and its mirror image: above a small
    // threshold the conformer is chiral, its mirror image another conformer.
    double mirrorRmsd(const Molecule &molecule) const;
    // The root mean square distance (Å) of the compared atoms from their
    // centroid. The RMSD of any superposition of two structures, mirror
    // image or not, is at least the difference of their radii.
    double radius(const Molecule &molecule) const;
    // The lowest RMSD (Å) of b's mirror image onto a over the mappings.
    double rmsdToMirror(const Molecule &a, const Molecule &b) const;

    static constexpr int maximumMappings = 2000;

private:
    std::vector<int> m_atoms;
    std::vector<std::vector<int>> m_mappings; // positions in m_atoms, per mapping
    bool m_capped = false;
};
