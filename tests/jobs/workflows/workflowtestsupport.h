#pragma once

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include "jobs/workflows/framereader.h"
#include "jobs/workflows/geometry.h"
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

} // namespace WorkflowTest
