/*
 * Reads back a relaxed scan from its job folder. parse takes the scanned coordinate and its range
 * from the input text the scan ran with. read opens that input, then the scan log, and hands the
 * frames to RelaxedScan::curve. read goes in that order and stops at the first failure, setting
 * the curve's error and leaving the other fields as far as they got. axisTitle and csv format a
 * curve as an axis label and as comma-separated text.
 */
#include "jobs/workflows/scanresults.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringList>

#include "tools/regularfile.h"

#include <cmath>
#include <vector>

namespace ScanResults {

namespace {

// Case and surrounding spaces are ignored; any other keyword is no coordinate.
std::optional<RelaxedScan::Kind> kindOf(const QString &keyword)
{
    const QString k = keyword.trimmed().toLower();
    if (k == QLatin1String("distance"))
        return RelaxedScan::Kind::Distance;
    if (k == QLatin1String("angle"))
        return RelaxedScan::Kind::Angle;
    if (k == QLatin1String("dihedral"))
        return RelaxedScan::Kind::Dihedral;
    return std::nullopt;
}

QStringList fields(const QString &text)
{
    QStringList list = text.split(QLatin1Char(','));
    for (QString &f : list)
        f = f.trimmed();
    return list;
}

// "1,2,3,4,180.0" or "1,2,auto": the atoms (from 0); the value is not needed.
std::optional<RelaxedScan::Coordinate> coordinateOf(RelaxedScan::Kind kind, const QString &text, QString *error)
{
    const QStringList list = fields(text);
    const int wanted = RelaxedScan::atomsOf(kind);
    // The count includes the trailing value, which is only counted, so "1,2,auto" passes as a
    // distance.
    if (list.size() != wanted + 1) {
        *error = QStringLiteral("'%1' needs %2 atoms and a value").arg(text.trimmed()).arg(wanted);
        return std::nullopt;
    }
    RelaxedScan::Coordinate c{kind, {}};
    for (int i = 0; i < wanted; ++i) {
        bool ok = false;
        const int atom = list[i].toInt(&ok);
        // Atom numbers start from 1 in the text and are stored from 0, so 0 and non-numbers fail.
        // The upper bound is left to RelaxedScan::problem, which curve calls per frame.
        if (!ok || atom < 1) {
            *error = QStringLiteral("'%1' is no atom number in '%2'").arg(list[i], text.trimmed());
            return std::nullopt;
        }
        c.atoms.push_back(atom - 1);
    }
    return c;
}

// "start,end,points".
bool rangeOf(const QString &text, Setup &setup)
{
    const QStringList list = fields(text);
    if (list.size() != 3)
        return false;
    bool a = false, b = false, c = false;
    setup.start = list[0].toDouble(&a);
    setup.end = list[1].toDouble(&b);
    setup.points = list[2].toInt(&c);
    // Example: "60,180,13". A single point is enough here, but a non-finite start or end fails.
    return a && b && c && std::isfinite(setup.start) && std::isfinite(setup.end) && setup.points >= 1;
}

Setup failed(const QString &why)
{
    Setup s;
    s.error = why;
    return s;
}

} // namespace

Setup parse(const QString &inputText)
{
    std::vector<RelaxedScan::Coordinate> constraints;
    struct ScanLine
    {
        QString text;
        int index = 0; // of constraints, from 1; 0 when the line names its coordinate
        std::optional<RelaxedScan::Coordinate> own;
        QString range;
    };
    std::vector<ScanLine> scans;
    QString group;
    // keyed matches a word before a colon ("dihedral: ..."), and numbered matches digits before
    // one ("1: ...").
    static const QRegularExpression keyed(QStringLiteral("^([A-Za-z]+)\\s*:(.*)$"));
    static const QRegularExpression numbered(QStringLiteral("^(\\d+)\\s*:(.*)$"));
    const QStringList lines = inputText.split(QRegularExpression(QStringLiteral("\r\n|\r|\n")));
    for (QString line : lines) {
        // Text from '#' on is a comment. Without one, indexOf gives −1, and left(−1) keeps the
        // whole line.
        line = line.left(line.indexOf(QLatin1Char('#'))).trimmed();
        if (line.isEmpty())
            continue;
        if (line.startsWith(QLatin1Char('$'))) {
            // The group is the first word after '$', lowercased. Lines outside $constrain and
            // $scan are ignored, including any before the first '$'.
            group = line.mid(1).section(QLatin1Char(' '), 0, 0).toLower();
            continue;
        }
        QString error;
        if (group == QLatin1String("constrain")) {
            const QRegularExpressionMatch m = keyed.match(line);
            if (!m.hasMatch())
                continue; // force constant=, reference=, ...
            const std::optional<RelaxedScan::Kind> kind = kindOf(m.captured(1));
            if (!kind)
                continue; // atoms:, elements: fix positions, not a coordinate
            const auto c = coordinateOf(*kind, m.captured(2), &error);
            if (!c)
                return failed(QStringLiteral("$constrain: %1").arg(error));
            constraints.push_back(*c);
        } else if (group == QLatin1String("scan")) {
            if (line.contains(QLatin1Char('=')) && !line.contains(QLatin1Char(':')))
                continue; // mode=sequential, mode=concerted
            ScanLine scan;
            scan.text = line;
            // "1: 60,180,13" refers to the first $constrain coordinate, while "dihedral:
            // 1,2,3,4,60; 60,180,13" names its own coordinate before the ';'.
            if (const QRegularExpressionMatch m = numbered.match(line); m.hasMatch()) {
                scan.index = m.captured(1).toInt();
                scan.range = m.captured(2);
            } else if (const QRegularExpressionMatch k = keyed.match(line);
                       k.hasMatch() && kindOf(k.captured(1)) && line.contains(QLatin1Char(';'))) {
                const QString rest = k.captured(2);
                scan.own = coordinateOf(*kindOf(k.captured(1)), rest.section(QLatin1Char(';'), 0, 0), &error);
                if (!scan.own)
                    return failed(QStringLiteral("$scan: %1").arg(error));
                scan.range = rest.section(QLatin1Char(';'), 1);
            } else {
                return failed(QStringLiteral("$scan: cannot read '%1'").arg(line));
            }
            scans.push_back(scan);
        }
    }
    if (scans.empty())
        return failed(QStringLiteral("the input holds no $scan line"));
    if (scans.size() > 1)
        return failed(QStringLiteral("the input scans %1 coordinates one after the other; a curve is drawn for one")
                          .arg(scans.size()));
    const ScanLine &scan = scans.front();
    Setup setup;
    if (!rangeOf(scan.range, setup))
        return failed(QStringLiteral("$scan: '%1' is not start,end,points").arg(scan.text));
    // Every line is read before an index is resolved, so a $scan line may name a constraint listed
    // after it.
    if (scan.own) {
        setup.coordinate = *scan.own;
    } else if (scan.index < 1 || scan.index > int(constraints.size())) {
        return failed(QStringLiteral("$scan names constraint %1, but $constrain has %2 distances, angles or dihedrals")
                          .arg(scan.index)
                          .arg(constraints.size()));
    } else {
        setup.coordinate = constraints[std::size_t(scan.index - 1)];
    }
    return setup;
}

// Both paths are built from the folder alone; read checks that each exists.
QString inputFile(const JobResults::Location &job)
{
    return job.folder + QStringLiteral("/input.inp");
}

QString scanLog(const JobResults::Location &job)
{
    return job.folder + QStringLiteral("/xtbscan.log");
}

Scan read(const JobResults::Location &job)
{
    Scan scan;
    // fail returns a copy of scan with the error in curve.error, keeping setup and log as far as
    // they were filled.
    auto fail = [&scan](const QString &why) {
        scan.curve.error = why;
        return scan;
    };
    if (!job.error.isEmpty())
        return fail(job.error);
    const QString input = inputFile(job);
    if (!QFileInfo::exists(input))
        return fail(QStringLiteral("%1: no detailed input, so no scan").arg(input));
    QFile file(input);
    // RegularFile::open gives a reason on failure and an empty string when the file is open.
    if (const QString why = RegularFile::open(file); !why.isEmpty())
        return fail(QStringLiteral("%1: %2").arg(input, why));
    scan.setup = parse(QString::fromUtf8(file.readAll()));
    if (!scan.setup.error.isEmpty())
        return fail(QStringLiteral("%1: %2").arg(input, scan.setup.error));
    scan.log = scanLog(job);
    if (!QFileInfo::exists(scan.log))
        return fail(QStringLiteral("%1: not written (yet): the scan has no point").arg(scan.log));
    // The default selection keeps every frame.
    const FrameReader::Frames frames = FrameReader::read(scan.log);
    // The reader's errors name the file already.
    if (!frames.error.isEmpty())
        return fail(frames.error);
    if (frames.frames.empty())
        return fail(QStringLiteral("%1: no whole frame yet").arg(scan.log));
    // setup.start anchors the unwrapping of a dihedral's first point.
    scan.curve = RelaxedScan::curve(frames.frames, scan.setup.coordinate, scan.setup.start);
    // curve's errors count frames only, so the log's path is put in front.
    if (!scan.curve.error.isEmpty())
        scan.curve.error = QStringLiteral("%1: %2").arg(scan.log, scan.curve.error);
    return scan;
}

QString axisTitle(const RelaxedScan::Coordinate &coordinate)
{
    QStringList atoms;
    for (const int atom : coordinate.atoms)
        atoms << QString::number(atom + 1);
    // Atoms are joined from 1: atoms 0,1,2,3 of a dihedral give "Dihedral 1-2-3-4 (°)".
    const QString numbers = atoms.join(QLatin1Char('-'));
    switch (coordinate.kind) {
    case RelaxedScan::Kind::Distance:
        return QStringLiteral("Distance %1 (Å)").arg(numbers);
    case RelaxedScan::Kind::Angle:
        return QStringLiteral("Angle %1 (°)").arg(numbers);
    case RelaxedScan::Kind::Dihedral:
        break;
    }
    return QStringLiteral("Dihedral %1 (°)").arg(numbers);
}

// One row per point, in curve order: the coordinate to 4 decimals, the energy in Eh to 10 and
// delta_kcal to 6. Each field is a plain number, so none needs quoting, and an empty curve gives
// the header alone.
QString csv(const RelaxedScan::Curve &curve)
{
    QString text = QStringLiteral("coordinate,energy,delta_kcal\n");
    for (const RelaxedScan::Point &p : curve.points)
        text += QStringLiteral("%1,%2,%3\n")
                    .arg(QString::number(p.value, 'f', 4), QString::number(p.energy, 'f', 10),
                         QString::number(p.relativeKcal, 'f', 6));
    return text;
}

} // namespace ScanResults
