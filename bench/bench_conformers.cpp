#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <sys/resource.h>

extern "C" {
#include <libproc2/stat.h>
}

#include <algorithm>
#include <cmath>
#include <map>
#include <random>

#include "jobs/service/conformersearch.h"
#include "jobs/service/jobservice.h"
#include "jobs/service/jobtable.h"
#include "jobs/service/workflow.h"
#include "jobs/workflows/bonding.h"
#include "jobs/workflows/conformersort.h"
#include "jobs/workflows/framereader.h"
#include "jobs/workflows/geometry.h"

// The conformer search's own costs: the sort of many optimised structures,
// and whole searches with the real xtb through the real job service, where
// everything but the xtb processes is the workflow's.

namespace {

constexpr double kPi = 3.14159265358979323846;

// An all-anti n-alkane CnH2n+2 in a zigzag: carbons first, then each
// carbon's hydrogens. n = 16 gives 50 atoms.
Molecule alkane(int carbons)
{
    const double cc = 1.53, ch = 1.09;
    const double half = (180 - 109.5) / 2 * kPi / 180; // the chain's zigzag against its axis
    Molecule m;
    for (int i = 0; i < carbons; ++i) {
        m.symbols << QStringLiteral("C");
        m.positions.push_back({i * cc * std::cos(half), (i % 2) * cc * std::sin(half), 0});
    }
    const double out = 54.75 * kPi / 180; // half the H-C-H angle
    auto addHydrogen = [&](const Vec3 &at, const Vec3 &direction) {
        m.symbols << QStringLiteral("H");
        m.positions.push_back(at + (ch / norm(direction)) * direction);
    };
    for (int i = 0; i < carbons; ++i) {
        const Vec3 c = m.positions[std::size_t(i)];
        // Away from the chain in its plane: the side the zigzag does not go.
        const Vec3 away{0, i % 2 ? 1.0 : -1.0, 0};
        for (double side : {1.0, -1.0})
            addHydrogen(c, std::cos(out) * away + std::sin(out) * Vec3{0, 0, side});
        if (i == 0 || i == carbons - 1) // the end's third hydrogen goes where the next carbon would
            addHydrogen(c, Vec3{i == 0 ? -std::cos(half) : std::cos(half), -away.y * std::sin(half), 0});
    }
    return m;
}

// 10,000 optimised structures of n-hexadecane as a search gives them: 2,000
// torsion patterns (anti or either gauche for each C-C-C-C torsion), each
// found five times with small differences, some as mirror images, with
// energies of 0.6 kcal/mol per gauche torsion and a spread, in a shuffled order.
std::vector<ConformerSort::Candidate> hexadecaneCandidates(const Molecule &reference)
{
    const Bonding::Graph graph = Bonding::bonds(reference);
    std::mt19937 random(20240611);
    std::uniform_real_distribution<double> unit(0, 1);
    std::vector<ConformerSort::Candidate> candidates;
    const int carbons = 16;
    for (int pattern = 0; pattern < 2000; ++pattern) {
        Molecule molecule;
        int gauche = 0;
        // A pattern whose hydrogens would clash (gauche+ next to gauche-, a
        // chain folded onto itself) is drawn again: no optimisation ends there.
        do {
            molecule = reference;
            gauche = 0;
            for (int t = 0; t + 3 < carbons; ++t) {
                const double draw = unit(random);
                const double value = draw < 0.7 ? 180 : draw < 0.85 ? 60 : -60;
                gauche += value != 180;
                if (std::optional<Molecule> turned =
                        Geometry::withDihedral(molecule, graph.neighbours, {t, t + 1, t + 2, t + 3}, value))
                    molecule = *turned;
            }
        } while (!Bonding::bondingChange(reference, graph, molecule, Bonding::bonds(molecule)).isEmpty());
        const double kcal = 0.6 * gauche + 0.3 * unit(random);
        for (int copy = 0; copy < 5; ++copy) {
            Molecule noisy = molecule;
            for (Vec3 &p : noisy.positions)
                p = p + Vec3{0.01 * (unit(random) - 0.5), 0.01 * (unit(random) - 0.5), 0.01 * (unit(random) - 0.5)};
            if (copy % 2)
                for (Vec3 &p : noisy.positions)
                    p.x = -p.x;
            candidates.push_back({noisy, -20.0 + (kcal + 0.004 * unit(random)) / 627.509474});
        }
    }
    std::shuffle(candidates.begin(), candidates.end(), random);
    return candidates;
}

void BM_Sort10000(benchmark::State &state)
{
    const Molecule reference = alkane(16);
    const std::vector<ConformerSort::Candidate> candidates = hexadecaneCandidates(reference);
    ConformerSort::Result result;
    for (auto _ : state) {
        result = ConformerSort::sort(reference, candidates);
        benchmark::DoNotOptimize(result);
    }
    if (!result.error.isEmpty())
        state.SkipWithError(qPrintable(result.error));
    state.counters["atoms"] = reference.size();
    state.counters["bonds"] = Bonding::bonds(reference).bondCount(); // 49: a sound structure
    state.counters["structures"] = double(candidates.size());
    state.counters["conformers"] = double(result.conformers.size());
    state.counters["set_apart"] = double(result.setApart.size());
    state.counters["above_window"] = double(result.aboveWindow.size());
}
BENCHMARK(BM_Sort10000)->Iterations(3)->Unit(benchmark::kMillisecond);

// This process's CPU time so far, user and system (its children's not in it).
std::pair<double, double> cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return {double(usage.ru_utime.tv_sec) + double(usage.ru_utime.tv_usec) / 1e6,
            double(usage.ru_stime.tv_sec) + double(usage.ru_stime.tv_usec) / 1e6};
}

// Busy and total ticks of each CPU since the previous read (libproc2's deltas).
class CpuTicks
{
public:
    CpuTicks() { procps_stat_new(&m_info); }
    ~CpuTicks() { procps_stat_unref(&m_info); }
    CpuTicks(const CpuTicks &) = delete;
    CpuTicks &operator=(const CpuTicks &) = delete;

    // Busy share per CPU, in percent, over the span since the previous call.
    std::vector<double> busyPercent()
    {
        enum stat_item items[] = {STAT_TIC_ID, STAT_TIC_SUM_DELTA_BUSY, STAT_TIC_SUM_DELTA_TOTAL};
        std::vector<double> shares;
        stat_reaped *reaped = m_info ? procps_stat_reap(m_info, STAT_REAP_CPUS_ONLY, items, 3) : nullptr;
        if (!reaped)
            return shares;
        for (int i = 0; i < reaped->cpus->total; ++i) {
            const stat_result *r = reaped->cpus->stacks[i]->head;
            const long total = r[2].result.sl_int;
            shares.push_back(total > 0 ? 100.0 * double(r[1].result.sl_int) / double(total) : 0.0);
        }
        return shares;
    }

private:
    stat_info *m_info = nullptr;
};

QString fixture(const QString &name)
{
    return QStringLiteral(TESSORA_FIXTURES "/workflows/") + name;
}

// Runs one search; its figures as counters: the wall time, the CPU time of
// this process (the workflow, the service and the history; the xtb
// processes are children and not in it), and each CPU's busy share through
// the snapshots step.
void search(benchmark::State &state, const Molecule *generated, const QString &structureName,
            const std::function<void(ConformerSearch::Settings &)> &adjust)
{
    QTemporaryDir work;
    const QString ini = work.filePath(QStringLiteral("settings.ini"));
    {
        QSettings settings(ini, QSettings::IniFormat);
        settings.setValue(QStringLiteral("xtb_path"), QStringLiteral("/usr/bin"));
        settings.setValue(QStringLiteral("max_parallel_jobs"), QStringLiteral("0"));
    }
    const QString structure = work.filePath(structureName);
    QFile file(structure);
    if (generated) {
        file.open(QIODevice::WriteOnly);
        file.write(FrameReader::xyzFrame(*generated, structureName).toUtf8());
        file.close();
    } else {
        QFile::copy(fixture(structureName), structure);
    }
    ConformerSearch::Settings settings;
    settings.structurePath = structure;
    adjust(settings);

    for (auto _ : state) {
        JobService service(ini);
        QString error;
        std::unique_ptr<Workflow> workflow = ConformerSearch::create(service, settings, &error);
        if (!workflow) {
            state.SkipWithError(qPrintable(error));
            return;
        }
        CpuTicks ticks;
        std::vector<double> snapshotBusy;
        QObject::connect(workflow.get(), &Workflow::stepStarted, [&](int, const QString &name) {
            if (name == QLatin1String("snapshots"))
                ticks.busyPercent();
            else if (name == QLatin1String("sorting"))
                snapshotBusy = ticks.busyPercent();
        });
        QSignalSpy ended(workflow.get(), &Workflow::finished);
        QElapsedTimer wall;
        const auto [user, system] = cpuSeconds();
        wall.start();
        workflow->start();
        if (workflow->state() == Workflow::State::Running && !ended.wait(4 * 3600 * 1000)) {
            state.SkipWithError("the search did not end");
            return;
        }
        const double seconds = double(wall.nsecsElapsed()) / 1e9;
        const auto [userAfter, systemAfter] = cpuSeconds();
        const double used = userAfter - user + systemAfter - system;
        state.SetIterationTime(seconds);
        if (workflow->state() != Workflow::State::Finished) {
            state.SkipWithError(qPrintable(QStringLiteral("the search failed: ") + workflow->error()));
            return;
        }
        state.counters["wall_s"] = seconds;
        state.counters["own_cpu_s"] = used;
        state.counters["own_system_s"] = systemAfter - system; // the kernel's part: files, folders, processes
        state.counters["own_percent"] = 100 * used / seconds;
        state.counters["jobs"] = double(service.table().size());
        state.counters["cpus"] = double(snapshotBusy.size());
        if (!snapshotBusy.empty())
            state.counters["snapshots_least_busy_percent"] =
                *std::min_element(snapshotBusy.begin(), snapshotBusy.end());
        const FrameReader::Frames conformers =
            FrameReader::read(workflow->folder() + QStringLiteral("/") + ConformerSearch::ensembleFileName);
        state.counters["conformers"] = double(conformers.frames.size());
    }
}

// n-butane with GFN-FF throughout, its snapshot step long enough to measure
// two jobs at a time: the workflow's own share and the cores' use.
void BM_ButaneSearchGfnFf(benchmark::State &state)
{
    search(state, nullptr, QStringLiteral("butane.xyz"), [](ConformerSearch::Settings &settings) {
        settings.form.form.method = QStringLiteral("GFN-FF");
        settings.sampling = MetadynInput::Method::GfnFf;
        settings.plan = {4, 10};
        settings.snapshotsPerRun = 40;
    });
}
BENCHMARK(BM_ButaneSearchGfnFf)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

// The searches as a user starts them: GFN2, the plan from the molecule's size.
void BM_ButaneSearchDefault(benchmark::State &state)
{
    search(state, nullptr, QStringLiteral("butane.xyz"), [](ConformerSearch::Settings &) {});
}
BENCHMARK(BM_ButaneSearchDefault)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

// n-icosane, 20 heavy atoms (62 in all): an hour or more on two cores.
void BM_IcosaneSearchDefault(benchmark::State &state)
{
    const Molecule icosane = alkane(20);
    search(state, &icosane, QStringLiteral("icosane.xyz"), [](ConformerSearch::Settings &) {});
}
BENCHMARK(BM_IcosaneSearchDefault)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    qRegisterMetaType<Workflow::State>();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
