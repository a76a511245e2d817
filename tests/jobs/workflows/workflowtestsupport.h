#pragma once

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include "jobs/workflows/framereader.h"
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

} // namespace WorkflowTest
