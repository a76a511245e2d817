/*
 * Turns a CommandForm into the text of the detailed input file and the xtb arguments. build
 * assembles the input text from block helpers in a fixed order and appends any extra input. It
 * trims that text for input.inp and adds --input input.inp only when the trimmed text is not
 * empty. Each command token ends with a blank so tokens can simply be joined. Options still at the
 * form's default text (charge 0, accuracy 1, 250 iterations, 300 K, 200 cycles, level normal) are
 * left out. Displayed texts are matched exactly, and an unknown text yields no token or block.
 */
#include "setup/commandbuilder.h"

#include "setup/shellquote.h"

namespace CommandBuilder {

namespace {

bool isOptimization(const QString &task)
{
    // Both tasks optimise. The engine block and optimisingTask rely on this test.
    return task == QLatin1String("Geometrical optimization") || task == QLatin1String("Optimization + Frequencies");
}

bool isMd(const QString &task)
{
    return task == QLatin1String("MD simulation");
}

QString taskToken(const CommandForm &form)
{
    // The default of 200 is left out. The comparison is on text, and any other entry is passed on
    // unchecked.
    const QString cycles =
        form.cycles == QLatin1String("200") ? QString() : QStringLiteral("--cycles ") + form.cycles + QLatin1Char(' ');
    // Level and cycles go only with the two optimising tasks. Frequency and MD runs take neither.
    if (form.task == QLatin1String("Geometrical optimization"))
        return QStringLiteral("--opt ") + levelToken(form.level) + cycles;
    if (form.task == QLatin1String("Optimization + Frequencies"))
        return QStringLiteral("--ohess ") + levelToken(form.level) + cycles;
    if (form.task == QLatin1String("Frequency calculations"))
        return QStringLiteral("--hess ");
    // Only the exact text "Yes" selects --omd; anything else runs --md.
    if (isMd(form.task))
        return form.preOptimization == QLatin1String("Yes") ? QStringLiteral("--omd ") : QStringLiteral("--md ");
    // Single point energy and any unknown task add no task flag.
    return QString();
}

QString engineBlock(const CommandForm &form)
{
    if (!isOptimization(form.task))
        return QString();
    // The default ANCopt, and any other engine, writes no $opt block.
    if (form.engine == QLatin1String("L-ANCopt"))
        return QStringLiteral("$opt\n    engine=lbfgs\n$end\n");
    if (form.engine == QLatin1String("FIRE"))
        return QStringLiteral("$opt\n    engine=inertial\n$end\n");
    return QString();
}

QString densityCubeBlock(const CommandForm &form)
{
    if (!form.densityCube)
        return QString();
    // cubeStep is inserted exactly as typed.
    return QStringLiteral("$write\n    density=true\n$cube\n    step=") + form.cubeStep + QStringLiteral("\n$end\n");
}

// Fix wins over Constrain; the keys are left for the user to fill in.
QString fixBlock(const CommandForm &form)
{
    if (!form.fix)
        return QString();
    if (form.fixType == QLatin1String("atoms"))
        return QStringLiteral("$fix\n    atoms: \n$end\n");
    if (form.fixType == QLatin1String("elements"))
        return QStringLiteral("$fix\n    elements: \n$end\n");
    if (form.fixType == QLatin1String("atoms & elements"))
        return QStringLiteral("$fix\n    atoms: \n    elements: \n$end\n");
    return QString();
}

QString constrainBlock(const CommandForm &form)
{
    if (form.fix || !form.constrain)
        return QString();
    if (form.constrainType == QLatin1String("atoms & elements"))
        return QStringLiteral("$constrain\n    atoms: \n    elements: \n$end\n");
    if (form.constrainType == QLatin1String("internal coordinates"))
        return QStringLiteral("$constrain\n    distance: \n    angle: \n    dihedral: \n$end\n");
    return QString();
}

QString shakeValue(const QString &shake)
{
    // An unknown choice leaves an empty value after "shake=".
    if (shake == QLatin1String("All bonds"))
        return QStringLiteral("2");
    if (shake == QLatin1String("Only X-H"))
        return QStringLiteral("1");
    if (shake == QLatin1String("Off"))
        return QStringLiteral("0");
    return QString();
}

QString mdBlock(const CommandForm &form)
{
    // Unlike the command tokens, every MD value is written as typed, defaults included, whenever
    // the task is MD.
    return QStringLiteral("$md\n    temp=") + form.mdTemperature + QStringLiteral("\n    time=") + form.mdTime +
           QStringLiteral("\n    dump=") + form.dump + QStringLiteral("\n    step=") + form.step +
           QStringLiteral("\n    velo=") + form.velocities + QStringLiteral("\n    nvt=") + form.nvt +
           QStringLiteral("\n    hmass=") + form.hydrogenMass + QStringLiteral("\n    shake=") +
           shakeValue(form.shake) + QStringLiteral("\n    sccacc=") + form.mdAccuracy +
           QStringLiteral("\n    restart=") + form.restart + QStringLiteral("\n$end\n");
}

// These differ in their blanks from the optimisation constrain block: xtb
// reads both spellings.
QString mdConstrainBlock(const CommandForm &form)
{
    if (!form.mdConstrain)
        return QString();
    if (form.mdConstrainType == QLatin1String("atoms"))
        return QStringLiteral("$constrain\n    atoms: \n$end\n");
    if (form.mdConstrainType == QLatin1String("elements"))
        return QStringLiteral("$constrain\n    elements: \n$end\n");
    if (form.mdConstrainType == QLatin1String("atoms & elements"))
        return QStringLiteral("$constrain\n    atoms: \n    elements:\n$end\n");
    if (form.mdConstrainType == QLatin1String("internal coordinates"))
        return QStringLiteral("$constrain\n    distance: \n    angle:\n    dihedral: \n$end\n");
    return QString();
}

QString mdConfineBlock(const CommandForm &form)
{
    if (!form.confine)
        return QString();
    if (form.confinement == QLatin1String("sphere"))
        return QStringLiteral("$wall\n    potential=logfermi \n    sphere: auto, all\n$end\n");
    // The ellipsoid line carries the placeholder axes x1,x2,x3 as literal text.
    if (form.confinement == QLatin1String("ellipsoid"))
        return QStringLiteral("$wall\n    potential=logfermi \n    ellipsoid: x1,x2,x3, all\n$end\n");
    return QString();
}

QString inputText(const CommandForm &form)
{
    // The block order is engine, density cube, ESP, fix or constrain, spin, then MD. With both
    // densityCube and espAndCosmo, two $write blocks appear, each with density=true.
    QString text = engineBlock(form) + densityCubeBlock(form);
    if (form.espAndCosmo)
        text += QStringLiteral("$write\n    esp=true\n    density=true\n$end\n");
    text += fixBlock(form) + constrainBlock(form);
    if (form.spinPopulation)
        text += QStringLiteral("$write\n    spin population=true\n$end\n");
    if (form.spinDensityCube)
        text += QStringLiteral("$write\n    spin density=true\n$end\n");
    if (isMd(form.task))
        text += mdBlock(form) + mdConstrainBlock(form) + mdConfineBlock(form);
    return text;
}

QString methodToken(const CommandForm &form)
{
    // Spin polarisation applies only to GFN1 and GFN2. GFN0 and GFN-FF drop it silently.
    const QString spin = form.spinPolarized ? QStringLiteral("--spinpol --tblite ") : QString();
    if (form.method == QLatin1String("GFN1-xTB"))
        return QStringLiteral("--gfn 1 ") + spin;
    if (form.method == QLatin1String("GFN2-xTB"))
        return QStringLiteral("--gfn 2 ") + spin;
    if (form.method == QLatin1String("GFN0-xTB"))
        return QStringLiteral("--gfn 0 ");
    if (form.method == QLatin1String("GFN-FF"))
        return QStringLiteral("--gfnff ");
    return QString();
}

QString solventToken(const CommandForm &form)
{
    if (!form.useSolvent)
        return QString();
    QString model;
    // An unknown model drops the whole solvent option, not just the model flag.
    if (form.solventModel == QLatin1String("Analytical Linearized Poisson-Boltzmann (ALPB)"))
        model = QStringLiteral("--alpb ");
    else if (form.solventModel == QLatin1String("Generalized Born with SASA model (GBSA)"))
        model = QStringLiteral("--gbsa ");
    else
        return QString();
    // The displayed name is translated first; for example, "Octanol (wet)" becomes woctanol.
    return model + solventName(form.solvent) + QLatin1Char(' ');
}

QString propertyTokens(const CommandForm &form)
{
    QString tokens;
    // Defaults are compared as text, so only the exact default strings are omitted.
    if (form.accuracy != QLatin1String("1"))
        tokens += QStringLiteral("--acc ") + form.accuracy + QLatin1Char(' ');
    if (form.iterations != QLatin1String("250"))
        tokens += QStringLiteral("--iterations ") + form.iterations + QLatin1Char(' ');
    if (form.gradients)
        tokens += QStringLiteral("--grad ");
    if (form.electronicTemperature != QLatin1String("300"))
        tokens += QStringLiteral("--etemp ") + form.electronicTemperature + QLatin1Char(' ');
    // The order of this table fixes the order of the flags in the command.
    const std::pair<bool, const char *> flags[] = {
        {form.ionizationPotential, "--vip "}, {form.electronAffinity, "--vea "},
        {form.electrophilicity, "--vomega "}, {form.fukui, "--vfukui "},
        {form.espCharges, "--esp "},          {form.dipole, "--dipole "},
        {form.molden, "--molden "},           {form.mulliken, "--pop "},
        {form.centerOfMass, "--cma "},        {form.wiberg, "--wbo "},
        {form.orbitalLocalization, "--lmo "}, {form.fod, "--fod "},
    };
    for (const auto &flag : flags) {
        if (flag.first)
            tokens += QLatin1String(flag.second);
    }
    return tokens;
}

} // namespace

QString solventName(const QString &displayed)
{
    // xtb stops with a fatal error on the displayed chemical formulas, and
    // "Octanol (wet)" would not even reach it through the shell as one word.
    if (displayed == QStringLiteral("CH\u2082Cl\u2082"))
        return QStringLiteral("ch2cl2");
    if (displayed == QStringLiteral("CHCl\u2083"))
        return QStringLiteral("chcl3");
    if (displayed == QStringLiteral("CS\u2082"))
        return QStringLiteral("cs2");
    if (displayed == QLatin1String("Octanol (wet)"))
        return QStringLiteral("woctanol");
    return displayed;
}

QStringList solvents()
{
    return {QStringLiteral("Water"),
            QStringLiteral("Acetone"),
            QStringLiteral("Acetonitrile"),
            QStringLiteral("Aniline"),
            QStringLiteral("Benzaldehyde"),
            QStringLiteral("Benzene"),
            QStringLiteral("CH\u2082Cl\u2082"),
            QStringLiteral("CHCl\u2083"),
            QStringLiteral("CS\u2082"),
            QStringLiteral("Dioxane"),
            QStringLiteral("DMF"),
            QStringLiteral("DMSO"),
            QStringLiteral("Ether"),
            QStringLiteral("Ethylacetate"),
            QStringLiteral("Furane"),
            QStringLiteral("Hexadecane"),
            QStringLiteral("Hexane"),
            QStringLiteral("Methanol"),
            QStringLiteral("Nitromethane"),
            QStringLiteral("Octanol"),
            QStringLiteral("Octanol (wet)"),
            QStringLiteral("Phenol"),
            QStringLiteral("Toluene"),
            QStringLiteral("THF")};
}

QString levelToken(const QString &displayed)
{
    if (displayed == QLatin1String("normal"))
        return QString();
    // The item keeps its historic spelling; xtb only knows "extreme" and
    // silently runs "extreeme" at level normal.
    if (displayed == QLatin1String("extreeme"))
        return QStringLiteral("extreme ");
    // Other levels pass through with a trailing blank; for example, "tight" becomes "tight ".
    return displayed + QLatin1Char(' ');
}

QString optimisingTask(const QString &task)
{
    // For example, "Frequency calculations" becomes "Geometrical optimization", while
    // "Optimization + Frequencies" stays as it is.
    return isOptimization(task) ? task : QStringLiteral("Geometrical optimization");
}

CommandTexts build(const CommandForm &form, const QString &extraInput)
{
    CommandTexts texts;
    // The extra input comes after the form's blocks, so a scan's $constrain follows any $constrain
    // the form wrote.
    texts.inputText = inputText(form) + extraInput;
    // Input that is only white space trims to empty, so no file is written and no --input flag is
    // added.
    texts.inputFileText = texts.inputText.trimmed();

    const QString structure =
        form.structureName.isEmpty() ? QString() : shellQuote(form.structureName) + QLatin1Char(' ');
    const QString charge =
        form.charge == QLatin1String("0") ? QString() : QStringLiteral("--chrg ") + form.charge + QLatin1Char(' ');
    const QString unpaired = form.unpairedElectrons == QLatin1String("0")
                                 ? QString()
                                 : QStringLiteral("--uhf ") + form.unpairedElectrons + QLatin1Char(' ');
    const QString input = texts.inputFileText.isEmpty() ? QString() : QStringLiteral("--input input.inp ");
    // This is the only token that starts with a blank, because it follows the output redirection
    // rather than a blank-ended token.
    const QString cpu = form.cpuCount.isEmpty() ? QString() : QStringLiteral(" --parallel ") + form.cpuCount;

    // The command starts with a blank, then method, structure, charge, unpaired electrons,
    // solvent, properties, input and task. After those comes the redirection to the quoted
    // jobName.out and, last, --parallel.
    texts.finalCommand = QLatin1Char(' ') + methodToken(form) + structure + charge + unpaired + solventToken(form) +
                         propertyTokens(form) + input + taskToken(form) + QStringLiteral("> ") +
                         shellQuote(form.jobName + QStringLiteral(".out")) + cpu;
    return texts;
}

} // namespace CommandBuilder
