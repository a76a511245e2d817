/*
 * Computes bond lengths, angles and dihedrals, rotates one side of a bond to set a torsion, and
 * derives rotational constants and the superposed RMSD of two structures, with Eigen's
 * self-adjoint solver doing each eigen step. angle and dihedral get degrees through atan2, so
 * neither has to clamp an acos argument. withDihedral measures the current torsion with dihedral()
 * and turns one side by the difference. rotationalConstants solves the inertia tensor about the
 * centre of mass through symmetricEigen. superposedRmsd needs only the largest eigenvalue of a 4 x
 * 4 matrix built from cross-covariance sums.
 */
#include "jobs/workflows/geometry.h"

#include "jobs/workflows/elements.h"

#include <Eigen/Eigenvalues>

#include <algorithm>
#include <cmath>

namespace Geometry {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kPlanck = 6.62607015e-34;            // J s
constexpr double kAtomicMassUnit = 1.66053906660e-27; // kg
// With c in cm/s, wavenumber turns Hz straight into cm⁻¹, and in kMhzTimesMoment the 1e-20 turns
// Å² into m² and the /1e6 turns Hz into MHz.
constexpr double kSpeedOfLight = 29979245800.0;       // cm/s
// h / (8 pi^2 I) in MHz for I in u Å².
constexpr double kMhzTimesMoment = kPlanck / (8 * kPi * kPi * kAtomicMassUnit * 1e-20) / 1e6;

double degrees(double radians)
{
    return radians * 180 / kPi;
}

// Copies the row-major std::array into an Eigen matrix and back: values[i] is the i-th eigenvalue,
// and column i of vectors holds its eigenvector.
template <int N> EigenSystem<N> solve(const std::array<std::array<double, N>, N> &matrix)
{
    Eigen::Matrix<double, N, N> m;
    for (int i = 0; i < N; ++i)
        for (int j = 0; j < N; ++j)
            m(i, j) = matrix[i][j];
    // Eigen gives the eigenvalues of a self-adjoint matrix in ascending order.
    const Eigen::SelfAdjointEigenSolver<Eigen::Matrix<double, N, N>> solver(m);
    EigenSystem<N> result;
    for (int i = 0; i < N; ++i) {
        result.values[i] = solver.eigenvalues()(i);
        // vectors[k][i] takes row k of Eigen's column i, so each eigenvector stays a column in the
        // same order as its value.
        for (int k = 0; k < N; ++k)
            result.vectors[k][i] = solver.eigenvectors()(k, i);
    }
    return result;
}

// The superposition needs the largest eigenvalue only: without the vectors
// Eigen's solver takes about half the time, which is most of a sort's.
double largestEigenvalue(const std::array<std::array<double, 4>, 4> &matrix)
{
    Eigen::Matrix4d m;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            m(i, j) = matrix[std::size_t(i)][std::size_t(j)];
    // Index 3 is the last of the ascending eigenvalues, so the largest.
    return Eigen::SelfAdjointEigenSolver<Eigen::Matrix4d>(m, Eigen::EigenvaluesOnly).eigenvalues()(3);
}

Vec3 centroid(const std::vector<Vec3> &points)
{
    Vec3 sum;
    for (const Vec3 &p : points)
        sum = sum + p;
    // An empty set returns the zero vector rather than dividing by zero.
    return points.empty() ? sum : (1.0 / double(points.size())) * sum;
}

} // namespace

double distance(const Vec3 &a, const Vec3 &b)
{
    return norm(a - b);
}

double angle(const Vec3 &a, const Vec3 &b, const Vec3 &c)
{
    const Vec3 u = a - b, v = c - b;
    // atan2 of |u×v| and u·v gives an angle in [0, 180] that stays accurate near 0 and 180.
    // Example: u = (1,0,0), v = (0,1,0) gives atan2(1, 0) = 90.
    return degrees(std::atan2(norm(cross(u, v)), dot(u, v)));
}

double dihedral(const Vec3 &a, const Vec3 &b, const Vec3 &c, const Vec3 &d)
{
    const Vec3 b0 = a - b, b2 = d - c;
    Vec3 axis = c - b;
    // When b and c coincide, axis stays zero, so v and w are the raw bonds and (axis×v)·w is 0:
    // the result is then 0 or 180 from the sign of v·w.
    const double length = norm(axis);
    if (length > 0)
        axis = (1 / length) * axis;
    // The two outer bonds projected onto the plane normal to the middle one.
    const Vec3 v = b0 - dot(b0, axis) * axis;
    const Vec3 w = b2 - dot(b2, axis) * axis;
    // atan2 of (axis×v)·w and v·w is the signed angle from v to w about the axis, for v and w of
    // any length.
    const double value = degrees(std::atan2(dot(cross(axis, v), w), dot(v, w)));
    // atan2 can return exactly -180; folding it to 180 keeps the result in (-180, 180].
    return value <= -180 ? value + 360 : value;
}

std::optional<Molecule> withDihedral(const Molecule &molecule, const std::vector<std::vector<int>> &neighbours,
                                     const std::array<int, 4> &atoms, double degrees)
{
    const int count = molecule.size();
    // Each list must have one entry per atom, since turns, neighbours and positions are all
    // indexed by atom.
    if (int(neighbours.size()) != count || int(molecule.positions.size()) != count)
        return std::nullopt;
    for (int atom : atoms) {
        if (atom < 0 || atom >= count)
            return std::nullopt;
    }
    const auto [a, b, c, d] = atoms;
    const std::vector<int> &ofB = neighbours[std::size_t(b)];
    // b and c must differ and c must be listed among b's neighbours.
    if (b == c || std::find(ofB.begin(), ofB.end(), c) == ofB.end())
        return std::nullopt;
    // The atoms reached from c without crossing back over b: the side that turns.
    std::vector<bool> turns(std::size_t(count), false);
    // A depth-first walk from c: turns marks each atom reached, and open holds those whose
    // neighbours are still to visit.
    std::vector<int> open{c};
    turns[std::size_t(c)] = true;
    while (!open.empty()) {
        const int atom = open.back();
        open.pop_back();
        for (int next : neighbours[std::size_t(atom)]) {
            // The one step from c back to b is the bond being turned about and is skipped.
            // Reaching b any other way means a second path joins the two sides, a ring, so no side
            // can turn alone.
            if (next == b && atom == c)
                continue;
            if (next == b)
                return std::nullopt; // a ring through b-c
            // Neighbour indices outside the atom range are skipped, not followed.
            if (next >= 0 && next < count && !turns[std::size_t(next)]) {
                turns[std::size_t(next)] = true;
                open.push_back(next);
            }
        }
    }
    // d must move with c and a must stay with b, or this rotation does not change the a-b-c-d
    // dihedral.
    if (!turns[std::size_t(d)] || turns[std::size_t(a)])
        return std::nullopt;
    const std::vector<Vec3> &p = molecule.positions;
    const Vec3 origin = p[std::size_t(c)];
    Vec3 axis = origin - p[std::size_t(b)];
    const double length = norm(axis);
    // Coincident b and c give no axis to turn about.
    if (length <= 0)
        return std::nullopt;
    axis = (1 / length) * axis;
    // Rodrigues' rotation about b→c; a positive angle raises the IUPAC dihedral.
    const double turn =
        (degrees - dihedral(p[std::size_t(a)], p[std::size_t(b)], origin, p[std::size_t(d)])) * kPi / 180;
    // turn is the wanted minus the current dihedral, in radians: at 60° asked for 180°, every
    // turning atom rotates 120° about b→c.
    const double cosine = std::cos(turn), sine = std::sin(turn);
    // Atoms on b's side keep their positions from the copy. The turning atoms are rewritten from
    // the original positions p, so each rotates from where it was.
    Molecule result = molecule;
    for (int i = 0; i < count; ++i) {
        if (!turns[std::size_t(i)])
            continue;
        // r is taken from c, which lies on the axis, so c itself (r = 0) stays put and the bond
        // b-c keeps its length.
        const Vec3 r = p[std::size_t(i)] - origin;
        result.positions[std::size_t(i)] =
            origin + cosine * r + sine * cross(axis, r) + (1 - cosine) * dot(axis, r) * axis;
    }
    return result;
}

EigenSystem<3> symmetricEigen(const std::array<std::array<double, 3>, 3> &matrix)
{
    return solve<3>(matrix);
}

EigenSystem<4> symmetricEigen(const std::array<std::array<double, 4>, 4> &matrix)
{
    return solve<4>(matrix);
}

std::optional<double> RotationalConstants::wavenumber(int i) const
{
    if (!mhz[std::size_t(i)])
        return std::nullopt;
    // MHz times 1e6 is Hz, and dividing by c in cm/s gives cm⁻¹. i is 0, 1 or 2 for A, B, C.
    return *mhz[std::size_t(i)] * 1e6 / kSpeedOfLight;
}

RotationalConstants rotationalConstants(const Molecule &molecule)
{
    RotationalConstants result;
    std::vector<double> masses;
    double total = 0;
    // Any symbol without a known element returns the default result: ok false and no constants.
    Vec3 centre;
    for (int i = 0; i < molecule.size(); ++i) {
        const Elements::Element *element = Elements::find(molecule.symbols.at(i));
        if (!element)
            return result;
        masses.push_back(element->mass);
        total += element->mass;
        // The centre accumulates mass-weighted positions and is divided by the total mass below.
        centre = centre + element->mass * molecule.positions[std::size_t(i)];
    }
    // A total mass of zero or less, including an empty molecule, leaves ok false.
    if (total <= 0)
        return result;
    centre = (1 / total) * centre;
    std::array<std::array<double, 3>, 3> inertia{};
    // Inertia tensor about the centre of mass: I_pq = Σ m (r² δ_pq − r_p r_q), built from the
    // masses gathered in the first pass.
    for (std::size_t i = 0; i < masses.size(); ++i) {
        const Vec3 r = molecule.positions[i] - centre;
        const double m = masses[i];
        const double r2 = dot(r, r);
        const double c[3] = {r.x, r.y, r.z};
        for (int p = 0; p < 3; ++p)
            for (int q = 0; q < 3; ++q)
                inertia[p][q] += m * ((p == q ? r2 : 0) - c[p] * c[q]);
    }
    // The moments come out ascending, so the constants k/I descend and mhz[0] is A, the largest.
    const EigenSystem<3> moments = symmetricEigen(inertia);
    // Below this (u Å²) a moment is rounding, not a rotation.
    const double zero = 1e-6 * std::max(1.0, moments.values[2]);
    // The threshold scales with the largest moment and is never below 1e-6 u Å². A linear
    // molecule's near-zero moment fails it and leaves A absent. A single atom has all moments
    // zero, so no constant is set, yet ok is still true.
    for (int i = 0; i < 3; ++i) {
        if (moments.values[i] > zero)
            result.mhz[std::size_t(i)] = kMhzTimesMoment / moments.values[i];
    }
    result.ok = true;
    return result;
}

bool rotationalConstantsAlike(const RotationalConstants &a, const RotationalConstants &b, double fraction)
{
    if (!a.ok || !b.ok)
        return false;
    for (std::size_t i = 0; i < 3; ++i) {
        if (bool(a.mhz[i]) != bool(b.mhz[i]))
            return false;
        // The tolerance is relative to the larger of the pair. At fraction 0.01, 1000 and 1009 MHz
        // are alike (9 < 10.09), but 1000 and 1011 are not (11 ≥ 10.11).
        if (a.mhz[i] && std::abs(*a.mhz[i] - *b.mhz[i]) >= fraction * std::max(*a.mhz[i], *b.mhz[i]))
            return false;
    }
    return true;
}

double superposedRmsd(const std::vector<Vec3> &a, const std::vector<Vec3> &b)
{
    // When the lengths differ, only the first n points are paired; an empty set gives 0.
    const std::size_t n = std::min(a.size(), b.size());
    if (n == 0)
        return 0;
    const Vec3 ca = centroid(a), cb = centroid(b);
    // The s sums are Σ p_i q_j over the centred pairs, and squares is Σ |p|² + |q|².
    double sxx = 0, sxy = 0, sxz = 0, syx = 0, syy = 0, syz = 0, szx = 0, szy = 0, szz = 0, squares = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const Vec3 p = a[i] - ca, q = b[i] - cb;
        squares += dot(p, p) + dot(q, q);
        sxx += p.x * q.x, sxy += p.x * q.y, sxz += p.x * q.z;
        syx += p.y * q.x, syy += p.y * q.y, syz += p.y * q.z;
        szx += p.z * q.x, szy += p.z * q.y, szz += p.z * q.z;
    }
    // The largest eigenvalue of this matrix is the largest sum of p·(R q) a
    // rotation R reaches (Horn's quaternion form), which needs no reflection check.
    const std::array<std::array<double, 4>, 4> key{{
        {sxx + syy + szz, syz - szy, szx - sxz, sxy - syx},
        {syz - szy, sxx - syy - szz, sxy + syx, szx + sxz},
        {szx - sxz, sxy + syx, -sxx + syy - szz, syz + szy},
        {sxy - syx, szx + sxz, syz + szy, -sxx - syy + szz},
    }};
    const double largest = largestEigenvalue(key);
    // The least Σ |p − Rq|² over rotations is squares − 2·largest, and rounding that makes it
    // slightly negative is clamped to 0. Example: identical sets give largest = Σ|p|², so the RMSD
    // is 0.
    return std::sqrt(std::max(0.0, (squares - 2 * largest) / double(n)));
}

} // namespace Geometry
