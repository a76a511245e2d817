/*
 * Each row sets controls of the real main window, lets it build an xtb command and input file,
 * then runs the command in its own job folder and judges xtb's output. runs_data() lists rows as
 * "objectName=value" settings, a structure fixture, the name it is copied under and an optional
 * known-failure reason. runs() does one row and counts it in m_rows, m_accepted and m_refused,
 * which cleanupTestCase() reports. initTestCase() must move into the shared work folder first.
 */
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QtTest>

#include "app/mainwindow.h"
#include "formcontrols.h"
#include "setup/shellquote.h"
#include "testsupport.h"

namespace {

// The whole table is skipped when this file is not executable.
const QString kXtb = QStringLiteral("/usr/bin/xtb");
// Copied into the job folder for GFN0 rows when it exists.
const QString kGfn0Parameters = QStringLiteral("/usr/share/xtb/param_gfn0-xtb.txt");

// Shown texts of the task and method combo boxes; 5 tasks by 4 methods give 20 rows.
const QStringList kTasks = {"Single Point Energy calculations", "Geometrical optimization", "Frequency calculations",
                            "Optimization + Frequencies", "MD simulation"};
const QStringList kMethods = {"GFN1-xTB", "GFN2-xTB", "GFN0-xTB", "GFN-FF"};
// Each of these 24 texts becomes an ALPB row; six of them are also run as GBSA rows.
const QStringList kSolvents = {"Water",
                               "Acetone",
                               "Acetonitrile",
                               "Aniline",
                               "Benzaldehyde",
                               "Benzene",
                               QStringLiteral("CH\u2082Cl\u2082"),
                               QStringLiteral("CHCl\u2083"),
                               QStringLiteral("CS\u2082"),
                               "Dioxane",
                               "DMF",
                               "DMSO",
                               "Ether",
                               "Ethylacetate",
                               "Furane",
                               "Hexadecane",
                               "Hexane",
                               "Methanol",
                               "Nitromethane",
                               "Octanol",
                               "Octanol (wet)",
                               "Phenol",
                               "Toluene",
                               "THF"};

// Known failures of Debian's xtb 6.5.1 on requests that Tessora builds
// correctly, and blocks whose values the user fills in before a job.
const QString kGfn0MdCrash =
    QStringLiteral("xtb 6.5.1 crashes in its Wigner-Seitz cell setup (wsc.f90 asks for ~1e11 bytes) on GFN0 MD; other "
                   "GFN0 tasks run on this water geometry, a slightly different one crashes on them too");
const QString kNoTblite =
    QStringLiteral("this xtb 6.5.1 build has no tblite: it warns that --spinpol and --tblite are unknown and runs "
                   "without them");
const QString kEspAbort = QStringLiteral("xtb 6.5.1 aborts inside its ESP code");
const QString kGbsaOctanol =
    QStringLiteral("xtb 6.5.1 has no GBSA parameters for woctanol (ALPB only): it names the solvent and stops");
const QString kEmptyInternalCoordinates =
    QStringLiteral("distance, angle and dihedral are left empty for the user; xtb reports it cannot constrain them");
const QString kEllipsoidAxes = QStringLiteral("the axes x1,x2,x3 are placeholders for the user; xtb cannot parse them");

// MD rows run 10 fs so that the table stays fast.
const QString kShortMd = QStringLiteral("lineEdit_9=0.01");

} // namespace

// Drives the real window to build a command, then runs it with the real xtb
// through /bin/sh in a job folder, as a job would.
class TestXtbAcceptance : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void runs_data();
    void runs();

private:
    // Parent of every job folder, and the current directory while the table runs.
    QTemporaryDir m_workDir;
    QString m_startDir;
    // Rows that reached the tally; known-failure rows count here too.
    int m_rows = 0;
    int m_accepted = 0;
    // Data tag and command of each row whose run was not accepted, printed at the end.
    QStringList m_refused;
};

void TestXtbAcceptance::initTestCase()
{
    if (!QFileInfo(kXtb).isExecutable())
        QSKIP("xtb is not installed at /usr/bin/xtb");
    QVERIFY(m_workDir.isValid());
    m_startDir = QDir::currentPath();
    // Load settings writes input.inp into the working directory.
    QVERIFY(QDir::setCurrent(m_workDir.path()));
}

void TestXtbAcceptance::cleanupTestCase()
{
    QDir::setCurrent(m_startDir);
    // When no row ran, for instance because xtb is missing, there is no ratio to print and no
    // division by zero.
    if (m_rows == 0)
        return;
    qInfo("xtb accepted %d of %d commands built by Tessora (%.1f%%)", m_accepted, m_rows, 100.0 * m_accepted / m_rows);
    for (const QString &refused : qAsConst(m_refused))
        qInfo("  not accepted: %s", qUtf8Printable(refused));
}

void TestXtbAcceptance::runs_data()
{
    QTest::addColumn<QStringList>("settings");
    QTest::addColumn<QString>("fixture");
    QTest::addColumn<QString>("structureName"); // the name the structure is copied under
    QTest::addColumn<QString>("knownFailure");  // empty: xtb must accept the command

    // Adds one row. The fixture defaults to water.xyz, and an empty structureName means the file
    // keeps its fixture name.
    const auto row = [](const QString &name, const QStringList &settings, const QString &knownFailure = QString(),
                        const QString &fixture = QStringLiteral("water.xyz"),
                        const QString &structureName = QString()) {
        QTest::newRow(qUtf8Printable(name))
            << settings << fixture << (structureName.isEmpty() ? fixture : structureName) << knownFailure;
    };

    for (const QString &task : kTasks) {
        for (const QString &method : kMethods) {
            QStringList settings = {"comboBox=" + task, "comboBox_2=" + method};
            // MD rows get kShortMd so that each run stays short.
            if (task == QLatin1String("MD simulation"))
                settings << kShortMd;
            const bool gfn0Md = method == QLatin1String("GFN0-xTB") && task == QLatin1String("MD simulation");
            // Only GFN0 with MD carries a known failure; the other 19 combinations must be
            // accepted.
            row(method + ", " + task, settings, gfn0Md ? kGfn0MdCrash : QString());
        }
    }
    row("GFN1 spin polarised", {"comboBox_2=GFN1-xTB", "checkBox_10=1"}, kNoTblite);
    row("GFN2 spin polarised", {"checkBox_10=1"}, kNoTblite);

    for (const QString &solvent : kSolvents)
        row("ALPB " + solvent, {"checkBox=1", "comboBox_11=" + solvent});
    // GBSA runs a subset of the solvents. The wet octanol row follows separately because it
    // carries a known failure.
    for (const QString &solvent :
         {QStringLiteral("Water"), QStringLiteral("Acetone"), QStringLiteral("CH\u2082Cl\u2082"),
          QStringLiteral("CHCl\u2083"), QStringLiteral("CS\u2082"), QStringLiteral("Toluene")})
        row("GBSA " + solvent,
            {"checkBox=1", "comboBox_12=Generalized Born with SASA model (GBSA)", "comboBox_11=" + solvent});
    row("GBSA Octanol (wet)",
        {"checkBox=1", "comboBox_12=Generalized Born with SASA model (GBSA)", "comboBox_11=Octanol (wet)"},
        kGbsaOctanol);
    row("GFN-FF in ALPB toluene", {"comboBox_2=GFN-FF", "checkBox=1", "comboBox_11=Toluene"});

    row("methyl radical, one unpaired electron", {}, QString(), "methyl.xyz");
    row("methyl radical, three unpaired electrons", {"comboBox_6=3"}, QString(), "methyl.xyz");
    row("cation, one unpaired electron", {"comboBox_5=1", "comboBox_6=1"});
    row("anion, one unpaired electron", {"comboBox_5=-1", "comboBox_6=1"});
    row("dication", {"comboBox_5=2"});
    row("triplet water", {"comboBox_6=2"});

    row("SCC settings", {"checkBox_4=1", "checkBox_8=1", "lineEdit_7=0.2", "lineEdit_11=100", "lineEdit_12=500"});
    const std::pair<const char *, const char *> properties[] = {{"checkBox_15", "ionization potential"},
                                                                {"checkBox_16", "electron affinity"},
                                                                {"checkBox_13", "electrophilicity"},
                                                                {"checkBox_17", "Fukui indexes"},
                                                                {"checkBox_14", "ESP charges"},
                                                                {"checkBox_21", "dipole moments"},
                                                                {"checkBox_18", "Molden"},
                                                                {"checkBox_22", "Mulliken population"},
                                                                {"checkBox_23", "center of mass"},
                                                                {"checkBox_24", "Wiberg bond orders"},
                                                                {"checkBox_25", "orbital localization"},
                                                                {"checkBox_26", "FOD"}};
    for (const auto &property : properties) {
        const QString box = QString::fromLatin1(property.first);
        // Molden sits in the SCC frame, the others in the properties frame.
        const QString frameBox = box == QLatin1String("checkBox_18") ? "checkBox_4=1" : "checkBox_3=1";
        // Each property row turns on its frame and its own box; only ESP charges is expected to
        // fail.
        row(QStringLiteral("property ") + property.second, {frameBox, box + "=1"},
            box == QLatin1String("checkBox_14") ? kEspAbort : QString());
    }

    row("density cube", {"checkBox_4=1", "checkBox_20=1"});
    row("density cube, step 0.5", {"checkBox_4=1", "checkBox_20=1", "lineEdit_14=0.5"});
    row("ESP and COSMO", {"checkBox_4=1", "checkBox_19=1"}, kEspAbort);
    row("spin population", {"checkBox_3=1", "checkBox_27=1"});
    row("spin density cube", {"checkBox_4=1", "checkBox_28=1"});
    row("spin population of the methyl radical", {"checkBox_3=1", "checkBox_27=1", "checkBox_4=1", "checkBox_28=1"},
        QString(), "methyl.xyz");

    // Optimisation rows turn on the detail box and add one engine, level, cycle count or
    // fix/constraint choice.
    const QStringList optimisation = {"comboBox=Geometrical optimization", "checkBox_2=1"};
    for (const char *engine : {"ANCopt", "L-ANCopt", "FIRE"})
        row(QString("engine ") + engine, optimisation + QStringList{QString("comboBox_10=") + engine});
    for (const char *level : {"crude", "sloppy", "loose", "lax", "normal", "tight", "vtight", "extreeme"})
        row(QString("level ") + level, optimisation + QStringList{QString("comboBox_9=") + level});
    row("50 cycles", optimisation + QStringList{"lineEdit_4=50"});
    row("frequencies after a tight FIRE optimisation in water",
        {"comboBox=Optimization + Frequencies", "checkBox_2=1", "comboBox_9=tight", "lineEdit_4=500",
         "comboBox_10=FIRE", "checkBox=1", "checkBox_4=1", "lineEdit_7=0.2", "checkBox_8=1", "checkBox_18=1",
         "checkBox_3=1", "checkBox_21=1"});
    for (const char *type : {"atoms", "elements", "atoms & elements"})
        row(QString("fix ") + type, optimisation + QStringList{"checkBox_7=1", QString("comboBox_15=") + type});
    // Only internal coordinates is a known failure, because its fields stay empty.
    for (const char *type : {"atoms & elements", "internal coordinates"})
        row(QString("constrain ") + type, optimisation + QStringList{"checkBox_9=1", QString("comboBox_18=") + type},
            QLatin1String(type) == QLatin1String("internal coordinates") ? kEmptyInternalCoordinates : QString());

    const QStringList md = {"comboBox=MD simulation", kShortMd};
    row("MD with pre-optimisation", md + QStringList{"comboBox_8=Yes"});
    row("MD values", md + QStringList{"lineEdit_8=350", "lineEdit_3=2", "lineEdit_13=1", "comboBox_7=true",
                                      "comboBox_3=false", "lineEdit_5=1", "lineEdit_10=1.0"});
    row("MD SHAKE off", md + QStringList{"comboBox_16=Off"});
    row("MD SHAKE X-H", md + QStringList{"comboBox_16=Only X-H"});
    for (const char *type : {"atoms", "elements", "atoms & elements", "internal coordinates"})
        row(QString("MD constrain ") + type, md + QStringList{"checkBox_5=1", QString("comboBox_13=") + type},
            QLatin1String(type) == QLatin1String("internal coordinates") ? kEmptyInternalCoordinates : QString());
    row("MD confined in a sphere", md + QStringList{"checkBox_6=1", "comboBox_14=sphere"});
    row("MD confined in an ellipsoid", md + QStringList{"checkBox_6=1", "comboBox_14=ellipsoid"}, kEllipsoidAxes);

    row("one CPU", {"lineEdit_6=1"});
    row("MOL structure", {}, QString(), "water.mol");
    row("PDB structure", {}, QString(), "water.pdb");
    // These file and job names carry shell syntax. If any part of them ran as a command, an
    // INJECTED file would appear and runs() would fail the row.
    row("command separator in the file name", {}, QString(), "water.xyz", "x;touch INJECTED;.xyz");
    row("command substitution in the file name", {}, QString(), "water.xyz", "$(touch INJECTED).xyz");
    row("quote and blank in the file name", {}, QString(), "water.xyz", "it's water.xyz");
    row("job name with blank, quote and substitution", {"lineEdit=my 'job' $(touch INJECTED)"});
}

void TestXtbAcceptance::runs()
{
    QFETCH(QStringList, settings);
    QFETCH(QString, fixture);
    QFETCH(QString, structureName);
    QFETCH(QString, knownFailure);

    // A fresh job folder per row under the work folder, removed when the row ends.
    QTemporaryDir jobDir(m_workDir.filePath(QStringLiteral("job-XXXXXX")));
    QVERIFY(jobDir.isValid());
    const QString structurePath = jobDir.filePath(structureName);
    // Copied under structureName, so names with blanks, quotes or shell syntax reach the window as
    // real files on disk.
    QVERIFY(QFile::copy(TestSupport::fixture(fixture), structurePath));

    // The user clicks the structure, sets the controls and loads the settings.
    TestSupport::Window w;
    Ui_MainWindow &ui = *w.ui;
    w.mainWindow->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.mainWindow.get()));
    ui.listWidget->addItem(structurePath);
    // A real click on the first item, so the window's own selection code fills the structure name,
    // compared right after.
    QTest::mouseClick(ui.listWidget->viewport(), Qt::LeftButton, Qt::NoModifier,
                      ui.listWidget->visualItemRect(ui.listWidget->item(0)).center());
    QCOMPARE(ui.lineEdit_15->text(), structureName);
    // Empty means every setting was applied; otherwise the text says what went wrong and becomes
    // the failure message.
    const QString problem = applySettings(w.mainWindow.get(), settings);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    // After this click the window holds the built command in lineEdit_2 and the input text in
    // textEdit_5, both read below.
    ui.pushButton_2->click();
    const QString command = ui.lineEdit_2->text();
    const QString jobName = ui.lineEdit->text();

    // What a job puts beside the structure before it starts xtb.
    QFile input(jobDir.filePath(QStringLiteral("input.inp")));
    QVERIFY(input.open(QIODevice::WriteOnly | QIODevice::Text));
    input.write(ui.textEdit_5->toPlainText().toUtf8());
    input.close();
    // GFN0 rows get the parameter file beside the structure when the system has one; otherwise
    // they run without it.
    if (ui.comboBox_2->currentText() == QLatin1String("GFN0-xTB") && QFile::exists(kGfn0Parameters))
        QFile::copy(kGfn0Parameters, jobDir.filePath(QStringLiteral("param_gfn0-xtb.txt")));

    QProcess shell;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("OMP_NUM_THREADS"), QStringLiteral("1"));
    shell.setProcessEnvironment(environment);
    // The shell starts in the work folder and moves to the job folder by the quoted cd, so both
    // folders are checked for INJECTED. The command is appended straight after the program path
    // with no blank, so it must begin with its own.
    shell.setWorkingDirectory(m_workDir.path());
    // exec: the shell becomes xtb, so a run that hangs can be ended itself.
    // ulimit: xtb 6.5.1's GFN0 MD now and then asks for tens of GB and
    // computes on; with its address space capped it fails at once instead
    // of taking the machine's memory. A water job needs far less than 4 GiB.
    shell.start(QStringLiteral("/bin/sh"),
                {QStringLiteral("-c"), QStringLiteral("ulimit -v 4194304 && cd ") + shellQuote(jobDir.path()) +
                                           QStringLiteral(" && exec ") + kXtb + command});
    QVERIFY(shell.waitForStarted());
    // Guards against a hanging run, not measures of speed; both stay under
    // QtTest's limit of 300 s per row, so a hang fails its own row only. A
    // known failure gets the short one.
    const bool ended = shell.waitForFinished(knownFailure.isEmpty() ? 240000 : 60000);
    // A hung run is killed. Only a row with a known failure may go on, and it is then counted as
    // not accepted.
    if (!ended) {
        shell.kill();
        shell.waitForFinished(10000);
        QVERIFY2(!knownFailure.isEmpty(), qUtf8Printable("xtb did not finish:" + command));
    }

    // Both streams are decoded as local 8-bit; the checks below look only for ASCII texts.
    const QString stderrText = QString::fromLocal8Bit(shell.readAllStandardError());
    QFile output(jobDir.filePath(jobName + QStringLiteral(".out")));
    // The command must write jobName.out into the job folder. Without that file the row fails
    // before the tally, known failure or not.
    QVERIFY2(output.open(QIODevice::ReadOnly), qUtf8Printable("no output file for" + command));
    const QString report = QString::fromLocal8Bit(output.readAll());

    // No name may have run a command of its own.
    for (const QString &folder : {jobDir.path(), m_workDir.path()})
        QVERIFY2(!QFile::exists(folder + QStringLiteral("/INJECTED")), qUtf8Printable(command));

    // A run counts as accepted only when all five hold: normal exit, exit code 0, the report's
    // program call header, the termination line on stderr, and no input warning line.
    const bool started = report.contains(QStringLiteral("program call"));
    bool normalEnd = false;
    // The termination line must stand alone on a line of stderr, blanks aside.
    for (const QString &line : stderrText.split(QLatin1Char('\n')))
        normalEnd = normalEnd || line.trimmed() == QLatin1String("normal termination of xtb");
    // xtb reports an input file it could not find or whose keys it does not
    // know with this line.
    const bool inputRead = !report.contains(QStringLiteral("Please study the warnings concerning your input"));
    const bool accepted =
        shell.exitStatus() == QProcess::NormalExit && shell.exitCode() == 0 && started && normalEnd && inputRead;

    // Counted before the known-failure check, so known failures lower the printed ratio too.
    ++m_rows;
    if (accepted)
        ++m_accepted;
    else
        m_refused << QString::fromUtf8(QTest::currentDataTag()) + QStringLiteral(":") + command;

    if (!knownFailure.isEmpty()) {
        // Known failures are logged with their outcome and never fail the row; a row that had to
        // be killed is marked as such.
        qInfo("%s: %s (known: %s)", accepted ? "accepted" : ended ? "not accepted" : "not accepted, ended after 60 s",
              qUtf8Printable(command), qUtf8Printable(knownFailure));
        return;
    }
    // Only the last 1500 characters of stderr go into the message.
    QVERIFY2(accepted, qUtf8Printable(QStringLiteral("xtb refused%1 (exit %2)\n%3")
                                          .arg(command)
                                          .arg(shell.exitCode())
                                          .arg(stderrText.right(1500))));
}

// The full QTEST_MAIN is needed, since each row opens a real window.
QTEST_MAIN(TestXtbAcceptance)
#include "tst_xtbacceptance.moc"
