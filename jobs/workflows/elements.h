#pragma once

#include <QStringView>

// What the workflows need to know of an element: its mass for moments of
// inertia and its covalent radius for bonds. Hydrogen to curium.
namespace Elements {

struct Element
{
    const char *symbol;
    int number;
    double mass;           // standard atomic weight, u (the longest-lived isotope where there is none)
    double covalentRadius; // Å, single bonds (Cordero et al. 2008; low-spin Mn, Fe, Co)
};

// The element of a symbol in any letter case ("C", "cl", "CL"), or null.
const Element *find(QStringView symbol);

} // namespace Elements
