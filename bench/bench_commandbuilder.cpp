/*
 * Times CommandBuilder::build as a Google Benchmark program. The form is filled once, and each
 * iteration builds the final command and the input text from it. The combined length of the two
 * texts from the last iteration is reported as a counter.
 */
#include <benchmark/benchmark.h>

#include "setup/commandbuilder.h"

// Building the final command and the input text from a busy form: an MD run
// with solvent, charge, many properties and every input block it allows.
namespace {

// All fields are strings or flags, as the setup form gives them. The chosen values turn on
// solvent, charge, spin, properties, MD options, constraints and confinement together.
CommandForm busyForm()
{
    CommandForm form;
    form.task = QStringLiteral("MD simulation");
    form.method = QStringLiteral("GFN2-xTB");
    form.spinPolarized = true;
    form.charge = QStringLiteral("-2");
    form.unpairedElectrons = QStringLiteral("2");
    form.useSolvent = true;
    form.solventModel = QStringLiteral("Generalized Born with SASA model (GBSA)");
    form.solvent = QStringLiteral("Octanol (wet)");
    form.cpuCount = QStringLiteral("8");
    form.gradients = true;
    form.accuracy = QStringLiteral("0.2");
    form.iterations = QStringLiteral("500");
    form.electronicTemperature = QStringLiteral("1000");
    form.densityCube = true;
    form.cubeStep = QStringLiteral("0.1");
    form.molden = true;
    form.espAndCosmo = true;
    form.spinDensityCube = true;
    form.fix = true;
    form.fixType = QStringLiteral("atoms & elements");
    form.constrain = true;
    form.ionizationPotential = true;
    form.electronAffinity = true;
    form.electrophilicity = true;
    form.fukui = true;
    form.espCharges = true;
    form.dipole = true;
    form.mulliken = true;
    form.centerOfMass = true;
    form.wiberg = true;
    form.orbitalLocalization = true;
    form.fod = true;
    form.spinPopulation = true;
    form.preOptimization = QStringLiteral("Yes");
    form.mdTemperature = QStringLiteral("350.0");
    form.mdTime = QStringLiteral("5000");
    form.shake = QStringLiteral("Only X-H");
    form.restart = QStringLiteral("true");
    form.mdConstrain = true;
    form.mdConstrainType = QStringLiteral("internal coordinates");
    form.confine = true;
    form.confinement = QStringLiteral("ellipsoid");
    form.structureName = QStringLiteral("ubiquitin with ligand.pdb");
    form.jobName = QStringLiteral("md_run_7");
    return form;
}

void BM_Build(benchmark::State &state)
{
    // The form is built outside the timed loop, so only build() is measured.
    const CommandForm form = busyForm();
    qsizetype length = 0;
    for (auto _ : state) {
        const CommandTexts texts = CommandBuilder::build(form);
        // Using both texts' sizes, and passing the sum to DoNotOptimize, keeps the compiler from
        // dropping the build call as unused.
        length = texts.finalCommand.size() + texts.inputText.size();
        benchmark::DoNotOptimize(length);
    }
    // The counter holds the size from the last iteration; every iteration gives the same size
    // because the form never changes.
    state.counters["chars"] = double(length);
}
BENCHMARK(BM_Build)->Unit(benchmark::kMicrosecond);

} // namespace

// Supplies main(), which parses the benchmark flags and runs BM_Build.
BENCHMARK_MAIN();
