/*
 * Pulls each cycle's energy and gnorm out of an optimization log's text, and turns the energies
 * into kcal/mol relative to the last cycle. parse jumps from one "energy:" label to the next,
 * finds the bounds of that label's line, and reads the numbers after "energy:" and "gnorm:" within
 * that line through numberAfter. A line that lacks either number is counted in skippedLines rather
 * than added. read is parse applied to a file's whole contents, or an empty Log carrying the open
 * error.
 */
#include "jobs/optlog.h"

#include <QFile>

#include <cstdlib>

namespace OptLog {

namespace {

// The number after `label` in [from, end), or false.
bool numberAfter(const QByteArray &bytes, int from, int end, const char *label, double &value)
{
    const int at = bytes.indexOf(label, from);
    if (at < 0 || at >= end)
        return false;
    // Takes the rest of the line after the label; simplified() trims and collapses the whitespace,
    // so the first word is the number, as in "energy:   -5.07  gnorm: ..." giving "-5.07".
    const QByteArray word = bytes.mid(at + int(qstrlen(label)), end - at - int(qstrlen(label))).simplified();
    const int blank = word.indexOf(' ');
    bool ok = false;
    value = (blank < 0 ? word : word.left(blank)).toDouble(&ok);
    return ok;
}

} // namespace

Log parse(const QByteArray &bytes)
{
    Log log;
    // A search for the label skips the atom lines in one pass; only comment lines hold it.
    int at = 0;
    while ((at = bytes.indexOf("energy:", at)) >= 0) {
        // lastIndexOf gives -1 when the label sits on the first line, so +1 makes the line start
        // at 0.
        const int lineStart = bytes.lastIndexOf('\n', at) + 1;
        int lineEnd = bytes.indexOf('\n', at);
        if (lineEnd < 0)
            lineEnd = bytes.size();
        Cycle cycle;
        if (numberAfter(bytes, lineStart, lineEnd, "energy:", cycle.energy) &&
            numberAfter(bytes, lineStart, lineEnd, "gnorm:", cycle.gnorm))
            log.cycles.push_back(cycle);
        else
            ++log.skippedLines;
        // Resuming at the line's end means a second "energy:" on the same line is never read as
        // another cycle.
        at = lineEnd;
    }
    return log;
}

Log read(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        Log log;
        log.error = file.errorString();
        return log;
    }
    return parse(file.readAll());
}

std::vector<double> relativeKcal(const std::vector<Cycle> &cycles)
{
    std::vector<double> values;
    values.reserve(cycles.size());
    for (const Cycle &c : cycles)
        values.push_back((c.energy - cycles.back().energy) * kcalPerHartree);
    return values;
}

} // namespace OptLog
