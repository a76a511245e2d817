#pragma once

#include <QString>

namespace Diagnostics {

// Writes one diagnostic line to standard output and flushes it.
void line(const QString &text);

} // namespace Diagnostics
