#pragma once

// The machine's single-node Grid Engine cell for one test program, brought
// up by tests/helpers/sge-up and, when this program started it, taken down
// by sge-down. It needs root and Debian's gridengine packages; the tests
// skip with the reason otherwise.

#include <QFile>
#include <QProcess>
#include <QtTest>

#include <signal.h>
#include <unistd.h>

class SgeCell
{
public:
    // Empty when the cell is up, else why not.
    QString start()
    {
        if (::geteuid() != 0)
            return QStringLiteral("the Grid Engine tests bring up a real cell, which needs root");
        if (!QFile::exists(QStringLiteral("/usr/sbin/sge_qmaster")) || !QFile::exists(QStringLiteral("/usr/bin/qsub")))
            return QStringLiteral(
                "Grid Engine is not installed (gridengine-master, -exec, -client: run scripts/setup)");
        m_startedHere = !masterRuns();
        QString output;
        if (!helper(QStringLiteral("sge-up"), {}, &output))
            return QStringLiteral("sge-up failed: ") + output;
        m_up = true;
        return QString();
    }

    ~SgeCell() { stop(); }

    // A cell that was up before this program stays up.
    void stop()
    {
        if (m_up && m_startedHere)
            helper(QStringLiteral("sge-down"));
        m_up = false;
    }

    // Ends the queue master alone (jobs run on), and starts it again.
    bool stopMaster() { return helper(QStringLiteral("sge-down"), {QStringLiteral("--master")}); }
    bool startMaster() { return helper(QStringLiteral("sge-up")); }

    // A client command's output, for checks that do not go through the code under test.
    static QByteArray query(const QString &program, const QStringList &arguments)
    {
        QProcess p;
        p.start(program, arguments);
        p.waitForFinished(30000);
        return p.readAllStandardOutput();
    }

private:
    static bool masterRuns()
    {
        QFile pidFile(QStringLiteral("/var/spool/gridengine/qmaster/qmaster.pid"));
        if (!pidFile.open(QIODevice::ReadOnly))
            return false;
        const pid_t pid = pid_t(pidFile.readAll().trimmed().toLongLong());
        return pid > 0 && ::kill(pid, 0) == 0;
    }

    static bool helper(const QString &name, const QStringList &arguments = {}, QString *output = nullptr)
    {
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(QStringLiteral(TESSORA_TEST_HELPERS "/") + name, arguments);
        const bool ok = p.waitForFinished(120000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
        if (output)
            *output = QString::fromLocal8Bit(p.readAll()).trimmed();
        return ok;
    }

    bool m_up = false;
    bool m_startedHere = false;
};
