/*
 * Tests for the readers of xtb's results: the optimisation log, the vibrational spectrum and its
 * broadened curve, the dynamics table, the comparison of jobs by energy or free energy, job
 * locating and summaries, and the refusal of FIFOs, devices and folders. initTestCase runs the
 * real xtb once in two temporary job folders, and the other tests read what it wrote there, or
 * parse small hand-made texts given by the _data rows. The namedPipesAndDevices test runs every
 * reader on a thread of its own, so a reader blocked on a FIFO fails the test instead of hanging
 * it.
 */
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QtTest>

#include <chrono>
#include <cmath>
#include <functional>
#include <future>
#include <numeric>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "jobs/results/comparison.h"
#include "jobs/results/jobresults.h"
#include "jobs/results/mdtable.h"
#include "jobs/results/optlog.h"
#include "jobs/results/irbands.h"
#include "tools/regularfile.h"
#include "jobs/results/tailreader.h"
#include "testfixtures.h"
#include "tools/resultsjmol.h"

namespace {

// The real xtb in the job folder, output redirected as a job's is.
bool runXtb(const QString &folder, const QString &arguments, const QString &outputName)
{
    // The command runs through /bin/sh so that the `>` redirection captures xtb's standard output
    // in the job folder, as a real job's output would be.
    QProcess shell;
    shell.setWorkingDirectory(folder);
    // xtb's standard error is thrown away; only the redirected standard output is read by the
    // tests.
    shell.setStandardErrorFile(QProcess::nullDevice());
    shell.start(QStringLiteral("/bin/sh"),
                {QStringLiteral("-c"), QStringLiteral("/usr/bin/xtb %1 > %2").arg(arguments, outputName)});
    // Success needs all three: the shell ended within 300000 ms (five minutes), it was not killed,
    // and it exited with 0, so a crash or a timeout counts as failure.
    return shell.waitForFinished(300000) && shell.exitStatus() == QProcess::NormalExit && shell.exitCode() == 0;
}

// Writes `text` over any file at `path`, creating it if it does not exist.
void writeText(const QString &path, const QByteArray &text)
{
    QFile file(path);
    // QVERIFY returns only from this void helper on failure; the failure is still recorded, but
    // the calling test goes on.
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(text);
}

// Runs `read` on a thread of its own and tells whether it returned within
// five seconds. A reader stuck on a FIFO is then let go by opening and
// closing the FIFO's writing end (it reads an end), so that a regression
// fails the test instead of hanging it.
bool endsByItself(const std::function<void()> &read, const QStringList &fifos)
{
    // The packaged task runs `read` on the new thread and signals the future when it returns, so
    // the caller can wait on it with a timeout.
    std::packaged_task<void()> task(read);
    std::future<void> done = task.get_future();
    std::thread thread(std::move(task));
    // Whether the reader returned within the first five seconds is the result; what follows only
    // frees a stuck thread.
    const bool ended = done.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
    // Polls every 100 ms until the reader has returned, so the loop runs no rounds when `read`
    // already ended in time.
    while (done.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready) {
        for (const QString &fifo : fifos) {
            // A non-blocking open for writing fails while no reader is at the FIFO, so the attempt
            // is repeated until the stuck reader is there; opening and closing the writing end
            // then gives it an end of file and lets it return.
            const int fd = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0)
                ::close(fd);
        }
    }
    // Joining before returning keeps every local that `read` captured by reference alive until the
    // reader is done with it.
    thread.join();
    return ended;
}

// The area under a curve sampled at equal steps, by the rectangle rule: the sum of the samples
// times the step, e.g. samples {1, 2, 1} at step 0.5 give 2.
double area(const std::vector<double> &y, double step)
{
    return std::accumulate(y.begin(), y.end(), 0.0) * step;
}

} // namespace

// The readers of what xtb writes beside its output, on files the real xtb
// wrote for water, and on small hand-made files for what it rarely writes.
class TestResultFiles : public QObject
{
    Q_OBJECT

private slots:
    // QtTest runs these slots in the order declared; each xyz_data slot supplies the rows for the
    // slot xyz, which then runs once per row.
    void initTestCase();
    // Reads the log xtb wrote in the ohess folder and checks it against the totals of the main
    // output.
    void optimisationLog();
    void optimisationLogOddFiles_data();
    void optimisationLogOddFiles();
    void plotIndices_data();
    void plotIndices();
    void realSpectrum();
    void spectrumFiles_data();
    void spectrumFiles();
    void broadening_data();
    void broadening();
    void bandsAddUp();
    void badBroadening_data();
    void badBroadening();
    void mdTable();
    void mdTableOddOutputs_data();
    void mdTableOddOutputs();
    void farFromTheBands_data();
    void farFromTheBands();
    void comparison_data();
    void comparison();
    void freeEnergyAtTemperatures();
    void distinctNames_data();
    void distinctNames();
    void locateAndSummary();
    void namedPipesAndDevices();

private:
    // Holds both job folders for the whole run; its contents are removed when the test object is
    // destroyed.
    QTemporaryDir m_dir;
    // A frequency run after optimisation, so it holds the optimisation log, the spectrum and the
    // g98.out of the normal modes.
    QString m_ohess; // water --ohess: xtbopt.log, vibspectrum, g98.out
    QString m_md;    // water, 0.3 ps of dynamics
};

// Runs once before every other test; the real xtb must be at /usr/bin/xtb, and each later test
// depends on the files written here.
void TestResultFiles::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_ohess = m_dir.filePath("ohess");
    m_md = m_dir.filePath("md");
    // Each folder gets its own copy of the water fixture, so the two runs write into separate job
    // folders.
    for (const QString &folder : {m_ohess, m_md}) {
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(QFile::copy(TestSupport::fixture("water.xyz"), folder + "/water.xyz"));
    }
    // Both runs must succeed, or every test reading their files would fail on missing output.
    QVERIFY(runXtb(m_ohess, "water.xyz --ohess", "ohess.out"));
    // A short dynamics input: $md ... $end with time, step and dump, so that the md.out table has
    // only a few rows.
    writeText(m_md + "/input.inp", "$md\n    time=0.3\n    step=1.0\n    dump=10.0\n$end\n");
    QVERIFY(runXtb(m_md, "water.xyz --input input.inp --md", "md.out"));
}

void TestResultFiles::optimisationLog()
{
    const JobResults::Location job = JobResults::locate(m_ohess);
    // The optimisation log is found through the located job, not by a path built here, so locating
    // is tested as well.
    const OptLog::Log log = OptLog::read(JobResults::optimisationLog(job));
    QVERIFY(log.error.isEmpty());
    QCOMPARE(log.skippedLines, 0);
    const ResultsReader::Results results = ResultsReader::readResults(job.output);
    // One frame per cycle: as many as xtb counts.
    QCOMPARE(int(log.cycles.size()), results.iterations.value_or(-1));
    // An optimisation lowers both the energy and the gradient norm from its first cycle to its
    // last.
    QVERIFY(log.cycles.front().energy > log.cycles.back().energy);
    QVERIFY(log.cycles.front().gnorm > log.cycles.back().gnorm);
    // The last frame's energy agrees with the total energy of the output to 1e-4 Eh.
    QVERIFY(std::abs(log.cycles.back().energy - results.totalEnergy.value_or(0)) < 1e-4);
    // relativeKcal measures each cycle from the last one: the last gives 0, and the first gives
    // its difference to the last times 627.509474, the factor the expected value uses.
    const std::vector<double> relative = OptLog::relativeKcal(log.cycles);
    QCOMPARE(relative.back(), 0.0);
    QCOMPARE(relative.front(), (log.cycles.front().energy - log.cycles.back().energy) * 627.509474);
}

void TestResultFiles::optimisationLogOddFiles_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("cycles");
    QTest::addColumn<int>("skipped");
    QTest::addColumn<double>("lastEnergy");

    // A frame is a line with the atom count, a comment line with energy and gnorm, and one line
    // per atom; this frame holds one H atom.
    const QByteArray frame = "1\n energy: -1.5 gnorm: 0.25 xtb: 6.5.1 (unknown)\nH 0 0 0\n";
    // An empty text gives no cycles and counts nothing as skipped.
    QTest::newRow("empty") << QByteArray() << 0 << 0 << 0.0;
    QTest::newRow("one frame") << frame << 1 << 0 << -1.5;
    // A run still writing: the last frame's atoms are not all there yet.
    QTest::newRow("frame cut off") << frame + "1\n energy: -1.75 gnorm: 0.125 xtb: 6.5.1\nH 0 0" << 2 << 0 << -1.75;
    // Here the comment itself is cut, so the second frame is not counted and its line is skipped;
    // the last energy stays -1.5.
    QTest::newRow("cut in the comment") << frame + "1\n energy: -1.75 gno" << 1 << 1 << -1.5;
    // A frame whose energy is not a number is skipped as one line, and the valid frame after it is
    // still read.
    QTest::newRow("no number") << "1\n energy: none gnorm: 0.1\nH 0 0 0\n" + frame << 1 << 1 << -1.5;
    // The copy is needed because replace() changes the array it is called on; the frame with CR LF
    // endings reads as with LF.
    QTest::newRow("CRLF lines") << QByteArray(frame).replace("\n", "\r\n") << 1 << 0 << -1.5;
    // The explicit length 10 keeps the leading zero byte, which would otherwise end the string at
    // once; bytes that are no log give neither cycles nor skipped lines.
    QTest::newRow("not a log") << QByteArray("\x00\xff\x01 binary", 10) << 0 << 0 << 0.0;
}

void TestResultFiles::optimisationLogOddFiles()
{
    QFETCH(QByteArray, text);
    QFETCH(int, cycles);
    QFETCH(int, skipped);
    QFETCH(double, lastEnergy);

    const OptLog::Log log = OptLog::parse(text);
    QCOMPARE(int(log.cycles.size()), cycles);
    QCOMPARE(log.skippedLines, skipped);
    if (cycles > 0)
        QCOMPARE(log.cycles.back().energy, lastEnergy);
    // Reading a file that does not exist reports an error rather than an empty log; this runs for
    // every row.
    QVERIFY(!OptLog::read(m_dir.filePath("nosuchfile")).error.isEmpty());
}

void TestResultFiles::plotIndices_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("buckets");

    // 30 points in 10 buckets: 30 is no more than 4 × 10, so every index is kept.
    QTest::newRow("short: every point") << 30 << 10;
    // 10000 points in 100 buckets: at most 400 indices may be kept.
    QTest::newRow("long") << 10000 << 100;
    // 10007 points do not split evenly into 333 buckets, so the last bucket is uneven.
    QTest::newRow("uneven") << 10007 << 333;
}

void TestResultFiles::plotIndices()
{
    QFETCH(int, count);
    QFETCH(int, buckets);

    // A falling curve with noise and one spike: the spike and both ends stay.
    std::vector<double> values;
    for (int i = 0; i < count; ++i)
        values.push_back(1000.0 / (i + 1) + (i * 7919 % 13) * 0.01);
    // The spike sits at index count / 3, e.g. 3333 for 10000 points, far above every other value.
    values[std::size_t(count / 3)] = 5000;
    const std::vector<std::size_t> kept = OptLog::plotIndices(values, std::size_t(buckets));
    // Up to four points per bucket, nothing is thinned: the result must hold every index.
    if (count <= 4 * buckets) {
        QCOMPARE(int(kept.size()), count);
        return;
    }
    // At most four indices per bucket survive thinning.
    QVERIFY(int(kept.size()) <= 4 * buckets);
    QCOMPARE(kept.front(), std::size_t(0));
    QCOMPARE(kept.back(), std::size_t(count - 1));
    QVERIFY(std::is_sorted(kept.begin(), kept.end()));
    // Sorted with no adjacent equal index means no index is kept twice.
    QVERIFY(std::adjacent_find(kept.begin(), kept.end()) == kept.end());
    // The spike survives thinning, so a plotted curve still shows it.
    QVERIFY(std::find(kept.begin(), kept.end(), std::size_t(count / 3)) != kept.end());
    // Each bucket's lowest value is kept: the drawn minimum is the true one.
    double lowest = values[kept.front()];
    for (const std::size_t i : kept)
        lowest = std::min(lowest, values[i]);
    QCOMPARE(lowest, *std::min_element(values.begin(), values.end()));
}

void TestResultFiles::realSpectrum()
{
    // Located through the job, the spectrum is the vibspectrum xtb wrote beside the output.
    const Spectrum::Modes modes = Spectrum::read(JobResults::vibrationalSpectrum(JobResults::locate(m_ohess)));
    QVERIFY(modes.error.isEmpty());
    QCOMPARE(modes.skippedLines, 0);
    // Water's three real modes are numbered from 7, after the six zero modes.
    QCOMPARE(int(modes.real.size()), 3); // water: bend and two stretches, the six zero modes left out
    QCOMPARE(int(modes.imaginary.size()), 0);
    QCOMPARE(modes.real.front().number, 7);
    QVERIFY(modes.real.front().wavenumber > 1400 && modes.real.front().wavenumber < 1700);
    QVERIFY(modes.real.front().intensity > modes.real.back().intensity);

    // The Gaussian curve peaks at the bend, its area is the sum of the intensities.
    Spectrum::Broadening settings;
    settings.shape = Spectrum::Shape::Gaussian;
    // With default settings the curve runs from 400 to 4000 cm⁻¹ in steps of 1, hence 3601 points.
    const std::vector<double> y = Spectrum::broaden(modes.real, settings);
    QCOMPARE(int(y.size()), 3601);
    const auto peak = std::max_element(y.begin(), y.end()) - y.begin();
    // Index 0 is at 400 cm⁻¹ and each step is 1 cm⁻¹, so the peak's index plus 400 must lie within
    // 1 of the bend's wavenumber.
    QVERIFY2(std::abs(400 + peak - modes.real.front().wavenumber) <= 1, qPrintable(QString::number(peak)));
    double total = 0;
    for (const Spectrum::Mode &m : modes.real)
        total += m.intensity;
    // A Gaussian's tails are negligible within 400..4000 here, so the area by the rectangle rule
    // matches the sum of the intensities to one part in a million.
    QVERIFY(std::abs(area(y, 1) - total) < 1e-6 * total);
}

void TestResultFiles::spectrumFiles_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QList<double>>("real");
    QTest::addColumn<QList<double>>("imaginary");
    QTest::addColumn<int>("skipped");

    // The two zero-wavenumber rows with '-' in place of a symmetry are in every row's text; the
    // expected lists never contain them, and they are not counted as skipped.
    const QByteArray head =
        "$vibrational spectrum\n#  mode     symmetry     wave number   IR intensity    selection rules\n"
        "#                         cm**(-1)      (km*mol⁻¹)       IR     RAMAN\n"
        "     1                      -0.00         0.00000        -       - \n"
        "     2                       0.00         0.00000        -       - \n";
    // An empty file gives no modes and no skipped lines.
    QTest::newRow("empty file") << QByteArray() << QList<double>{} << QList<double>{} << 0;
    QTest::newRow("table without modes") << head + "$end\n" << QList<double>{} << QList<double>{} << 0;
    // Negative wavenumbers go to the imaginary list in file order; positive ones to the real list.
    QTest::newRow("imaginary modes") << head + "     3        a           -412.50        10.00000       YES     YES\n"
                                               "     4        a            -35.10         1.00000       YES     YES\n"
                                               "     5        a           1600.00        50.00000       YES     YES\n"
                                               "$end\n"
                                     << QList<double>{1600} << QList<double>{-412.5, -35.1} << 0;
    // The row with text for a wavenumber and the row cut after its wavenumber are skipped, 2 in
    // all; the row with no symmetry column is still read as 1700.
    QTest::newRow("malformed rows") << head + "     3        a           garbage        10.00000       YES     YES\n"
                                              "     4        a           1234.5\n"
                                              "     5                    1700.00        20.00000       YES     YES\n"
                                              "$end\n"
                                    << QList<double>{1700} << QList<double>{} << 2;
    // A row before the $vibrational spectrum line is ignored, not counted as skipped.
    QTest::newRow("rows outside the table") << "     5   a   1700.00   20.0  YES YES\n" + head + "$end\n"
                                            << QList<double>{} << QList<double>{} << 0;
}

void TestResultFiles::spectrumFiles()
{
    QFETCH(QByteArray, text);
    QFETCH(QList<double>, real);
    QFETCH(QList<double>, imaginary);
    QFETCH(int, skipped);

    const Spectrum::Modes modes = Spectrum::parse(text);
    QList<double> gotReal, gotImaginary;
    for (const Spectrum::Mode &m : modes.real)
        gotReal << m.wavenumber;
    for (const Spectrum::Mode &m : modes.imaginary)
        gotImaginary << m.wavenumber;
    QCOMPARE(gotReal, real);
    QCOMPARE(gotImaginary, imaginary);
    QCOMPARE(modes.skippedLines, skipped);
}

void TestResultFiles::broadening_data()
{
    QTest::addColumn<int>("shape");
    QTest::addColumn<double>("fwhm");
    QTest::addColumn<double>("scale");
    QTest::addColumn<double>("peakAt");
    QTest::addColumn<double>("peakHeight");
    QTest::addColumn<double>("inRange"); // the band's area within 0..100000

    // One band of 100 km/mol at 2000 cm-1, on 0..100000 in half steps. A
    // Lorentzian's tails reach beyond the range.
    auto lorentzArea = [](double x0, double g) {
        // The Lorentzian's integral from 0 to 100000 with half width g: (100 / π) × (atan((100000
        // − x0) / g) + atan(x0 / g)), just under 100 since both tails are cut.
        return 100 / M_PI * (std::atan((100000 - x0) / g) + std::atan(x0 / g));
    };
    // A Lorentzian's peak is intensity × 2 / (π × FWHM): 200 / (20π) ≈ 3.183 for this band.
    const double lorentzPeak = 100 * 2 / (M_PI * 20);
    QTest::newRow("Lorentzian") << 0 << 20.0 << 1.0 << 2000.0 << lorentzPeak << lorentzArea(2000, 10);
    // Scale 0.95 moves the band from 2000 to 1900 cm⁻¹ without changing its height.
    QTest::newRow("Lorentzian, scaled") << 0 << 20.0 << 0.95 << 1900.0 << lorentzPeak << lorentzArea(1900, 10);
    // Four times the width gives a quarter of the height and a half width of 40.
    QTest::newRow("Lorentzian, wide") << 0 << 80.0 << 1.0 << 2000.0 << lorentzPeak / 4 << lorentzArea(2000, 40);
    // The Gaussian's sigma from its FWHM: 20 / (2√(2 ln 2)) ≈ 8.49, so its peak is 100 / (σ√(2π))
    // ≈ 4.70.
    const double sigma = 20 / (2 * std::sqrt(2 * std::log(2.0)));
    QTest::newRow("Gaussian") << 1 << 20.0 << 1.0 << 2000.0 << 100 / (sigma * std::sqrt(2 * M_PI)) << 100.0;
    // A FWHM of 2 has a sigma ten times smaller than this 20-wide sigma, so 1000 over it is the
    // same as 100 over the narrow sigma; nearly all the area still lies within range.
    QTest::newRow("Gaussian, narrow") << 1 << 2.0 << 1.0 << 2000.0 << 1000 / (sigma * std::sqrt(2 * M_PI)) << 100.0;
}

void TestResultFiles::broadening()
{
    QFETCH(int, shape);
    QFETCH(double, fwhm);
    QFETCH(double, scale);
    QFETCH(double, peakAt);
    QFETCH(double, peakHeight);
    QFETCH(double, inRange);

    Spectrum::Broadening s;
    // Shape 0 stands for Lorentzian and 1 for Gaussian in the rows.
    s.shape = shape == 0 ? Spectrum::Shape::Lorentzian : Spectrum::Shape::Gaussian;
    s.fwhm = fwhm;
    s.scale = scale;
    s.from = 0;
    s.to = 100000;
    s.step = 0.5;
    const std::vector<double> x = Spectrum::grid(s);
    // A single mode numbered 1 at 2000 cm⁻¹ with intensity 100.
    const std::vector<double> y = Spectrum::broaden({{1, 2000, 100}}, s);
    // 0..100000 in steps of 0.5 holds 200001 points, both ends included.
    QCOMPARE(x.size(), std::size_t(200001));
    QCOMPARE(x.back(), 100000.0);
    QCOMPARE(y.size(), x.size());
    const auto peak = std::max_element(y.begin(), y.end()) - y.begin();
    // The peak must fall exactly on a grid point: 2000 or 1900 are both multiples of the step.
    QCOMPARE(x[peak], peakAt);
    QVERIFY2(std::abs(y[peak] - peakHeight) < 1e-9 * peakHeight, qPrintable(QString::number(y[peak])));
    // The area uses the step of 0.5; it must match the expected in-range area to one part in a
    // million.
    QVERIFY2(std::abs(area(y, 0.5) - inRange) < 1e-6 * inRange, qPrintable(QString::number(area(y, 0.5), 'g', 12)));
    // Half the height one half width away from the centre.
    const auto half = peak + qRound(fwhm); // fwhm/2 in half steps
    QVERIFY2(std::abs(y[half] - peakHeight / 2) < 1e-9 * peakHeight, qPrintable(QString::number(y[half])));
}

void TestResultFiles::bandsAddUp()
{
    // Many bands give the sum of the single bands' curves, whichever way
    // the broadening groups them.
    const std::vector<Spectrum::Mode> modes{{1, 1000, 10}, {2, 1500, 20}, {3, 1510, 30}, {4, 2500, 40},
                                            {5, 3000, 50}, {6, 3900, 5},  {7, 400, 1}};
    for (const Spectrum::Shape shape : {Spectrum::Shape::Lorentzian, Spectrum::Shape::Gaussian}) {
        Spectrum::Broadening s;
        s.shape = shape;
        const std::vector<double> all = Spectrum::broaden(modes, s);
        std::vector<double> sum(all.size(), 0.0);
        for (const Spectrum::Mode &m : modes) {
            // Broadening each mode on its own gives the curves to sum for comparison.
            const std::vector<double> one = Spectrum::broaden({m}, s);
            for (std::size_t i = 0; i < sum.size(); ++i)
                sum[i] += one[i];
        }
        for (std::size_t i = 0; i < sum.size(); ++i)
            QVERIFY2(std::abs(all[i] - sum[i]) <= 1e-12 * sum[i] + 1e-300, qPrintable(QString::number(i)));
    }
}

void TestResultFiles::badBroadening_data()
{
    QTest::addColumn<double>("fwhm");
    QTest::addColumn<double>("scale");
    QTest::addColumn<double>("from");
    QTest::addColumn<double>("to");
    QTest::addColumn<double>("step");
    QTest::addColumn<int>("points"); // -1: refused

    // The defaults: 400..4000 in steps of 1, 3601 points.
    QTest::newRow("defaults") << 20.0 << 1.0 << 400.0 << 4000.0 << 1.0 << 3601;
    // A range of one point, from equal to to, is accepted.
    QTest::newRow("one point") << 20.0 << 1.0 << 1000.0 << 1000.0 << 1.0 << 1;
    // 400 and 400.7 lie in range and 401.4 does not, so the grid stops at 2 points.
    QTest::newRow("step past the end") << 20.0 << 1.0 << 400.0 << 401.0 << 0.7 << 2;
    // 0.3 / 0.1 falls just below 3 in floating point, yet the end counts as reached, giving 0,
    // 0.1, 0.2 and 0.3.
    QTest::newRow("end within rounding") << 20.0 << 1.0 << 0.0 << 0.3 << 0.1 << 4;
    // -1 in the points column means check() refuses the settings and broaden() returns an empty
    // curve.
    QTest::newRow("zero FWHM") << 0.0 << 1.0 << 400.0 << 4000.0 << 1.0 << -1;
    QTest::newRow("negative scale") << 20.0 << -1.0 << 400.0 << 4000.0 << 1.0 << -1;
    QTest::newRow("zero step") << 20.0 << 1.0 << 400.0 << 4000.0 << 0.0 << -1;
    // minimumFwhm itself is accepted; the refusal is below it.
    QTest::newRow("narrowest FWHM") << Spectrum::minimumFwhm << 1.0 << 400.0 << 4000.0 << 1.0 << 3601;
    // A band's height would pass a double's range.
    QTest::newRow("FWHM too narrow to draw") << 1e-320 << 1.0 << 400.0 << 4000.0 << 1.0 << -1;
    QTest::newRow("reversed range") << 20.0 << 1.0 << 4000.0 << 400.0 << 1.0 << -1;
    QTest::newRow("not a number") << qQNaN() << 1.0 << 400.0 << 4000.0 << 1.0 << -1;
    // 0..1e9 in steps of 1 would need a billion and one points, which is refused.
    QTest::newRow("far too many points") << 20.0 << 1.0 << 0.0 << 1e9 << 1.0 << -1;
}

void TestResultFiles::badBroadening()
{
    QFETCH(double, fwhm);
    QFETCH(double, scale);
    QFETCH(double, from);
    QFETCH(double, to);
    QFETCH(double, step);
    QFETCH(int, points);

    Spectrum::Broadening s;
    s.fwhm = fwhm;
    s.scale = scale;
    s.from = from;
    s.to = to;
    s.step = step;
    // check() returns an empty text exactly when the settings are accepted.
    QCOMPARE(Spectrum::check(s).isEmpty(), points >= 0);
    // A refused setting makes broaden() return no points, so -1 rows expect a size of 0.
    QCOMPARE(int(Spectrum::broaden({{1, 1000, 10}}, s).size()), qMax(points, 0));
    // The grid is only asked for when the settings give points.
    if (points > 0)
        QCOMPARE(int(Spectrum::grid(s).size()), points);
}

void TestResultFiles::mdTable()
{
    const JobResults::Location job = JobResults::locate(m_md);
    // The job's name comes from its folder, md.
    QCOMPARE(job.name, QStringLiteral("md"));
    const MdTable::Table table = MdTable::read(job.output);
    QVERIFY(table.error.isEmpty());
    QCOMPARE(table.skippedLines, 0);
    QVERIFY(table.rows.size() >= 2);
    QCOMPARE(table.rows.front().step, 0);
    // The first row, at step 0, has no mean potential yet.
    QVERIFY(!table.rows.front().meanPotential);
    for (std::size_t i = 1; i < table.rows.size(); ++i) {
        const MdTable::Row &r = table.rows[i];
        QVERIFY(r.time > table.rows[i - 1].time);
        // Water's energies lie near -5 Eh, so means and totals must stay between -6 and -4.
        QVERIFY(r.meanPotential && *r.meanPotential < -4 && *r.meanPotential > -6);
        QVERIFY(r.total < -4 && r.total > -6);
        // A temperature, not an energy; the instant's value for three atoms
        // can print as "0." when they all turn at once.
        QVERIFY2(r.temperature >= 0 && r.temperature < 2000, qPrintable(QString::number(r.temperature)));
    }
}

void TestResultFiles::mdTableOddOutputs_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("skipped");

    // The header's column line is followed by the step 0 row, which ends in "0.    0." for the
    // temperatures.
    const QByteArray header = " Berendsen THERMOSTAT on\n         time (ps)    <Epot>      Ekin   <T>   T     Etot\n"
                              "      0    0.00      0.00000   0.0099    0.    0.    -5.06046\n";
    // Output with no dynamics table gives no rows and no skipped lines.
    QTest::newRow("no dynamics") << QByteArray(" * finished run\n") << 0 << 0;
    QTest::newRow("empty") << QByteArray() << 0 << 0;
    // The speed note between rows is neither a row nor a skipped line.
    QTest::newRow("running, speed note") << header + "est. speed in wall clock h for 100 ps :  1.74\n"
                                                     "    200    0.20     -5.04492   0.0013   41.  117.    -5.06923\n"
                                         << 2 << 0;
    // Unfinished last lines: no row yet, whether they look like one or not.
    QTest::newRow("row being written") << header + "    200    0.20     -5.04" << 1 << 0;
    QTest::newRow("row cut mid-number") << header + "    200    0.20     -5.04492   0.0013   41.  117.    -5.0" << 1
                                        << 0;
    // Once the last row ends with a newline it counts, giving 2 rows.
    QTest::newRow("last row finished") << header + "    200    0.20     -5.04492   0.0013   41.  117.    -5.06923\n"
                                       << 2 << 0;
    // The averages section ends the table; its lines are not counted as skipped.
    QTest::newRow("ends at the averages") << header + " average properties \n Epot   :  -5.05\n" << 1 << 0;
    // A stray line inside the table is skipped and counted, and the row after it is still read.
    QTest::newRow("stray line") << header + " SHAKE failed\n    400    0.40  -5.0 0.001 40. 100. -5.0\n" << 2 << 1;
}

void TestResultFiles::mdTableOddOutputs()
{
    QFETCH(QByteArray, text);
    QFETCH(int, rows);
    QFETCH(int, skipped);

    const MdTable::Table table = MdTable::parse(text);
    QCOMPARE(int(table.rows.size()), rows);
    QCOMPARE(table.skippedLines, skipped);
}

void TestResultFiles::farFromTheBands_data()
{
    QTest::addColumn<int>("shape");
    QTest::addColumn<double>("fwhm");
    QTest::addColumn<double>("scale");
    QTest::addColumn<double>("from");
    QTest::addColumn<double>("to");
    QTest::addColumn<double>("step");

    // Settings check() accepts, at the far ends of a double's range.
    for (const int shape : {0, 1}) {
        const char *name = shape == 0 ? "Lorentzian" : "Gaussian";
        // Points near 1e80, far above every band at 1000 to 3900 cm⁻¹.
        QTest::addRow("%s, from 1e80", name) << shape << 20.0 << 1.0 << 1e80 << 1e80 << 1.0;
        QTest::addRow("%s, from -1e300", name) << shape << 20.0 << 1.0 << -1e300 << -1e300 << 1.0;
        // A step of 1e201 over 1e207 gives a grid of many points, each far from the bands.
        QTest::addRow("%s, 1e200 to 1e200 + 1e207", name) << shape << 20.0 << 1.0 << 1e200 << 1e200 + 1e207 << 1e201;
        // Scaled by 1e306 the bands pass a double's range, e.g. 3900 × 1e306 is past 1e308.
        QTest::addRow("%s, bands scaled past 1e308", name) << shape << 20.0 << 1e306 << 0.0 << 4000.0 << 1.0;
        // A FWHM of 1e300 spreads each band so thinly that its height is tiny.
        QTest::addRow("%s, 1e300 wide", name) << shape << 1e300 << 1.0 << 0.0 << 4000.0 << 1.0;
        QTest::addRow("%s, 1e300 wide, far", name) << shape << 1e300 << 1.0 << 1e307 << 1e307 << 1.0;
        // The narrowest FWHM on a fine grid of 1e-4 steps near 1000 cm⁻¹, where the tallest band
        // lies.
        QTest::addRow("%s, narrowest", name) << shape << Spectrum::minimumFwhm << 1.0 << 1000.0 << 1001.0 << 1e-4;
        QTest::addRow("%s, narrowest, far", name) << shape << Spectrum::minimumFwhm << 1.0 << 1e300 << 1e300 << 1.0;
    }
}

// Far from every band the curve is 0, never an overflow's NaN or infinity,
// and at a band no more than its peak height; with four bands and more, as
// with fewer.
void TestResultFiles::farFromTheBands()
{
    QFETCH(int, shape);
    QFETCH(double, fwhm);
    QFETCH(double, scale);
    QFETCH(double, from);
    QFETCH(double, to);
    QFETCH(double, step);

    Spectrum::Broadening s;
    s.shape = shape == 0 ? Spectrum::Shape::Lorentzian : Spectrum::Shape::Gaussian;
    s.fwhm = fwhm;
    s.scale = scale;
    s.from = from;
    s.to = to;
    s.step = step;
    // Every row must be accepted, so these cases test broadening, not refusal.
    QCOMPARE(Spectrum::check(s), QString());
    const std::vector<Spectrum::Mode> modes{{7, 1000, 100}, {8, 1500, 20},  {9, 1510, 30},
                                            {10, 2500, 40}, {11, 3000, 50}, {12, 3900, 5}};
    double total = 0;
    // The intensities sum to 245; the bound below is this total at one band's peak height.
    for (const Spectrum::Mode &m : modes)
        total += m.intensity;
    // The highest a sum of these bands can be.
    const double top = shape == 0 ? 2 * total / (M_PI * fwhm)
                                  : total / (fwhm / (2 * std::sqrt(2 * std::log(2.0))) * std::sqrt(2 * M_PI));
    // Six bands, four and one, so both the path for many bands and the one for few are covered.
    for (const std::size_t count : {modes.size(), std::size_t(4), std::size_t(1)}) {
        // The first `count` modes; long() converts the unsigned count for iterator arithmetic.
        const std::vector<Spectrum::Mode> some(modes.begin(), modes.begin() + long(count));
        const std::vector<double> y = Spectrum::broaden(some, s);
        QCOMPARE(y.size(), Spectrum::grid(s).size());
        for (std::size_t i = 0; i < y.size(); ++i)
            QVERIFY2(std::isfinite(y[i]) && y[i] >= 0 && y[i] <= top * (1 + 1e-12),
                     qPrintable(QStringLiteral("%1 bands, point %2: %3").arg(count).arg(i).arg(y[i])));
        // Far away (a band beyond 1e308 included): 0, or as near it as the tail is.
        if (std::abs(from) > 1e10 && fwhm < 1e3)
            QVERIFY2(y.front() < 1e-60, qPrintable(QString::number(y.front())));
        // Bands scaled past 1e308 lie beyond every point, so the whole curve must be close to 0.
        if (scale > 1e300)
            QVERIFY2(*std::max_element(y.begin(), y.end()) < 1e-250, qPrintable(QString::number(y.back())));
    }
    // The CSV text of the same curve must hold no NaN or infinity either.
    const QString csv = Spectrum::csv(modes, s);
    QVERIFY(!csv.contains("nan", Qt::CaseInsensitive));
    QVERIFY(!csv.contains("inf", Qt::CaseInsensitive));
}

void TestResultFiles::comparison_data()
{
    QTest::addColumn<QList<double>>("energies");
    QTest::addColumn<QList<double>>("freeEnergies"); // NaN: none
    QTest::addColumn<double>("gAt");                 // the temperature of the G values, K
    QTest::addColumn<bool>("byFreeEnergy");
    QTest::addColumn<double>("temperature");
    QTest::addColumn<QStringList>("order");
    QTest::addColumn<QList<double>>("populations");

    // One kcal/mol expressed in Eh, the unit of the energies below.
    const double kcal = 1 / 627.509474;
    // The Boltzmann weight of a state 1 kcal/mol higher at 298.15 K: exp(−1 / 0.5925) ≈ 0.185, so
    // populations are 100 / 1.185 ≈ 84.4 % and 15.6 %.
    const double w = std::exp(-1 / (1.98720425864083e-3 * 298.15)); // 1 kcal/mol higher
    const double nan = qQNaN();
    const double inf = qInf();
    // Equal energies share the population equally, in input order.
    QTest::newRow("equal") << QList<double>{-5, -5} << QList<double>{nan, nan} << 298.15 << false << 298.15
                           << QStringList{"a", "b"} << QList<double>{50, 50};
    QTest::newRow("1 kcal/mol apart, sorted")
        << QList<double>{-5 + kcal, -5} << QList<double>{nan, nan} << 298.15 << false << 298.15 << QStringList{"b", "a"}
        << QList<double>{100 / (1 + w), 100 * w / (1 + w)};
    // At 1e12 K the weight of the higher state is nearly 1, so populations are 50/50 again.
    QTest::newRow("hot") << QList<double>{-5, -5 + kcal} << QList<double>{nan, nan} << 298.15 << false << 1e12
                         << QStringList{"a", "b"} << QList<double>{50, 50};
    // A 1 Eh gap is about 627.5 kcal/mol, so the higher state's population is 0 to within 1e-6.
    QTest::newRow("far apart") << QList<double>{-5, -4} << QList<double>{nan, nan} << 298.15 << false << 298.15
                               << QStringList{"a", "b"} << QList<double>{100, 0};
    // By free energy, b has the lower G though a has the lower E, so b ranks first.
    QTest::newRow("by G, other order") << QList<double>{-5, -5 + kcal} << QList<double>{-4.9 + kcal, -4.9} << 298.15
                                       << true << 298.15 << QStringList{"b", "a"}
                                       << QList<double>{100 / (1 + w), 100 * w / (1 + w)};
    const double w2 = std::exp(-1 / (1.98720425864083e-3 * 298.154)); // the same at 298.154 K
    // 298.154 K counts as the G's temperature of 298.15 K, while 298.16 K below does not.
    QTest::newRow("by G, to 0.01 K") << QList<double>{-5, -5 + kcal} << QList<double>{-4.9 + kcal, -4.9} << 298.15
                                     << true << 298.154 << QStringList{"b", "a"}
                                     << QList<double>{100 / (1 + w2), 100 * w2 / (1 + w2)};
    // Ranking by G needs a G for every entry; if one lacks it, nothing is ranked.
    QTest::newRow("by G, one lacks it") << QList<double>{-5, -5} << QList<double>{-4.9, nan} << 298.15 << true << 298.15
                                        << QStringList{} << QList<double>{};
    // xtb's G at 298.15 K is no G at 350 K.
    QTest::newRow("by G at a temperature it was not computed for")
        << QList<double>{-5, -5} << QList<double>{-4.9, -4.8} << 298.15 << true << 350.0 << QStringList{}
        << QList<double>{};
    QTest::newRow("by G, 0.01 K off") << QList<double>{-5, -5} << QList<double>{-4.9, -4.8} << 298.15 << true << 298.16
                                      << QStringList{} << QList<double>{};
    // Ranking by energy ignores G and so accepts any temperature.
    QTest::newRow("by E at any temperature") << QList<double>{-5, -5} << QList<double>{-4.9, -4.8} << 298.15 << false
                                             << 350.0 << QStringList{"a", "b"} << QList<double>{50, 50};
    // Zero, infinite and NaN inputs each give an empty ranking.
    QTest::newRow("zero kelvin") << QList<double>{-5, -5} << QList<double>{nan, nan} << 298.15 << false << 0.0
                                 << QStringList{} << QList<double>{};
    QTest::newRow("infinitely hot") << QList<double>{-5, -5} << QList<double>{nan, nan} << 298.15 << false << inf
                                    << QStringList{} << QList<double>{};
    QTest::newRow("an energy that is no number") << QList<double>{-5, nan} << QList<double>{nan, nan} << 298.15 << false
                                                 << 298.15 << QStringList{} << QList<double>{};
    QTest::newRow("nothing") << QList<double>{} << QList<double>{} << 298.15 << false << 298.15 << QStringList{}
                             << QList<double>{};
}

void TestResultFiles::comparison()
{
    QFETCH(QList<double>, energies);
    QFETCH(QList<double>, freeEnergies);
    QFETCH(double, gAt);
    QFETCH(bool, byFreeEnergy);
    QFETCH(double, temperature);
    QFETCH(QStringList, order);
    QFETCH(QList<double>, populations);

    std::vector<Comparison::Entry> entries;
    for (int i = 0; i < energies.size(); ++i) {
        Comparison::Entry e;
        // Entries are named a, b, c… by their position in the row.
        e.name = QString(QChar('a' + i));
        e.energy = energies[i];
        // freeEnergies must have as many entries as energies; NaN in it adds no G to the entry.
        if (!qIsNaN(freeEnergies[i]))
            e.freeEnergies.push_back({gAt, freeEnergies[i]});
        entries.push_back(e);
    }
    const std::vector<Comparison::Row> rows = Comparison::rank(entries, temperature, byFreeEnergy);
    QStringList names;
    for (const Comparison::Row &r : rows)
        names << r.name;
    QCOMPARE(names, order);
    for (int i = 0; i < int(rows.size()); ++i) {
        QVERIFY2(std::abs(rows[i].population - populations[i]) < 1e-6,
                 qPrintable(QString::number(rows[i].population, 'g', 15)));
        // Each row's gap to the lowest is non-negative, and the first row's is exactly 0.
        QVERIFY(rows[i].deltaKcal >= 0);
    }
    if (!rows.empty())
        QCOMPARE(rows.front().deltaKcal, 0.0);
    if (byFreeEnergy)
        QCOMPARE(Comparison::freeEnergyProblem(entries, temperature).isEmpty(), !rows.empty());
}

// The real xtb's G at each temperature of its table, from the fixture (water
// --ohess with `$thermo temp=298.15,350.0`): the reason each job lacks G
// at a temperature names what it has.
void TestResultFiles::freeEnergyAtTemperatures()
{
    // The fixture was computed at 298.15 K and 350 K, so it has G at both.
    const JobResults::Location thermo = JobResults::locate(TestSupport::fixture("water_thermo"));
    const ResultsReader::Results t = ResultsReader::readResults(thermo.output);
    const ResultsReader::Results o = ResultsReader::readResults(JobResults::locate(m_ohess).output);
    const Comparison::Entry hot = Comparison::entry("water_thermo", t);
    const Comparison::Entry room = Comparison::entry("ohess", o);
    QCOMPARE(hot.freeEnergies.size(), std::size_t(2));
    QCOMPARE(hot.freeEnergies[0].temperature, 298.15);
    // At 298.15 K the fixture's table gives G as the total energy plus the value written in its
    // row.
    QCOMPARE(hot.freeEnergies[0].value, *t.totalEnergy + 0.250710E-02);
    QCOMPARE(hot.freeEnergies[1].temperature, 350.0);
    // xtb's own total free energy is the one at the last temperature of the table, 350 K.
    QCOMPARE(hot.freeEnergies[1].value, *t.totalFreeEnergy);
    QCOMPARE(room.freeEnergies.size(), std::size_t(1));
    QCOMPARE(room.freeEnergies[0].temperature, 298.15);
    QCOMPARE(room.freeEnergies[0].value, *o.totalFreeEnergy);

    const std::vector<Comparison::Entry> both{room, hot};
    // Every entry has G at 298.15 K, so there is no problem to report.
    QVERIFY(Comparison::everyFreeEnergy(both, 298.15));
    QCOMPARE(Comparison::freeEnergyProblem(both, 298.15), QString());
    QVERIFY(!Comparison::everyFreeEnergy(both, 350));
    // The message names each entry lacking G with the temperatures it has, two decimals each.
    QCOMPARE(Comparison::freeEnergyProblem(both, 350),
             QStringLiteral("No G at 350.00 K for: ohess (G only at 298.15 K)"));
    QCOMPARE(Comparison::freeEnergyProblem(both, 500),
             QStringLiteral("No G at 500.00 K for: ohess (G only at 298.15 K); water_thermo (G only at 298.15 K, "
                            "350.00 K)"));
    Comparison::Entry single = Comparison::entry("md", ResultsReader::readResults(m_md + "/md.out"));
    // A job without a frequency calculation is reported as such rather than by temperatures.
    QCOMPARE(Comparison::missingFreeEnergy(single, 298.15), QStringLiteral("not a frequency run"));
    const std::vector<Comparison::Row> rows = Comparison::rank(both, 298.15, true);
    QCOMPARE(rows.size(), std::size_t(2));
    QCOMPARE(Comparison::rank(both, 350, true).size(), std::size_t(0));
}

void TestResultFiles::distinctNames_data()
{
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QStringList>("folders");
    QTest::addColumn<QStringList>("shown");

    // Names that differ stay as they are.
    QTest::newRow("no collision") << QStringList{"opt", "hess"} << QStringList{"/w/a/opt", "/w/b/hess"}
                                  << QStringList{"opt", "hess"};
    // Colliding names get their parent folder as prefix.
    QTest::newRow("two conformers") << QStringList{"opt", "opt"} << QStringList{"/w/conf1/opt", "/w/conf2/opt"}
                                    << QStringList{"conf1/opt", "conf2/opt"};
    // Only the colliding names are prefixed; hess stays bare.
    QTest::newRow("only the colliding ones")
        << QStringList{"water_opt", "hess", "water_opt"} << QStringList{"/w/a/water_opt", "/w/a/hess", "/w/b/water_opt"}
        << QStringList{"a/water_opt", "hess", "b/water_opt"};
    // Parent folders are added until the names differ, here two levels.
    QTest::newRow("apart only deeper") << QStringList{"opt", "opt"} << QStringList{"/w/x/run/opt", "/w/y/run/opt"}
                                       << QStringList{"x/run/opt", "y/run/opt"};
    // Added levels stop at the first that tells the two apart; where a path has no more levels, it
    // is shown whole.
    QTest::newRow("at different depths") << QStringList{"opt", "opt"} << QStringList{"/w/deep/er/opt", "/w/opt"}
                                         << QStringList{"er/opt", "/w/opt"};
    QTest::newRow("three-way") << QStringList{"opt", "opt", "opt"}
                               << QStringList{"/w/x/a/opt", "/w/y/a/opt", "/w/b/opt"}
                               << QStringList{"x/a/opt", "y/a/opt", "b/opt"};
    QTest::newRow("three-way, each its own")
        << QStringList{"opt", "opt", "opt"} << QStringList{"/w/1/opt", "/w/2/opt", "/w/3/opt"}
        << QStringList{"1/opt", "2/opt", "3/opt"};
    // A job's folder inside another's.
    QTest::newRow("one inside another's path")
        << QStringList{"opt", "opt"} << QStringList{"/w/opt", "/w/opt/opt"} << QStringList{"/w/opt", "opt/opt"};
    QTest::newRow("a name in another's path")
        << QStringList{"opt", "a", "opt"} << QStringList{"/w/a/opt", "/w/opt/a", "/w/b/opt"}
        << QStringList{"a/opt", "a", "b/opt"};
    // Where the end reaches the whole path, the whole path is shown.
    QTest::newRow("only the whole path tells")
        << QStringList{"opt", "opt"} << QStringList{"/opt", "/w/opt"} << QStringList{"/opt", "/w/opt"};
    // The same folder twice gets " (2)" on its second entry so the names stay distinct.
    QTest::newRow("the same job twice") << QStringList{"opt", "opt"} << QStringList{"/w/opt", "/w/opt"}
                                        << QStringList{"/w/opt", "/w/opt (2)"};
    // Trailing slashes and ".." are resolved before comparing: /w/b/../c/opt becomes c/opt.
    QTest::newRow("trailing slash and dots")
        << QStringList{"opt", "opt"} << QStringList{"/w/a/opt/", "/w/b/../c/opt"} << QStringList{"a/opt", "c/opt"};
    // A job whose name is not its folder's name gets the folder name as prefix.
    QTest::newRow("a name not its folder's")
        << QStringList{"job", "job"} << QStringList{"/w/a", "/w/b"} << QStringList{"a/job", "b/job"};
    QTest::newRow("none") << QStringList{} << QStringList{} << QStringList{};
}

void TestResultFiles::distinctNames()
{
    QFETCH(QStringList, names);
    QFETCH(QStringList, folders);
    QFETCH(QStringList, shown);

    const QStringList got = Comparison::distinctNames(names, folders);
    QCOMPARE(got, shown);
    // Every shown name must differ from the others.
    QCOMPARE(QSet<QString>(got.begin(), got.end()).size(), got.size());
}

void TestResultFiles::locateAndSummary()
{
    const QString out = m_ohess + "/ohess.out";
    // The folder and its .out name the same job.
    for (const QString &path : {m_ohess, out, m_ohess + "/"}) {
        const JobResults::Location job = JobResults::locate(path);
        QVERIFY2(job.error.isEmpty(), qPrintable(job.error));
        QCOMPARE(job.name, QStringLiteral("ohess"));
        QCOMPARE(job.output, out);
    }
    // A missing path and a folder with no xtb output each give their own error text.
    QVERIFY(JobResults::locate(m_dir.filePath("nosuch")).error.contains("no such file or folder"));
    QVERIFY(QDir().mkpath(m_dir.filePath("empty")));
    QVERIFY(JobResults::locate(m_dir.filePath("empty")).error.contains("no xtb output"));

    const QJsonObject hessian = JobResults::summaryJson("ohess", ResultsReader::readResults(out));
    // The expected keys are in alphabetical order, the order QJsonObject keeps.
    QCOMPARE(hessian.keys(), (QStringList{"converged", "cycles", "dipole", "energy", "free_energy", "gap", "imaginary",
                                          "name", "state", "temperatures", "zero_point"}));
    QCOMPARE(hessian["temperatures"].toArray(), QJsonArray{298.15});
    QCOMPARE(hessian["state"].toString(), QStringLiteral("finished"));
    QCOMPARE(hessian["imaginary"].toInt(), 0);
    const QJsonObject md = JobResults::summaryJson("md", ResultsReader::readResults(m_md + "/md.out"));
    // Dynamics output gives only the name and the state.
    QCOMPARE(md.keys(), (QStringList{"name", "state"}));
    const QJsonObject lost = JobResults::summaryJson("x", ResultsReader::readResults(m_dir.filePath("nosuch")));
    // Unreadable output is marked lost, with a reason from the read error.
    QCOMPARE(lost["state"].toString(), QStringLiteral("lost"));
    QVERIFY(lost["reason"].toString().startsWith("output not readable"));

    // G at two temperatures: both named, xtb's G at the last.
    const ResultsReader::Results thermo =
        ResultsReader::readResults(TestSupport::fixture("water_thermo/water_thermo.out"));
    QCOMPARE(JobResults::summaryJson("water_thermo", thermo)["temperatures"].toArray(), (QJsonArray{298.15, 350.0}));
    const auto lines = JobResults::summaryLines(thermo);
    QVERIFY(lines.contains({"Free energy G", "-5.07181312 Eh"}));
    // With G at two temperatures, the summary lists both and says which one the shown G belongs
    // to.
    QVERIFY(lines.contains({"G temperatures", "298.15 K, 350.00 K (G above at 350.00 K)"}));
    QVERIFY(JobResults::summaryLines(ResultsReader::readResults(out)).contains({"G temperatures", "298.15 K"}));
}

// A FIFO, a device or a folder where xtb's files belong is no file to read:
// every reader says so at once and blocks on nothing.
void TestResultFiles::namedPipesAndDevices()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString job = dir.filePath("job");
    QVERIFY(QDir().mkpath(job));
    QVERIFY(QFile::copy(m_ohess + "/ohess.out", job + "/job.out"));
    // FIFOs stand where the optimisation log, the spectrum and g98.out belong, and as an output
    // file of their own.
    const QStringList fifos{job + "/xtbopt.log", job + "/vibspectrum", job + "/g98.out", job + "/fifo.out"};
    for (const QString &fifo : fifos)
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // /dev/null reached through a symbolic link: the readers check what the link points to, a
    // character device.
    QVERIFY(QFile::link("/dev/null", job + "/device.out"));
    QVERIFY(QDir().mkpath(job + "/folder.out"));
    const QString fifo = QStringLiteral("not a regular file but a FIFO (named pipe)");

    ResultsReader::Results results;
    OptLog::Log log;
    Spectrum::Modes modes;
    MdTable::Table table;
    TailReader::Result tail;
    std::variant<QString, QString> copy;
    JobResults::Location located, fifoOutput;
    ResultsReader::Results device, folder;
    // All the readers run under endsByItself; any one blocked on a FIFO fails the check below.
    const bool ended = endsByItself(
        [&] {
            located = JobResults::locate(job);
            log = OptLog::read(JobResults::optimisationLog(located));
            modes = Spectrum::read(JobResults::vibrationalSpectrum(located));
            // gaussianCopy returns index 1 of the variant for an error, so no copy is written.
            copy = ResultsJmol::gaussianCopy(JobResults::gaussianModes(located));
            results = ResultsReader::readResults(job + "/fifo.out");
            table = MdTable::read(job + "/fifo.out");
            tail = TailReader::readTail(job + "/fifo.out");
            fifoOutput = JobResults::locate(job + "/fifo.out");
            device = ResultsReader::readResults(job + "/device.out");
            folder = ResultsReader::readResults(job + "/folder.out");
        },
        fifos);
    QVERIFY2(ended, "a reader waited on a FIFO");

    // The output itself is read as ever; what lies beside it is refused.
    QCOMPARE(located.error, QString());
    // The job's real output is still found, though FIFOs lie beside it.
    QCOMPARE(located.output, job + "/job.out");
    QCOMPARE(log.error, fifo);
    QVERIFY(log.cycles.empty());
    QCOMPARE(modes.error, fifo);
    QVERIFY(modes.real.empty());
    QCOMPARE(copy.index(), std::size_t(1));
    QCOMPARE(std::get<1>(copy), job + "/g98.out: " + fifo);
    QVERIFY(!QFile::exists(job + "/g98-jmol.out"));
    QVERIFY(!results.readable);
    QCOMPARE(results.readError, fifo);
    // failureReason puts "output not readable: " before the read error.
    QCOMPARE(ResultsReader::failureReason(results, std::nullopt), "output not readable: " + fifo);
    QCOMPARE(table.error, fifo);
    QVERIFY(!tail.ok);
    QCOMPARE(tail.error, fifo);
    // Locating a FIFO directly prefixes the path to the reason.
    QCOMPARE(fifoOutput.error, job + "/fifo.out: " + fifo);
    QCOMPARE(device.readError, QStringLiteral("not a regular file but a character device"));
    QCOMPARE(folder.readError, QStringLiteral("not a regular file but a folder"));

    // A job folder whose <name>.out is a FIFO names it rather than looking further.
    const QString pipeJob = dir.filePath("pipe");
    QVERIFY(QDir().mkpath(pipeJob));
    QCOMPARE(::mkfifo(QFile::encodeName(pipeJob + "/pipe.out").constData(), 0600), 0);
    JobResults::Location pipe;
    // locate() must also end by itself when the job folder's own output is a FIFO.
    QVERIFY(endsByItself([&] { pipe = JobResults::locate(pipeJob); }, {pipeJob + "/pipe.out"}));
    QCOMPARE(pipe.error, pipeJob + "/pipe.out: " + fifo);

    // A regular file is opened as before, and a missing one says so.
    QFile regular(job + "/job.out");
    // RegularFile::open returns an empty text on success and leaves the file open for reading.
    QCOMPARE(RegularFile::open(regular), QString());
    QCOMPARE(regular.readAll().size(), QFileInfo(job + "/job.out").size());
    QFile missing(job + "/nosuchfile");
    // A missing file gives the system's error text.
    QCOMPARE(RegularFile::open(missing), QStringLiteral("No such file or directory"));
    // problem() gives the reason without opening, so it cannot block on the FIFO.
    QCOMPARE(RegularFile::problem(job + "/xtbopt.log"), fifo);
    QCOMPARE(RegularFile::problem(job + "/job.out"), QString());
}

// Runs the test slots with a QCoreApplication and no GUI; the .moc include is needed since the
// Q_OBJECT class is declared in this .cpp.
QTEST_GUILESS_MAIN(TestResultFiles)
#include "tst_resultfiles.moc"
