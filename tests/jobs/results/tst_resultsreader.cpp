#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <signal.h>

#include "jobs/results/jobresults.h"
#include "jobs/results/optlog.h"
#include "jobs/results/resultsreader.h"
#include "testfixtures.h"

using ResultsReader::Results;

namespace {

// Runs the real xtb as a job runs: through the shell in the job folder,
// standard output redirected to the output file. Returns the exit status.
int runXtb(const QString &folder, const QString &arguments, const QString &outputName = QStringLiteral("job.out"))
{
    QProcess shell;
    shell.setWorkingDirectory(folder);
    shell.setStandardErrorFile(QProcess::nullDevice());
    shell.start(QStringLiteral("/bin/sh"),
                {QStringLiteral("-c"), QStringLiteral("/usr/bin/xtb %1 > %2").arg(arguments, outputName)});
    if (!shell.waitForFinished(120000))
        return -1;
    return shell.exitStatus() == QProcess::NormalExit ? shell.exitCode() : -1;
}

bool copyFixture(const QString &name, const QString &folder)
{
    return QFile::copy(TestSupport::fixture(name), folder + QLatin1Char('/') + name);
}

void writeText(const QString &path, const QByteArray &text)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(text);
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Every field, so that two readings can be compared at once.
QString describe(const Results &r)
{
    auto num = [](const auto &value) { return value ? QString::number(*value, 'g', 12) : QStringLiteral("-"); };
    QStringList thermo;
    for (const ResultsReader::ThermoRow &row : r.thermo)
        thermo << QStringLiteral("%1 %2%3").arg(row.temperature).arg(row.correction).arg(row.used ? " used" : "");
    return QStringList{QString::number(r.readable),
                       QString::number(r.normalEnd),
                       r.errorText,
                       num(r.totalEnergy),
                       num(r.gap),
                       num(r.dipole),
                       num(r.gradientNorm),
                       r.converged ? QString::number(*r.converged) : QStringLiteral("-"),
                       num(r.iterations),
                       r.optimizedStructure,
                       num(r.imaginaryFrequencies),
                       num(r.totalFreeEnergy),
                       num(r.zeroPointEnergy),
                       QString::number(r.molecularDynamics),
                       r.warnings.join(QLatin1Char(';')),
                       thermo.join(QLatin1Char(';'))}
        .join(QLatin1Char('|'));
}

} // namespace

class TestResultsReader : public QObject
{
    Q_OBJECT

private slots:
    void realOutputs_data();
    void realOutputs();
    void thermoTable();
    void numbersThatAreNoNumbers_data();
    void numbersThatAreNoNumbers();
    void unfinishedLastLine_data();
    void unfinishedLastLine();
    void stoppedRun();
    void finalReportFarFromTheEnd();
    void unreadableAndOddFiles();
    void outcomeTexts();
    void finalGradientNorm();
};

void TestResultsReader::realOutputs_data()
{
    QTest::addColumn<QString>("structure");
    QTest::addColumn<QString>("arguments");
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<int>("exitStatus");
    QTest::addColumn<bool>("normalEnd");
    QTest::addColumn<QString>("errorText");
    QTest::addColumn<bool>("hasEnergy");
    QTest::addColumn<bool>("hasGap");
    QTest::addColumn<bool>("hasDipole");
    QTest::addColumn<int>("converged"); // -1: not an optimisation
    QTest::addColumn<QString>("optimizedStructure");
    QTest::addColumn<int>("imaginary"); // -1: not a Hessian run
    QTest::addColumn<QString>("warnings");
    QTest::addColumn<QList<double>>("temperatures"); // of G, xtb's last is its G

    const QByteArray none;
    const QList<double> noG;
    const QList<double> room{298.15};
    QTest::newRow("single point") << "water.xyz"
                                  << "water.xyz" << none << 0 << true << "" << true << true << true << -1 << "" << -1
                                  << "" << noG;
    QTest::newRow("optimisation") << "water.xyz"
                                  << "water.xyz --opt" << none << 0 << true << "" << true << true << true << 1
                                  << "xtbopt.xyz" << -1 << "" << noG;
    QTest::newRow("optimisation, MOL input")
        << "water.mol"
        << "water.mol --opt" << none << 0 << true << "" << true << true << true << 1 << "xtbopt.mol" << -1 << "" << noG;
    QTest::newRow("optimisation out of cycles") << "water.xyz"
                                                << "water.xyz --opt --cycles 1" << none << 0 << true << "" << true
                                                << true << true << 0 << "xtbopt.xyz" << -1 << "" << noG;
    QTest::newRow("GFN-FF optimisation") << "water.xyz"
                                         << "water.xyz --gfnff --opt" << none << 0 << true << "" << true << false
                                         << false << 1 << "xtbopt.xyz" << -1 << "Could not read topology file." << noG;
    QTest::newRow("Hessian") << "water.xyz"
                             << "water.xyz --hess" << none << 0 << true << "" << true << true << true << -1 << "" << 0
                             << "Hessian on incompletely optimized geometry" << room;
    QTest::newRow("optimisation and Hessian") << "water.xyz"
                                              << "water.xyz --ohess" << none << 0 << true << "" << true << true << true
                                              << 1 << "xtbopt.xyz" << 0 << "" << room;
    // The start structure's energy is printed before the dynamics; it is
    // not the run's result.
    QTest::newRow("molecular dynamics") << "water.xyz"
                                        << "water.xyz --input input.inp --md"
                                        << QByteArray("$md\n    time=0.05\n    step=1.0\n    dump=10.0\n$end\n") << 0
                                        << true << "" << false << false << false << -1 << "" << -1 << "" << noG;
    // G at the temperatures xtb is given, in their order; its G is at the last.
    QTest::newRow("Hessian at three temperatures")
        << "water.xyz"
        << "water.xyz --hess --input input.inp" << QByteArray("$thermo\n    temp=350.0,298.15,200\n$end\n") << 0 << true
        << "" << true << true << true << -1 << "" << 0 << "Hessian on incompletely optimized geometry"
        << QList<double>{350, 298.15, 200};
    QTest::newRow("unknown solvent") << "water.xyz"
                                     << "water.xyz --alpb nosuchsolvent" << none << 1 << false
                                     << "solvent: 'nosuchsolvent' is not parametrized; Could not setup defaults"
                                     << false << false << false << -1 << "" << -1 << "" << noG;
    QTest::newRow("missing structure") << "water.xyz"
                                       << "nosuchfile.xyz" << none << 1 << false << "" << false << false << false << -1
                                       << "" << -1 << "" << noG;
}

void TestResultsReader::realOutputs()
{
    QFETCH(QString, structure);
    QFETCH(QString, arguments);
    QFETCH(QByteArray, input);
    QFETCH(int, exitStatus);
    QFETCH(bool, normalEnd);
    QFETCH(QString, errorText);
    QFETCH(bool, hasEnergy);
    QFETCH(bool, hasGap);
    QFETCH(bool, hasDipole);
    QFETCH(int, converged);
    QFETCH(QString, optimizedStructure);
    QFETCH(int, imaginary);
    QFETCH(QString, warnings);
    QFETCH(QList<double>, temperatures);

    QTemporaryDir dir;
    QVERIFY(copyFixture(structure, dir.path()));
    if (!input.isEmpty())
        writeText(dir.filePath("input.inp"), input);
    QCOMPARE(runXtb(dir.path(), arguments), exitStatus);

    const QString output = dir.filePath("job.out");
    const Results r = ResultsReader::readResults(output);
    QVERIFY(r.readable);
    QCOMPARE(r.normalEnd, normalEnd);
    QCOMPARE(ResultsReader::endedNormally(r, exitStatus), normalEnd);
    if (!errorText.isEmpty())
        QCOMPARE(r.errorText, errorText);
    if (!normalEnd)
        QVERIFY2(!r.errorText.isEmpty(), "xtb's reason is kept");
    QCOMPARE(r.totalEnergy.has_value(), hasEnergy);
    if (hasEnergy)
        QVERIFY2(*r.totalEnergy < -0.3 && *r.totalEnergy > -6.0, qPrintable(QString::number(*r.totalEnergy)));
    QCOMPARE(r.gap.has_value(), hasGap);
    if (hasGap)
        QVERIFY(*r.gap > 10.0 && *r.gap < 20.0);
    QCOMPARE(r.dipole.has_value(), hasDipole);
    if (hasDipole)
        QVERIFY(*r.dipole > 1.5 && *r.dipole < 3.0);
    QCOMPARE(r.converged.has_value(), converged >= 0);
    if (converged >= 0) {
        QCOMPARE(*r.converged, converged == 1);
        QVERIFY(r.iterations.value_or(0) > 0);
        // xtb's own final gradient norm, printed beside the final energy.
        static const QRegularExpression box(QStringLiteral(R"(\| GRADIENT NORM\s+(\S+) Eh)"));
        const QRegularExpressionMatch printed = box.match(QString::fromUtf8(readAll(dir.filePath("job.out"))));
        QVERIFY(printed.hasMatch());
        QCOMPARE(r.gradientNorm, std::optional<double>(printed.captured(1).toDouble()));
    }
    QCOMPARE(r.optimizedStructure, optimizedStructure);
    if (!optimizedStructure.isEmpty())
        QVERIFY(QFile::exists(dir.filePath(optimizedStructure)));
    QCOMPARE(r.imaginaryFrequencies.has_value(), imaginary >= 0);
    QCOMPARE(r.totalFreeEnergy.has_value(), imaginary >= 0);
    QCOMPARE(r.zeroPointEnergy.has_value(), imaginary >= 0);
    if (imaginary >= 0) {
        QCOMPARE(*r.imaginaryFrequencies, imaginary);
        QVERIFY(*r.zeroPointEnergy > 0.01 && *r.zeroPointEnergy < 0.05);
    }
    // G at each temperature of xtb's table: xtb's own at the last, the
    // table's G(T) added to the energy at the others.
    const std::vector<double> at = ResultsReader::freeEnergyTemperatures(r);
    QCOMPARE(QList<double>(at.begin(), at.end()), temperatures);
    QCOMPARE(int(r.thermo.size()), temperatures.size());
    for (std::size_t i = 0; i < r.thermo.size(); ++i) {
        const ResultsReader::ThermoRow &row = r.thermo[i];
        QCOMPARE(row.used, i + 1 == r.thermo.size());
        const double g = *ResultsReader::freeEnergyAt(r, row.temperature);
        // The table's G(T) to its six digits is xtb's own sum at the row it used.
        if (row.used)
            QCOMPARE(g, *r.totalFreeEnergy);
        QVERIFY2(std::abs(*r.totalEnergy + row.correction - g) < 1e-8, qPrintable(QString::number(g, 'g', 15)));
    }
    if (temperatures.size() > 1) {
        // Hotter, lower G; no G at a temperature it was not computed for.
        QVERIFY(*ResultsReader::freeEnergyAt(r, 350) < *ResultsReader::freeEnergyAt(r, 298.15));
        QVERIFY(!ResultsReader::freeEnergyAt(r, 400));
    }
    // xtb's closing "[WARNING]" block, as it prints it.
    QCOMPARE(r.warnings.join(QStringLiteral("; ")), warnings);

    // The bounded reading agrees with a reading of the whole file, also when
    // it has to grow its window many times.
    const QString whole = describe(ResultsReader::parseOutput(readAll(output)));
    QCOMPARE(describe(r), whole);
    QCOMPARE(describe(ResultsReader::readResults(output, ResultsReader::maxResultBytes, 100)), whole);
}

// The real output kept as a fixture: water --ohess with
// "$thermo\n temp=298.15,350.0\n$end" (tests/fixtures/water_thermo/input.inp),
// by xtb 6.5.1, its licence and citations left out. Its table:
//        T/K    H(0)-H(T)+PV         H(T)/Eh          T*S/Eh         G(T)/Eh
//    ------------------------------------------------------------------------
//     298.15    0.378102E-02    0.239061E-01    0.213990E-01    0.250710E-02
//     350.00    0.444622E-02    0.245713E-01    0.258400E-01   -0.126875E-02 (used)
void TestResultsReader::thermoTable()
{
    const QString path = TestSupport::fixture("water_thermo/water_thermo.out");
    const Results r = ResultsReader::readResults(path);
    QVERIFY(r.normalEnd);
    QCOMPARE(*r.totalEnergy, -5.070544374391);
    QCOMPARE(*r.totalFreeEnergy, -5.071813124795);
    QCOMPARE(r.thermo.size(), std::size_t(2));
    QCOMPARE(r.thermo[0].temperature, 298.15);
    QCOMPARE(r.thermo[0].correction, 0.250710E-02);
    QVERIFY(!r.thermo[0].used);
    QCOMPARE(r.thermo[1].temperature, 350.0);
    QCOMPARE(r.thermo[1].correction, -0.126875E-02);
    QVERIFY(r.thermo[1].used);
    // xtb's TOTAL FREE ENERGY is the total energy plus G(T) of the used row.
    QVERIFY(std::abs(*r.totalEnergy + r.thermo[1].correction - *r.totalFreeEnergy) < 1e-8);

    QCOMPARE(ResultsReader::freeEnergyTemperatures(r), (std::vector<double>{298.15, 350.0}));
    QCOMPARE(*ResultsReader::freeEnergyAt(r, 350), *r.totalFreeEnergy);
    QCOMPARE(*ResultsReader::freeEnergyAt(r, 298.15), -5.070544374391 + 0.250710E-02);
    // To the 0.01 K xtb prints.
    QCOMPARE(*ResultsReader::freeEnergyAt(r, 298.154), *ResultsReader::freeEnergyAt(r, 298.15));
    QCOMPARE(*ResultsReader::freeEnergyAt(r, 349.996), *r.totalFreeEnergy);
    QVERIFY(!ResultsReader::freeEnergyAt(r, 298.16));
    QVERIFY(!ResultsReader::freeEnergyAt(r, 500));

    // The bounded reading, from windows too small for the table at first.
    const QString whole = describe(ResultsReader::parseOutput(readAll(path)));
    QVERIFY(whole.endsWith("|298.15 0.0025071;350 -0.00126875 used"));
    for (const qint64 first : {qint64(100), qint64(1000), ResultsReader::firstWindowBytes})
        QCOMPARE(describe(ResultsReader::readResults(path, ResultsReader::maxResultBytes, first)), whole);
}

void TestResultsReader::numbersThatAreNoNumbers_data()
{
    QTest::addColumn<QByteArray>("from");
    QTest::addColumn<QByteArray>("to");
    QTest::addColumn<QString>("absent");

    // The fixture with one of its numbers replaced.
    for (const char *word : {"nan", "NaN", "inf", "-Infinity"}) {
        const QByteArray w(word);
        QTest::addRow("total energy %s", word) << QByteArray("| TOTAL ENERGY               -5.070544374391 Eh")
                                               << "| TOTAL ENERGY               " + w + " Eh"
                                               << "energy";
        QTest::addRow("free energy %s", word) << QByteArray("| TOTAL FREE ENERGY          -5.071813124795 Eh")
                                              << "| TOTAL FREE ENERGY          " + w + " Eh"
                                              << "G";
        QTest::addRow("G(T) %s", word) << QByteArray("0.213990E-01    0.250710E-02\n") << "0.213990E-01    " + w + "\n"
                                       << "298.15";
        QTest::addRow("temperature %s", word)
            << QByteArray("    298.15    0.378102E-02") << "    " + w + "    0.378102E-02"
            << "298.15";
    }
    QTest::newRow("gap") << QByteArray("| HOMO-LUMO GAP              14.384586497637 eV")
                         << QByteArray("| HOMO-LUMO GAP              nan eV") << "gap";
}

// "nan" or "inf" where xtb prints a number is no value, as if not printed.
void TestResultsReader::numbersThatAreNoNumbers()
{
    QFETCH(QByteArray, from);
    QFETCH(QByteArray, to);
    QFETCH(QString, absent);

    QByteArray text = readAll(TestSupport::fixture("water_thermo/water_thermo.out"));
    QCOMPARE(text.count(from), 1);
    text.replace(from, to);
    QTemporaryDir dir;
    writeText(dir.filePath("job.out"), text);
    const Results r = ResultsReader::readResults(dir.filePath("job.out"));
    QVERIFY(r.normalEnd);
    QCOMPARE(r.totalEnergy.has_value(), absent != "energy");
    QCOMPARE(r.totalFreeEnergy.has_value(), absent != "G");
    QCOMPARE(r.gap.has_value(), absent != "gap");
    if (r.totalEnergy)
        QVERIFY(std::isfinite(*r.totalEnergy));
    if (r.totalFreeEnergy)
        QVERIFY(std::isfinite(*r.totalFreeEnergy));
    for (const double t : {298.15, 350.0}) {
        const std::optional<double> g = ResultsReader::freeEnergyAt(r, t);
        QVERIFY(!g || std::isfinite(*g));
    }
    if (absent == "298.15") {
        QCOMPARE(ResultsReader::freeEnergyTemperatures(r), std::vector<double>{350.0});
        QCOMPARE(*ResultsReader::freeEnergyAt(r, 350), *r.totalFreeEnergy);
    }
    QCOMPARE(describe(r), describe(ResultsReader::parseOutput(text)));
}

void TestResultsReader::unfinishedLastLine_data()
{
    QTest::addColumn<QByteArray>("cutAfter"); // the real output up to the end of this
    QTest::addColumn<QByteArray>("tail");     // and then this
    QTest::addColumn<QString>("energy");      // the total energy read, or "-"
    QTest::addColumn<QString>("temperatures");

    const QByteArray energy = "| TOTAL ENERGY               -5.0";
    QTest::newRow("mid-number") << energy << QByteArray() << "-"
                                << "298.15 350";
    QTest::newRow("mid-number, the line ended") << energy << QByteArray("\n") << "-5"
                                                << "298.15 350";
    QTest::newRow("after the number") << energy + "70544374391 Eh" << QByteArray() << "-"
                                      << "298.15 350";
    QTest::newRow("the line finished") << energy + "70544374391 Eh   |" << QByteArray("\n") << "-5.070544374391"
                                       << "298.15 350";
    QTest::newRow("in the thermochemistry table") << QByteArray("0.213990E-01    0.250") << QByteArray() << "-"
                                                  << "";
    QTest::newRow("in the table's last row") << QByteArray("0.258400E-01   -0.126875E-02") << QByteArray() << "-"
                                             << "298.15";
    // Still being written: not yet the end.
    QTest::newRow("end line unfinished") << QByteArray(" * finished run on 2026/12/16 at 22:56:51.500") << QByteArray()
                                         << "-5.070544374391"
                                         << "298.15 350";
}

// An output that stops within a line, as one does while xtb writes it: the
// unfinished line gives nothing, "-5.0" of "-5.070544374391" included.
void TestResultsReader::unfinishedLastLine()
{
    QFETCH(QByteArray, cutAfter);
    QFETCH(QByteArray, tail);
    QFETCH(QString, energy);
    QFETCH(QString, temperatures);

    const QByteArray real = readAll(TestSupport::fixture("water_thermo/water_thermo.out"));
    const int at = real.indexOf(cutAfter);
    QVERIFY(at > 0);
    const QByteArray text = real.left(at + cutAfter.size()) + tail;
    QTemporaryDir dir;
    writeText(dir.filePath("job.out"), text);
    const Results r = ResultsReader::readResults(dir.filePath("job.out"));
    QVERIFY(r.readable);
    QVERIFY(!r.normalEnd);
    QCOMPARE(r.totalEnergy ? QString::number(*r.totalEnergy, 'g', 15) : QStringLiteral("-"), energy);
    QStringList found;
    for (const ResultsReader::ThermoRow &row : r.thermo)
        found << QString::number(row.temperature);
    QCOMPARE(found.join(' '), temperatures);
    QCOMPARE(describe(r), describe(ResultsReader::parseOutput(text)));
}

void TestResultsReader::stoppedRun()
{
    QTemporaryDir dir;
    QVERIFY(copyFixture("water.xyz", dir.path()));
    writeText(dir.filePath("input.inp"), "$md\n    time=1000\n    step=1.0\n$end\n");
    QProcess shell;
    shell.setWorkingDirectory(dir.path());
    shell.setStandardErrorFile(QProcess::nullDevice());
    // exec: the shell becomes xtb, so the signal reaches the calculation.
    shell.start("/bin/sh", {"-c", "exec /usr/bin/xtb water.xyz --input input.inp --md > job.out"});
    QVERIFY(shell.waitForStarted());
    // xtb buffers its report: once the first block is written, the run is under way.
    QTRY_VERIFY_WITH_TIMEOUT(!readAll(dir.filePath("job.out")).isEmpty(), 120000);
    const pid_t pid = pid_t(shell.processId());
    ::kill(pid, SIGTERM);
    // xtb 6.5.1 now and then hangs in its error stop after SIGTERM (its
    // threads spin in sched_yield); STOP JOB ends it with SIGKILL after its
    // grace, and so does this test.
    if (!shell.waitForFinished(10000)) {
        ::kill(pid, SIGKILL);
        QVERIFY(shell.waitForFinished(30000));
    }

    const Results r = ResultsReader::readResults(dir.filePath("job.out"));
    QVERIFY(r.readable);
    QVERIFY(!r.normalEnd);
    QVERIFY(r.errorText.isEmpty());
    QVERIFY(!ResultsReader::endedNormally(r, std::nullopt));
    QCOMPARE(ResultsReader::failureReason(r, std::nullopt), QStringLiteral("the output has no normal end"));
    QCOMPARE(ResultsReader::outcomeText(JobState::Lost, r, std::nullopt),
             QStringLiteral("lost: the output has no normal end"));
}

// A long run puts megabytes of steps before the final report; the reading
// reaches back to what it needs and no further than its bound.
void TestResultsReader::finalReportFarFromTheEnd()
{
    QTemporaryDir dir;
    QVERIFY(copyFixture("water.xyz", dir.path()));
    QCOMPARE(runXtb(dir.path(), "water.xyz --opt"), 0);
    const QByteArray real = readAll(dir.filePath("job.out"));
    const int converged = real.indexOf("*** GEOMETRY OPTIMIZATION CONVERGED");
    QVERIFY(converged > 0);
    const int cut = real.lastIndexOf('\n', converged) + 1;
    QByteArray steps;
    while (steps.size() < 3 * 1024 * 1024)
        steps += " * total energy  :    -5.0705444 Eh     change       -0.2350823E-05 Eh\n";

    // Steps before the convergence line: the reading never needs them.
    const QString padded = dir.filePath("padded.out");
    writeText(padded, real.left(cut) + steps + real.mid(cut));
    const Results r = ResultsReader::readResults(padded);
    QCOMPARE(describe(r), describe(ResultsReader::parseOutput(real)));
    QCOMPARE(r.converged, std::optional<bool>(true));

    // A final report longer than the bound: what lies within it is read,
    // and the outcome is still known.
    const QString huge = dir.filePath("huge.out");
    const int property = real.indexOf("Property Printout");
    const int split = real.lastIndexOf('\n', property) + 1;
    writeText(huge, real.left(split) + steps + real.mid(split));
    const Results bounded = ResultsReader::readResults(huge, 1024 * 1024);
    QVERIFY(bounded.normalEnd);
    QVERIFY(bounded.totalEnergy.has_value());
    QVERIFY(!bounded.converged.has_value());
}

void TestResultsReader::unreadableAndOddFiles()
{
    QTemporaryDir dir;
    const Results missing = ResultsReader::readResults(dir.filePath("nothing.out"));
    QVERIFY(!missing.readable);
    QVERIFY(!missing.readError.isEmpty());
    QVERIFY(ResultsReader::failureReason(missing, 1).startsWith("output not readable: "));

    const Results folder = ResultsReader::readResults(dir.path());
    QVERIFY(!folder.normalEnd);

    writeText(dir.filePath("empty.out"), "");
    const Results empty = ResultsReader::readResults(dir.filePath("empty.out"));
    QVERIFY(empty.readable);
    QVERIFY(!empty.normalEnd);

    // No line end at all, and bytes that are no text.
    writeText(dir.filePath("noline.out"), QByteArray(5 * 1024 * 1024, 'x'));
    QVERIFY(!ResultsReader::readResults(dir.filePath("noline.out")).normalEnd);
    QByteArray binary(200000, '\0');
    for (int i = 0; i < binary.size(); ++i)
        binary[i] = char((i * 7919) & 0xff);
    writeText(dir.filePath("binary.out"), binary + "\n * finished run on today\n");
    QVERIFY(ResultsReader::readResults(dir.filePath("binary.out")).normalEnd);

    // Numbers that are not numbers leave the field empty.
    writeText(dir.filePath("garbled.out"), "          | TOTAL ENERGY               nan-ish Eh   |\n"
                                           "molecular dipole:\n   full:  a b c d\n * finished run on x\n");
    const Results garbled = ResultsReader::readResults(dir.filePath("garbled.out"));
    QVERIFY(!garbled.totalEnergy.has_value());
    QVERIFY(!garbled.dipole.has_value());
}

void TestResultsReader::outcomeTexts()
{
    Results r;
    r.readable = true;
    r.normalEnd = true;
    r.totalEnergy = -5.070370761845;
    QCOMPARE(ResultsReader::outcomeText(JobState::Finished, r, 0), QStringLiteral("finished: -5.0704 Eh"));
    r.converged = false;
    QCOMPARE(ResultsReader::outcomeText(JobState::Finished, r, 0),
             QStringLiteral("finished: -5.0704 Eh, optimisation not converged"));
    QVERIFY(!ResultsReader::endedNormally(r, 1));
    QCOMPARE(ResultsReader::outcomeText(JobState::Failed, r, 1), QStringLiteral("failed: exit status 1"));
    r.errorText = QStringLiteral("solvent: 'x' is not parametrized");
    QCOMPARE(ResultsReader::outcomeText(JobState::Failed, r, 1),
             QStringLiteral("failed: solvent: 'x' is not parametrized"));
    QCOMPARE(ResultsReader::outcomeText(JobState::Stopped, r, std::nullopt), QStringLiteral("stopped"));
}

// An optimisation out of cycles: xtb computes the last structure once more
// and prints its energy and gradient norm in its final summary. Those are
// the results, not the last cycle of xtbopt.log. The fixture is real:
// `xtb mol.xyz --opt --cycles 3` (xtb 6.5.1, GFN2-xTB) on a distorted
// ethanol, its output and log kept as xtb wrote them.
void TestResultsReader::finalGradientNorm()
{
    const JobResults::Location job = JobResults::locate(TestSupport::fixture("opt_not_converged"));
    QCOMPARE(job.error, QString());
    const Results r = ResultsReader::readResults(job.output);
    QCOMPARE(r.normalEnd, true);
    QCOMPARE(r.converged, std::optional<bool>(false));
    QCOMPARE(r.iterations, std::optional<int>(3));
    QCOMPARE(r.totalEnergy, std::optional<double>(-11.391864518805));
    QCOMPARE(r.gradientNorm, std::optional<double>(0.000914586471));
    const OptLog::Log log = OptLog::read(JobResults::optimisationLog(job));
    QCOMPARE(int(log.cycles.size()), 3);
    QCOMPARE(log.cycles.back().gnorm, 0.009223491940);

    const QPair<QString, QString> xtbs{QStringLiteral("Final gradient norm"), QStringLiteral("0.000915 Eh/bohr")};
    QVERIFY(JobResults::summaryLines(r).contains(xtbs));
    // Given the log's last cycle as well, xtb's value is still the one shown.
    const auto lines = JobResults::summaryLines(r, log.cycles.back().gnorm);
    QVERIFY(lines.contains(xtbs));
    QCOMPARE(lines.size(), JobResults::summaryLines(r).size());

    // An output cut off before xtb's final summary has no final value: the
    // log's last cycle shows under its own name.
    const QByteArray whole = readAll(job.output);
    const Results cut = ResultsReader::parseOutput(whole.left(whole.indexOf("ANCopt (total)")));
    QCOMPARE(cut.converged, std::optional<bool>(false));
    QCOMPARE(cut.gradientNorm, std::nullopt);
    const auto cutLines = JobResults::summaryLines(cut, log.cycles.back().gnorm);
    QVERIFY(cutLines.contains(
        qMakePair(QStringLiteral("Gradient norm of the last cycle"), QStringLiteral("0.009223 Eh/bohr"))));
    for (const auto &line : cutLines)
        QVERIFY(line.first != xtbs.first);
}

QTEST_GUILESS_MAIN(TestResultsReader)
#include "tst_resultsreader.moc"
