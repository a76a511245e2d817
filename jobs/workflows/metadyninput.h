#pragma once

#include <QByteArray>
#include <QString>

#include <vector>

#include "jobs/workflows/molecule.h"

class QIODevice;

// The inputs of the metadynamics runs that sample conformers
// (`xtb start.xyz --md --input md.inp`, and `--mdopt` with the same input to
// optimise the snapshots), and the check of a run's output.
namespace MetadynInput {

enum class Method { Gfn2, GfnFf };

struct Run
{
    double timePs = 10;
    double temperature = 300; // K
    double stepFs = 4;
    int shake = 2;       // 0 off, 1 bonds to H, 2 all bonds
    double hmass = 4;    // u
    double dumpFs = 100; // one trajectory frame each
    int skip = 1;        // --mdopt optimises every skip-th frame
    int save = 10;       // snapshots in the bias
    double kpush = 0.05; // Eh, the bias per snapshot
    double alp = 1.0;    // bohr⁻², the bias's width
};

// The $md and $metadyn blocks of one run.
QString text(const Run &run);

// What the caller may fix; 0 leaves the choice to the molecule's size.
struct Plan
{
    int runs = 0;
    double timePs = 0;
};

// Runs with different bias strengths and widths, so that small and large
// moves are both sampled: more and longer runs for larger molecules. The
// bias grows with the number of atoms, as the structure's own energy does.
// GFN-FF gets no SHAKE and 2 fs steps: xtb turns SHAKE off for it silently,
// and with 4 fs steps its MD runs away.
std::vector<Run> runs(const Molecule &molecule, Method method, const Plan &plan = {});

// Why an MD run failed, from its standard output, or empty. xtb reports an
// unstable run ("MD is unstable, emergency exit") and still exits with 0.
QString failure(QIODevice &output);

} // namespace MetadynInput
