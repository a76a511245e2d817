/*
 * Benchmarks three costs of showing results: parsing and broadening a generated vibrational
 * spectrum for each line shape, re-reading and repainting an optimisation log in a results view,
 * and the CPU share a view spends while its log grows for ten seconds. All generated inputs go
 * into one temporary directory, with one subfolder per benchmark. main selects the offscreen
 * platform before the QApplication exists, so the widgets can be built and painted without a
 * display.
 */
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>

#include <sys/resource.h>

#include "app/resultsview.h"
#include "jobs/results/irbands.h"

namespace {

QTemporaryDir &dir()
{
    // Built on first call and kept until exit, so every benchmark writes under the same directory.
    static QTemporaryDir d;
    return d;
}

double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // User and system time of the whole process. Seconds and microseconds are summed separately,
    // so 1 s 600000 µs plus 0 s 500000 µs gives 1 + 1.1 = 2.1 s.
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// A vibspectrum as xtb writes it, with `modes` modes between 50 and 4000 cm-1.
QByteArray vibspectrum(int modes)
{
    QByteArray text = "$vibrational spectrum\n#  mode     symmetry     wave number   IR intensity    selection rules\n"
                      "#                         cm**(-1)      (km*mol⁻¹)       IR     RAMAN\n";
    // Six zero-frequency modes come first, ahead of the generated ones.
    for (int i = 1; i <= 6; ++i)
        text +=
            QByteArray::number(i).rightJustified(6) + "                       0.00         0.00000        -       - \n";
    for (int i = 0; i < modes; ++i)
        text += QByteArray::number(i + 7).rightJustified(6) + "        a   " +
                QByteArray::number(50 + 3950.0 * i / modes, 'f', 2).rightJustified(12) + "   " +
                QByteArray::number(double((i * 37) % 500) + 0.5, 'f', 5).rightJustified(13) + "       YES     YES\n";
    return text + "$end\n";
}

// One water frame of an optimisation log per cycle.
QByteArray optimisationLog(int cycles)
{
    QByteArray text;
    // The energy falls towards -5.07 (cycle 0 gives -5.071) and gnorm shrinks as 0.1/(i+1), so the
    // curve has a visible shape.
    for (int i = 0; i < cycles; ++i)
        text += "3\n energy: " + QByteArray::number(-5.07 - 1e-3 / (i + 1), 'f', 12) +
                " gnorm: " + QByteArray::number(0.1 / (i + 1), 'f', 12) +
                " xtb: 6.5.1 (unknown)\n"
                "O            0.00000000000000        0.00000000000000        0.11730000000000\n"
                "H            0.00000000000000        0.75720000000000       -0.46920000000000\n"
                "H            0.00000000000000       -0.75720000000000       -0.46920000000000\n";
    return text;
}

void write(const QString &path, const QByteArray &bytes, bool append = false)
{
    QFile file(path);
    // Without append the file is truncated, so each write replaces the whole log.
    file.open(append ? QIODevice::Append : QIODevice::WriteOnly | QIODevice::Truncate);
    file.write(bytes);
}

// Parse and broaden 3,000 modes over 4,000 points, each shape.
void BM_SpectrumParseBroaden(benchmark::State &state)
{
    const QByteArray text = vibspectrum(3000);
    Spectrum::Broadening settings;
    // Argument 0 selects Lorentzian and 1 selects Gaussian.
    settings.shape = state.range(0) == 0 ? Spectrum::Shape::Lorentzian : Spectrum::Shape::Gaussian;
    settings.from = 0;
    // 0 to 3999 gives the 4,000 points named above.
    settings.to = 3999;
    for (auto _ : state) {
        const Spectrum::Modes modes = Spectrum::parse(text);
        benchmark::DoNotOptimize(Spectrum::broaden(modes.real, settings));
    }
}
BENCHMARK(BM_SpectrumParseBroaden)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// A 10,000-cycle optimisation log read and drawn: the view re-reads the
// changed file, replaces the curve and paints the chart.
void BM_OptimisationCurve(benchmark::State &state)
{
    const QString folder = dir().filePath("curve");
    QDir().mkpath(folder);
    const QByteArray log = optimisationLog(10000);
    write(folder + "/xtbopt.log", log);
    ResultsView view({"curve", folder, folder + "/curve.out", {}}, {});
    view.tabs()->setCurrentIndex(ResultsView::Optimisation);
    view.show();
    QApplication::processEvents();
    int round = 0;
    for (auto _ : state) {
        // Writing the file is kept out of the timing; only refresh and paint are measured.
        state.PauseTiming();
        // Another size each round, so the view sees a change.
        write(folder + "/xtbopt.log", round++ % 2 ? log : log + log.left(log.size() / 10000));
        state.ResumeTiming();
        view.refresh();
        // grab() renders the widget, so the chart is actually painted in each round.
        benchmark::DoNotOptimize(view.grab());
    }
}
BENCHMARK(BM_OptimisationCurve)->Iterations(20)->Unit(benchmark::kMillisecond);

// The view of a running optimisation for 10 s while the log gains a cycle
// each second: the process's CPU time over the wall time.
void BM_RunningOptimisationCpu(benchmark::State &state)
{
    const QString folder = dir().filePath("running");
    QDir().mkpath(folder);
    write(folder + "/xtbopt.log", optimisationLog(200));
    ResultsView view({"running", folder, folder + "/running.out", {}}, {});
    view.tabs()->setCurrentIndex(ResultsView::Optimisation);
    view.show();
    QTimer writer;
    writer.setInterval(1000);
    // Each second one more cycle is appended, as a running optimisation would do.
    QObject::connect(&writer, &QTimer::timeout, [&] { write(folder + "/xtbopt.log", optimisationLog(1), true); });
    for (auto _ : state) {
        QEventLoop settle;
        // A 1.5 s wait lets the view finish loading the first 200 cycles before measuring starts.
        QTimer::singleShot(1500, &settle, &QEventLoop::quit);
        settle.exec();
        writer.start();
        const double cpu = cpuSeconds();
        QElapsedTimer wall;
        wall.start();
        QEventLoop loop;
        QTimer::singleShot(10000, &loop, &QEventLoop::quit);
        loop.exec();
        writer.stop();
        // For example, 0.5 s of CPU over 10 s of wall time gives 5.
        state.counters["cpu_percent"] = 100 * (cpuSeconds() - cpu) / (double(wall.nsecsElapsed()) / 1e9);
    }
}
BENCHMARK(BM_RunningOptimisationCpu)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    // Set before QApplication, which reads it while it is being constructed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
