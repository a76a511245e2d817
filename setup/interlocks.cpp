/*
 * Each check compares the chosen text exactly, so a choice spelled or cased any other way enables
 * nothing.
 */
#include "setup/interlocks.h"

namespace Interlocks {

bool mdPageEnabled(const QString &task)
{
    return task == QLatin1String("MD simulation");
}

bool optimizationDetailsEnabled(const QString &task)
{
    return task == QLatin1String("Geometrical optimization") || task == QLatin1String("Optimization + Frequencies");
}

bool spinPolarizationEnabled(const QString &method)
{
    return method == QLatin1String("GFN1-xTB") || method == QLatin1String("GFN2-xTB");
}

} // namespace Interlocks
