/*
 * Parity picks the list: multiplicity 1 gives the even counts of unpaired electrons, any other
 * value the odd ones, and multiplicityName turns one digit into its name.
 */
#include "setup/spinstate.h"

namespace SpinState {

const char *const closedShellText = "Closed Shell";
const char *const openShellText = "Open Shell";

QStringList evenChoices()
{
    return {QStringLiteral("0"), QStringLiteral("2"), QStringLiteral("4"), QStringLiteral("6"), QStringLiteral("8")};
}

QStringList oddChoices()
{
    return {QStringLiteral("1"), QStringLiteral("3"), QStringLiteral("5"), QStringLiteral("7")};
}

const char *shellTypeText(int multiplicity)
{
    return multiplicity == 1 ? closedShellText : openShellText;
}

QStringList choicesForMultiplicity(int multiplicity)
{
    return multiplicity == 1 ? evenChoices() : oddChoices();
}

QStringList choicesForCharge(bool closedShell, int charge)
{
    // In C++ -1 % 2 is -1, not 1, yet comparing with 0 still sorts negatives by absolute value:
    // open shell with charge -1 gives the even choices, closed shell with charge 1 the odd ones.
    const bool evenCharge = charge % 2 == 0;
    return closedShell == evenCharge ? evenChoices() : oddChoices();
}

const char *multiplicityName(const QString &unpairedElectrons)
{
    static const char *const kNames[] = {"Singlet", "Doublet", "Triplet", "Quartet",
                                         "Quintet", "Sextet",  "Heptet",  "Octet"};
    if (unpairedElectrons.size() != 1)
        return nullptr;
    // "3" gives 3, so "Triplet"; a character below '0' gives a negative digit and is refused.
    const int digit = unpairedElectrons[0].unicode() - '0';
    if (digit < 0 || digit > 7)
        return nullptr;
    return kNames[digit];
}

} // namespace SpinState
