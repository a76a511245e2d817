#pragma once

#include <QString>

// Which parts of the settings form fit the chosen task and method. Choices
// are compared by their displayed texts.
namespace Interlocks {

bool mdPageEnabled(const QString &task);
bool optimizationDetailsEnabled(const QString &task);
bool spinPolarizationEnabled(const QString &method);

} // namespace Interlocks
