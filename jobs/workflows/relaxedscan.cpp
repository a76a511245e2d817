/*
 * Checks a scan coordinate against a structure, writes the $constrain and $scan blocks that xtb
 * runs a relaxed scan from, and turns the scan's frames back into an energy curve. input and curve
 * both call problem before value, so value indexes only atoms problem has checked; value hands the
 * measuring to Geometry. Dihedrals run through nearestTurn: input uses it to pick the start's sign
 * and the whole-turn case, and curve unwraps each frame's value against the previous one so the
 * curve stays continuous past ±180.
 */
#include "jobs/workflows/relaxedscan.h"

#include <QStringList>

#include "jobs/results/comparison.h"
#include "jobs/workflows/geometry.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace RelaxedScan {

namespace {

// The keywords of xtb's $constrain block, also used in messages.
const char *keywordOf(Kind kind)
{
    return kind == Kind::Distance ? "distance" : kind == Kind::Angle ? "angle" : "dihedral";
}

QString number(double value)
{
    // Four decimals, so the input text carries a value to 0.0001 Å or degree.
    return QString::number(value, 'f', 4);
}

// The value plus whole turns that lies nearest `near`.
double nearestTurn(double value, double near)
{
    // Example: value −170, near 180: (180 + 170) / 360 = 0.97 rounds to 1, giving 190, which is 10
    // from 180 where −170 was 350 away.
    return value + 360 * std::round((near - value) / 360);
}

} // namespace

int atomsOf(Kind kind)
{
    return kind == Kind::Distance ? 2 : kind == Kind::Angle ? 3 : 4;
}

// error must point to a string: it is written on every failure.
std::optional<Molecule> structure(const QString &path, QString *error)
{
    // xtb reads the others too, but the frames it writes are XYZ and so are the atoms counted here.
    if (!path.endsWith(QLatin1String(".xyz"), Qt::CaseInsensitive)) {
        *error = QStringLiteral("%1 is no XYZ file: a scan starts from an XYZ structure").arg(path);
        return std::nullopt;
    }
    // Selection {1, 1} keeps at most one frame, and front() below is the one kept.
    const FrameReader::Frames read = FrameReader::read(path, {1, 1});
    // A read error and a file with no whole frame both give no structure; the reader's message is
    // used when there is one.
    if (!read.error.isEmpty() || read.frames.empty()) {
        *error = QStringLiteral("%1: %2").arg(path, read.error.isEmpty() ? QStringLiteral("no structure") : read.error);
        return std::nullopt;
    }
    return read.frames.front().molecule;
}

QString problem(const Molecule &molecule, const Coordinate &coordinate)
{
    const int wanted = atomsOf(coordinate.kind);
    if (int(coordinate.atoms.size()) != wanted)
        return QStringLiteral("A %1 needs %2 atoms, not %3")
            .arg(QLatin1String(keywordOf(coordinate.kind)))
            .arg(wanted)
            .arg(coordinate.atoms.size());
    for (int atom : coordinate.atoms) {
        // symbols and positions are both checked, since either could be shorter. Messages count
        // atoms from 1.
        if (atom < 0 || atom >= molecule.size() || std::size_t(atom) >= molecule.positions.size())
            return QStringLiteral("There is no atom %1: the structure has %2").arg(atom + 1).arg(molecule.size());
    }
    // A set drops repeats, so a smaller set means an atom appears twice, as in 1-2-2-3.
    if (std::set<int>(coordinate.atoms.begin(), coordinate.atoms.end()).size() != coordinate.atoms.size())
        return QStringLiteral("An atom appears twice in the %1").arg(QLatin1String(keywordOf(coordinate.kind)));
    // A dihedral turns about the planes of its two triples; on a line there is no plane.
    if (coordinate.kind == Kind::Dihedral) {
        // Tests the triples (0,1,2) and (1,2,3), each with its middle atom as the vertex.
        for (int first : {0, 1}) {
            const Vec3 &a = molecule.positions[std::size_t(coordinate.atoms[std::size_t(first)])];
            const Vec3 &b = molecule.positions[std::size_t(coordinate.atoms[std::size_t(first + 1)])];
            const Vec3 &c = molecule.positions[std::size_t(coordinate.atoms[std::size_t(first + 2)])];
            // |(a−b)×(c−b)| is lengths·sin θ, so the test asks for sin θ > 0.001, about 0.06° from
            // a line. The negated comparison also fails zero-length bonds, where both sides are 0.
            const double lengths = norm(a - b) * norm(c - b);
            if (!(norm(cross(a - b, c - b)) > 1e-3 * lengths))
                return QStringLiteral("Atoms %1, %2 and %3 lie on a line: the dihedral is not defined")
                    .arg(coordinate.atoms[std::size_t(first)] + 1)
                    .arg(coordinate.atoms[std::size_t(first + 1)] + 1)
                    .arg(coordinate.atoms[std::size_t(first + 2)] + 1);
        }
    }
    return {};
}

double value(const Molecule &molecule, const Coordinate &coordinate)
{
    auto at = [&](int k) { return molecule.positions[std::size_t(coordinate.atoms[std::size_t(k)])]; };
    switch (coordinate.kind) {
    case Kind::Distance:
        return Geometry::distance(at(0), at(1));
    case Kind::Angle:
        return Geometry::angle(at(0), at(1), at(2));
    case Kind::Dihedral:
        // The dihedral falls through to the return after the switch, which also gives a value for
        // any other Kind.
        break;
    }
    return Geometry::dihedral(at(0), at(1), at(2), at(3));
}

Input input(const Molecule &molecule, const Request &request)
{
    Input result;
    const Coordinate &c = request.coordinate;
    if (const QString why = problem(molecule, c); !why.isEmpty()) {
        result.error = why;
        return result;
    }
    if (request.points < 2) {
        result.error = QStringLiteral("A scan needs at least 2 points, not %1").arg(request.points);
        return result;
    }
    // The negated comparison also rejects a NaN force constant.
    if (!std::isfinite(request.end) || !(request.forceConstant > 0)) {
        result.error = QStringLiteral("The end value and the force constant must be numbers, the force constant "
                                      "above 0");
        return result;
    }
    if (c.kind == Kind::Distance && !(request.end > 0)) {
        result.error = QStringLiteral("A distance scan must end above 0 Å");
        return result;
    }
    if (c.kind == Kind::Angle && !(request.end > 0 && request.end < 180)) {
        result.error = QStringLiteral("An angle scan must end between 0° and 180°");
        return result;
    }
    // Whole-turn example: start 60 and end 60 give nearestTurn 60, within 0.5, so start becomes
    // −300 and the scan runs −300 to 60. A start of −179.9995 with end 90 is read as 180.
    double start = value(molecule, c);
    if (c.kind == Kind::Dihedral) {
        // At +-180 the geometry is the same either way: the sign that makes
        // the shorter way to the end.
        if (std::abs(std::abs(start) - 180) < 1e-3)
            start = request.end >= 0 ? 180 : -180;
        // An end at the structure's own value asks for the whole turn.
        if (std::abs(nearestTurn(start, request.end) - request.end) < 0.5)
            start = nearestTurn(start, request.end) + (request.end > 0 ? -360 : 360);
    }
    result.start = start;
    QStringList atoms;
    for (int atom : c.atoms)
        atoms << QString::number(atom + 1);
    // The constraint holds the start value and the scan goes from start to end. Example: atoms
    // 0,1,2,3 from 60 to 180 in 13 points write "dihedral: 1,2,3,4,60.0000" and "1:
    // 60.0000,180.0000,13".
    result.text =
        QStringList{
            QStringLiteral("$constrain"),
            QStringLiteral("   force constant=%1").arg(QString::number(request.forceConstant, 'g', 6)),
            QStringLiteral("   %1: %2,%3")
                .arg(QLatin1String(keywordOf(c.kind)), atoms.join(QLatin1Char(',')), number(start)),
            QStringLiteral("$scan"),
            QStringLiteral("   1: %1,%2,%3").arg(number(start), number(request.end)).arg(request.points),
            QStringLiteral("$end"),
        }
            .join(QLatin1Char('\n')) +
        QLatin1Char('\n');
    return result;
}

Curve curve(const std::vector<FrameReader::Frame> &frames, const Coordinate &coordinate, std::optional<double> start)
{
    Curve result;
    for (const FrameReader::Frame &frame : frames) {
        if (const QString why = problem(frame.molecule, coordinate); !why.isEmpty()) {
            result.error = QStringLiteral("Frame %1: %2").arg(frame.index + 1).arg(why);
            // A bad frame drops the points gathered so far and returns only the error.
            return {{}, result.error};
        }
        if (!frame.energy) {
            result.error = QStringLiteral("Frame %1 has no energy in its comment line").arg(frame.index + 1);
            return {{}, result.error};
        }
        Point point;
        point.frame = frame.index;
        point.value = value(frame.molecule, coordinate);
        // Each dihedral is moved by whole turns to lie nearest the previous point, so 170 then
        // −170 reads 170, 190. The first point is anchored at start when one is given.
        if (coordinate.kind == Kind::Dihedral) {
            if (!result.points.empty())
                point.value = nearestTurn(point.value, result.points.back().value);
            else if (start)
                point.value = nearestTurn(point.value, *start);
        }
        point.energy = *frame.energy;
        result.points.push_back(point);
    }
    if (result.points.empty())
        return result;
    // Energies are relative to the lowest frame, not the first. An empty frame list returns no
    // points and no error.
    const double lowest =
        std::min_element(result.points.begin(), result.points.end(), [](const Point &a, const Point &b) {
            return a.energy < b.energy;
        })->energy;
    for (Point &p : result.points)
        p.relativeKcal = (p.energy - lowest) * Comparison::kcalPerHartree;
    return result;
}

} // namespace RelaxedScan
