/*
 * Checks the text CommandBuilder::build makes from a CommandForm: the input.inp blocks, that text
 * trimmed for the file, and the final xtb command line. Each row starts from form(), changes a few
 * fields and states the whole expected output, so any change in token order, spacing or quoting
 * fails a row. build covers tasks, methods, blocks and shell quoting. solvents covers the solvent
 * names, and levels covers the optimisation levels, which it checks under both optimisation tasks.
 */
#include <QtTest>

#include <functional>

#include "setup/commandbuilder.h"

namespace {

// A row starts from the form's defaults with structure "water.xyz" and job
// name "job_1", then applies its own changes.
CommandForm form(const std::function<void(CommandForm &)> &change = {})
{
    // Every field not set here or in `change` keeps its default. The default job name is what
    // yields "job_1.out" in the expected commands.
    CommandForm f;
    f.structureName = QStringLiteral("water.xyz");
    // An empty std::function is skipped; calling it would throw std::bad_function_call.
    if (change)
        change(f);
    return f;
}

// The $md block build emits when the task is "MD simulation" and no MD field is changed. Rows that
// change one value derive their text from this, e.g. by replacing "shake=2" with "shake=0".
const QString kMdDefaults = QStringLiteral("$md\n    temp=298.15\n    time=1000\n    dump=1000\n    step=2\n"
                                           "    velo=false\n    nvt=true\n    hmass=4\n    shake=2\n    sccacc=2.0\n"
                                           "    restart=false\n$end\n");

} // namespace

// Each *_data slot fills a table whose rows QtTest feeds, one by one, to the slot of the same name
// without the suffix.
class TestCommandBuilder : public QObject
{
    Q_OBJECT
private slots:
    void build_data();
    void build();
    void solvents_data();
    void solvents();
    void levels_data();
    void levels();
};

void TestCommandBuilder::build_data()
{
    // The column names must match the QFETCH names in build().
    QTest::addColumn<CommandForm>("form");
    QTest::addColumn<QString>("inputText");
    QTest::addColumn<QString>("finalCommand");

    // The three worked examples.
    QTest::newRow("defaults") << form() << ""
                              << " --gfn 2 water.xyz > job_1.out";
    // In this row FIRE becomes "engine=inertial" in an $opt block, which brings in "--input
    // input.inp". The "Optimization + Frequencies" task with level tight gives "--ohess tight".
    // Spin polarisation adds "--spinpol --tblite". useSolvent with the default model gives "--alpb
    // Water". "--parallel 4" comes after the output redirection.
    QTest::newRow("GFN1 spin-polarised optimisation with frequencies")
        << form([](CommandForm &f) {
               f.method = "GFN1-xTB";
               f.spinPolarized = true;
               f.structureName = "ion.mol";
               f.charge = "-1";
               f.unpairedElectrons = "1";
               f.useSolvent = true;
               f.accuracy = "0.2";
               f.gradients = true;
               f.dipole = true;
               f.molden = true;
               f.task = "Optimization + Frequencies";
               f.level = "tight";
               f.cycles = "500";
               f.engine = "FIRE";
               f.cpuCount = "4";
               f.jobName = "run7";
           })
        << "$opt\n    engine=inertial\n$end\n"
        << " --gfn 1 --spinpol --tblite ion.mol --chrg -1 --uhf 1 --alpb Water --acc 0.2 --grad --dipole --molden "
           "--input input.inp --ohess tight --cycles 500 > run7.out --parallel 4";
    // The MD task always writes the $md block, so "--input input.inp" precedes "--md" even with no
    // field changed.
    QTest::newRow("MD with defaults") << form([](CommandForm &f) {
        f.task = "MD simulation";
        f.structureName = "pep.pdb";
        f.jobName = "md1";
    }) << kMdDefaults << " --gfn 2 pep.pdb --input input.inp --md > md1.out";

    // Tasks and methods.
    QTest::newRow("optimisation defaults") << form([](CommandForm &f) { f.task = "Geometrical optimization"; }) << ""
                                           << " --gfn 2 water.xyz --opt > job_1.out";
    // Level, cycles and engine reach neither the command nor an $opt block when the task makes no
    // optimisation.
    QTest::newRow("frequencies ignore level, cycles and engine") << form([](CommandForm &f) {
        f.task = "Frequency calculations";
        f.level = "tight";
        f.cycles = "5";
        f.engine = "FIRE";
    }) << ""
                                                                 << " --gfn 2 water.xyz --hess > job_1.out";
    QTest::newRow("single point ignores the engine") << form([](CommandForm &f) { f.engine = "L-ANCopt"; }) << ""
                                                     << " --gfn 2 water.xyz > job_1.out";
    // The default engine writes no $opt block (see "optimisation defaults"), while L-ANCopt is
    // written as "engine=lbfgs".
    QTest::newRow("L-ANCopt") << form([](CommandForm &f) {
        f.task = "Geometrical optimization";
        f.engine = "L-ANCopt";
    }) << "$opt\n    engine=lbfgs\n$end\n"
                              << " --gfn 2 water.xyz --input input.inp --opt > job_1.out";
    // Pre-optimisation "Yes" switches the run token from "--md" to "--omd"; the $md block is
    // unchanged.
    QTest::newRow("MD with pre-optimisation") << form([](CommandForm &f) {
        f.task = "MD simulation";
        f.preOptimization = "Yes";
    }) << kMdDefaults << " --gfn 2 water.xyz --input input.inp --omd > job_1.out";
    // Spin polarisation is emitted only for GFN1 and GFN2; GFN0 and GFN-FF drop it.
    QTest::newRow("GFN0 ignores spin polarisation") << form([](CommandForm &f) {
        f.method = "GFN0-xTB";
        f.spinPolarized = true;
    }) << ""
                                                    << " --gfn 0 water.xyz > job_1.out";
    // GFN-FF is the one method written as "--gfnff" rather than "--gfn <n>".
    QTest::newRow("GFN-FF ignores spin polarisation") << form([](CommandForm &f) {
        f.method = "GFN-FF";
        f.spinPolarized = true;
    }) << ""
                                                      << " --gfnff water.xyz > job_1.out";
    QTest::newRow("GFN2 spin polarised") << form([](CommandForm &f) { f.spinPolarized = true; }) << ""
                                         << " --gfn 2 --spinpol --tblite water.xyz > job_1.out";
    // The GBSA model name selects "--gbsa"; otherwise the default model gives "--alpb", as in the
    // solvents test.
    QTest::newRow("GBSA") << form([](CommandForm &f) {
        f.useSolvent = true;
        f.solventModel = "Generalized Born with SASA model (GBSA)";
        f.solvent = "Toluene";
    }) << ""
                          << " --gfn 2 water.xyz --gbsa Toluene > job_1.out";
    QTest::newRow("solvent ignored while the box is unchecked")
        << form([](CommandForm &f) { f.solvent = "Toluene"; }) << ""
        << " --gfn 2 water.xyz > job_1.out";
    QTest::newRow("charge 2 and three unpaired electrons") << form([](CommandForm &f) {
        f.charge = "2";
        f.unpairedElectrons = "3";
    }) << ""
                                                           << " --gfn 2 water.xyz --chrg 2 --uhf 3 > job_1.out";

    // Edge cases of the texts.
    QTest::newRow("no structure selected") << form([](CommandForm &f) { f.structureName.clear(); }) << ""
                                           << " --gfn 2 > job_1.out";
    // An empty cycles text is still emitted, leaving "--cycles" followed by two blanks. Only the
    // default cycles text suppresses the token.
    QTest::newRow("empty cycles field") << form([](CommandForm &f) {
        f.task = "Geometrical optimization";
        f.cycles.clear();
    }) << ""
                                        << " --gfn 2 water.xyz --opt --cycles  > job_1.out";
    // Values are inserted as typed, blanks included: " 250" gives "--iterations  250" and "300 "
    // leaves two blanks before ">".
    QTest::newRow("values differ from the defaults as texts")
        << form([](CommandForm &f) {
               f.accuracy = "1.0";
               f.iterations = " 250";
               f.electronicTemperature = "300 ";
           })
        << ""
        << " --gfn 2 water.xyz --acc 1.0 --iterations  250 --etemp 300  > job_1.out";
    // A blank CPU count still emits "--parallel " followed by that blank, after the redirection.
    QTest::newRow("CPU count of one blank") << form([](CommandForm &f) { f.cpuCount = " "; }) << ""
                                            << " --gfn 2 water.xyz > job_1.out --parallel  ";
    // The job name is used verbatim as the output file stem, so an empty one gives "> .out".
    QTest::newRow("empty job name") << form([](CommandForm &f) { f.jobName.clear(); }) << ""
                                    << " --gfn 2 water.xyz > .out";
    // Fixes the order of every property token, from "--acc" through "--fod", regardless of the
    // order the fields are set.
    QTest::newRow("all property tokens in their order")
        << form([](CommandForm &f) {
               f.accuracy = "2";
               f.iterations = "100";
               f.gradients = true;
               f.electronicTemperature = "500";
               f.ionizationPotential = f.electronAffinity = f.electrophilicity = f.fukui = f.espCharges = true;
               f.dipole = f.molden = f.mulliken = f.centerOfMass = f.wiberg = f.orbitalLocalization = f.fod = true;
           })
        << ""
        << " --gfn 2 water.xyz --acc 2 --iterations 100 --grad --etemp 500 --vip --vea --vomega --vfukui --esp "
           "--dipole --molden --pop --cma --wbo --lmo --fod > job_1.out";

    // Input blocks.
    QTest::newRow("density cube") << form([](CommandForm &f) { f.densityCube = true; })
                                  << "$write\n    density=true\n$cube\n    step=0.2\n$end\n"
                                  << " --gfn 2 water.xyz --input input.inp > job_1.out";
    // An empty cube step is written as "step=" with nothing after it.
    QTest::newRow("density cube with empty step") << form([](CommandForm &f) {
        f.densityCube = true;
        f.cubeStep.clear();
    }) << "$write\n    density=true\n$cube\n    step=\n$end\n"
                                                  << " --gfn 2 water.xyz --input input.inp > job_1.out";
    // Fixes the block order: $opt, density cube, esp/cosmo $write, $constrain, spin population,
    // spin density. The constrain block uses its default type, atoms and elements.
    QTest::newRow("all output blocks in their order")
        << form([](CommandForm &f) {
               f.task = "Geometrical optimization";
               f.engine = "FIRE";
               f.densityCube = f.espAndCosmo = f.spinPopulation = f.spinDensityCube = true;
               f.constrain = true;
           })
        << "$opt\n    engine=inertial\n$end\n$write\n    density=true\n$cube\n    step=0.2\n$end\n"
           "$write\n    esp=true\n    density=true\n$end\n"
           "$constrain\n    atoms: \n    elements: \n$end\n"
           "$write\n    spin population=true\n$end\n$write\n    spin density=true\n$end\n"
        << " --gfn 2 water.xyz --input input.inp --opt > job_1.out";
    // The default fix type writes only an "atoms:" line.
    QTest::newRow("fix atoms") << form([](CommandForm &f) { f.fix = true; }) << "$fix\n    atoms: \n$end\n"
                               << " --gfn 2 water.xyz --input input.inp > job_1.out";
    QTest::newRow("fix elements") << form([](CommandForm &f) {
        f.fix = true;
        f.fixType = "elements";
    }) << "$fix\n    elements: \n$end\n"
                                  << " --gfn 2 water.xyz --input input.inp > job_1.out";
    // When fix and constrain are both on, only the $fix block is written.
    QTest::newRow("fix atoms & elements wins over constrain") << form([](CommandForm &f) {
        f.fix = true;
        f.fixType = "atoms & elements";
        f.constrain = true;
    }) << "$fix\n    atoms: \n    elements: \n$end\n"
                                                              << " --gfn 2 water.xyz --input input.inp > job_1.out";
    QTest::newRow("constrain internal coordinates") << form([](CommandForm &f) {
        f.constrain = true;
        f.constrainType = "internal coordinates";
    }) << "$constrain\n    distance: \n    angle: \n    dihedral: \n$end\n"
                                                    << " --gfn 2 water.xyz --input input.inp > job_1.out";
    // The $fix block precedes the $md block.
    QTest::newRow("fix before the MD block") << form([](CommandForm &f) {
        f.task = "MD simulation";
        f.fix = true;
    }) << "$fix\n    atoms: \n$end\n" + kMdDefaults
                                             << " --gfn 2 water.xyz --input input.inp --md > job_1.out";
    // The texts are compared exactly, so trailing blanks count: here "elements:" has none, while
    // the optimisation $constrain block has "elements: ". "Only X-H" shake becomes "shake=1", and
    // the ellipsoid confinement writes a $wall block with "potential=logfermi ".
    QTest::newRow("MD values, constrain and ellipsoid")
        << form([](CommandForm &f) {
               f.task = "MD simulation";
               f.mdTemperature = "350";
               f.mdTime = "0.01";
               f.dump = "5";
               f.step = "1";
               f.velocities = "true";
               f.nvt = "false";
               f.hydrogenMass = "1";
               f.shake = "Only X-H";
               f.mdAccuracy = "1.0";
               f.restart = "true";
               f.mdConstrain = true;
               f.mdConstrainType = "atoms & elements";
               f.confine = true;
               f.confinement = "ellipsoid";
           })
        << "$md\n    temp=350\n    time=0.01\n    dump=5\n    step=1\n    velo=true\n    nvt=false\n    hmass=1\n"
           "    shake=1\n    sccacc=1.0\n    restart=true\n$end\n"
           "$constrain\n    atoms: \n    elements:\n$end\n"
           "$wall\n    potential=logfermi \n    ellipsoid: x1,x2,x3, all\n$end\n"
        << " --gfn 2 water.xyz --input input.inp --md > job_1.out";
    // Shake "Off" is written as 0, and the default confinement is a sphere, "sphere: auto, all".
    QTest::newRow("MD shake off, internal coordinates, sphere")
        << form([](CommandForm &f) {
               f.task = "MD simulation";
               f.shake = "Off";
               f.mdConstrain = true;
               f.mdConstrainType = "internal coordinates";
               f.confine = true;
           })
        << QString(kMdDefaults).replace("shake=2", "shake=0") +
               "$constrain\n    distance: \n    angle:\n    dihedral: \n$end\n"
               "$wall\n    potential=logfermi \n    sphere: auto, all\n$end\n"
        << " --gfn 2 water.xyz --input input.inp --md > job_1.out";
    // MD constrain and confinement write nothing unless the task is "MD simulation".
    QTest::newRow("MD blocks only for the MD task") << form([](CommandForm &f) {
        f.mdConstrain = true;
        f.confine = true;
    }) << ""
                                                    << " --gfn 2 water.xyz > job_1.out";

    // Names from files and the job name reach the shell as one word; option
    // values stay as typed.
    QTest::newRow("plain names stay unquoted") << form([](CommandForm &f) {
        // The characters - _ . , + @ % = and : leave a name unquoted.
        f.structureName = "a-b_c.d,e+f@g%h=i:j.xyz";
        f.jobName = "run_7-b";
    }) << ""
                                               << " --gfn 2 a-b_c.d,e+f@g%h=i:j.xyz > run_7-b.out";
    // A shell metacharacter makes build wrap the whole name in single quotes, which keeps ";" from
    // ending the command.
    QTest::newRow("command separator in a file name")
        << form([](CommandForm &f) { f.structureName = "x;touch INJECTED;.xyz"; }) << ""
        << " --gfn 2 'x;touch INJECTED;.xyz' > job_1.out";
    QTest::newRow("command substitution in a file name")
        << form([](CommandForm &f) { f.structureName = "$(touch INJECTED).xyz"; }) << ""
        << " --gfn 2 '$(touch INJECTED).xyz' > job_1.out";
    // An embedded quote is written as '\'' (close the quote, an escaped quote, reopen). The job
    // name is quoted together with its ".out" suffix.
    QTest::newRow("quote and blank in names") << form([](CommandForm &f) {
        f.structureName = "it's water.xyz";
        f.jobName = "my job";
    }) << ""
                                              << " --gfn 2 'it'\\''s water.xyz' > 'my job.out'";
    // A non-ASCII character alone is enough to make the name quoted.
    QTest::newRow("non-ASCII file name") << form([](CommandForm &f) { f.structureName = "w\u00e4sser.xyz"; }) << ""
                                         << " --gfn 2 'w\u00e4sser.xyz' > job_1.out";
    // Option values get no quoting, so "0.5 --grad" and "2;" reach the command line as typed.
    QTest::newRow("option values are not quoted") << form([](CommandForm &f) {
        f.accuracy = "0.5 --grad";
        f.cpuCount = "2;";
    }) << ""
                                                  << " --gfn 2 water.xyz --acc 0.5 --grad > job_1.out --parallel 2;";
}

void TestCommandBuilder::build()
{
    QFETCH(CommandForm, form);
    QFETCH(QString, inputText);
    QFETCH(QString, finalCommand);

    const CommandTexts texts = CommandBuilder::build(form);
    QCOMPARE(texts.inputText, inputText);
    // For the file the input text is trimmed, which drops its final newline; an empty input stays
    // empty.
    QCOMPARE(texts.inputFileText, inputText.trimmed());
    QCOMPARE(texts.finalCommand, finalCommand);
}

void TestCommandBuilder::solvents_data()
{
    QTest::addColumn<QString>("displayed");
    QTest::addColumn<QString>("token");

    // These twenty names are passed to xtb exactly as displayed.
    const char *const unchanged[] = {"Water",        "Acetone", "Acetonitrile", "Aniline", "Benzaldehyde",
                                     "Benzene",      "Dioxane", "DMF",          "DMSO",    "Ether",
                                     "Ethylacetate", "Furane",  "Hexadecane",   "Hexane",  "Methanol",
                                     "Nitromethane", "Octanol", "Phenol",       "Toluene", "THF"};
    for (const char *name : unchanged)
        QTest::newRow(name) << QString::fromLatin1(name) << QString::fromLatin1(name);
    // Names shown with subscript digits map to lowercase ASCII tokens, and "Octanol (wet)" maps to
    // "woctanol".
    QTest::newRow("CH2Cl2") << QStringLiteral("CH\u2082Cl\u2082") << "ch2cl2";
    QTest::newRow("CHCl3") << QStringLiteral("CHCl\u2083") << "chcl3";
    QTest::newRow("CS2") << QStringLiteral("CS\u2082") << "cs2";
    QTest::newRow("Octanol (wet)") << "Octanol (wet)"
                                   << "woctanol";
}

void TestCommandBuilder::solvents()
{
    QFETCH(QString, displayed);
    QFETCH(QString, token);

    // The same form is built twice, so the solvent set here also applies to the GBSA build below.
    CommandForm f = form();
    f.useSolvent = true;
    f.solvent = displayed;
    QCOMPARE(CommandBuilder::build(f).finalCommand, " --gfn 2 water.xyz --alpb " + token + " > job_1.out");
    f.solventModel = QStringLiteral("Generalized Born with SASA model (GBSA)");
    QCOMPARE(CommandBuilder::build(f).finalCommand, " --gfn 2 water.xyz --gbsa " + token + " > job_1.out");
}

void TestCommandBuilder::levels_data()
{
    QTest::addColumn<QString>("level");
    QTest::addColumn<QString>("token");

    // Each token ends in a blank, so the concatenation in levels() yields e.g. "--opt tight >
    // job_1.out".
    QTest::newRow("crude") << "crude"
                           << "--opt crude ";
    QTest::newRow("sloppy") << "sloppy"
                            << "--opt sloppy ";
    QTest::newRow("loose") << "loose"
                           << "--opt loose ";
    QTest::newRow("lax") << "lax"
                         << "--opt lax ";
    // "normal" adds no level word, leaving a bare "--opt ".
    QTest::newRow("normal gives no level") << "normal"
                                           << "--opt ";
    QTest::newRow("tight") << "tight"
                           << "--opt tight ";
    QTest::newRow("vtight") << "vtight"
                            << "--opt vtight ";
    // The displayed spelling "extreeme" is written to the command as "extreme".
    QTest::newRow("extreeme is passed as extreme") << "extreeme"
                                                   << "--opt extreme ";
}

void TestCommandBuilder::levels()
{
    QFETCH(QString, level);
    QFETCH(QString, token);

    CommandForm f = form();
    f.task = QStringLiteral("Geometrical optimization");
    f.level = level;
    QCOMPARE(CommandBuilder::build(f).finalCommand, " --gfn 2 water.xyz " + token + "> job_1.out");
    // The level word follows "--ohess" just as it follows "--opt", and "--cycles 50" comes after
    // it.
    f.task = QStringLiteral("Optimization + Frequencies");
    f.cycles = QStringLiteral("50");
    QCOMPARE(CommandBuilder::build(f).finalCommand,
             " --gfn 2 water.xyz " + QString(token).replace("--opt", "--ohess") + "--cycles 50 > job_1.out");
}

// Builds a main that runs the test class without constructing an application object.
QTEST_APPLESS_MAIN(TestCommandBuilder)
#include "tst_commandbuilder.moc"
