/*
 * Prints diagnostic lines to standard output, each flushed at once.
 */
#include "jobs/diagnostics.h"

#include <cstdio>

namespace Diagnostics {

void line(const QString &text)
{
    std::printf("%s\n", text.toLocal8Bit().constData());
    std::fflush(stdout);
}

} // namespace Diagnostics
