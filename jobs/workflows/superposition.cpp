/*
 * Picks the atoms that tell conformers of one molecule apart, finds the permutations of those
 * atoms that keep their ranks and bonds, and scores pairs of structures by the lowest superposed
 * RMSD over those permutations. The constructor filters atoms, builds the bond graph among them,
 * groups them by rank, orders them breadth-first and runs a backtracking search that fills
 * m_mappings, then moves the identity to the front. The scoring methods only read m_atoms and
 * m_mappings and index positions by molecule atom number, so they expect structures with the
 * constructor's atom count and order.
 */
#include "jobs/workflows/superposition.h"

#include "jobs/workflows/elements.h"
#include "jobs/workflows/geometry.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <functional>
#include <limits>
#include <map>

namespace {

// Deuterium counts as hydrogen; both letters match in either case.
bool isHydrogen(const QString &symbol)
{
    return symbol.compare(QLatin1String("H"), Qt::CaseInsensitive) == 0 ||
           symbol.compare(QLatin1String("D"), Qt::CaseInsensitive) == 0;
}

bool isCarbon(const QString &symbol)
{
    return symbol.compare(QLatin1String("C"), Qt::CaseInsensitive) == 0;
}

} // namespace

Superposition::Superposition(const Molecule &molecule, const Bonding::Graph &graph, const std::vector<int> &ranks)
{
    const int n = molecule.size();
    // The graph and ranks are used only when the graph has no error and both cover every atom.
    // Otherwise every hydrogen is dropped and only the identity mapping is kept.
    const bool bonded = graph.error.isEmpty() && int(graph.neighbours.size()) == n && int(ranks.size()) == n;
    std::vector<int> position(std::size_t(n), -1);
    for (int i = 0; i < n; ++i) {
        bool keep = !isHydrogen(molecule.symbols.at(i));
        if (!keep && bonded) {
            // A hydrogen counts unless it sits on carbon alone.
            const std::vector<int> &around = graph.neighbours[std::size_t(i)];
            // An O–H hydrogen is kept and a methyl hydrogen is dropped. A hydrogen with no
            // neighbours is also dropped, because any_of over an empty list is false.
            keep = std::any_of(around.begin(), around.end(), [&](int j) { return !isCarbon(molecule.symbols.at(j)); });
        }
        if (keep) {
            // position maps a molecule index to its index in m_atoms, or -1 if the atom is left
            // out. m_atoms is ascending because i only grows.
            position[std::size_t(i)] = int(m_atoms.size());
            m_atoms.push_back(i);
        }
    }
    const int m = int(m_atoms.size());
    std::vector<int> identity(static_cast<std::size_t>(m));
    for (int k = 0; k < m; ++k)
        identity[std::size_t(k)] = k;
    if (!bonded) {
        m_mappings.push_back(identity);
        return;
    }
    // The graph among the compared atoms.
    std::vector<std::vector<int>> around(static_cast<std::size_t>(m));
    for (int k = 0; k < m; ++k) {
        for (int j : graph.neighbours[std::size_t(m_atoms[std::size_t(k)])]) {
            // Only bonds between compared atoms are kept, so bonds to dropped hydrogens vanish
            // from the small graph.
            if (position[std::size_t(j)] >= 0)
                around[std::size_t(k)].push_back(position[std::size_t(j)]);
        }
    }
    // The compared atoms of each rank: the only candidates for one another.
    std::map<int, std::vector<int>> alike;
    // The key is the rank of the atom in the whole molecule, so only atoms of equal rank are ever
    // swapped.
    for (int k = 0; k < m; ++k)
        alike[ranks[std::size_t(m_atoms[std::size_t(k)])]].push_back(k);
    // Atoms in breadth-first order, so each one after the first of its part
    // has a placed neighbour that narrows its choices.
    std::vector<int> order;
    std::vector<char> seen(std::size_t(m), 0);
    // Restarting the search at every unseen atom puts separate fragments into order too.
    for (int start = 0; start < m; ++start) {
        if (seen[std::size_t(start)])
            continue;
        std::deque<int> queue{start};
        seen[std::size_t(start)] = 1;
        while (!queue.empty()) {
            const int k = queue.front();
            queue.pop_front();
            order.push_back(k);
            for (int j : around[std::size_t(k)]) {
                if (!seen[std::size_t(j)]) {
                    seen[std::size_t(j)] = 1;
                    queue.push_back(j);
                }
            }
        }
    }
    std::vector<char> placed(std::size_t(m), 0);
    std::vector<int> image(std::size_t(m), -1);
    std::vector<char> used(std::size_t(m), 0);
    // Steps of the search, capped as the mappings are.
    long steps = 0;
    constexpr long maximumSteps = 1000000;
    // image[k] is where compared atom k goes, used marks images already taken, and placed marks
    // atoms already assigned. Each depth assigns order[depth].
    std::function<void(int)> place = [&](int depth) {
        if (m_capped)
            return;
        if (depth == m) {
            m_mappings.push_back(image);
            m_capped = int(m_mappings.size()) >= maximumMappings;
            return;
        }
        const int k = order[std::size_t(depth)];
        // Placed neighbours of k must land on neighbours of the candidate, and
        // the candidate may have no other placed neighbours.
        int placedAround = 0;
        for (int j : around[std::size_t(k)])
            placedAround += placed[std::size_t(j)];
        for (int candidate : alike[ranks[std::size_t(m_atoms[std::size_t(k)])]]) {
            if (m_capped)
                return;
            if (used[std::size_t(candidate)])
                continue;
            // steps counts candidates tried, not completed mappings. Past one million the search
            // stops, and the mappings found so far stand, with m_capped set.
            if (++steps > maximumSteps) {
                m_capped = true;
                return;
            }
            const std::vector<int> &next = around[std::size_t(candidate)];
            int usedAround = 0;
            for (int j : next)
                usedAround += used[std::size_t(j)];
            // Equal counts plus each placed neighbour landing on a neighbour make the bonds match
            // both ways. For example, k with placed neighbours a and b needs a candidate with
            // exactly two used neighbours, image[a] and image[b].
            bool fits = usedAround == placedAround;
            for (auto j = around[std::size_t(k)].begin(); fits && j != around[std::size_t(k)].end(); ++j) {
                if (placed[std::size_t(*j)])
                    fits = std::find(next.begin(), next.end(), image[std::size_t(*j)]) != next.end();
            }
            if (!fits)
                continue;
            image[std::size_t(k)] = candidate;
            used[std::size_t(candidate)] = 1;
            placed[std::size_t(k)] = 1;
            place(depth + 1);
            // The undo runs in reverse order, so the next candidate sees the state as it was
            // before.
            placed[std::size_t(k)] = 0;
            used[std::size_t(candidate)] = 0;
            image[std::size_t(k)] = -1;
        }
    };
    place(0);
    // The identity is always a mapping; the search may have been cut before it.
    auto identityAt = std::find(m_mappings.begin(), m_mappings.end(), identity);
    if (identityAt == m_mappings.end())
        m_mappings.insert(m_mappings.begin(), identity);
    else
        std::rotate(m_mappings.begin(), identityAt, identityAt + 1);
}

double Superposition::rmsd(const Molecule &a, const Molecule &b) const
{
    // first holds a's compared positions in m_atoms order. For each mapping, second[k] is b's
    // position of compared atom mapping[k].
    std::vector<Vec3> first, second(m_atoms.size());
    for (int i : m_atoms)
        first.push_back(a.positions.at(std::size_t(i)));
    double best = std::numeric_limits<double>::infinity();
    for (const std::vector<int> &mapping : m_mappings) {
        for (std::size_t k = 0; k < m_atoms.size(); ++k)
            second[k] = b.positions.at(std::size_t(m_atoms[std::size_t(mapping[k])]));
        best = std::min(best, Geometry::superposedRmsd(first, second));
    }
    // With no compared atoms, 0 is returned instead of whatever best holds.
    return m_atoms.empty() ? 0 : best;
}

double Superposition::radius(const Molecule &molecule) const
{
    if (m_atoms.empty())
        return 0;
    Vec3 centre;
    for (int i : m_atoms)
        centre = centre + molecule.positions.at(std::size_t(i));
    // Unweighted centroid. For example, two atoms at x = ±1 give centre 0, squares 2 and radius 1.
    centre = (1.0 / double(m_atoms.size())) * centre;
    double squares = 0;
    for (int i : m_atoms) {
        const Vec3 d = molecule.positions.at(std::size_t(i)) - centre;
        squares += dot(d, d);
    }
    return std::sqrt(squares / double(m_atoms.size()));
}

double Superposition::mirrorRmsd(const Molecule &molecule) const
{
    return rmsdToMirror(molecule, molecule);
}

double Superposition::rmsdToMirror(const Molecule &a, const Molecule &b) const
{
    Molecule mirror = b;
    // Negating x reflects the structure through the yz plane, which gives its mirror image. Every
    // mapping is then tried against that mirror.
    for (Vec3 &p : mirror.positions)
        p.x = -p.x;
    return rmsd(a, mirror);
}
