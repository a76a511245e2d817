/*
 * Sorts candidate structures into conformers of a reference: the reference's bond graph, ranks and
 * stereocentres are computed once, and each candidate is tested for an energy, then bonding, then
 * handedness, the first failure setting it apart with a reason. Survivors are ordered by energy,
 * those above the window listed separately, and each of the rest is merged into an earlier
 * conformer it matches or becomes a new one. Populations and names are given only once all
 * conformers are known, so they follow the final energy order. ensembleXyz and csv only format a
 * finished Result.
 */
#include "jobs/workflows/conformersort.h"

#include <QStringList>

#include "jobs/results/comparison.h"
#include "jobs/results/jobresults.h"
#include "jobs/workflows/bonding.h"
#include "jobs/workflows/framereader.h"
#include "jobs/workflows/superposition.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace ConformerSort {

Result sort(const Molecule &reference, const std::vector<Candidate> &candidates, const Settings &settings)
{
    Result result;
    const Bonding::Graph graph = Bonding::bonds(reference);
    if (!graph.error.isEmpty()) {
        result.error = QStringLiteral("The starting structure: %1").arg(graph.error);
        return result;
    }
    // Written as !(t > 0) so that NaN is rejected too; isfinite rejects infinity.
    if (!(settings.temperature > 0) || !std::isfinite(settings.temperature)) {
        result.error = QStringLiteral("The temperature must be a number above 0 K");
        return result;
    }
    const std::vector<int> ranks = Bonding::canonicalRanks(reference, graph);
    const std::vector<Bonding::Stereocentre> centres = Bonding::stereocentres(reference, graph, ranks);
    result.stereocentres = !centres.empty();

    // Only structures of the reference's bonding and configuration are its conformers.
    std::vector<int> kept;
    for (int i = 0; i < int(candidates.size()); ++i) {
        const Candidate &c = candidates[std::size_t(i)];
        if (!std::isfinite(c.energy)) {
            result.setApart.push_back({i, QStringLiteral("no energy")});
            continue;
        }
        // The candidate's own graph is built here; an unknown element in it comes back as its
        // error and sets it apart.
        const QString bonding = Bonding::bondingChange(reference, graph, c.molecule, Bonding::bonds(c.molecule));
        if (!bonding.isEmpty()) {
            result.setApart.push_back({i, QStringLiteral("bonding changed: %1").arg(bonding)});
            continue;
        }
        const QString handedness = Bonding::handednessChange(centres, c.molecule);
        if (!handedness.isEmpty()) {
            result.setApart.push_back({i, QStringLiteral("stereocentre changed: %1").arg(handedness)});
            continue;
        }
        kept.push_back(i);
    }
    if (kept.empty())
        return result;
    // A stable sort keeps input order among equal energies, so the earlier candidate becomes the
    // conformer and later ones its copies.
    std::stable_sort(kept.begin(), kept.end(), [&](int a, int b) {
        return candidates[std::size_t(a)].energy < candidates[std::size_t(b)].energy;
    });
    // The lowest kept energy, so every delta is zero or above; candidates without a finite energy
    // are already set apart.
    const double lowest = candidates[std::size_t(kept.front())].energy;
    auto deltaOf = [&](int i) { return (candidates[std::size_t(i)].energy - lowest) * Comparison::kcalPerHartree; };

    const Superposition superposition(reference, graph, ranks);
    std::vector<double> radii; // of the conformers, in their order
    for (int i : kept) {
        const double delta = deltaOf(i);
        // Above-window candidates are listed but never compared or merged.
        if (delta > settings.windowKcal) {
            result.aboveWindow.push_back(i);
            continue;
        }
        const Molecule &molecule = candidates[std::size_t(i)].molecule;
        const Geometry::RotationalConstants constants = Geometry::rotationalConstants(molecule);
        const double radius = superposition.radius(molecule);
        // The conformers so far are in ascending energy: only the last few
        // can be within the energy threshold of this one.
        Conformer *same = nullptr;
        // Walks back from the newest conformer; older ones are lower still, so once the gap
        // reaches the threshold none can match: with 0.05 kcal/mol, a candidate at 1.20 is
        // compared with one at 1.17 but stops at one at 1.14.
        for (std::size_t k = result.conformers.size(); k-- > 0;) {
            Conformer &c = result.conformers[k];
            if (delta - c.deltaKcal >= settings.sameEnergyKcal)
                break;
            // Alike rotational constants within the energy threshold suffice to merge, with no
            // superposition needed.
            if (Geometry::rotationalConstantsAlike(c.rotationalConstants, constants, settings.rotationalFraction)) {
                same = &c;
                break;
            }
            // No superposition brings two structures closer than their radii
            // differ: most pairs need none.
            if (std::abs(radii[k] - radius) >= settings.rmsd)
                continue;
            // Without stereocentres a mirror image is the same conformer (its
            // degeneracy counts it); optimised to xtb's normal level the two can
            // differ in their rotational constants by more than the fraction.
            if (superposition.rmsd(c.molecule, molecule) < settings.rmsd ||
                (!result.stereocentres && superposition.rmsdToMirror(c.molecule, molecule) < settings.rmsd)) {
                same = &c;
                break;
            }
        }
        if (same) {
            // The copy's energy and geometry are dropped; the conformer keeps those of its lowest
            // copy.
            same->copies.push_back(i);
            continue;
        }
        // radii grows only with result.conformers, so radii[k] always belongs to conformers[k].
        radii.push_back(radius);
        Conformer conformer;
        conformer.source = i;
        conformer.copies = {i};
        conformer.molecule = molecule;
        conformer.energy = candidates[std::size_t(i)].energy;
        conformer.deltaKcal = delta;
        conformer.rotationalConstants = constants;
        conformer.mirrorRmsd = superposition.mirrorRmsd(molecule);
        // A chiral conformer of a molecule without stereocentres has a mirror
        // image of the same energy that is the same molecule: it counts twice.
        conformer.degeneracy = !result.stereocentres && conformer.mirrorRmsd >= settings.mirrorRmsd ? 2 : 1;
        result.conformers.push_back(conformer);
    }
    std::vector<double> deltas;
    std::vector<int> degeneracies;
    for (const Conformer &c : result.conformers) {
        deltas.push_back(c.deltaKcal);
        degeneracies.push_back(c.degeneracy);
    }
    // Populations come from the conformers' deltas and degeneracies only; copies add nothing to
    // them.
    const std::vector<double> populations = Comparison::boltzmannPercent(deltas, degeneracies, settings.temperature);
    // At least three digits: 12 conformers give conf_001 to conf_012, 1200 give four-digit names.
    const int width = std::max(3, int(QString::number(result.conformers.size()).size()));
    for (std::size_t k = 0; k < result.conformers.size(); ++k) {
        result.conformers[k].population = populations[k];
        result.conformers[k].name = QStringLiteral("conf_%1").arg(int(k + 1), width, 10, QLatin1Char('0'));
    }
    return result;
}

QString ensembleXyz(const Result &result, const Settings &settings)
{
    QString text;
    // Only the label changes with free energies; the numbers are printed as given.
    const QString delta = settings.freeEnergy ? QStringLiteral("dG") : QStringLiteral("dE");
    for (const Conformer &c : result.conformers) {
        // One frame per conformer, energy to 10 decimals, delta to 4 and population to 2.
        text += FrameReader::xyzFrame(
            c.molecule, QStringLiteral(" energy: %1 %2: %3 degeneracy: %4 population: %5")
                            .arg(QString::number(c.energy, 'f', 10), delta, QString::number(c.deltaKcal, 'f', 4))
                            .arg(c.degeneracy)
                            .arg(QString::number(c.population, 'f', 2)));
    }
    return text;
}

QString csv(const Result &result)
{
    // Only the name passes through csvField; the formatted numbers contain no commas.
    QString text = QStringLiteral("name,energy,delta_kcal,degeneracy,population\n");
    for (const Conformer &c : result.conformers)
        text += QStringList{JobResults::csvField(c.name), QString::number(c.energy, 'f', 10),
                            QString::number(c.deltaKcal, 'f', 4), QString::number(c.degeneracy),
                            QString::number(c.population, 'f', 4)}
                    .join(QLatin1Char(',')) +
                QLatin1Char('\n');
    return text;
}

} // namespace ConformerSort
