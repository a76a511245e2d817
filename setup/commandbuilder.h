#pragma once

#include <QMetaType>
#include <QString>
#include <QStringList>

// The settings form as plain values: combo boxes by their displayed texts,
// line edits exactly as typed, check boxes by their checked state. The
// defaults are the form's start values.
struct CommandForm
{
    // General settings
    QString task = QStringLiteral("Single Point Energy calculations");
    QString method = QStringLiteral("GFN2-xTB");
    bool spinPolarized = false;
    QString charge = QStringLiteral("0");
    QString unpairedElectrons = QStringLiteral("0");
    bool useSolvent = false;
    QString solventModel = QStringLiteral("Analytical Linearized Poisson-Boltzmann (ALPB)");
    QString solvent = QStringLiteral("Water");
    QString cpuCount;

    // QM settings: SCC and file generation
    bool gradients = false;
    QString accuracy = QStringLiteral("1");
    QString iterations = QStringLiteral("250");
    QString electronicTemperature = QStringLiteral("300");
    bool densityCube = false;
    QString cubeStep = QStringLiteral("0.2");
    bool molden = false;
    bool espAndCosmo = false;
    bool spinDensityCube = false;

    // QM settings: optimization details
    QString engine = QStringLiteral("ANCopt");
    QString level = QStringLiteral("normal");
    QString cycles = QStringLiteral("200");
    bool fix = false;
    QString fixType = QStringLiteral("atoms");
    bool constrain = false;
    QString constrainType = QStringLiteral("atoms & elements");

    // QM settings: properties
    bool ionizationPotential = false;
    bool electronAffinity = false;
    bool electrophilicity = false;
    bool fukui = false;
    bool espCharges = false;
    bool dipole = false;
    bool mulliken = false;
    bool centerOfMass = false;
    bool wiberg = false;
    bool orbitalLocalization = false;
    bool fod = false;
    bool spinPopulation = false;

    // MD settings
    QString preOptimization = QStringLiteral("No");
    QString mdTemperature = QStringLiteral("298.15");
    QString mdTime = QStringLiteral("1000");
    QString dump = QStringLiteral("1000");
    QString step = QStringLiteral("2");
    QString velocities = QStringLiteral("false");
    QString nvt = QStringLiteral("true");
    QString hydrogenMass = QStringLiteral("4");
    QString shake = QStringLiteral("All bonds");
    QString mdAccuracy = QStringLiteral("2.0");
    QString restart = QStringLiteral("false");
    bool mdConstrain = false;
    QString mdConstrainType = QStringLiteral("atoms");
    bool confine = false;
    QString confinement = QStringLiteral("sphere");

    // Main area
    QString structureName; // the selected structure's file name
    QString jobName = QStringLiteral("job_1");
};
Q_DECLARE_METATYPE(CommandForm)

struct CommandTexts
{
    QString inputText;     // for the input-file editor
    QString inputFileText; // for "input.inp": the input text without surrounding white space; empty: no file
    QString finalCommand;  // the arguments after the xtb executable
};

namespace CommandBuilder {

// `extraInput` follows the form's own blocks in the input text (a relaxed
// scan's $constrain and $scan).
CommandTexts build(const CommandForm &form, const QString &extraInput = QString());

// The task a relaxed scan runs as: xtb scans while it optimises, so an
// optimisation stays as it is and any other task becomes one.
QString optimisingTask(const QString &task);

// The name xtb knows a displayed solvent by.
QString solventName(const QString &displayed);

// The solvents the form offers, as displayed.
QStringList solvents();

// The level word with its blank, nothing for "normal".
QString levelToken(const QString &displayed);

} // namespace CommandBuilder
