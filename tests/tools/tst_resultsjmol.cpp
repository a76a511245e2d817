/*
 * Runs the real xtb once on a water fixture to produce optimisation, Hessian, Molden,
 * Gaussian-style and trajectory files in a shared temporary directory. The tests then check
 * ResultsJmol against those files: trajectory, mode and orbital scripts, the launch plan (a
 * Warning or a Command), the Gaussian copy, and the lookup from a wavenumber to a model number.
 * scriptsRunInJmol runs each written script through JmolData without a display and searches the
 * output for the expected text. initTestCase must succeed first, because every other test reads
 * its output folders.
 */
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include "jobs/results/optlog.h"
#include "jobs/results/irbands.h"
#include "testfixtures.h"
#include "tools/resultsjmol.h"

namespace {

// Jmol.jar is the program that plan() launches; JmolData.jar runs the same scripts without a
// display so the output can be checked.
const QString jmolJar = QStringLiteral("/usr/share/jmol/Jmol.jar");
const QString jmolData = QStringLiteral("/usr/share/jmol/JmolData.jar");

// The shell redirects xtb's standard output into job.out in the folder and discards standard
// error. Success means the run finished within 300 s, exited normally and returned code 0.
bool runXtb(const QString &folder, const QString &arguments)
{
    QProcess shell;
    shell.setWorkingDirectory(folder);
    shell.setStandardErrorFile(QProcess::nullDevice());
    shell.start("/bin/sh", {"-c", "/usr/bin/xtb " + arguments + " > job.out"});
    return shell.waitForFinished(300000) && shell.exitStatus() == QProcess::NormalExit && shell.exitCode() == 0;
}

// An unopenable file yields an empty array, so a missing file compares as empty.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// The Jmol scripts for results, run by Jmol's display-free build on what the
// real xtb wrote: they load what they should.
class TestResultsJmol : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void scriptsRunInJmol_data();
    void scriptsRunInJmol();
    void modesOfGaussianOutput();
    void warnings();

private:
    // Lives for the whole test case and holds both run folders.
    QTemporaryDir m_dir;
    QString m_ohess;
    QString m_md;
};

void TestResultsJmol::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_ohess = m_dir.filePath("ohess");
    m_md = m_dir.filePath("md");
    for (const QString &folder : {m_ohess, m_md}) {
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(QFile::copy(TestSupport::fixture("water.xyz"), folder + "/water.xyz"));
    }
    QVERIFY(runXtb(m_ohess, "water.xyz --ohess --molden"));
    QFile input(m_md + "/input.inp");
    QVERIFY(input.open(QIODevice::WriteOnly));
    // The $md block is written to a file because xtb reads it through --input.
    input.write("$md\n    time=0.1\n    step=1.0\n    dump=10.0\n$end\n");
    input.close();
    QVERIFY(runXtb(m_md, "water.xyz --input input.inp --md"));
}

void TestResultsJmol::scriptsRunInJmol_data()
{
    QTest::addColumn<QString>("kind");
    // "%frames" and "%mode" are filled in at run time from the files xtb wrote.
    QTest::addColumn<QString>("expected"); // in Jmol's output; "%frames" counts the file's frames

    QTest::newRow("optimisation") << "optimisation"
                                  << "%frames models";
    QTest::newRow("dynamics") << "dynamics"
                              << "%frames models";
    QTest::newRow("second mode") << "mode"
                                 << "now=a %mode"; // g98.out has more digits
    QTest::newRow("HOMO") << "HOMO"
                          << "mo 4 integration"; // water: four occupied orbitals
    QTest::newRow("LUMO") << "LUMO"
                          << "mo 5 integration";
}

void TestResultsJmol::scriptsRunInJmol()
{
    QFETCH(QString, kind);
    QFETCH(QString, expected);
    if (QStandardPaths::findExecutable("java").isEmpty() || !QFile::exists(jmolData) || !QFile::exists(jmolJar))
        QSKIP("needs java and Debian's Jmol");

    // The mode and orbital rows use the Hessian run's folder.
    QString data, folder = m_ohess;
    std::optional<QString> script;
    if (kind == "optimisation" || kind == "dynamics") {
        folder = kind == "optimisation" ? m_ohess : m_md;
        data = folder + (kind == "optimisation" ? "/xtbopt.log" : "/xtb.trj");
        script = ResultsJmol::trajectoryScript(data);
        // Every frame carries an energy line, as the optimisation log does.
        expected.replace("%frames", QString::number(OptLog::read(data).cycles.size()));
    } else if (kind == "mode") {
        // Index 0 of the result is the path of the copy; index 1 is what a missing source yields,
        // as modesOfGaussianOutput shows.
        const auto copy = ResultsJmol::gaussianCopy(m_ohess + "/g98.out");
        QCOMPARE(copy.index(), std::size_t(0));
        data = std::get<0>(copy);
        // The second real mode maps to model 3, matching the rule that mode i is model i + 2.
        const Spectrum::Mode mode = Spectrum::read(m_ohess + "/vibspectrum").real.at(1);
        const std::optional<int> model = ResultsJmol::modelOfMode(readAll(m_ohess + "/g98.out"), mode.wavenumber);
        QCOMPARE(model, std::optional<int>(3));
        script = ResultsJmol::modeScript(data, *model);
        expected.replace("%mode", QString::number(mode.wavenumber, 'f', 2));
    } else {
        data = m_ohess + "/molden.input";
        script = ResultsJmol::orbitalScript(data, kind);
    }
    // Index 1 is a Command. plan() also writes the script to folder/check.spt, and that file is
    // compared with the script below.
    const auto plan = ResultsJmol::plan(data, folder, "check.spt", script, jmolJar);
    QCOMPARE(plan.index(), std::size_t(1));
    const ViewerLaunch::Command command = std::get<ViewerLaunch::Command>(plan);
    const QString scriptPath = folder + "/check.spt";
    QCOMPARE(command.program, QStringLiteral("java"));
    QCOMPARE(command.arguments, (QStringList{"-jar", jmolJar, "-s", scriptPath}));
    QCOMPARE(QString::fromUtf8(readAll(scriptPath)), *script);

    QProcess jmol;
    jmol.setProcessChannelMode(QProcess::MergedChannels);
    // After running the script, the current model name is printed after "now=" so that the mode
    // row can match it.
    jmol.start("java", {"-jar", jmolData, "-n", "-o", "-x", "-j",
                        QStringLiteral("script '%1'; print 'now=' + _modelName").arg(scriptPath)});
    QVERIFY(jmol.waitForFinished(120000));
    const QString output = QString::fromUtf8(jmol.readAll());
    QVERIFY2(output.contains(expected), qPrintable(expected + "\n" + output));
    // Any error or exception text from Jmol fails the row, even if the expected text was found.
    QVERIFY2(!output.contains("ERROR", Qt::CaseInsensitive) && !output.contains("Exception"), qPrintable(output));
}

void TestResultsJmol::modesOfGaussianOutput()
{
    const QByteArray g98 = readAll(m_ohess + "/g98.out");
    const Spectrum::Modes modes = Spectrum::read(m_ohess + "/vibspectrum");
    // The real modes in vibspectrum correspond, in order, to the file's models starting at 2.
    for (std::size_t i = 0; i < modes.real.size(); ++i)
        QCOMPARE(ResultsJmol::modelOfMode(g98, modes.real[i].wavenumber), std::optional<int>(int(i) + 2));
    // A wavenumber that is not in the file gives nullopt, and so does empty Gaussian text.
    QCOMPARE(ResultsJmol::modelOfMode(g98, 1234.5), std::nullopt);
    QCOMPARE(ResultsJmol::modelOfMode(QByteArray(), 1539.19), std::nullopt);
    // The copy Jmol reads ends as Gaussian's own output does; xtb's file is left alone.
    const auto copy = ResultsJmol::gaussianCopy(m_ohess + "/g98.out");
    QCOMPARE(copy.index(), std::size_t(0));
    QVERIFY(readAll(std::get<0>(copy)).endsWith("\n Normal termination of Gaussian 98.\n"));
    QCOMPARE(readAll(std::get<0>(copy)).left(g98.size()), g98);
    // Only the copy gains the termination line; xtb's own file stays without it.
    QVERIFY(!readAll(m_ohess + "/g98.out").contains("Normal termination"));
    QCOMPARE(ResultsJmol::gaussianCopy(m_dir.filePath("nosuch/g98.out")).index(), std::size_t(1));
}

void TestResultsJmol::warnings()
{
    const QString log = m_ohess + "/xtbopt.log";
    auto warningTitle = [](const std::variant<ViewerLaunch::Warning, ViewerLaunch::Command> &plan) {
        // A Command maps to an empty title, so it can never equal an expected warning title.
        return plan.index() == 0 ? std::get<0>(plan).title : QString();
    };
    // A missing data file is reported before the jar is looked at.
    QCOMPARE(warningTitle(ResultsJmol::plan(m_dir.filePath("nosuch.log"), m_ohess, "x.spt",
                                            ResultsJmol::trajectoryScript(log), jmolJar)),
             QStringLiteral("File not found"));
    QCOMPARE(warningTitle(ResultsJmol::plan(log, m_ohess, "x.spt", ResultsJmol::trajectoryScript(log),
                                            m_dir.filePath("nosuch.jar"))),
             QStringLiteral("Jmol.jar not found"));
    // A path Jmol cannot be given: both quotes in it.
    QCOMPARE(ResultsJmol::trajectoryScript("/a'b\"c/xtbopt.log"), std::nullopt);
    // A single quote alone is accepted: the path is wrapped in double quotes.
    QCOMPARE(ResultsJmol::trajectoryScript("/it's/xtbopt.log"),
             std::optional<QString>("load TRAJECTORY \"/it's/xtbopt.log\"\nanimation mode loop\nanimation on\n"));
    // With no script, plan() gives a warning and writes no script file, as the next check
    // confirms.
    QCOMPARE(warningTitle(ResultsJmol::plan(log, m_ohess, "x.spt", std::nullopt, jmolJar)),
             QStringLiteral("Error running Jmol"));
    QVERIFY(!QFile::exists(m_ohess + "/x.spt"));
}

QTEST_GUILESS_MAIN(TestResultsJmol)
#include "tst_resultsjmol.moc"
