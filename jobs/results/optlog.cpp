/*
 * Reads each xtbopt.log comment line into a Cycle of energy and gradient norm, then prepares the
 * series for plotting. relativeKcal shifts the energies to kcal/mol against the last cycle.
 * plotIndices thins the series to at most four indices per bucket.
 */
#include "jobs/results/optlog.h"

#include <QFile>

#include "tools/regularfile.h"

#include <charconv>

#include <cstdlib>

namespace OptLog {

namespace {

// The number after `label` in [from, end), or false. from_chars reads the
// C locale's numbers whatever the user's locale.
bool numberAfter(const QByteArray &bytes, int from, int end, const char *label, double &value)
{
    const int at = bytes.indexOf(label, from);
    if (at < 0 || at >= end)
        return false;
    const char *p = bytes.constData() + at + qstrlen(label);
    const char *const stop = bytes.constData() + end;
    while (p < stop && (*p == ' ' || *p == '\t'))
        ++p;
    const auto [next, error] = std::from_chars(p, stop, value);
    // The number must end at the line's end or at a space, tab or CR, so "1.5x" is refused.
    return error == std::errc() && (next == stop || *next == ' ' || *next == '\t' || *next == '\r');
}

} // namespace

Log parse(const QByteArray &bytes)
{
    Log log;
    // A search for the label skips the atom lines in one pass; only comment lines hold it.
    int at = 0;
    while ((at = bytes.indexOf("energy:", at)) >= 0) {
        // lastIndexOf returns -1 on the first line, so lineStart becomes 0.
        const int lineStart = bytes.lastIndexOf('\n', at) + 1;
        int lineEnd = bytes.indexOf('\n', at);
        if (lineEnd < 0)
            lineEnd = bytes.size();
        Cycle cycle;
        // Both labels are needed; a line with an energy but no gnorm counts as skipped.
        if (numberAfter(bytes, lineStart, lineEnd, "energy:", cycle.energy) &&
            numberAfter(bytes, lineStart, lineEnd, "gnorm:", cycle.gnorm))
            log.cycles.push_back(cycle);
        else
            ++log.skippedLines;
        // Moving to the line's end keeps a second "energy:" on the same line from being read
        // again.
        at = lineEnd;
    }
    return log;
}

Log read(const QString &path)
{
    QFile file(path);
    if (const QString why = RegularFile::open(file); !why.isEmpty()) {
        Log log;
        log.error = why;
        return log;
    }
    return parse(file.readAll());
}

std::vector<double> relativeKcal(const std::vector<Cycle> &cycles)
{
    std::vector<double> values;
    values.reserve(cycles.size());
    // Empty input gives empty output; back() is only reached inside the loop.
    for (const Cycle &c : cycles)
        values.push_back((c.energy - cycles.back().energy) * kcalPerHartree);
    return values;
}

std::vector<std::size_t> plotIndices(const std::vector<double> &values, std::size_t buckets)
{
    std::vector<std::size_t> kept;
    const std::size_t n = values.size();
    // Short series are kept whole, since four picks per bucket would keep nearly everything.
    if (buckets == 0 || n <= 4 * buckets) {
        kept.resize(n);
        for (std::size_t i = 0; i < n; ++i)
            kept[i] = i;
        return kept;
    }
    kept.reserve(4 * buckets);
    for (std::size_t b = 0; b < buckets; ++b) {
        // Example: 10 values in 2 buckets give indices 0 to 4 and 5 to 9. Because n exceeds 4
        // times buckets, no bucket is empty.
        const std::size_t first = b * n / buckets;
        const std::size_t last = (b + 1) * n / buckets - 1;
        std::size_t low = first, high = first;
        for (std::size_t i = first; i <= last; ++i) {
            if (values[i] < values[low])
                low = i;
            if (values[i] > values[high])
                high = i;
        }
        for (const std::size_t i : {first, std::min(low, high), std::max(low, high), last}) {
            // Keeping only increasing indices both orders the picks and drops repeats, for
            // instance when the lowest value is also the first.
            if (kept.empty() || kept.back() < i)
                kept.push_back(i);
        }
    }
    return kept;
}

} // namespace OptLog
