/*
 * Runs the built program as a child process, driven only by command-line options, and checks its
 * exit status, standard output and standard error against expected text. initTestCase runs the
 * real xtb once to fill a shared temporary jobs folder: frequency, failed, open-shell, same-name,
 * scan, truncated and FIFO cases. The report rows then name these through an "@" placeholder.
 * Report values are cross-checked against the library's own readers and formulas (ResultsReader,
 * Spectrum, Comparison), so the command line and the in-process code must agree. Conformer-search
 * tests each work in a private temporary folder with its own settings.ini, and the interruption
 * test signals the program's whole process group before resuming the search in-process through
 * JobService.
 */
#include <QtTest>

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSet>
#include <QTemporaryDir>

#include <signal.h>
#include <sys/stat.h>

#include "app/appinfo.h"
#include "jobs/history/historystore.h"
#include "jobs/results/comparison.h"
#include "jobs/results/irbands.h"
#include "jobs/results/resultsreader.h"
#include "jobs/service/jobservice.h"
#include "jobs/service/workflow.h"
#include "jobs/workflows/workflowtestsupport.h"
#include "testfixtures.h"

namespace {

// Outcome of one program run, as returned by runProgram; the streams are left empty when the run
// did not end normally.
struct Run
{
    // Stays -1 when the program timed out or crashed, a value no real exit status here takes, so a
    // hang or crash fails every exit-code check.
    int exitCode = -1;
    QString out;
    QString err;
};

// Starts the executable with the given arguments in workFolder and waits up to timeoutMs. On a
// normal end it returns the exit code and both streams decoded from the local 8-bit encoding;
// otherwise it returns a default Run. The QProcess is destroyed on return, which ends a program
// that is still running.
Run runProgram(const QStringList &arguments, bool withoutDisplay = true, const QString &workFolder = QString(),
               int timeoutMs = 60000)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The offscreen platform is the default, so even runs that keep a display never open a window
    // on a real screen.
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // A runtime folder of its own keeps Qt's note about a missing one off standard error.
    QTemporaryDir runtime;
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    // Without a display, the platform variable is removed again along with DISPLAY and
    // WAYLAND_DISPLAY, so the program finds no display of any kind; reports and option errors must
    // still work then.
    if (withoutDisplay)
        for (const char *name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
            environment.remove(QString::fromLatin1(name));
    QProcess program;
    program.setProcessEnvironment(environment);
    program.setWorkingDirectory(workFolder);
    program.start(QStringLiteral(TESSORA_EXECUTABLE), arguments);
    Run run;
    // A timeout or abnormal exit skips reading the streams, so callers see only exitCode -1 and
    // must not expect error text in that case.
    if (!program.waitForFinished(timeoutMs) || program.exitStatus() != QProcess::NormalExit)
        return run;
    // Read only after the end; QProcess buffers both pipes while waitForFinished runs, so long
    // output is not lost.
    run.exitCode = program.exitCode();
    run.out = QString::fromLocal8Bit(program.readAllStandardOutput());
    run.err = QString::fromLocal8Bit(program.readAllStandardError());
    return run;
}

// The real xtb in a job folder <name>/ with its output in <name>.out.
bool runJob(const QString &folder, const QString &arguments, const QString &structure = QStringLiteral("water.xyz"))
{
    // Makes the folder and copies the fixture structure into it under the same file name; any
    // failure returns false before xtb is started.
    if (!QDir().mkpath(folder) || !QFile::copy(TestSupport::fixture(structure), folder + "/" + structure))
        return false;
    QProcess shell;
    shell.setWorkingDirectory(folder);
    // xtb's standard error is discarded; only its standard output goes to the .out file that the
    // reports read.
    shell.setStandardErrorFile(QProcess::nullDevice());
    // The shell redirect names the output after the folder's last component. For example, the
    // folder ".../conf1/opt" gives "opt.out", the <name>/<name>.out layout the program looks for.
    shell.start(
        QStringLiteral("/bin/sh"),
        {QStringLiteral("-c"), QStringLiteral("/usr/bin/xtb %1 > %2.out").arg(arguments, QDir(folder).dirName())});
    // Only a normal exit within five minutes is required, not a zero exit code. That is why the
    // "--alpb nosuchsolvent" job, which xtb rejects, still counts as set up.
    return shell.waitForFinished(300000) && shell.exitStatus() == QProcess::NormalExit;
}

// Splits text into lines, skipping empty ones, and each line at every comma, with no quoting.
// Empty text gives an empty list, and a field holding a comma would split in two.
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
    void freeEnergyAtItsTemperatures();
    void sameNamesToldApart();
    void spectrumFarFromTheBands();
    void scanCsv();
    // Conformer searches with the real xtb, in a working folder of their own.
    void conformerSearch();
    void failedSearchSaysWhy();
    void conformerSearchRefused_data();
    void conformerSearchRefused();
    void interruptedSearchContinuesAtTheNextStart_data();
    void interruptedSearchContinuesAtTheNextStart();

private:
    // A working folder with settings.ini (the Debian xtb) and butane.xyz.
    static QString searchFolder(const QTemporaryDir &dir);

    // The shared folder of job outputs, filled once by initTestCase and removed with the test
    // object; every report row and CSV test reads from it.
    QTemporaryDir m_jobs;
};

// Builds every job folder the report tests need. Any failed step aborts the whole test case, since
// later rows depend on these files being present.
void TestCommandLine::initTestCase()
{
    // Registered before any Workflow signal carrying a State is recorded or queued in the
    // interruption test.
    qRegisterMetaType<Workflow::State>();
    QVERIFY(m_jobs.isValid());
    // The finished frequency job that most rows use as the good case: optimised water with a
    // Hessian, vibspectrum and G at 298.15 K.
    QVERIFY(runJob(m_jobs.filePath("ohess"), "water.xyz --ohess"));
    // From the unoptimised start: a higher energy, and xtb warns about the geometry.
    QVERIFY(runJob(m_jobs.filePath("hess"), "water.xyz --hess"));
    // An unknown implicit solvent makes xtb stop, leaving an output whose failure reason names the
    // solvent.
    QVERIFY(runJob(m_jobs.filePath("failed"), "water.xyz --alpb nosuchsolvent"));
    // Six bands: more than the four the Lorentzian takes together.
    QVERIFY(runJob(m_jobs.filePath("methyl"), "methyl.xyz --uhf 1 --hess", "methyl.xyz"));
    // Conformers' folders: two jobs named opt, the second from the unoptimised start.
    QVERIFY(runJob(m_jobs.filePath("conf1/opt"), "water.xyz --opt"));
    // No run type is given, so this second "opt" holds the water as it starts, higher in energy
    // than conf1/opt.
    QVERIFY(runJob(m_jobs.filePath("conf2/opt"), "water.xyz"));
    // The real output at two temperatures, and a copy of it in a folder of the same name.
    for (const char *name : {"thermo/water_thermo", "copy/water_thermo"}) {
        // Two identical copies in folders with the same last component, so the comparison must
        // tell the jobs apart by their parent folders.
        const QString folder = QString::fromLatin1(name);
        QVERIFY(QDir().mkpath(m_jobs.filePath(folder)));
        QVERIFY(QFile::copy(TestSupport::fixture("water_thermo/water_thermo.out"),
                            m_jobs.filePath(folder + "/water_thermo.out")));
    }
    // The same output with "nan" for its total energy, and cut mid-number.
    QFile real(TestSupport::fixture("water_thermo/water_thermo.out"));
    QVERIFY(real.open(QIODevice::ReadOnly));
    const QByteArray text = real.readAll();
    // The exact line the two variants below replace or cut at. The QVERIFY after it guards against
    // a changed fixture, which would turn both edits into silent no-ops.
    const QByteArray energy = "| TOTAL ENERGY               -5.070544374391 Eh";
    QVERIFY(text.contains(energy));
    // Writes each variant as <name>/<name>.out, the layout the program expects for a job folder.
    for (const auto &[name, content] :
         {std::pair<QString, QByteArray>{"nan",
                                         QByteArray(text).replace(energy, "| TOTAL ENERGY               nan Eh")},
          std::pair<QString, QByteArray>{"cut", text.left(text.indexOf(energy) + energy.indexOf("-5.0") + 4)}}) {
        QVERIFY(QDir().mkpath(m_jobs.filePath(name)));
        QFile file(m_jobs.filePath(name + "/" + name + ".out"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    // A folder with no .out at all, for the "no xtb output" messages.
    QVERIFY(QDir().mkpath(m_jobs.filePath("empty")));
    // The helper returns an empty string when the scan ran and checked out, and otherwise says
    // what went wrong.
    QCOMPARE(WorkflowTest::runButaneScan(m_jobs.filePath("scan")), QString());
    // A run as it looks while xtb is still writing: the first half of a real output.
    QFile whole(m_jobs.filePath("ohess/ohess.out"));
    QVERIFY(whole.open(QIODevice::ReadOnly));
    QVERIFY(QDir().mkpath(m_jobs.filePath("running")));
    QFile half(m_jobs.filePath("running/running.out"));
    QVERIFY(half.open(QIODevice::WriteOnly));
    // Half the bytes of the finished output: the run has no normal end, so its state is read as
    // unfinished.
    half.write(whole.read(whole.size() / 2));
    // FIFOs where xtb's files belong: none is opened, so nothing waits for a writer.
    QVERIFY(QDir().mkpath(m_jobs.filePath("pipes")));
    // A finished output beside FIFOs named like xtb's side files, so the report must skip or
    // refuse those files and not block on them.
    QVERIFY(QFile::copy(m_jobs.filePath("ohess/ohess.out"), m_jobs.filePath("pipes/pipes.out")));
    QVERIFY(QDir().mkpath(m_jobs.filePath("pipeout")));
    // Makes three FIFOs, readable and writable only by the owner: two side files in pipes, and in
    // pipeout the .out itself. mkfifo returns 0 on success.
    for (const char *fifo : {"pipes/xtbopt.log", "pipes/vibspectrum", "pipeout/pipeout.out"})
        QCOMPARE(::mkfifo(QFile::encodeName(m_jobs.filePath(QLatin1String(fifo))).constData(), 0600), 0);
}

// Each row gives arguments, the expected exit code, and text that stdout and stderr must contain.
// An empty expectation requires that stream to be empty. The shown rows use 0 when a report is
// printed and 2 for bad options or paths that yield nothing.
void TestCommandLine::reports_data()
{
    QTest::addColumn<QStringList>("arguments"); // "@" stands for the jobs' folder
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("out");
    QTest::addColumn<QString>("err");

    // Only the start of the report is matched; the energy's further digits come from xtb and are
    // left open.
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
        << QStringList{"--results", "@/running"} << 0 << "  State: unfinished\n  Reason: the output has no normal end"
        << "";
    // One good path among bad ones: the good one is still reported, each bad path gets its own
    // line on stderr, and the exit status is 2.
    QTest::newRow("results, one path holds none")
        << QStringList{"--results", "@/ohess", "@/empty", "@/nosuch"} << 2 << "ohess\n"
        << "/empty: no xtb output (.out) in this folder\ntessora: @/nosuch: no such file or folder\n";
    // A report that needs a vibrational spectrum fails outright for a job that has none.
    QTest::newRow("spectrum of a run without one") << QStringList{"--spectrum", "@/failed"} << 2 << ""
                                                   << "@/failed: no vibrational spectrum";
    QTest::newRow("spectrum, two paths") << QStringList{"--spectrum", "@/ohess", "@/hess"} << 2 << ""
                                         << "--spectrum takes one job folder or .out file";
    QTest::newRow("spectrum, bad shape") << QStringList{"--spectrum", "@/ohess", "--shape", "cauchy"} << 2 << ""
                                         << "--shape: 'cauchy' is neither lorentzian nor gaussian";
    QTest::newRow("spectrum, bad number") << QStringList{"--spectrum", "@/ohess", "--fwhm", "wide"} << 2 << ""
                                          << "--fwhm: 'wide' is not a number";
    // Each bound is a valid number, but the range runs backwards, so the check on their order is
    // what rejects it.
    QTest::newRow("spectrum, reversed range")
        << QStringList{"--spectrum", "@/ohess", "--from", "4000", "--to", "400"} << 2 << ""
        << "the range must run from a lower to a higher";
    QTest::newRow("compare with a failed job") << QStringList{"--compare", "@/ohess", "@/failed"} << 2 << ""
                                               << "@/failed: no energy (solvent: 'nosuchsolvent'";
    // A temperature of 0 K is refused before any job is read.
    QTest::newRow("compare at 0 K") << QStringList{"--compare", "--temperature", "0", "@/ohess"} << 2 << ""
                                    << "--temperature must be above 0 K";
    // Numbers that are no finite numbers, in every numeric option.
    for (const char *value : {"inf", "nan", "-inf", "NaN"}) {
        const QString v = QString::fromLatin1(value);
        QTest::addRow("compare at %s K", value)
            << QStringList{"--compare", "--temperature", v, "@/ohess", "@/hess"} << 2 << ""
            << "--temperature: '" + v + "' is not a finite number";
        for (const char *option : {"fwhm", "scale", "from", "to", "step"})
            QTest::addRow("spectrum, --%s %s", option, value)
                << QStringList{"--spectrum", "@/ohess", "--" + QString::fromLatin1(option), v} << 2 << ""
                << "--" + QString::fromLatin1(option) + ": '" + v + "' is not a finite number";
    }
    // A total energy "nan" is no energy: nothing is ranked.
    QTest::newRow("compare with an energy that is no number") << QStringList{"--compare", "@/ohess", "@/nan"} << 2 << ""
                                                              << "@/nan: no energy (the run printed none)";
    // The "nan" energy is left out of the report, yet the report goes on with the values that
    // follow, such as the gap.
    QTest::newRow("results with an energy that is no number")
        << QStringList{"--results", "@/nan"} << 0 << "nan\n  State: finished\n  HOMO-LUMO gap: "
        << "";
    // An output cut within its last line: "-5.0" is no value.
    QTest::newRow("results cut mid-number")
        << QStringList{"--results", "@/cut"} << 0 << "cut\n  State: unfinished\n  Dipole: "
        << "";
    // G at the temperatures xtb computed it at.
    QTest::newRow("results, G at two temperatures")
        << QStringList{"--results", "@/thermo/water_thermo"} << 0
        << "  Free energy G: -5.07181312 Eh\n  G temperatures: 298.15 K, 350.00 K (G above at 350.00 K)\n"
        << "";
    QTest::newRow("results, G at one temperature")
        << QStringList{"--results", "@/hess"} << 0 << "  G temperatures: 298.15 K\n"
        << "";
    // One job has G only at 298.15 K, so the comparison stops and lists the temperatures that job
    // does have.
    QTest::newRow("compare by G at a temperature one job lacks")
        << QStringList{"--compare", "--free-energy", "--temperature", "350", "@/ohess", "@/thermo/water_thermo"} << 2
        << ""
        << "tessora: @/ohess: no free energy G at 350.00 K (G only at 298.15 K)\n";
    // Both jobs lack G at 500 K; each gets its own line, in argument order, listing its own
    // temperatures.
    QTest::newRow("compare by G at a temperature no job has")
        << QStringList{"--compare", "--free-energy", "--temperature", "500", "@/hess", "@/thermo/water_thermo"} << 2
        << ""
        << "tessora: @/hess: no free energy G at 500.00 K (G only at 298.15 K)\n"
           "tessora: @/thermo/water_thermo: no free energy G at 500.00 K (G only at 298.15 K, 350.00 K)\n";
    QTest::newRow("compare by G without a frequency run")
        << QStringList{"--compare", "--free-energy", "@/ohess", "@/conf1/opt"} << 2 << ""
        << "@/conf1/opt: no free energy G at 298.15 K (not a frequency run)";
    // The reason nests the path of the missing detailed input inside the job's message.
    QTest::newRow("scan of a job without one")
        << QStringList{"--scan", "@/ohess"} << 2 << ""
        << "tessora: @/ohess: no scan (@/ohess/input.inp: no detailed input, so no scan)\n";
    QTest::newRow("scan of a folder without a job") << QStringList{"--scan", "@/empty"} << 2 << ""
                                                    << "no xtb output (.out) in this folder";
    // The same path twice still counts as two paths.
    QTest::newRow("scan, two paths") << QStringList{"--scan", "@/scan", "@/scan"} << 2 << ""
                                     << "--scan takes one job folder or .out file";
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
        << QStringList{"--results", "--json", "@/pipes"} << 0 << "\"name\":\"pipes\""
        << "";
    QTest::newRow("spectrum from a FIFO vibspectrum")
        << QStringList{"--spectrum", "@/pipes"} << 2 << ""
        << "tessora: @/pipes: no vibrational spectrum (@/pipes/vibspectrum: not a regular file but a FIFO (named "
           "pipe))\n";
    // One job given both as its folder and as its .out: each path leads to the same FIFO, and each
    // is reported by the .out path.
    QTest::newRow("results of a FIFO output")
        << QStringList{"--results", "@/pipeout", "@/pipeout/pipeout.out"} << 2 << ""
        << "tessora: @/pipeout/pipeout.out: not a regular file but a FIFO (named pipe)\n"
           "tessora: @/pipeout/pipeout.out: not a regular file but a FIFO (named pipe)\n";
    QTest::newRow("comparison with a FIFO output")
        << QStringList{"--compare", "@/ohess", "@/pipeout"} << 2 << ""
        << "@/pipeout/pipeout.out: not a regular file but a FIFO (named pipe)";
    // Qt's own options and their values before a report are passed over, not taken as paths or
    // unknown options.
    QTest::newRow("results after Qt options")
        << QStringList{"-style", "fusion", "-platform", "offscreen", "--results", "@/ohess"} << 0
        << "ohess\n  State: finished\n"
        << "";
    // A misspelt option gets the parser's standard message with the hint to use --help, and no
    // report is printed.
    QTest::newRow("results with a mistyped option")
        << QStringList{"--results", "--josn", "@/ohess"} << 2 << ""
        << "tessora: Unknown option 'josn'.\nTry 'tessora --help' for more information.\n";
}

// Replaces "@" in the arguments and in the expected error with the jobs folder, runs the program
// without a display, and checks the three expectations. The expected stdout is taken as written.
void TestCommandLine::reports()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, out);
    QFETCH(QString, err);

    // Each "@" inside each argument becomes the jobs path; for example, "@/ohess/ohess.out"
    // becomes "<jobs>/ohess/ohess.out".
    arguments.replaceInStrings(QStringLiteral("@"), m_jobs.path());
    const Run run = runProgram(arguments);
    // On failure the message shows the exit code and stderr; -1 means the run did not end normally
    // in time.
    QVERIFY2(run.exitCode == exitCode,
             qPrintable(QStringLiteral("exit %1, stderr: %2").arg(run.exitCode).arg(run.err)));
    QVERIFY2(out.isEmpty() ? run.out.isEmpty() : run.out.contains(out), qPrintable(run.out));
    // The replacement works on a copy, so the fetched row data stays as written.
    const QString expectedErr = QString(err).replace(QStringLiteral("@"), m_jobs.path());
    QVERIFY2(expectedErr.isEmpty() ? run.err.isEmpty() : run.err.contains(expectedErr), qPrintable(run.err));
}

void TestCommandLine::resultsJson()
{
    // Two paths, one a folder and one a .out file, give one compact JSON object per line, in
    // argument order.
    const Run run = runProgram({"--results", "--json", m_jobs.filePath("ohess"), m_jobs.filePath("failed/failed.out")});
    QCOMPARE(run.exitCode, 0);
    const QStringList lines = run.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 2);
    const QJsonObject ohess = QJsonDocument::fromJson(lines[0].toUtf8()).object();
    // QJsonObject keeps its keys sorted, so this compares the exact set of keys and rules out any
    // extra or missing one.
    QCOMPARE(ohess.keys(), (QStringList{"converged", "cycles", "dipole", "energy", "free_energy", "gap", "imaginary",
                                        "name", "state", "temperatures", "zero_point"}));
    QCOMPARE(ohess["temperatures"].toArray(), QJsonArray{298.15});
    const ResultsReader::Results r = ResultsReader::readResults(m_jobs.filePath("ohess/ohess.out"));
    QCOMPARE(ohess["name"].toString(), QStringLiteral("ohess"));
    // Values must equal the library reader's for the same file. Dereferencing the optionals
    // assumes the reader found each value.
    QCOMPARE(ohess["energy"].toDouble(), *r.totalEnergy);
    QCOMPARE(ohess["free_energy"].toDouble(), *r.totalFreeEnergy);
    QCOMPARE(ohess["cycles"].toInt(), *r.iterations);
    QCOMPARE(ohess["converged"].toBool(), true);
    const QJsonObject failed = QJsonDocument::fromJson(lines[1].toUtf8()).object();
    // A failed job carries only its name, state and reason, with no numeric keys at all.
    QCOMPARE(failed.keys(), (QStringList{"name", "reason", "state"}));
    QCOMPARE(failed["state"].toString(), QStringLiteral("failed"));
    QVERIFY(failed["reason"].toString().contains("nosuchsolvent"));

    // G at two temperatures: xtb's free_energy is at the last.
    const Run thermo = runProgram({"--results", "--json", m_jobs.filePath("thermo/water_thermo")});
    QCOMPARE(thermo.exitCode, 0);
    const QJsonObject t = QJsonDocument::fromJson(thermo.out.toUtf8()).object();
    QCOMPARE(t["temperatures"].toArray(), (QJsonArray{298.15, 350.0}));
    // The value is the G xtb printed last, at 350 K, while "temperatures" lists both.
    QCOMPARE(t["free_energy"].toDouble(), -5.071813124795);
    // "nan" for the energy: no energy key.
    const Run nan = runProgram({"--results", "--json", m_jobs.filePath("nan")});
    QCOMPARE(nan.exitCode, 0);
    const QJsonObject n = QJsonDocument::fromJson(nan.out.toUtf8()).object();
    // A non-finite energy drops the key rather than writing an invalid JSON number, while the
    // other values stay.
    QVERIFY(!n.contains("energy"));
    QVERIFY(n.contains("gap"));
}

// Shape 0 stands for Lorentzian and 1 for Gaussian; the numeric columns are the settings the
// program must have used for that row's options.
void TestCommandLine::spectrumCsv_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<int>("shape");
    QTest::addColumn<double>("fwhm");
    QTest::addColumn<double>("scale");
    QTest::addColumn<double>("from");
    QTest::addColumn<double>("to");
    QTest::addColumn<double>("step");

    // No options: the program's defaults must be a 20 cm-1 Lorentzian, unscaled, from 400 to 4000
    // in steps of 1.
    QTest::newRow("defaults") << QStringList{} << 0 << 20.0 << 1.0 << 400.0 << 4000.0 << 1.0;
    QTest::newRow("Gaussian, scaled, coarse") << QStringList{"--shape", "gaussian", "--fwhm", "10",   "--scale", "0.96",
                                                             "--from",  "1000",     "--to",   "3900", "--step",  "2.5"}
                                              << 1 << 10.0 << 0.96 << 1000.0 << 3900.0 << 2.5;
}

// Checks that the CSV from --spectrum is point for point the library's grid and broadened curve
// for the same settings and the same vibspectrum file.
void TestCommandLine::spectrumCsv()
{
    QFETCH(QStringList, options);
    QFETCH(int, shape);
    QFETCH(double, fwhm);
    QFETCH(double, scale);
    QFETCH(double, from);
    QFETCH(double, to);
    QFETCH(double, step);

    // Spectrum options follow the path, so the parser must accept options after positional
    // arguments.
    const Run run = runProgram(QStringList{"--spectrum", m_jobs.filePath("ohess")} + options);
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.err, QString());
    const QList<QStringList> rows = csv(run.out);
    // The header row comes first and is not part of the curve.
    QCOMPARE(rows.front(), (QStringList{"wavenumber", "intensity"}));
    // The same curve as the core's broadening of xtb's file.
    const Spectrum::Broadening settings{
        shape == 0 ? Spectrum::Shape::Lorentzian : Spectrum::Shape::Gaussian, fwhm, scale, from, to, step};
    const std::vector<double> x = Spectrum::grid(settings);
    const std::vector<double> y =
        Spectrum::broaden(Spectrum::read(m_jobs.filePath("ohess/vibspectrum")).real, settings);
    // One CSV row per grid point plus the header; both ends of the range must appear as the first
    // and last wavenumbers.
    QCOMPARE(rows.size(), int(x.size()) + 1);
    QCOMPARE(rows[1][0].toDouble(), from);
    QCOMPARE(rows.back()[0].toDouble(), to);
    for (int i = 1; i < rows.size(); ++i) {
        QCOMPARE(rows[i].size(), 2);
        QCOMPARE(rows[i][0].toDouble(), x[i - 1]);
        // Relative tolerance of 1e-7 of the expected intensity. Where the expected value is 0, the
        // printed one must be exactly 0.
        QVERIFY(std::abs(rows[i][1].toDouble() - y[i - 1]) <= 1e-7 * y[i - 1]);
    }
}

// Compares two water jobs by E, and then by G, and recomputes each CSV value from the library's
// readings and constants.
void TestCommandLine::comparisonCsv()
{
    const ResultsReader::Results ohess = ResultsReader::readResults(m_jobs.filePath("ohess/ohess.out"));
    const ResultsReader::Results hess = ResultsReader::readResults(m_jobs.filePath("hess/hess.out"));
    // By E at any temperature; by G at the one xtb computed it at.
    for (const bool byG : {false, true}) {
        // By E the temperature affects only the populations, so 500 K is allowed; by G it must be
        // 298.15 K, the only one these jobs have G at.
        const QString temperature = byG ? "298.15" : "500";
        // One job given by folder and one by .out file, the higher one first, so the ranking must
        // reorder them.
        QStringList arguments{"--compare", m_jobs.filePath("hess"), m_jobs.filePath("ohess/ohess.out"), "--temperature",
                              temperature};
        if (byG)
            arguments << "--free-energy";
        const Run run = runProgram(arguments);
        QCOMPARE(run.exitCode, 0);
        const QList<QStringList> rows = csv(run.out);
        // A header plus one row per job.
        QCOMPARE(rows.size(), 3);
        QCOMPARE(rows[0], (QStringList{"name", "energy", "delta_kcal", "population"}));
        // The optimised water is the lower one, first.
        QCOMPARE(rows[1][0], QStringLiteral("ohess"));
        QCOMPARE(rows[2][0], QStringLiteral("hess"));
        const double low = byG ? *ohess.totalFreeEnergy : *ohess.totalEnergy;
        const double high = byG ? *hess.totalFreeEnergy : *hess.totalEnergy;
        QVERIFY(std::abs(rows[1][1].toDouble() - low) < 1e-9);
        QVERIFY(std::abs(rows[2][1].toDouble() - high) < 1e-9);
        // The gap in kcal is the hartree difference times the library's factor; the lower job's
        // own delta is 0.
        const double delta = (high - low) * Comparison::kcalPerHartree;
        QVERIFY(std::abs(rows[2][2].toDouble() - delta) < 1e-4);
        // Boltzmann weight of the higher job against the lower. Populations of 100/(1+w) and
        // 100·w/(1+w) add to 100; for example, delta 0 gives w = 1 and 50 each.
        const double w = std::exp(-delta / (Comparison::gasConstant * temperature.toDouble()));
        QVERIFY(std::abs(rows[1][3].toDouble() - 100 / (1 + w)) < 1e-4);
        QVERIFY(std::abs(rows[2][3].toDouble() - 100 * w / (1 + w)) < 1e-4);
    }
    // xtb's G at 298.15 K is not weighed at 500 K.
    const Run hot = runProgram(
        {"--compare", "--free-energy", "--temperature", "500", m_jobs.filePath("hess"), m_jobs.filePath("ohess")});
    QCOMPARE(hot.exitCode, 2);
    QCOMPARE(hot.out, QString());
    QVERIFY2(hot.err.contains("no free energy G at 500.00 K (G only at 298.15 K)"), qPrintable(hot.err));
}

// The real output of water at 298.15 and 350 K (the fixture) beside water at
// 298.15 K only: by G at 298.15 K from xtb's table, at 350 K not at all.
void TestCommandLine::freeEnergyAtItsTemperatures()
{
    // Read in-process for reference values: the thermo fixture's total energy and last G, and
    // ohess's G.
    const ResultsReader::Results thermo =
        ResultsReader::readResults(m_jobs.filePath("thermo/water_thermo/water_thermo.out"));
    const ResultsReader::Results ohess = ResultsReader::readResults(m_jobs.filePath("ohess/ohess.out"));
    // No temperature given, so G is taken at the default of 298.15 K.
    const Run room =
        runProgram({"--compare", "--free-energy", m_jobs.filePath("thermo/water_thermo"), m_jobs.filePath("ohess")});
    QVERIFY2(room.exitCode == 0, qPrintable(room.err));
    const QList<QStringList> rows = csv(room.out);
    QCOMPARE(rows.size(), 3);
    // Keyed by name, because row order follows the energies; the QMap's sorted keys give a fixed
    // list to compare.
    QMap<QString, double> g;
    for (const QStringList &row : rows.mid(1))
        g.insert(row[0], row[1].toDouble());
    QCOMPARE(g.keys(), (QStringList{"ohess", "water_thermo"}));
    // The total energy plus the table's G(T) of 298.15 K, not xtb's G of 350 K.
    QVERIFY(std::abs(g["water_thermo"] - (*thermo.totalEnergy + 0.250710E-02)) < 1e-9);
    // Guards that the value differs from xtb's final G, which belongs to 350 K, by more than 1e-3
    // hartree.
    QVERIFY(std::abs(g["water_thermo"] - *thermo.totalFreeEnergy) > 1e-3);
    // For a job with G at one temperature only, that G is xtb's own.
    QVERIFY(std::abs(g["ohess"] - *ohess.totalFreeEnergy) < 1e-9);

    // At 350 K: G of both copies is xtb's own, equal, and the two jobs of one
    // name are told apart by their folders.
    const Run hot = runProgram({"--compare", "--free-energy", "--temperature", "350.00",
                                m_jobs.filePath("thermo/water_thermo"), m_jobs.filePath("copy/water_thermo")});
    QVERIFY2(hot.exitCode == 0, qPrintable(hot.err));
    const QList<QStringList> both = csv(hot.out);
    QCOMPARE(both.size(), 3);
    // The two names collide, so each carries its parent folder. With equal energies the rows keep
    // argument order.
    QCOMPARE(both[1][0], QStringLiteral("thermo/water_thermo"));
    QCOMPARE(both[2][0], QStringLiteral("copy/water_thermo"));
    for (const QStringList &row : both.mid(1)) {
        QVERIFY(std::abs(row[1].toDouble() - *thermo.totalFreeEnergy) < 1e-9);
        // Two equal energies split the population evenly, printed with four decimals.
        QCOMPARE(row[3], QStringLiteral("50.0000"));
    }
}

// Conformers in conf1/opt and conf2/opt: each named by its folder, only
// where names collide.
void TestCommandLine::sameNamesToldApart()
{
    // Two jobs named "opt" among three, given once as folders and once as a .out file.
    const Run run = runProgram(
        {"--compare", m_jobs.filePath("conf2/opt"), m_jobs.filePath("ohess"), m_jobs.filePath("conf1/opt/opt.out")});
    QVERIFY2(run.exitCode == 0, qPrintable(run.err));
    const QList<QStringList> rows = csv(run.out);
    // A header plus the three jobs.
    QCOMPARE(rows.size(), 4);
    QStringList names;
    for (const QStringList &row : rows.mid(1))
        names << row[0];
    // The two optimised waters first (equal but for xtb's convergence), the unoptimised one last.
    QCOMPARE(QSet<QString>(names.begin(), names.begin() + 2), (QSet<QString>{"ohess", "conf1/opt"}));
    QCOMPARE(names[2], QStringLiteral("conf2/opt"));
}

// A Lorentzian far from every band is 0, not the NaN of an overflow.
void TestCommandLine::spectrumFarFromTheBands()
{
    // The methyl job from initTestCase, whose band list is long enough to test the broadening far
    // from every band.
    const QString job = m_jobs.filePath("methyl");
    QVERIFY(Spectrum::read(job + "/vibspectrum").real.size() >= 5);
    // Four single-point ranges, where from equals to: far above the bands, huge with the Gaussian,
    // far below zero, and with a huge FWHM. Each must give one finite, non-negative, vanishing
    // intensity.
    for (const QStringList &options : {QStringList{"--from", "1e80", "--to", "1e80"},
                                       QStringList{"--from", "1e300", "--to", "1e300", "--shape", "gaussian"},
                                       QStringList{"--from", "-1e200", "--to", "-1e200"},
                                       QStringList{"--fwhm", "1e300", "--from", "1e300", "--to", "1e300"}}) {
        const Run run = runProgram(QStringList{"--spectrum", job} + options);
        QVERIFY2(run.exitCode == 0, qPrintable(run.err));
        const QList<QStringList> rows = csv(run.out);
        QCOMPARE(rows.size(), 2);
        // The one wavenumber printed must be the requested one, read back as a number.
        QCOMPARE(rows[1][0].toDouble(), options[1].toDouble());
        bool ok = false;
        const double y = rows[1][1].toDouble(&ok);
        // The printed value must parse, be finite and non-negative, and lie below 1e-100. A text
        // "nan" or "inf" fails the check on ok or on finiteness.
        QVERIFY2(ok && std::isfinite(y) && y >= 0 && y < 1e-100, qPrintable(run.out));
    }
    // Near the bands the curve is what the core draws.
    const Run near = runProgram({"--spectrum", job, "--from", "400", "--to", "500", "--fwhm", "0.001"});
    QCOMPARE(near.exitCode, 0);
    QVERIFY(!near.out.contains("nan") && !near.out.contains("inf"));
    // Below the 0.001 cm-1 minimum the option is refused, with exit status 2.
    const Run narrow = runProgram({"--spectrum", job, "--fwhm", "1e-9"});
    QCOMPARE(narrow.exitCode, 2);
    QVERIFY2(narrow.err.contains("the FWHM must be at least 0.001 cm-1"), qPrintable(narrow.err));
}

// Reads the scan made in initTestCase, first by folder and then by .out file, and checks both
// against xtb's scan log.
void TestCommandLine::scanCsv()
{
    // The real scan read back, from its folder and from its output alike.
    for (const QString &path : {m_jobs.filePath("scan"), m_jobs.filePath("scan/scan.out")}) {
        const Run run = runProgram({"--scan", path});
        QVERIFY2(run.exitCode == 0, qPrintable(run.err));
        QCOMPARE(run.err, QString());
        // The header is split off first; every remaining line is one point of coordinate, energy
        // and delta.
        QStringList rows = run.out.split('\n', Qt::SkipEmptyParts);
        QVERIFY(!rows.isEmpty());
        QCOMPARE(rows.takeFirst(), QStringLiteral("coordinate,energy,delta_kcal"));
        std::vector<std::array<double, 3>> points;
        for (const QString &row : rows)
            points.push_back({row.section(',', 0, 0).toDouble(), row.section(',', 1, 1).toDouble(),
                              row.section(',', 2, 2).toDouble()});
        // An empty string means the points agree with xtbscan.log.
        const QString problem = WorkflowTest::butaneScanProblem(points, m_jobs.filePath("scan/xtbscan.log"));
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
    }
}

// Rows for help, version and unknown options. The second column removes every display variable,
// including the offscreen platform, so none of these may need a display.
void TestCommandLine::options_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("withoutDisplay");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("out");
    QTest::addColumn<QString>("err");

    // The exact version line, with its newline, as both --version and -v must print it.
    const QString version = QStringLiteral("tessora %1\n").arg(QLatin1String(AppInfo::version));
    QTest::newRow("--help") << QStringList{"--help"} << false << 0 << "Usage: "
                            << "";
    QTest::newRow("-h") << QStringList{"-h"} << false << 0 << "-v, --version"
                        << "";
    QTest::newRow("--help without a display") << QStringList{"--help"} << true << 0 << "-h, --help"
                                              << "";
    QTest::newRow("--help names the conformer search")
        << QStringList{"--help"} << true << 0 << "--conformers <structure>  Search the conformers"
        << "";
    QTest::newRow("--version") << QStringList{"--version"} << false << 0 << version << "";
    QTest::newRow("-v without a display") << QStringList{"-v"} << true << 0 << version << "";
    QTest::newRow("--help-all") << QStringList{"--help-all"} << false << 0 << "-platform"
                                << "";
    // A Qt option before --version is passed over, and the version is still printed with exit
    // status 0.
    QTest::newRow("after a Qt option") << QStringList{"-platform", "offscreen", "--version"} << false << 0 << version
                                       << "";
    QTest::newRow("unknown long option") << QStringList{"--bogus"} << false << 2 << ""
                                         << "tessora: Unknown option 'bogus'.\nTry 'tessora --help'";
    QTest::newRow("unknown short option") << QStringList{"-x"} << false << 2 << ""
                                          << "tessora: Unknown option 'x'.\n";
    QTest::newRow("unknown option after a Qt option")
        << QStringList{"-platform", "offscreen", "--verbose"} << false << 2 << ""
        << "Unknown option 'verbose'.";
    // An unknown option beside --help still gives the error and status 2, not the help text.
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
    // Qt options with separate values, one spelt with two dashes, one joined by "=" and one
    // without a value: all must pass the check before --version.
    QTest::newRow("Qt options with values without a display")
        << QStringList{"-style",     "fusion",    "-display",
                       ":0",         "-geometry", "640x480",
                       "--platform", "offscreen", "-stylesheet=none.qss",
                       "-reverse",   "--version"}
        << true << 0 << version << "";
    QTest::newRow("unknown option after Qt options without a display")
        << QStringList{"-platform", "offscreen", "-style", "fusion", "--verbose"} << true << 2 << ""
        << "tessora: Unknown option 'verbose'.\n";
    QTest::newRow("--help-all without a display") << QStringList{"--help-all"} << true << 0 << "-platform"
                                                  << "";
}

// Like runProgram, but it fails with a message of its own on a hang and checks that the exit was
// normal. A failing case thus says why instead of showing -1.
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
    // Unlike runProgram, an unusable runtime folder fails the case.
    QVERIFY(runtime.isValid());
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    if (withoutDisplay)
        for (const char *name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
            environment.remove(QString::fromLatin1(name));
    QProcess program;
    program.setProcessEnvironment(environment);
    program.start(QStringLiteral(TESSORA_EXECUTABLE), arguments);
    // With no timeout given to the kill, a still-running program is ended when the QProcess is
    // destroyed at the end of the test.
    QVERIFY2(program.waitForFinished(60000), "the program did not end by itself");
    const QString stdOut = QString::fromLocal8Bit(program.readAllStandardOutput());
    const QString stdErr = QString::fromLocal8Bit(program.readAllStandardError());
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QVERIFY2(program.exitCode() == exitCode,
             qPrintable(QStringLiteral("exit %1, stderr: %2").arg(program.exitCode()).arg(stdErr)));
    // Empty expectations require a stream to be exactly empty, so stray warnings also fail.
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
    // One temporary folder serves as the runtime folder, HOME and the working folder, so
    // settings.ini can be looked for in a single place.
    QTemporaryDir home;
    QVERIFY(home.isValid());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.path());
    environment.insert(QStringLiteral("HOME"), home.path());
    QProcess program;
    program.setProcessEnvironment(environment);
    program.setWorkingDirectory(home.path());
    // Started with the platform variable set and offscreen also on the command line, so the window
    // opens nowhere visible.
    program.start(QStringLiteral(TESSORA_EXECUTABLE),
                  {"-platform", "offscreen", "-style", "fusion", "-display", ":0", "-geometry", "800x600", "-reverse"});
    QVERIFY(program.waitForStarted());
    // Waits up to 30 s until settings.ini appears or the program stops, whichever comes first.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(home.filePath("settings.ini")) || program.state() == QProcess::NotRunning,
                             30000);
    // The state is taken before the kill. A program that had already ended by itself thus fails
    // the case, even when it wrote settings.ini first.
    const bool running = program.state() == QProcess::Running;
    // The window never ends by itself, so it is killed once the check is made.
    program.kill();
    program.waitForFinished(10000);
    // On failure, the program's stderr explains why it ended early.
    QVERIFY2(running, qPrintable(QString::fromLocal8Bit(program.readAllStandardError())));
    QVERIFY(QFile::exists(home.filePath("settings.ini")));
}

// Writes settings.ini with xtb_path set to /usr/bin and copies butane.xyz into dir. It returns
// dir's path, or an empty string if a step fails; each caller checks for empty before going on.
QString TestCommandLine::searchFolder(const QTemporaryDir &dir)
{
    QFile ini(dir.filePath("settings.ini"));
    // A write of 0 or fewer bytes counts as a failure, like a failed open.
    if (!ini.open(QIODevice::WriteOnly) || ini.write("[General]\nxtb_path=/usr/bin\n") <= 0)
        return QString();
    ini.close();
    if (!QFile::copy(WorkflowTest::workflowFixture("butane.xyz"), dir.filePath("butane.xyz")))
        return QString();
    return dir.path();
}

// GFN-FF and a short plan keep the whole search, Hessians included, to seconds.
void TestCommandLine::conformerSearch()
{
    QTemporaryDir dir;
    const QString work = searchFolder(dir);
    QVERIFY(!work.isEmpty());
    // Relative paths resolve in the working folder. The 600 s limit covers the whole search, with
    // the Hessians.
    const Run run = runProgram({"--conformers", "butane.xyz", "--out", "found/butane", "--method", "gfnff",
                                "--sampling", "gfnff", "--runs", "3", "--length", "5", "--snapshots", "12"},
                               true, work, 600000);
    QVERIFY2(run.exitCode == 0, qPrintable(QStringLiteral("exit %1, stderr: %2").arg(run.exitCode).arg(run.err)));
    const QString folder = dir.filePath("found/butane");
    // The helper checks the results folder and returns an empty string when the conformers are as
    // expected.
    const QString problem = WorkflowTest::butaneConformersProblem(folder);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    // Standard output is conformers.csv and nothing else.
    QFile csvFile(folder + "/conformers.csv");
    QVERIFY(csvFile.open(QIODevice::ReadOnly));
    // Compares the whole stdout with the file's bytes, so no progress or other text may reach
    // stdout.
    QCOMPARE(run.out, QString::fromUtf8(csvFile.readAll()));
    const QList<QStringList> rows = csv(run.out);
    // The conformer table has a degeneracy column that the comparison's CSV lacks.
    QCOMPARE(rows.first(), (QStringList{"name", "energy", "delta_kcal", "degeneracy", "population"}));
    double populations = 0;
    for (const QStringList &row : rows.mid(1))
        populations += row.value(4).toDouble();
    // The populations of every conformer add up to 100 within 0.1, allowing for rounding in the
    // printed values.
    QVERIFY2(qAbs(populations - 100) < 0.1, qPrintable(run.out));
    // Anti beats each gauche conformer, but the gauche pair together holds a fair share.
    QVERIFY2(rows[1][4].toDouble() > rows[2][4].toDouble() / 2 && rows[2][4].toDouble() > 10, qPrintable(run.out));
    // Ranked by G: the Hessians ran.
    QVERIFY(WorkflowTest::contentOf(folder + "/conformers.xyz").contains(" dG: "));

    // The steps' folders and the two result files, nothing more (a saddle
    // point's re-optimisation has a folder when there was one).
    QStringList entries = QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name);
    // The saddle folder is optional, so it is removed before the exact comparison.
    entries.removeAll("6_saddles");
    QCOMPARE(entries, (QStringList{"1_optimise", "2_sampling", "3_snapshots", "4_sorting", "5_hessian",
                                   "conformers.csv", "conformers.xyz"}));
    // Recorded in the working folder's history, as the window's searches are.
    QVERIFY(QFileInfo(dir.filePath("jobs.sqlite")).isFile());

    // Progress on standard error: each step, the jobs done, in order.
    const QString err = run.err;
    // Searches for each line from the last match onwards, so the lines must appear in this order.
    // Step 6 is left out, since it only runs when there is a saddle point.
    int at = 0;
    for (const char *line :
         {"tessora: step 1/7 optimise\n", "tessora: optimise: 1/1 done\n", "tessora: step 2/7 sampling\n",
          "tessora: sampling: 3/3 done\n", "tessora: step 3/7 snapshots\n", "tessora: step 4/7 sorting\n",
          "tessora: step 5/7 hessian\n", "tessora: step 7/7 results\n"}) {
        const int found = err.indexOf(QLatin1String(line), at);
        QVERIFY2(found >= 0, qPrintable(QStringLiteral("no '%1' after %2 in:\n%3").arg(line).arg(at).arg(err)));
        at = found;
    }
    // The back-reference \1 requires the done count to equal the total, whatever the number of
    // snapshots.
    QVERIFY2(QRegularExpression("tessora: snapshots: (\\d+)/\\1 done").match(err).hasMatch(), qPrintable(err));
    // The jobs' command lines and xtb's own notes stay out of it.
    QVERIFY2(!err.contains("OMP_NUM_THREADS") && !err.contains("normal termination"), qPrintable(err));
}

// An xtb that is not where settings.ini says: the optimisation fails, and with it the search.
void TestCommandLine::failedSearchSaysWhy()
{
    QTemporaryDir dir;
    const QString work = searchFolder(dir);
    QVERIFY(!work.isEmpty());
    QFile ini(dir.filePath("settings.ini"));
    QVERIFY(ini.open(QIODevice::WriteOnly));
    // Overwrites the file that searchFolder wrote, so xtb_path now points into a folder that does
    // not exist.
    ini.write("[General]\nxtb_path=" + dir.filePath("nowhere").toUtf8() + "\n");
    ini.close();
    const Run run = runProgram({"--conformers", "butane.xyz", "--out", "search", "--method", "gfnff"}, true, work);
    // Exit status 1 sets a failed run apart from refused options, which exit with 2.
    QVERIFY2(run.exitCode == 1, qPrintable(QStringLiteral("exit %1, stderr: %2").arg(run.exitCode).arg(run.err)));
    QCOMPARE(run.out, QString());
    // One line names the failed job and a second line the step that failed; both carry the
    // search's name.
    QVERIFY2(run.err.contains("tessora: Conformer search of butane.xyz, optimise: job optimise failed: ") &&
                 run.err.contains("tessora: Conformer search of butane.xyz: no job of the step optimise ended well\n"),
             qPrintable(run.err));
}

void TestCommandLine::conformerSearchRefused_data()
{
    // Each row gives arguments and a substring the error must hold; conformerSearchRefused adds
    // the checks on exit status and the unchanged folder.
    QTest::addColumn<QStringList>("arguments"); // "@" stands for a working folder with butane.xyz
    QTest::addColumn<QString>("err");

    // A search that is valid by itself, to which each row adds one bad option.
    const QStringList search{"--conformers", "butane.xyz", "--out", "search"};
    QTest::newRow("no structure") << QStringList{"--conformers"} << "Missing value after '--conformers'";
    QTest::newRow("no --out") << QStringList{"--conformers", "butane.xyz"} << "--conformers needs --out FOLDER";
    QTest::newRow("--out without a folder")
        << QStringList{"--conformers", "butane.xyz", "--out"} << "Missing value after '--out'";
    QTest::newRow("unknown option") << search + QStringList{"--solvent", "water"} << "Unknown option 'solvent'.";
    QTest::newRow("a second structure") << search + QStringList{"propane.xyz"}
                                        << "--conformers takes one structure; 'propane.xyz' is left over";
    QTest::newRow("with a report") << search + QStringList{"--results"} << "one at a time";
    QTest::newRow("unknown method") << search + QStringList{"--method", "gfn3"}
                                    << "--method: 'gfn3' is not one of gfn2, gfn1, gfn0, gfnff";
    QTest::newRow("sampling with GFN1") << search + QStringList{"--sampling", "gfn1"}
                                        << "--sampling: 'gfn1' is not one of gfn2, gfnff";
    // Charge must be a whole number; both a word and a fraction are refused.
    QTest::newRow("charge no number") << search + QStringList{"--chrg", "one"} << "--chrg: 'one' is not a whole number";
    QTest::newRow("charge a fraction") << search + QStringList{"--chrg", "0.5"}
                                       << "--chrg: '0.5' is not a whole number";
    QTest::newRow("negative unpaired electrons") << search + QStringList{"--uhf", "-1"} << "--uhf must be at least 0";
    QTest::newRow("both solvent models") << search + QStringList{"--alpb", "water", "--gbsa", "water"}
                                         << "--alpb and --gbsa go one at a time";
    QTest::newRow("unknown solvent") << search + QStringList{"--alpb", "seawater"}
                                     << "--alpb: 'seawater' is no solvent xtb knows";
    // A solvent name with a space is checked whole, against the names xtb knows.
    QTest::newRow("unknown GBSA solvent")
        << search + QStringList{"--gbsa", "Octanol wet"} << "--gbsa: 'Octanol wet' is no solvent xtb knows";
    QTest::newRow("window 0") << search + QStringList{"--window", "0"} << "--window must be above 0";
    QTest::newRow("window inf") << search + QStringList{"--window", "inf"} << "--window: 'inf' is not a finite number";
    QTest::newRow("temperature a word") << search + QStringList{"--temperature", "warm"}
                                        << "--temperature: 'warm' is not a number";
    QTest::newRow("temperature below 0") << search + QStringList{"--temperature", "-5"}
                                         << "--temperature must be above 0";
    QTest::newRow("no runs") << search + QStringList{"--runs", "0"} << "--runs must be at least 1";
    QTest::newRow("length nan") << search + QStringList{"--length", "nan"} << "--length: 'nan' is not a finite number";
    QTest::newRow("snapshots a fraction")
        << search + QStringList{"--snapshots", "2.5"} << "--snapshots: '2.5' is not a whole number";
    QTest::newRow("unknown backend") << search + QStringList{"--backend", "pbs"}
                                     << "--backend: 'pbs' is not one of local, slurm, sge";
    // Only the file name is required in the message, so its wording around the name is left open.
    QTest::newRow("missing structure") << QStringList{"--conformers", "pentane.xyz", "--out", "search"}
                                       << "pentane.xyz";
    // The working folder holds settings.ini and butane.xyz.
    QTest::newRow("a folder that holds a file")
        << QStringList{"--conformers", "butane.xyz", "--out", "@"} << "holds files already; please choose another";
}

// Nothing runs, nothing is written, exit status 2 and the reason.
void TestCommandLine::conformerSearchRefused()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, err);
    QTemporaryDir dir;
    const QString work = searchFolder(dir);
    QVERIFY(!work.isEmpty());
    arguments.replaceInStrings(QStringLiteral("@"), work);
    const Run run = runProgram(arguments, true, work);
    QVERIFY2(run.exitCode == 2, qPrintable(QStringLiteral("exit %1, stderr: %2").arg(run.exitCode).arg(run.err)));
    QCOMPARE(run.out, QString());
    QVERIFY2(run.err.startsWith("tessora: ") && run.err.contains(err), qPrintable(run.err));
    // No search folder and no jobs.sqlite may appear, so the check on every option comes before
    // anything is written.
    QCOMPARE(QDir(work).entryList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name),
             (QStringList{"butane.xyz", "settings.ini"}));
}

// Ctrl-C in the terminal reaches the program and every process of its group:
// the program ends at once, its jobs run on, and the next start in the
// working folder continues the search to its end.
void TestCommandLine::interruptedSearchContinuesAtTheNextStart_data()
{
    // Carried as an int, since the signal numbers come from signal.h.
    QTest::addColumn<int>("signal");
    QTest::addColumn<QString>("when"); // the progress line after which it comes
    QTest::addColumn<QStringList>("plan");
    // GFN2 sampling of butane takes seconds: the run is under way when the Ctrl-C comes.
    QTest::newRow("Ctrl-C during the sampling")
        << int(SIGINT) << "tessora: sampling: 0/1 done\n"
        << QStringList{"--sampling", "gfn2", "--runs", "1", "--length", "2", "--snapshots", "6"};
    // Killed outright while the snapshots are optimised: nothing of the
    // program's own ends in order, and no job of the step may run twice.
    QTest::newRow("killed during the optimisations")
        << int(SIGKILL) << "tessora: snapshots: 0/"
        << QStringList{"--sampling", "gfnff", "--runs", "3", "--length", "5", "--snapshots", "12"};
}

// Starts a search in its own process group and waits for the given progress line on stderr. It
// then sends the signal to the whole group and checks how the program ended. Finally it resumes
// the search in-process through JobService, in the same working folder, and checks the finished
// table.
void TestCommandLine::interruptedSearchContinuesAtTheNextStart()
{
    QFETCH(int, signal);
    QFETCH(QString, when);
    QFETCH(QStringList, plan);
    QTemporaryDir dir;
    const QString work = searchFolder(dir);
    QVERIFY(!work.isEmpty());
    QProcess program;
    program.setWorkingDirectory(work);
    // setsid makes the program the leader of a group of its own, as a shell
    // does for a command it runs in the foreground.
    program.start(QStringLiteral("/usr/bin/setsid"),
                  QStringList{QStringLiteral(TESSORA_EXECUTABLE), "--conformers", "butane.xyz", "--out", "search",
                              "--method", "gfnff", "--no-hessian"} +
                      plan);
    QVERIFY(program.waitForStarted());
    QString err;
    // Gathers stderr until the progress line appears. waitForReadyRead returns after at most a
    // second, so stderr is polled at least that often, and the case fails as soon as the program
    // stops before the line.
    while (!err.contains(when)) {
        QVERIFY2(program.state() == QProcess::Running, qPrintable(err));
        program.waitForReadyRead(1000);
        err += QString::fromLocal8Bit(program.readAllStandardError());
    }
    // A negative pid sends the signal to every process of that group, as a terminal's Ctrl-C does,
    // so the xtb jobs receive it too.
    QCOMPARE(::kill(-pid_t(program.processId()), signal), 0);
    QVERIFY(program.waitForFinished(60000));
    err += QString::fromLocal8Bit(program.readAllStandardError());
    // After SIGINT the program ends by itself with the shell convention of 128 plus the signal,
    // 130, and says the jobs run on. SIGKILL leaves a crash exit.
    if (signal == SIGINT) {
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QVERIFY2(program.exitCode() == 128 + SIGINT, qPrintable(err));
        QVERIFY2(err.contains("interrupted; the search's jobs run on"), qPrintable(err));
    } else {
        QCOMPARE(program.exitStatus(), QProcess::CrashExit);
    }
    // The table is written only when the search finishes, so stdout is empty either way.
    QCOMPARE(program.readAllStandardOutput(), QByteArray());

    // The next start: the service takes up the running jobs and goes on
    // with the search.
    const QString previous = QDir::currentPath();
    QVERIFY(QDir::setCurrent(work));
    QStringList snapshotJobs;
    {
        JobService service(QStringLiteral("settings.ini"));
        // The same history file the program wrote, which the service uses to find the search that
        // was cut short.
        service.recordHistory(QDir(work).absoluteFilePath("jobs.sqlite"));
        // The callback answers true for every value.
        service.takeUp([](int) { return true; });
        const std::vector<Workflow *> continued = service.continuedWorkflows();
        // Exactly one search is resumed: the one the program started.
        QCOMPARE(continued.size(), std::size_t(1));
        Workflow *search = continued.front();
        QStringList messages;
        connect(search, &Workflow::message, this, [&messages](const QString &text) { messages << text; });
        // The search may have finished during takeUp, so the wait is made only while it is still
        // running; ten minutes at most.
        if (search->state() == Workflow::State::Running) {
            QSignalSpy ended(search, &Workflow::finished);
            QVERIFY(ended.wait(600000));
        }
        // On failure, the workflow's collected messages say why.
        QVERIFY2(search->state() == Workflow::State::Finished, qPrintable(messages.join('\n')));
        // Waits for any local job still running before the history is read.
        service.waitForLocalJobs();
        // Collects the name of every recorded job whose folder lies under the snapshot step, for
        // the duplicate check below.
        for (const HistoryRecord &record : service.history().records({}, 0, 100000))
            if (record.job.folder.contains("/3_snapshots/"))
                snapshotJobs << record.job.name;
    }
    QVERIFY(QDir::setCurrent(previous));
    const QString table = QString::fromUtf8(WorkflowTest::contentOf(dir.filePath("search/conformers.csv")));
    // The resumed search writes the same table header as a search run in one go, with conf_001
    // first.
    QVERIFY2(table.startsWith("name,energy,delta_kcal,degeneracy,population\nconf_001,"), qPrintable(table));
    if (signal == SIGKILL) {
        // Each snapshot optimised once, before the kill or after the start, and
        // the same conformers as a search that ran through.
        const QStringList structures =
            QDir(dir.filePath("search/3_snapshots")).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
        QVERIFY(!structures.isEmpty());
        // No name is recorded twice, so no snapshot was optimised a second time. There is one job
        // per structure folder, so none was skipped either.
        QCOMPARE(QSet<QString>(snapshotJobs.begin(), snapshotJobs.end()).size(), snapshotJobs.size());
        QCOMPARE(snapshotJobs.size(), structures.size());
        const QString problem = WorkflowTest::butaneConformersProblem(dir.filePath("search"));
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
    }
}

QTEST_GUILESS_MAIN(TestCommandLine)
#include "tst_commandline.moc"
