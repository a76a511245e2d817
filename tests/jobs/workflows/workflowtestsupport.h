#pragma once

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <array>
#include <cmath>

#include "jobs/workflows/framereader.h"
#include "jobs/workflows/geometry.h"
#include "jobs/workflows/relaxedscan.h"
#include "testfixtures.h"

// What the workflow tests share: fixtures read as structures, files written
// into temporary folders, and real xtb runs in a folder of their own.
namespace WorkflowTest {

inline QString workflowFixture(const QString &name)
{
    return TestSupport::fixture(QStringLiteral("workflows/") + name);
}

inline std::vector<FrameReader::Frame> framesOf(const QString &path)
{
    const FrameReader::Frames read = FrameReader::read(path);
    if (!read.error.isEmpty())
        qFatal("%s", qPrintable(read.error));
    return read.frames;
}

inline Molecule moleculeOf(const QString &path)
{
    return framesOf(path).at(0).molecule;
}

inline QString written(const QTemporaryDir &dir, const QString &name, const QByteArray &content)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

inline QByteArray contentOf(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("cannot read %s", qPrintable(path));
    return file.readAll();
}

inline const char *xtbProgram = "/usr/bin/xtb";

// Runs xtb with `arguments` in `folder`, one thread; its standard output, or
// empty with `error` set.
inline QByteArray runXtb(const QString &folder, const QStringList &arguments, QString *error)
{
    QProcess xtb;
    xtb.setWorkingDirectory(folder);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("OMP_NUM_THREADS"), QStringLiteral("1"));
    environment.insert(QStringLiteral("MKL_NUM_THREADS"), QStringLiteral("1"));
    xtb.setProcessEnvironment(environment);
    xtb.setProcessChannelMode(QProcess::MergedChannels);
    xtb.start(QString::fromLatin1(xtbProgram), arguments);
    if (!xtb.waitForFinished(600000) || xtb.exitStatus() != QProcess::NormalExit || xtb.exitCode() != 0) {
        *error = QStringLiteral("xtb %1 failed: %2").arg(arguments.join(QLatin1Char(' ')), xtb.errorString());
        return {};
    }
    return xtb.readAll();
}

// What is wrong with the result of a conformer search on n-butane in
// `folder`, or an empty text: conformers.csv ranks anti first, then the
// gauche pair (one chiral conformer and its mirror image: degeneracy 2),
// and conformers.xyz holds their structures in that order.
inline QString butaneConformersProblem(const QString &folder)
{
    QFile csv(folder + QStringLiteral("/conformers.csv"));
    if (!csv.open(QIODevice::ReadOnly))
        return QStringLiteral("no conformers.csv in ") + folder;
    const QStringList table = QString::fromUtf8(csv.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    const QString shown = QLatin1Char('\n') + table.join(QLatin1Char('\n'));
    if (table.size() < 3 || table.at(0) != QLatin1String("name,energy,delta_kcal,degeneracy,population"))
        return QStringLiteral("not the table of two conformers or more:") + shown;
    const std::vector<FrameReader::Frame> frames = framesOf(folder + QStringLiteral("/conformers.xyz"));
    if (int(frames.size()) != table.size() - 1)
        return QStringLiteral("conformers.xyz holds %1 structures for the table:").arg(frames.size()) + shown;
    auto torsion = [](const Molecule &m) {
        return std::abs(Geometry::dihedral(m.positions[0], m.positions[1], m.positions[2], m.positions[3]));
    };
    const auto column = [&](int row, int at) { return table.at(row).section(QLatin1Char(','), at, at); };
    if (torsion(frames[0].molecule) <= 170 || column(1, 3) != QLatin1String("1"))
        return QStringLiteral("anti is not first, once:") + shown;
    const double gauche = column(2, 2).toDouble();
    if (torsion(frames[1].molecule) <= 50 || torsion(frames[1].molecule) >= 80 || column(2, 3) != QLatin1String("2") ||
        gauche <= 0.2 || gauche >= 1.5)
        return QStringLiteral("the gauche pair is not second:") + shown;
    return QString();
}

// A real GFN-FF relaxed scan of butane's C-C-C-C dihedral in the job
// folder `folder` (<name>.out, input.inp as a job writes them): 13 points,
// a whole turn from anti at 180° in steps of 30°. Why it failed, or empty.
inline QString runButaneScan(const QString &folder)
{
    if (!QDir().mkpath(folder) ||
        !QFile::copy(workflowFixture(QStringLiteral("butane.xyz")), folder + QStringLiteral("/butane.xyz")))
        return QStringLiteral("cannot prepare ") + folder;
    const Molecule butane = moleculeOf(workflowFixture(QStringLiteral("butane.xyz")));
    const RelaxedScan::Input input =
        RelaxedScan::input(butane, {{RelaxedScan::Kind::Dihedral, {0, 1, 2, 3}}, -180, 13});
    QFile file(folder + QStringLiteral("/input.inp"));
    if (!input.error.isEmpty() || !file.open(QIODevice::WriteOnly) || file.write(input.text.toUtf8()) < 0)
        return QStringLiteral("cannot write the input: ") + input.error;
    file.close();
    QString error;
    const QByteArray out = runXtb(folder, {"butane.xyz", "--gfnff", "--input", "input.inp", "--opt"}, &error);
    QFile output(folder + QLatin1Char('/') + QFileInfo(folder).fileName() + QStringLiteral(".out"));
    if (!error.isEmpty() || !output.open(QIODevice::WriteOnly) || output.write(out) != out.size())
        return error.isEmpty() ? QStringLiteral("cannot write the output") : error;
    return QString();
}

// The energies xtb wrote into the comment lines of a multi-frame XYZ file,
// read on their own: a count line, a comment, the atoms.
inline std::vector<double> commentEnergies(const QString &path)
{
    const QStringList lines = QString::fromUtf8(contentOf(path)).split(QLatin1Char('\n'));
    std::vector<double> energies;
    for (int i = 0; i + 1 < lines.size(); i += lines.at(i).trimmed().toInt() + 2) {
        if (lines.at(i).trimmed().toInt() <= 0)
            break;
        energies.push_back(lines.at(i + 1)
                               .section(QStringLiteral("energy:"), 1)
                               .simplified()
                               .section(QLatin1Char(' '), 0, 0)
                               .toDouble());
    }
    return energies;
}

// What is wrong with butane's scan as read back (scanned value, energy in
// Eh, kcal/mol above the lowest, one per frame) against the frames xtb wrote
// into `log`: gauche (±60°) lower than eclipsed (±120°) lower than syn (0°),
// at the energies of those frames. Empty when nothing is.
inline QString butaneScanProblem(const std::vector<std::array<double, 3>> &points, const QString &log)
{
    const std::vector<double> energies = commentEnergies(log);
    QString shown;
    for (const auto &p : points)
        shown += QStringLiteral("\n%1 %2 %3").arg(p[0]).arg(p[1], 0, 'f', 10).arg(p[2]);
    if (points.size() != 13 || energies.size() != 13)
        return QStringLiteral("%1 points, %2 frames:").arg(points.size()).arg(energies.size()) + shown;
    for (std::size_t i = 0; i < 13; ++i) {
        if (std::abs(points[i][0] - (180.0 - 30.0 * double(i))) > 2)
            return QStringLiteral("point %1 is not at %2°:").arg(i).arg(180 - 30 * int(i)) + shown;
        if (std::abs(points[i][1] - energies[i]) > 1e-9)
            return QStringLiteral("point %1 is not at frame %1's energy %2:").arg(i).arg(energies[i], 0, 'f', 10) +
                   shown;
    }
    const double anti = points[0][2], gauche = std::max(points[4][2], points[8][2]),
                 eclipsed = std::min(points[2][2], points[10][2]), syn = points[6][2];
    if (!(anti < 0.01 && gauche > 0.2 && gauche < eclipsed && eclipsed < syn && syn > 3 && syn < 7))
        return QStringLiteral("not anti < gauche < eclipsed < syn:") + shown;
    return QString();
}

} // namespace WorkflowTest
