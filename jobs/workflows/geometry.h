#pragma once

#include <array>
#include <optional>
#include <vector>

#include "jobs/workflows/molecule.h"

// Internal coordinates, moments of inertia and superposition of structures.
namespace Geometry {

double distance(const Vec3 &a, const Vec3 &b);             // Å
double angle(const Vec3 &a, const Vec3 &b, const Vec3 &c); // degrees, at b
// Degrees in (-180, 180], the IUPAC sign (as xtb's constraints count it):
// positive when, seen along b→c, a turns clockwise onto d.
double dihedral(const Vec3 &a, const Vec3 &b, const Vec3 &c, const Vec3 &d);

// The molecule with the dihedral a-b-c-d (atom indices) set to `degrees` by
// turning everything bonded on c's side of the bond b-c about it, bond
// lengths and angles kept: one point of a torsion grid. Absent when b-c is no
// bond of `neighbours` (per atom, as Bonding::bonds gives them), lies in a
// ring (no side turns alone), or an index is out of range.
std::optional<Molecule> withDihedral(const Molecule &molecule, const std::vector<std::vector<int>> &neighbours,
                                     const std::array<int, 4> &atoms, double degrees);

// Eigenvalues (ascending) and eigenvectors (columns, in the same order) of a
// symmetric N x N matrix (Eigen's self-adjoint solver): the 3 x 3 inertia tensor and
// the 4 x 4 matrix of the quaternion superposition.
template <int N> struct EigenSystem
{
    std::array<double, N> values{};
    std::array<std::array<double, N>, N> vectors{}; // vectors[row][column]
};
EigenSystem<3> symmetricEigen(const std::array<std::array<double, 3>, 3> &matrix);
EigenSystem<4> symmetricEigen(const std::array<std::array<double, 4>, 4> &matrix);

// Rotational constants A ≥ B ≥ C of the atoms' masses; a constant whose
// moment is zero (a linear molecule's A, all of an atom's) is absent.
struct RotationalConstants
{
    std::array<std::optional<double>, 3> mhz;
    // False when an element has no known mass.
    bool ok = false;
    std::optional<double> wavenumber(int i) const; // cm⁻¹
};
RotationalConstants rotationalConstants(const Molecule &molecule);

// Whether all three constants differ by less than `fraction` of the larger;
// two absent constants are alike.
bool rotationalConstantsAlike(const RotationalConstants &a, const RotationalConstants &b, double fraction);

// The root mean square distance of two equally long point sets after their
// best superposition by translation and proper rotation (quaternion method).
double superposedRmsd(const std::vector<Vec3> &a, const std::vector<Vec3> &b);

} // namespace Geometry
