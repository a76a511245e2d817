#include <QtTest>

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <sys/stat.h>

#include "app/appinfo.h"
#include "jobs/results/comparison.h"
#include "jobs/results/resultsreader.h"
#include "jobs/results/irbands.h"
#include "testfixtures.h"

namespace {

struct Run
{
    int exitCode = -1;
    QString out;
    QString err;
};

Run runProgram(const QStringList &arguments, bool withoutDisplay = true)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // A runtime folder of its own keeps Qt's note about a missing one off standard error.
    QTemporaryDir runtime;
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    if (withoutDisplay)
        for (const char *name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
            environment.remove(QString::fromLatin1(name));
    QProcess program;
    program.setProcessEnvironment(environment);
    program.start(QStringLiteral(TESSORA_EXECUTABLE), arguments);
    Run run;
    if (!program.waitForFinished(60000) || program.exitStatus() != QProcess::NormalExit)
        return run;
    run.exitCode = program.exitCode();
    run.out = QString::fromLocal8Bit(program.readAllStandardOutput());
    run.err = QString::fromLocal8Bit(program.readAllStandardError());
    return run;
}

// The real xtb in a job folder <name>/ with its output in <name>.out.
bool runJob(const QString &folder, const QString &arguments)
{
    if (!QDir().mkpath(folder) || !QFile::copy(TestSupport::fixture("water.xyz"), folder + "/water.xyz"))
        return false;
    QProcess shell;
    shell.setWorkingDirectory(folder);
    shell.setStandardErrorFile(QProcess::nullDevice());
    shell.start(
        QStringLiteral("/bin/sh"),
        {QStringLiteral("-c"), QStringLiteral("/usr/bin/xtb %1 > %2.out").arg(arguments, QDir(folder).dirName())});
    return shell.waitForFinished(300000) && shell.exitStatus() == QProcess::NormalExit;
}

QList<QStringList> csv(const QString &text)
{
    QList<QStringList> rows;
    for (const QString &line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        rows << line.split(QLatin1Char(','));
    return rows;
}

} // namespace

// Runs the built program as a user would, with command-line options only;
// every case ends by itself before a window would open.
class TestCommandLine : public QObject
{
    Q_OBJECT
private slots:
    void options_data();
    void options();
    void toolkitOptionsReachTheWindow();
    // The display-free reports on the outputs of real xtb runs.
    void initTestCase();
    void reports_data();
    void reports();
    void resultsJson();
    void spectrumCsv_data();
    void spectrumCsv();
    void comparisonCsv();

private:
    QTemporaryDir m_jobs;
};

void TestCommandLine::initTestCase()
{
    QVERIFY(m_jobs.isValid());
    QVERIFY(runJob(m_jobs.filePath("ohess"), "water.xyz --ohess"));
    // From the unoptimised start: a higher energy, and xtb warns about the geometry.
    QVERIFY(runJob(m_jobs.filePath("hess"), "water.xyz --hess"));
    QVERIFY(runJob(m_jobs.filePath("failed"), "water.xyz --alpb nosuchsolvent"));
    QVERIFY(QDir().mkpath(m_jobs.filePath("empty")));
    // A run as it looks while xtb is still writing: the first half of a real output.
    QFile whole(m_jobs.filePath("ohess/ohess.out"));
    QVERIFY(whole.open(QIODevice::ReadOnly));
    QVERIFY(QDir().mkpath(m_jobs.filePath("running")));
    QFile half(m_jobs.filePath("running/running.out"));
    QVERIFY(half.open(QIODevice::WriteOnly));
    half.write(whole.read(whole.size() / 2));
    // FIFOs where xtb's files belong: none is opened, so nothing waits for a writer.
    QVERIFY(QDir().mkpath(m_jobs.filePath("pipes")));
    QVERIFY(QFile::copy(m_jobs.filePath("ohess/ohess.out"), m_jobs.filePath("pipes/pipes.out")));
    QVERIFY(QDir().mkpath(m_jobs.filePath("pipeout")));
    for (const char *fifo : {"pipes/xtbopt.log", "pipes/vibspectrum", "pipeout/pipeout.out"})
        QCOMPARE(::mkfifo(QFile::encodeName(m_jobs.filePath(QLatin1String(fifo))).constData(), 0600), 0);
}

void TestCommandLine::reports_data()
{
    QTest::addColumn<QStringList>("arguments"); // "@" stands for the jobs' folder
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("out");
    QTest::addColumn<QString>("err");

    QTest::newRow("results of a frequency run")
        << QStringList{"--results", "@/ohess"} << 0 << "ohess\n  State: finished\n  Total energy: -5.07"
        << "";
    QTest::newRow("results by the .out file")
        << QStringList{"--results", "@/hess/hess.out"} << 0 << "  Imaginary modes: 0\n"
        << "";
    QTest::newRow("results of a failed job")
        << QStringList{"--results", "@/failed"} << 0 << "  State: failed\n  Reason: solvent: 'nosuchsolvent'"
        << "";
    QTest::newRow("results of a run without an end yet")
        << QStringList{"--results", "@/running"} << 0
        << "  State: unfinished\n  Reason: the output has no normal end" << "";
    QTest::newRow("results, one path holds none")
        << QStringList{"--results", "@/ohess", "@/empty", "@/nosuch"} << 2 << "ohess\n"
        << "/empty: no xtb output (.out) in this folder\ntessora: @/nosuch: no such file or folder\n";
    QTest::newRow("spectrum of a run without one") << QStringList{"--spectrum", "@/failed"} << 2 << ""
                                                   << "@/failed: no vibrational spectrum";
    QTest::newRow("spectrum, two paths") << QStringList{"--spectrum", "@/ohess", "@/hess"} << 2 << ""
                                         << "--spectrum takes one job folder or .out file";
    QTest::newRow("spectrum, bad shape") << QStringList{"--spectrum", "@/ohess", "--shape", "cauchy"} << 2 << ""
                                         << "--shape: 'cauchy' is neither lorentzian nor gaussian";
    QTest::newRow("spectrum, bad number") << QStringList{"--spectrum", "@/ohess", "--fwhm", "wide"} << 2 << ""
                                          << "--fwhm: 'wide' is not a number";
    QTest::newRow("spectrum, reversed range")
        << QStringList{"--spectrum", "@/ohess", "--from", "4000", "--to", "400"} << 2 << ""
        << "the range must run from a lower to a higher";
    QTest::newRow("compare with a failed job") << QStringList{"--compare", "@/ohess", "@/failed"} << 2 << ""
                                               << "@/failed: no energy (solvent: 'nosuchsolvent'";
    QTest::newRow("compare at 0 K") << QStringList{"--compare", "--temperature", "0", "@/ohess"} << 2 << ""
                                    << "--temperature must be above 0 K";
    QTest::newRow("no path") << QStringList{"--compare"} << 2 << ""
                             << "no job folder or .out file given";
    QTest::newRow("two reports") << QStringList{"--results", "--compare", "@/ohess"} << 2 << ""
                                 << "one at a time";
    // xtb's own final gradient norm, beside its final energy, not the last cycle's of xtbopt.log (0.009223).
    QTest::newRow("results of an optimisation out of cycles")
        << QStringList{"--results", TestSupport::fixture("opt_not_converged")} << 0
        << "  Total energy: -11.39186452 Eh\n  HOMO-LUMO gap: 12.5593 eV\n  Dipole: 1.724 D\n"
           "  Optimisation: not converged\n  Cycles: 3\n  Final gradient norm: 0.000915 Eh/bohr\n"
        << "";
    // A FIFO in a job folder is a file that cannot be read; a regression
    // would hang the program, which runProgram() ends after 60 s.
    QTest::newRow("results beside a FIFO xtbopt.log")
        << QStringList{"--results", "@/pipes"} << 0 << "pipes\n  State: finished\n  Total energy: -5.07"
        << "";
    QTest::newRow("JSON results beside a FIFO xtbopt.log")
        << QStringList{"--results", "--json", "@/pipes"} << 0 << "\"name\":\"pipes\"" << "";
    QTest::newRow("spectrum from a FIFO vibspectrum")
        << QStringList{"--spectrum", "@/pipes"} << 2 << ""
        << "tessora: @/pipes: no vibrational spectrum (@/pipes/vibspectrum: not a regular file but a FIFO (named "
           "pipe))\n";
    QTest::newRow("results of a FIFO output")
        << QStringList{"--results", "@/pipeout", "@/pipeout/pipeout.out"} << 2 << ""
        << "tessora: @/pipeout/pipeout.out: not a regular file but a FIFO (named pipe)\n"
           "tessora: @/pipeout/pipeout.out: not a regular file but a FIFO (named pipe)\n";
    QTest::newRow("comparison with a FIFO output")
        << QStringList{"--compare", "@/ohess", "@/pipeout"} << 2 << ""
        << "@/pipeout/pipeout.out: not a regular file but a FIFO (named pipe)";
    QTest::newRow("results after Qt options")
        << QStringList{"-style", "fusion", "-platform", "offscreen", "--results", "@/ohess"} << 0
        << "ohess\n  State: finished\n"
        << "";
    QTest::newRow("results with a mistyped option")
        << QStringList{"--results", "--josn", "@/ohess"} << 2 << ""
        << "tessora: Unknown option 'josn'.\nTry 'tessora --help' for more information.\n";
}

void TestCommandLine::reports()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, out);
    QFETCH(QString, err);

    arguments.replaceInStrings(QStringLiteral("@"), m_jobs.path());
    const Run run = runProgram(arguments);
    QVERIFY2(run.exitCode == exitCode,
             qPrintable(QStringLiteral("exit %1, stderr: %2").arg(run.exitCode).arg(run.err)));
    QVERIFY2(out.isEmpty() ? run.out.isEmpty() : run.out.contains(out), qPrintable(run.out));
    const QString expectedErr = QString(err).replace(QStringLiteral("@"), m_jobs.path());
    QVERIFY2(expectedErr.isEmpty() ? run.err.isEmpty() : run.err.contains(expectedErr), qPrintable(run.err));
}

void TestCommandLine::resultsJson()
{
    const Run run = runProgram({"--results", "--json", m_jobs.filePath("ohess"), m_jobs.filePath("failed/failed.out")});
    QCOMPARE(run.exitCode, 0);
    const QStringList lines = run.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 2);
    const QJsonObject ohess = QJsonDocument::fromJson(lines[0].toUtf8()).object();
    QCOMPARE(ohess.keys(), (QStringList{"converged", "cycles", "dipole", "energy", "free_energy", "gap", "imaginary",
                                        "name", "state", "zero_point"}));
    const ResultsReader::Results r = ResultsReader::readResults(m_jobs.filePath("ohess/ohess.out"));
    QCOMPARE(ohess["name"].toString(), QStringLiteral("ohess"));
    QCOMPARE(ohess["energy"].toDouble(), *r.totalEnergy);
    QCOMPARE(ohess["free_energy"].toDouble(), *r.totalFreeEnergy);
    QCOMPARE(ohess["cycles"].toInt(), *r.iterations);
    QCOMPARE(ohess["converged"].toBool(), true);
    const QJsonObject failed = QJsonDocument::fromJson(lines[1].toUtf8()).object();
    QCOMPARE(failed.keys(), (QStringList{"name", "reason", "state"}));
    QCOMPARE(failed["state"].toString(), QStringLiteral("failed"));
    QVERIFY(failed["reason"].toString().contains("nosuchsolvent"));
}

void TestCommandLine::spectrumCsv_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<int>("shape");
    QTest::addColumn<double>("fwhm");
    QTest::addColumn<double>("scale");
    QTest::addColumn<double>("from");
    QTest::addColumn<double>("to");
    QTest::addColumn<double>("step");

    QTest::newRow("defaults") << QStringList{} << 0 << 20.0 << 1.0 << 400.0 << 4000.0 << 1.0;
    QTest::newRow("Gaussian, scaled, coarse") << QStringList{"--shape", "gaussian", "--fwhm", "10",   "--scale", "0.96",
                                                             "--from",  "1000",     "--to",   "3900", "--step",  "2.5"}
                                              << 1 << 10.0 << 0.96 << 1000.0 << 3900.0 << 2.5;
}

void TestCommandLine::spectrumCsv()
{
    QFETCH(QStringList, options);
    QFETCH(int, shape);
    QFETCH(double, fwhm);
    QFETCH(double, scale);
    QFETCH(double, from);
    QFETCH(double, to);
    QFETCH(double, step);

    const Run run = runProgram(QStringList{"--spectrum", m_jobs.filePath("ohess")} + options);
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.err, QString());
    const QList<QStringList> rows = csv(run.out);
    QCOMPARE(rows.front(), (QStringList{"wavenumber", "intensity"}));
    // The same curve as the core's broadening of xtb's file.
    const Spectrum::Broadening settings{
        shape == 0 ? Spectrum::Shape::Lorentzian : Spectrum::Shape::Gaussian, fwhm, scale, from, to, step};
    const std::vector<double> x = Spectrum::grid(settings);
    const std::vector<double> y =
        Spectrum::broaden(Spectrum::read(m_jobs.filePath("ohess/vibspectrum")).real, settings);
    QCOMPARE(rows.size(), int(x.size()) + 1);
    QCOMPARE(rows[1][0].toDouble(), from);
    QCOMPARE(rows.back()[0].toDouble(), to);
    for (int i = 1; i < rows.size(); ++i) {
        QCOMPARE(rows[i].size(), 2);
        QCOMPARE(rows[i][0].toDouble(), x[i - 1]);
        QVERIFY(std::abs(rows[i][1].toDouble() - y[i - 1]) <= 1e-7 * y[i - 1]);
    }
}

void TestCommandLine::comparisonCsv()
{
    const ResultsReader::Results ohess = ResultsReader::readResults(m_jobs.filePath("ohess/ohess.out"));
    const ResultsReader::Results hess = ResultsReader::readResults(m_jobs.filePath("hess/hess.out"));
    for (const bool byG : {false, true}) {
        QStringList arguments{"--compare", m_jobs.filePath("hess"), m_jobs.filePath("ohess/ohess.out"), "--temperature",
                              "500"};
        if (byG)
            arguments << "--free-energy";
        const Run run = runProgram(arguments);
        QCOMPARE(run.exitCode, 0);
        const QList<QStringList> rows = csv(run.out);
        QCOMPARE(rows.size(), 3);
        QCOMPARE(rows[0], (QStringList{"name", "energy", "delta_kcal", "population"}));
        // The optimised water is the lower one, first.
        QCOMPARE(rows[1][0], QStringLiteral("ohess"));
        QCOMPARE(rows[2][0], QStringLiteral("hess"));
        const double low = byG ? *ohess.totalFreeEnergy : *ohess.totalEnergy;
        const double high = byG ? *hess.totalFreeEnergy : *hess.totalEnergy;
        QVERIFY(std::abs(rows[1][1].toDouble() - low) < 1e-9);
        QVERIFY(std::abs(rows[2][1].toDouble() - high) < 1e-9);
        const double delta = (high - low) * Comparison::kcalPerHartree;
        QVERIFY(std::abs(rows[2][2].toDouble() - delta) < 1e-4);
        const double w = std::exp(-delta / (Comparison::gasConstant * 500));
        QVERIFY(std::abs(rows[1][3].toDouble() - 100 / (1 + w)) < 1e-4);
        QVERIFY(std::abs(rows[2][3].toDouble() - 100 * w / (1 + w)) < 1e-4);
    }
}

void TestCommandLine::options_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("withoutDisplay");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("out");
    QTest::addColumn<QString>("err");

    const QString version = QStringLiteral("tessora %1\n").arg(QLatin1String(AppInfo::version));
    QTest::newRow("--help") << QStringList{"--help"} << false << 0 << "Usage: "
                            << "";
    QTest::newRow("-h") << QStringList{"-h"} << false << 0 << "-v, --version"
                        << "";
    QTest::newRow("--help without a display") << QStringList{"--help"} << true << 0 << "-h, --help"
                                              << "";
    QTest::newRow("--version") << QStringList{"--version"} << false << 0 << version << "";
    QTest::newRow("-v without a display") << QStringList{"-v"} << true << 0 << version << "";
    QTest::newRow("--help-all") << QStringList{"--help-all"} << false << 0 << "-platform"
                                << "";
    QTest::newRow("after a Qt option") << QStringList{"-platform", "offscreen", "--version"} << false << 0 << version
                                       << "";
    QTest::newRow("unknown long option") << QStringList{"--bogus"} << false << 2 << ""
                                         << "tessora: Unknown option 'bogus'.\nTry 'tessora --help'";
    QTest::newRow("unknown short option") << QStringList{"-x"} << false << 2 << ""
                                          << "tessora: Unknown option 'x'.\n";
    QTest::newRow("unknown option after a Qt option")
        << QStringList{"-platform", "offscreen", "--verbose"} << false << 2 << ""
        << "Unknown option 'verbose'.";
    QTest::newRow("unknown option beside --help") << QStringList{"--help", "--bogus"} << false << 2 << ""
                                                  << "Unknown option 'bogus'.";
    // Every option is checked before a display is asked for.
    QTest::newRow("mistyped option of a report without a display")
        << QStringList{"--results", "--josn", "x"} << true << 2 << ""
        << "tessora: Unknown option 'josn'.\nTry 'tessora --help' for more information.\n";
    QTest::newRow("mistyped option of the spectrum without a display")
        << QStringList{"--spectrum", "x", "--fhwm", "10"} << true << 2 << ""
        << "tessora: Unknown option 'fhwm'.\n";
    QTest::newRow("unknown option without a display") << QStringList{"--bogus"} << true << 2 << ""
                                                      << "tessora: Unknown option 'bogus'.\nTry 'tessora --help'";
    QTest::newRow("unknown short option without a display") << QStringList{"-x"} << true << 2 << ""
                                                            << "tessora: Unknown option 'x'.\n";
    QTest::newRow("a Qt option without a display")
        << QStringList{"-platform", "offscreen", "--version"} << true << 0 << version << "";
    QTest::newRow("Qt options with values without a display")
        << QStringList{"-style", "fusion", "-display", ":0", "-geometry", "640x480", "--platform", "offscreen",
                       "-stylesheet=none.qss", "-reverse", "--version"}
        << true << 0 << version << "";
    QTest::newRow("unknown option after Qt options without a display")
        << QStringList{"-platform", "offscreen", "-style", "fusion", "--verbose"} << true << 2 << ""
        << "tessora: Unknown option 'verbose'.\n";
    QTest::newRow("--help-all without a display") << QStringList{"--help-all"} << true << 0 << "-platform"
                                                  << "";
}

void TestCommandLine::options()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, withoutDisplay);
    QFETCH(int, exitCode);
    QFETCH(QString, out);
    QFETCH(QString, err);

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // A runtime folder of its own keeps Qt's note about a missing one off standard error.
    QTemporaryDir runtime;
    QVERIFY(runtime.isValid());
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    if (withoutDisplay)
        for (const char *name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
            environment.remove(QString::fromLatin1(name));
    QProcess program;
    program.setProcessEnvironment(environment);
    program.start(QStringLiteral(TESSORA_EXECUTABLE), arguments);
    QVERIFY2(program.waitForFinished(60000), "the program did not end by itself");
    const QString stdOut = QString::fromLocal8Bit(program.readAllStandardOutput());
    const QString stdErr = QString::fromLocal8Bit(program.readAllStandardError());
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QVERIFY2(program.exitCode() == exitCode,
             qPrintable(QStringLiteral("exit %1, stderr: %2").arg(program.exitCode()).arg(stdErr)));
    if (out.isEmpty())
        QCOMPARE(stdOut, QString());
    else
        QVERIFY2(stdOut.contains(out), qPrintable(stdOut));
    if (err.isEmpty())
        QCOMPARE(stdErr, QString());
    else
        QVERIFY2(stdErr.contains(err), qPrintable(stdErr));
}

// Qt's options and their values, -display and -geometry too (which the
// offscreen platform leaves alone), pass the check and the window starts:
// it writes its settings.ini, which it does only after the options are read.
void TestCommandLine::toolkitOptionsReachTheWindow()
{
    QTemporaryDir home;
    QVERIFY(home.isValid());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.path());
    environment.insert(QStringLiteral("HOME"), home.path());
    QProcess program;
    program.setProcessEnvironment(environment);
    program.setWorkingDirectory(home.path());
    program.start(QStringLiteral(TESSORA_EXECUTABLE),
                  {"-platform", "offscreen", "-style", "fusion", "-display", ":0", "-geometry", "800x600", "-reverse"});
    QVERIFY(program.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(home.filePath("settings.ini")) || program.state() == QProcess::NotRunning,
                             30000);
    const bool running = program.state() == QProcess::Running;
    program.kill();
    program.waitForFinished(10000);
    QVERIFY2(running, qPrintable(QString::fromLocal8Bit(program.readAllStandardError())));
    QVERIFY(QFile::exists(home.filePath("settings.ini")));
}

QTEST_GUILESS_MAIN(TestCommandLine)
#include "tst_commandline.moc"
