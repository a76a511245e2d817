#pragma once

#include <QString>

#include <optional>

#include "jobs/results/jobresults.h"
#include "jobs/workflows/relaxedscan.h"

// A relaxed scan read back from its job folder: the scanned coordinate from
// the job's detailed input (`input.inp`, the $constrain and $scan blocks
// RelaxedScan::input writes, or typed by hand in xtb's format) and the curve
// of `xtbscan.log`.
namespace ScanResults {

// What the input asks xtb to scan.
struct Setup
{
    RelaxedScan::Coordinate coordinate;
    double start = 0;
    double end = 0;
    int points = 0;
    QString error; // why the text holds no single scan, else empty
};

// The $scan line "N: start,end,points" names the N-th distance, angle or
// dihedral of $constrain; "distance: 1,2,1.5; 1.5,3.0,16" in $scan names
// its coordinate itself. Keywords ignore case, "#" starts a comment.
Setup parse(const QString &inputText);

struct Scan
{
    Setup setup;
    RelaxedScan::Curve curve; // curve.error: why no curve could be read
    QString log;              // the frames' file
};

QString inputFile(const JobResults::Location &job);
QString scanLog(const JobResults::Location &job);

// The job's scan, or in curve.error what is missing (no input, no scan in
// it, no frames yet).
Scan read(const JobResults::Location &job);

// "Dihedral 1-2-3-4 (°)", "Distance 2-3 (Å)": atoms as the user counts them.
QString axisTitle(const RelaxedScan::Coordinate &coordinate);

// coordinate,energy,delta_kcal: one row per frame, the energy in Eh.
QString csv(const RelaxedScan::Curve &curve);

} // namespace ScanResults
