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
                       r.warnings.join(QLatin1Char(';'))}
        .join(QLatin1Char('|'));
}

} // namespace

class TestResultsReader : public QObject
{
    Q_OBJECT

private slots:
    void realOutputs_data();
    void realOutputs();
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

    const QByteArray none;
    QTest::newRow("single point") << "water.xyz"
                                  << "water.xyz" << none << 0 << true << "" << true << true << true << -1 << "" << -1
                                  << "";
    QTest::newRow("optimisation") << "water.xyz"
                                  << "water.xyz --opt" << none << 0 << true << "" << true << true << true << 1
                                  << "xtbopt.xyz" << -1 << "";
    QTest::newRow("optimisation, MOL input")
        << "water.mol"
        << "water.mol --opt" << none << 0 << true << "" << true << true << true << 1 << "xtbopt.mol" << -1 << "";
    QTest::newRow("optimisation out of cycles") << "water.xyz"
                                                << "water.xyz --opt --cycles 1" << none << 0 << true << "" << true
                                                << true << true << 0 << "xtbopt.xyz" << -1 << "";
    QTest::newRow("GFN-FF optimisation") << "water.xyz"
                                         << "water.xyz --gfnff --opt" << none << 0 << true << "" << true << false
                                         << false << 1 << "xtbopt.xyz" << -1 << "Could not read topology file.";
    QTest::newRow("Hessian") << "water.xyz"
                             << "water.xyz --hess" << none << 0 << true << "" << true << true << true << -1 << "" << 0
                             << "Hessian on incompletely optimized geometry";
    QTest::newRow("optimisation and Hessian")
        << "water.xyz"
        << "water.xyz --ohess" << none << 0 << true << "" << true << true << true << 1 << "xtbopt.xyz" << 0 << "";
    // The start structure's energy is printed before the dynamics; it is
    // not the run's result.
    QTest::newRow("molecular dynamics") << "water.xyz"
                                        << "water.xyz --input input.inp --md"
                                        << QByteArray("$md\n    time=0.05\n    step=1.0\n    dump=10.0\n$end\n") << 0
                                        << true << "" << false << false << false << -1 << "" << -1 << "";
    QTest::newRow("unknown solvent") << "water.xyz"
                                     << "water.xyz --alpb nosuchsolvent" << none << 1 << false
                                     << "solvent: 'nosuchsolvent' is not parametrized; Could not setup defaults"
                                     << false << false << false << -1 << "" << -1 << "";
    QTest::newRow("missing structure") << "water.xyz"
                                       << "nosuchfile.xyz" << none << 1 << false << "" << false << false << false << -1
                                       << "" << -1 << "";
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
    // xtb's closing "[WARNING]" block, as it prints it.
    QCOMPARE(r.warnings.join(QStringLiteral("; ")), warnings);

    // The bounded reading agrees with a reading of the whole file, also when
    // it has to grow its window many times.
    const QString whole = describe(ResultsReader::parseOutput(readAll(output)));
    QCOMPARE(describe(r), whole);
    QCOMPARE(describe(ResultsReader::readResults(output, ResultsReader::maxResultBytes, 100)), whole);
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
