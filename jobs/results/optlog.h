#pragma once

#include <QByteArray>
#include <QString>

#include <vector>

// The optimisation log xtb writes beside its output (`xtbopt.log`): one XYZ
// frame per cycle whose comment line reads " energy: <Eh> gnorm: <Eh/a0> ...".
namespace OptLog {

inline constexpr double kcalPerHartree = 627.509474;

struct Cycle
{
    double energy = 0; // Eh
    double gnorm = 0;  // Eh/bohr
};

struct Log
{
    std::vector<Cycle> cycles;
    int skippedLines = 0; // comment lines that named an energy but gave no numbers
    QString error;        // why the file could not be read
};

// Every cycle in order. A frame cut off by a run still writing it keeps its
// comment line, which is all that is read.
Log parse(const QByteArray &bytes);
Log read(const QString &path);

// Each cycle's energy relative to the last one, kcal/mol: the curve falls to zero.
std::vector<double> relativeKcal(const std::vector<Cycle> &cycles);

// The indices of `values` a plot of `buckets` columns needs: in each run of
// about size/buckets values the first, the lowest, the highest and the last,
// in order. A curve of those looks the same as one of every value at that
// width; a short series keeps every index.
std::vector<std::size_t> plotIndices(const std::vector<double> &values, std::size_t buckets);

} // namespace OptLog
