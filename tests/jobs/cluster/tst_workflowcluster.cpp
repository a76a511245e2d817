#include <QDir>
#include <QFile>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include "jobs/jobtestsupport.h"
#include "jobs/model/jobsettings.h"
#include "jobs/service/conformersearch.h"
#include "jobs/service/jobservice.h"
#include "jobs/service/jobtable.h"
#include "jobs/service/workflow.h"
#include "jobs/sgecell.h"
#include "jobs/slurmcluster.h"
#include "jobs/workflows/workflowtestsupport.h"

using namespace JobTest;

// A whole conformer search on the real single-node SLURM cluster and the real
// Grid Engine cell: each step of several jobs goes to the scheduler as one
// array of one-CPU, one-thread jobs.
class TestWorkflowCluster : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void searchGoesAsArrays_data();
    void searchGoesAsArrays();

private:
    // Empty when the scheduler is up, else why not.
    QString bringUp(const QString &scheduler);

    QTemporaryDir m_work;
    QString m_butane;
    QString m_submissions; // every sbatch and qsub call, one line each
    SlurmCluster m_slurm;
    SgeCell m_sge;
    std::optional<QString> m_slurmSkip;
    std::optional<QString> m_sgeSkip;
};

void TestWorkflowCluster::initTestCase()
{
    qRegisterMetaType<Workflow::State>();
    QVERIFY(m_work.isValid());
    m_butane = m_work.filePath(QStringLiteral("mols/butane.xyz"));
    writeFile(m_butane, readFile(WorkflowTest::workflowFixture(QStringLiteral("butane.xyz"))));
    // The real sbatch and qsub, each call noted on the way, so that the
    // submissions can be counted.
    m_submissions = m_work.filePath(QStringLiteral("submissions.log"));
    const QString wrappers = m_work.filePath(QStringLiteral("bin"));
    for (const char *program : {"sbatch", "qsub"}) {
        const QString name = QString::fromLatin1(program);
        writeFile(wrappers + '/' + name, QStringLiteral("#!/bin/sh\necho \"%1 $*\" >> '%2'\nexec /usr/bin/%1 \"$@\"\n")
                                             .arg(name, m_submissions)
                                             .toUtf8());
        QVERIFY(QFile::setPermissions(wrappers + '/' + name, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    }
    qputenv("PATH", (wrappers + ':' + qEnvironmentVariable("PATH")).toLocal8Bit());
}

void TestWorkflowCluster::cleanupTestCase()
{
    m_slurm.stop();
    m_sge.stop();
}

QString TestWorkflowCluster::bringUp(const QString &scheduler)
{
    std::optional<QString> &skip = scheduler == QLatin1String("slurm") ? m_slurmSkip : m_sgeSkip;
    if (!skip)
        skip = scheduler == QLatin1String("slurm") ? m_slurm.start() : m_sge.start();
    return *skip;
}

void TestWorkflowCluster::searchGoesAsArrays_data()
{
    QTest::addColumn<QString>("scheduler");
    QTest::addColumn<QString>("submit");
    QTest::addColumn<QString>("array");      // the submission's array option
    QTest::addColumn<QString>("oneCpu");     // the one CPU in the submission; empty: none asked
    QTest::addColumn<QString>("severalCpu"); // what must not be in it
    QTest::newRow("SLURM") << "slurm"
                           << "sbatch"
                           << "--array=0-"
                           << "--cpus-per-task=1"
                           << "--cpus-per-task=2";
    // Grid Engine grants one slot unless a parallel environment asks for more.
    QTest::newRow("Grid Engine") << "sge"
                                 << "qsub"
                                 << "-t 1-"
                                 << ""
                                 << "-pe ";
}

void TestWorkflowCluster::searchGoesAsArrays()
{
    QFETCH(QString, scheduler);
    QFETCH(QString, submit);
    QFETCH(QString, array);
    QFETCH(QString, oneCpu);
    QFETCH(QString, severalCpu);
    if (const QString skip = bringUp(scheduler); !skip.isEmpty())
        QSKIP(qPrintable(skip));

    const QString ini = m_work.filePath(scheduler + "/settings.ini");
    {
        QSettings settings(ini, QSettings::IniFormat);
        settings.setValue(QStringLiteral("xtb_path"), QStringLiteral("/usr/bin"));
        settings.setValue(QString::fromLatin1(JobSettings::backendKey), scheduler);
        settings.setValue(scheduler + QStringLiteral("/poll_interval_ms"), QStringLiteral("200"));
    }
    QFile::remove(m_submissions);
    JobService service(ini);
    // GFN-FF and a short plan; no Hessians: they would add steps of the same
    // kind. Few snapshots: the cell has a slot per core.
    ConformerSearch::Settings settings;
    settings.structurePath = m_butane;
    settings.folder = m_work.filePath(scheduler + "/search");
    settings.form.form.method = QStringLiteral("GFN-FF");
    settings.sampling = MetadynInput::Method::GfnFf;
    settings.plan = {3, 5};
    settings.snapshotsPerRun = 6;
    settings.hessian = false;
    QString error;
    std::unique_ptr<Workflow> search = ConformerSearch::create(service, settings, &error);
    QVERIFY2(search, qPrintable(error));
    QStringList messages;
    connect(search.get(), &Workflow::message, this, [&messages](const QString &text) { messages << text; });
    connect(&service, &JobService::message, this, [&messages](const QString &text) { messages << text; });
    QSignalSpy ended(search.get(), &Workflow::finished);
    search->start();
    QVERIFY(ended.count() == 1 || ended.wait(600000));
    QVERIFY2(search->state() == Workflow::State::Finished, qPrintable(search->error() + '\n' + messages.join('\n')));
    const QString problem = WorkflowTest::butaneConformersProblem(search->folder());
    QVERIFY2(problem.isEmpty(), qPrintable(problem));

    // Every job went to the scheduler.
    const QString snapshots = search->folder() + "/3_snapshots/";
    int snapshotJobs = 0;
    QSet<QString> arrays;
    for (JobId id : service.table().ids()) {
        const Job &job = *service.find(id);
        QCOMPARE(job.backend, scheduler);
        QCOMPARE(job.cpus, 1);
        if (!job.folder.startsWith(snapshots))
            continue;
        ++snapshotJobs;
        arrays << job.schedulerId.section(scheduler == QLatin1String("slurm") ? '_' : '.', 0, 0);
    }
    QVERIFY(snapshotJobs > 3);
    QCOMPARE(arrays.size(), 1);

    // The snapshots step: one submission, an array of all its jobs.
    const QStringList calls =
        QString::fromUtf8(readFile(m_submissions)).split('\n', Qt::SkipEmptyParts).filter(snapshots);
    QCOMPARE(calls.size(), 1);
    const QString call = calls.first();
    QVERIFY2(call.startsWith(submit + ' '), qPrintable(call));
    QVERIFY2(
        call.contains(array + QString::number(scheduler == QLatin1String("slurm") ? snapshotJobs - 1 : snapshotJobs)),
        qPrintable(call));
    if (!oneCpu.isEmpty())
        QVERIFY2(call.contains(oneCpu), qPrintable(call));
    QVERIFY2(!call.contains(severalCpu), qPrintable(call));
    // Each task's script runs xtb on one thread.
    const QStringList batches = QDir(snapshots).entryList({scheduler + "-batch-*"}, QDir::Dirs);
    QCOMPARE(batches.size(), 1);
    const QDir batch(snapshots + batches.first());
    const QStringList tasks = batch.entryList({QStringLiteral("task-*.sh")}, QDir::Files);
    QCOMPARE(tasks.size(), snapshotJobs);
    for (const QString &task : tasks) {
        const QString script = QString::fromUtf8(readFile(batch.filePath(task)));
        QVERIFY2(script.contains("OMP_NUM_THREADS=1 MKL_NUM_THREADS=1 /usr/bin/xtb "), qPrintable(script));
        QVERIFY2(!script.contains("--parallel"), qPrintable(script));
    }
}

QTEST_GUILESS_MAIN(TestWorkflowCluster)
#include "tst_workflowcluster.moc"
