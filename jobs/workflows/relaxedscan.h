#pragma once

#include <QString>

#include <optional>
#include <vector>

#include "jobs/workflows/framereader.h"
#include "jobs/workflows/molecule.h"

// A relaxed scan of one distance, angle or dihedral: the input xtb runs it
// from (`xtb start.xyz --opt --input scan.inp`) and the curve of its frames
// (`xtbscan.log`).
namespace RelaxedScan {

enum class Kind { Distance, Angle, Dihedral };

// 2, 3 or 4.
int atomsOf(Kind kind);

struct Coordinate
{
    Kind kind = Kind::Dihedral;
    std::vector<int> atoms; // from 0; 2, 3 or 4 of them by kind
};

// The structure a scan starts from: the first frame of an XYZ file, or nothing and `error` says why.
std::optional<Molecule> structure(const QString &path, QString *error);

// Why the coordinate does not fit the structure, or empty.
QString problem(const Molecule &molecule, const Coordinate &coordinate);

// Å or degrees; the dihedral in (-180, 180].
double value(const Molecule &molecule, const Coordinate &coordinate);

struct Request
{
    Coordinate coordinate;
    double end = 0;
    int points = 2;             // the start and the end included
    double forceConstant = 1.0; // Eh per unit² as xtb reads it
};

struct Input
{
    QString text;
    double start = 0; // the structure's own value, where the scan begins
    QString error;
};

// The $constrain and $scan blocks. The scan begins at the structure's
// value: xtb does not move a structure to a first point far from it. A
// dihedral at +-180 starts with the sign nearer the end; one whose end is
// its current value turns once all the way round.
Input input(const Molecule &molecule, const Request &request);

struct Point
{
    int frame = 0;
    double value = 0;        // computed from the frame's coordinates
    double energy = 0;       // Eh, without the constraint's bias
    double relativeKcal = 0; // above the lowest point
};

struct Curve
{
    std::vector<Point> points;
    QString error;
};

// One point per frame. Dihedrals are unwrapped into a continuous curve
// that begins nearest `start` (180 → -180 reads 180, 170, ..., -180).
Curve curve(const std::vector<FrameReader::Frame> &frames, const Coordinate &coordinate,
            std::optional<double> start = std::nullopt);

} // namespace RelaxedScan
