/*
 * Builds a bond graph from covalent radii and positions, ranks atoms by their place in that graph,
 * finds centres whose four neighbours all differ in rank, and reports in words how another
 * structure's bonds or handedness differ from a reference. The Graph from bonds() is what
 * bondingChange, canonicalRanks and stereocentres all read, and its neighbour lists must stay
 * ascending for the set differences. canonicalRanks feeds stereocentres, whose rank order of
 * neighbours decides which three handedness uses. Both reports pass through listed(), and atom
 * indices are 0-based inside, 1-based only in atomName's text.
 */
#include "jobs/workflows/bonding.h"

#include <QStringList>

#include "jobs/workflows/elements.h"

#include <algorithm>
#include <numeric>
#include <set>

namespace Bonding {

namespace {

// Volumes below this (Å³) are a flat centre whose handedness is undecided;
// a tetrahedral carbon spans about 1.5.
constexpr double kFlatVolume = 0.1;

// Lists at most a few items and counts the rest, so a wholly broken
// structure still gives a readable line.
QString listed(const QStringList &items)
{
    constexpr int shown = 4;
    if (items.size() <= shown)
        return items.join(QStringLiteral("; "));
    // Example: six items give the first four joined by "; " followed by "; and 2 more".
    return QStringList(items.mid(0, shown)).join(QStringLiteral("; ")) +
           QStringLiteral("; and %1 more").arg(items.size() - shown);
}

} // namespace

int Graph::bondCount() const
{
    // Each bond sits in both atoms' lists, so the summed list sizes count every bond twice and
    // halving gives the bond count.
    int twice = 0;
    for (const std::vector<int> &list : neighbours)
        twice += int(list.size());
    return twice / 2;
}

Graph bonds(const Molecule &molecule)
{
    Graph graph;
    const int n = molecule.size();
    graph.neighbours.resize(static_cast<std::size_t>(n));
    std::vector<double> radii(static_cast<std::size_t>(n));
    double largest = 0;
    for (int i = 0; i < n; ++i) {
        const Elements::Element *element = Elements::find(molecule.symbols.at(i));
        // An unknown symbol stops at once: the graph keeps its error and n empty neighbour lists,
        // so callers must check error before anything else.
        if (!element) {
            graph.error = QStringLiteral("Atom %1 is \"%2\", an element without a known covalent radius")
                              .arg(i + 1)
                              .arg(molecule.symbols.at(i));
            return graph;
        }
        radii[std::size_t(i)] = element->covalentRadius;
        // The largest radius bounds how far apart along x any two bonded atoms can be.
        largest = std::max(largest, element->covalentRadius);
    }
    std::vector<int> order(static_cast<std::size_t>(n));
    std::iota(order.begin(), order.end(), 0);
    const auto &p = molecule.positions;
    // Sorting indices by x lets the inner loop stop early instead of comparing all n² pairs.
    std::sort(order.begin(), order.end(), [&](int a, int b) { return p[std::size_t(a)].x < p[std::size_t(b)].x; });
    // The longest bond any pair could form; with a largest radius of 1.0 Å, reach is 2 × 1.0 ×
    // 1.25 = 2.5 Å.
    const double reach = 2 * largest * bondFactor;
    for (int s = 0; s < n; ++s) {
        const std::size_t i = std::size_t(order[std::size_t(s)]);
        for (int t = s + 1; t < n; ++t) {
            const std::size_t j = std::size_t(order[std::size_t(t)]);
            // Later atoms in the order are at least this far along x, so none of them can bond
            // with atom i either.
            if (p[j].x - p[i].x > reach)
                break;
            const double limit = bondFactor * (radii[i] + radii[j]);
            const Vec3 d = p[i] - p[j];
            // Squared distances avoid a square root; with radii 0.7 and 0.3 the limit is 1.25 Å,
            // so a distance of exactly 1.25 Å is not a bond.
            if (dot(d, d) < limit * limit) {
                graph.neighbours[i].push_back(int(j));
                graph.neighbours[j].push_back(int(i));
            }
        }
    }
    // bondingChange runs set_difference on these lists, which needs them ascending.
    for (std::vector<int> &list : graph.neighbours)
        std::sort(list.begin(), list.end());
    return graph;
}

QString atomName(const Molecule &molecule, int atom)
{
    // value() gives an empty symbol for an index outside the list instead of failing; atom 2 with
    // symbol "C" reads "C3".
    return molecule.symbols.value(atom) + QString::number(atom + 1);
}

QString bondingChange(const Molecule &reference, const Graph &referenceGraph, const Molecule &other,
                      const Graph &otherGraph)
{
    // Checks run from coarse to fine: graph errors, atom count, then each symbol ignoring case;
    // the first mismatch is the whole answer and bonds are not compared.
    if (!referenceGraph.error.isEmpty())
        return referenceGraph.error;
    if (!otherGraph.error.isEmpty())
        return otherGraph.error;
    if (reference.size() != other.size())
        return QStringLiteral("%1 atoms instead of %2").arg(other.size()).arg(reference.size());
    for (int i = 0; i < reference.size(); ++i) {
        if (reference.symbols.at(i).compare(other.symbols.at(i), Qt::CaseInsensitive) != 0)
            return QStringLiteral("atom %1 is %2 instead of %3")
                .arg(i + 1)
                .arg(other.symbols.at(i), reference.symbols.at(i));
    }
    QStringList changes;
    for (int i = 0; i < reference.size(); ++i) {
        const std::vector<int> &before = referenceGraph.neighbours[std::size_t(i)];
        const std::vector<int> &after = otherGraph.neighbours[std::size_t(i)];
        std::vector<int> broken, formed;
        // Neighbours present before but not after are broken bonds; the next line gives the
        // reverse, the formed ones.
        std::set_difference(before.begin(), before.end(), after.begin(), after.end(), std::back_inserter(broken));
        std::set_difference(after.begin(), after.end(), before.begin(), before.end(), std::back_inserter(formed));
        for (int j : broken) {
            // Every bond appears in both atoms' lists; reporting it only when j > i names it once,
            // lower atom first, with the reference's symbols.
            if (j > i)
                changes << QStringLiteral("bond %1-%2 broken").arg(atomName(reference, i), atomName(reference, j));
        }
        for (int j : formed) {
            if (j > i)
                changes << QStringLiteral("bond %1-%2 formed").arg(atomName(reference, i), atomName(reference, j));
        }
    }
    // No changes give an empty string, which callers read as the same bonding.
    return listed(changes);
}

std::vector<int> canonicalRanks(const Molecule &molecule, const Graph &graph)
{
    const int n = molecule.size();
    // The element's number, or its symbol's place among unknown ones past them.
    std::vector<int> ranks(static_cast<std::size_t>(n));
    {
        std::vector<std::pair<int, QString>> keys;
        for (int i = 0; i < n; ++i) {
            const Elements::Element *element = Elements::find(molecule.symbols.at(i));
            // Unknown symbols get 1000 with the symbol itself, so they sort after all known
            // elements and stay apart from each other.
            keys.emplace_back(element ? element->number : 1000, element ? QString() : molecule.symbols.at(i));
        }
        std::vector<std::pair<int, QString>> distinct = keys;
        std::sort(distinct.begin(), distinct.end());
        distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
        // A rank is the key's place among the sorted distinct keys, so ranks are dense from 0 and
        // follow the keys, not the atom order; H, C, H, O give 0, 1, 0, 2.
        for (int i = 0; i < n; ++i)
            ranks[std::size_t(i)] =
                int(std::lower_bound(distinct.begin(), distinct.end(), keys[std::size_t(i)]) - distinct.begin());
    }
    // The number of classes before refinement, used to notice when a round splits none.
    int classes = int(std::set<int>(ranks.begin(), ranks.end()).size());
    // Each round a class can only split, so at most n rounds.
    for (int round = 0; round < n; ++round) {
        // Each new key starts with the atom's old rank, so refinement can split a class but never
        // merge two; the sorted neighbour ranks then tell apart atoms of one element with
        // different surroundings.
        std::vector<std::pair<int, std::vector<int>>> keys(static_cast<std::size_t>(n));
        for (int i = 0; i < n; ++i) {
            std::vector<int> around;
            // Atoms beyond the graph's lists are treated as having no neighbours.
            if (std::size_t(i) < graph.neighbours.size())
                for (int j : graph.neighbours[std::size_t(i)])
                    around.push_back(ranks[std::size_t(j)]);
            std::sort(around.begin(), around.end());
            keys[std::size_t(i)] = {ranks[std::size_t(i)], std::move(around)};
        }
        std::vector<std::pair<int, std::vector<int>>> distinct = keys;
        std::sort(distinct.begin(), distinct.end());
        distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
        for (int i = 0; i < n; ++i)
            ranks[std::size_t(i)] =
                int(std::lower_bound(distinct.begin(), distinct.end(), keys[std::size_t(i)]) - distinct.begin());
        // No class split this round, so the ranks are stable; in butane the two end carbons, each
        // bonded to one carbon and three hydrogens, stay equal while the inner two split away.
        if (int(distinct.size()) == classes)
            break;
        classes = int(distinct.size());
    }
    return ranks;
}

std::vector<Stereocentre> stereocentres(const Molecule &molecule, const Graph &graph, const std::vector<int> &ranks)
{
    std::vector<Stereocentre> centres;
    for (int i = 0; i < int(graph.neighbours.size()); ++i) {
        const std::vector<int> &around = graph.neighbours[std::size_t(i)];
        // Only atoms with exactly four bonded neighbours can be stereocentres.
        if (around.size() != 4)
            continue;
        Stereocentre centre;
        centre.atom = i;
        std::copy(around.begin(), around.end(), centre.neighbours.begin());
        // Sorting by rank gives an order fixed by the graph, so the reference and a
        // renumbering-free candidate pick the same three neighbours for the volume.
        std::sort(centre.neighbours.begin(), centre.neighbours.end(),
                  [&](int a, int b) { return ranks[std::size_t(a)] < ranks[std::size_t(b)]; });
        const std::set<int> distinct{ranks[std::size_t(centre.neighbours[0])], ranks[std::size_t(centre.neighbours[1])],
                                     ranks[std::size_t(centre.neighbours[2])],
                                     ranks[std::size_t(centre.neighbours[3])]};
        // Two neighbours of equal rank make the centre not a stereocentre, and an undefined order
        // is never used.
        if (distinct.size() != 4)
            continue;
        // Measured in the reference's own geometry; handednessChange compares later structures
        // against this value.
        centre.handedness = handedness(molecule, centre);
        centres.push_back(centre);
    }
    return centres;
}

int handedness(const Molecule &molecule, const Stereocentre &centre)
{
    const auto &p = molecule.positions;
    // Indices outside this molecule's positions give 0, the flat answer, instead of reading past
    // the end.
    if (std::size_t(centre.atom) >= p.size())
        return 0;
    for (int j : centre.neighbours)
        if (std::size_t(j) >= p.size())
            return 0;
    const Vec3 c = p[std::size_t(centre.atom)];
    // The triple product of the first three ranked neighbours seen from the centre: its sign tells
    // which way they wind; the fourth neighbour is not used.
    const double volume =
        dot(p[std::size_t(centre.neighbours[0])] - c,
            cross(p[std::size_t(centre.neighbours[1])] - c, p[std::size_t(centre.neighbours[2])] - c));
    // Below 0.1 Å³ the centre counts as flat and gets no handedness.
    if (std::abs(volume) < kFlatVolume)
        return 0;
    return volume > 0 ? 1 : -1;
}

QString handednessChange(const std::vector<Stereocentre> &reference, const Molecule &other)
{
    QStringList changes;
    for (const Stereocentre &centre : reference) {
        if (centre.handedness == 0)
            continue; // flat in the reference: nothing to keep
        // Reuses the reference's atom indices on `other`, which holds only when both list the
        // atoms in one order, as sort's earlier bonding check ensures.
        const int now = handedness(other, centre);
        if (now == centre.handedness)
            continue;
        const QString name = atomName(other, centre.atom);
        // A centre that turned flat is named apart from one whose sign reversed; the name uses
        // `other`'s symbol.
        changes << (now == 0 ? QStringLiteral("%1 flat").arg(name) : QStringLiteral("%1 inverted").arg(name));
    }
    return listed(changes);
}

} // namespace Bonding
