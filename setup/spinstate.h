#pragma once

#include <QString>
#include <QStringList>

// Which numbers of unpaired electrons fit a molecule, and what the chosen
// number is called as a spin multiplicity.
namespace SpinState {

extern const char *const closedShellText; // "Closed Shell"
extern const char *const openShellText;   // "Open Shell"

QStringList evenChoices(); // "0", "2", "4", "6", "8"
QStringList oddChoices();  // "1", "3", "5", "7"

// multiplicity 1 (even electron sum) or 2 (odd)
const char *shellTypeText(int multiplicity);
QStringList choicesForMultiplicity(int multiplicity);

// A charge of the same parity as the neutral molecule keeps its parity;
// negative charges are odd or even like their absolute value.
QStringList choicesForCharge(bool closedShell, int charge);

// "Singlet" ... "Octet" for "0" ... "7"; nullptr for any other text (so "8"
// leaves the name shown before).
const char *multiplicityName(const QString &unpairedElectrons);

} // namespace SpinState
