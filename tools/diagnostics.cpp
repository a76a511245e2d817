/*
 * Prints each line to standard output, flushed, then emits it through a single function-local
 * static sink.
 */
#include "tools/diagnostics.h"

#include <cstdio>

namespace Diagnostics {

void line(const QString &text)
{
    std::printf("%s\n", text.toLocal8Bit().constData());
    std::fflush(stdout);
    emit sink()->lineWritten(text);
}

Sink *sink()
{
    static Sink instance;
    return &instance;
}

} // namespace Diagnostics
