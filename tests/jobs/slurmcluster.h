#pragma once

// A throw-away single-node SLURM cluster for one test program, brought up by
// tests/helpers/slurm-up and taken down by slurm-down. It needs root; the
// tests skip with the reason otherwise.

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

class SlurmCluster
{
public:
    // Empty when the cluster is up (SLURM_CONF then points at it), else why not.
    QString start()
    {
        if (::geteuid() != 0)
            return QStringLiteral("the SLURM tests bring up a real cluster, which needs root");
        if (!m_dir.isValid())
            return QStringLiteral("no temporary folder for the cluster");
        QString output;
        if (!helper(QStringLiteral("slurm-up"), {m_dir.path()}, &output))
            return QStringLiteral("slurm-up failed: ") + output;
        qputenv("SLURM_CONF", conf().toLocal8Bit());
        m_up = true;
        return QString();
    }

    ~SlurmCluster() { stop(); }

    void stop()
    {
        if (m_up)
            helper(QStringLiteral("slurm-down"), {m_dir.path()});
        m_up = false;
    }

    // Ends slurmctld alone, and starts it again with its saved state.
    bool stopController()
    {
        return helper(QStringLiteral("slurm-down"), {QStringLiteral("--controller"), m_dir.path()});
    }
    bool startController()
    {
        return helper(QStringLiteral("slurm-up"), {QStringLiteral("--controller"), m_dir.path()});
    }

    QString conf() const { return m_dir.filePath(QStringLiteral("slurm.conf")); }

    // A client command's output, for checks that do not go through the code under test.
    static QByteArray query(const QString &program, const QStringList &arguments)
    {
        QProcess p;
        p.start(program, arguments);
        p.waitForFinished(30000);
        return p.readAllStandardOutput();
    }

private:
    bool helper(const QString &name, const QStringList &arguments, QString *output = nullptr)
    {
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(QStringLiteral(TESSORA_TEST_HELPERS "/") + name, arguments);
        const bool ok = p.waitForFinished(120000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
        if (output)
            *output = QString::fromLocal8Bit(p.readAll()).trimmed();
        return ok;
    }

    QTemporaryDir m_dir{QDir::tempPath() + QStringLiteral("/tessora-slurm-XXXXXX")};
    bool m_up = false;
};
