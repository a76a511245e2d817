/*
 * Runs the cluster backend with Grid Engine's dialect against a live single-node cell, with xtb as
 * the workload. initTestCase starts the cell through SgeCell, or records in m_skip why it cannot,
 * and every live test skips on that reason. Each test builds a fresh Run, adds a job made by
 * makeJob to the table, submits it and waits until the table shows an ended state. Settings live
 * in one ini file in the temporary folder. The tests that change the queue or extra options write
 * them before the submission they affect and clear them right after, so later tests start from
 * defaults.
 */
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include "jobs/cluster/clusterbackend.h"
#include "jobs/cluster/commandrunner.h"
#include "jobs/cluster/sgedialect.h"
#include "jobs/model/jobsettings.h"
#include "jobs/model/launchrules.h"
#include "jobs/service/jobtable.h"
#include "jobs/sgecell.h"

// The cluster backend with Grid Engine's dialect against the machine's real
// single-node cell, running the real xtb: a job, a batch as one array, a
// stop, a job Grid Engine cannot start, and a refused submission.
class TestSgeBackend : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void waterSinglePointFinishes();
    void batchRunsAsOneArray();
    void cancelStopsTheJob();
    void jobInErrorFailsWithTheReason();
    void unknownQueueIsRefusedInQsubsWords();
    void jobNobodyKnowsIsLostAfterAGrace();
    void settingsComeFromTheirOwnSection();

private:
    // Members are built in declaration order, so the runner exists before the backend's
    // initializer uses it. The table is attached to the backend in the constructor, so it follows
    // the backend's state changes from the first submission.
    struct Run
    {
        explicit Run(const QString &iniPath)
            : backend(runner, std::make_unique<SgeDialect>(), iniPath)
        {
            table.attach(&backend);
        }
        LocalCommandRunner runner;
        ClusterBackend backend;
        JobTable table;
    };
    // A job in its own folder holding water.xyz (its second hydrogen at `z`).
    Job makeJob(const QString &folderName, const QString &finalCommand, const QString &z = QStringLiteral("0.587"));
    // Returns true once the job's state counts as ended, or false after timeoutMs (two minutes by
    // default). It dereferences find(id), so the job must already be in the table.
    bool waitForEnd(JobTable &table, JobId id, int timeoutMs = 120000);
    // Each call opens the ini anew. QSettings writes the value out when it is destroyed at the end
    // of the call, so a Run or submission made afterwards reads it.
    void setSetting(const char *key, const QString &value);
    QByteArray readFile(const QString &path);

    // The single-node cell the live tests submit to. It is started once for the whole test case
    // and stopped in cleanupTestCase.
    SgeCell m_cell;
    // Empty when the cell is up and xtb is present. Otherwise it holds the reason each live test
    // skips on.
    QString m_skip;
    // Root of every job folder and of the settings file. It is removed with everything in it when
    // the test object goes.
    QTemporaryDir m_work;
    QString m_ini;
};

void TestSgeBackend::initTestCase()
{
    // Registers JobId with Qt's meta-type system so values of it can travel in signal arguments
    // the tests observe.
    qRegisterMetaType<JobId>("JobId");
    QVERIFY(m_work.isValid());
    m_ini = m_work.filePath(QStringLiteral("settings.ini"));
    // Written before any Run exists, so every backend built here starts with a short poll interval
    // and notices ends quickly.
    setSetting(JobSettings::sgePollIntervalKey, QStringLiteral("500"));
    if (!QFile::exists(QStringLiteral("/usr/bin/xtb")))
        m_skip = QStringLiteral("xtb is not installed (run scripts/setup)");
    else
        m_skip = m_cell.start();
}

void TestSgeBackend::cleanupTestCase()
{
    m_cell.stop();
}

void TestSgeBackend::setSetting(const char *key, const QString &value)
{
    QSettings settings(m_ini, QSettings::IniFormat);
    settings.setValue(QString::fromLatin1(key), value);
}

QByteArray TestSgeBackend::readFile(const QString &path)
{
    QFile file(path);
    // An unreadable or missing file gives an empty array, so the contains checks fail cleanly
    // instead of aborting.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The file is three atoms with a blank comment line. Only the y = 0.757 hydrogen's z changes, so
// two jobs with different z values give different energies.
Job TestSgeBackend::makeJob(const QString &folderName, const QString &finalCommand, const QString &z)
{
    Job job;
    job.name = folderName;
    job.folder = m_work.filePath(folderName);
    QDir().mkpath(job.folder);
    QFile xyz(job.folder + QStringLiteral("/water.xyz"));
    if (xyz.open(QIODevice::WriteOnly))
        xyz.write(QStringLiteral("3\n\nO 0.0 0.0 0.0\nH 0.0 0.757 %1\nH 0.0 -0.757 0.587\n").arg(z).toUtf8());
    // The command line is built from LaunchRules with xtb's folder. Callers that need other
    // arguments replace it afterwards, as cancelStopsTheJob does.
    job.commandLine = LaunchRules::commandLine(QStringLiteral("/usr/bin"), finalCommand);
    job.backend = QStringLiteral("sge");
    // One CPU, so the submission asks for no parallel environment (see the dialect's "one CPU"
    // row).
    job.cpus = 1;
    return job;
}

bool TestSgeBackend::waitForEnd(JobTable &table, JobId id, int timeoutMs)
{
    return QTest::qWaitFor([&] { return isEnded(table.find(id)->state); }, timeoutMs);
}

void TestSgeBackend::waterSinglePointFinishes()
{
    if (!m_skip.isEmpty())
        QSKIP(qPrintable(m_skip));
    Run run(m_ini);
    QCOMPARE(run.backend.name(), QStringLiteral("sge"));
    // A name with blanks and a colon, which qsub would not take as it is.
    Job job = makeJob(QStringLiteral("water sp: 'a'"), QStringLiteral("water.xyz --gfnff > water.out"));
    job.id = run.table.add(job);
    const SubmitResult submitted = run.backend.submit(job);
    QVERIFY2(submitted.ok, qPrintable(submitted.error));
    QVERIFY(waitForEnd(run.table, job.id));
    QCOMPARE(run.table.find(job.id)->state, JobState::Finished);
    QCOMPARE(run.table.find(job.id)->exitStatus, std::optional<int>(0));
    // After the end, the backend still reports the scheduler's own final word for the job.
    QCOMPARE(run.backend.schedulerState(job.id), QStringLiteral("exited"));
    QVERIFY(readFile(job.folder + QStringLiteral("/water.out")).contains("TOTAL ENERGY"));
    // The job's own output files are in its folder (xtb writes its notes to stderr).
    QVERIFY(readFile(job.folder + QStringLiteral("/sge-%1.err").arg(submitted.schedulerId))
                .contains("normal termination of xtb"));
    // A job that has ended is no longer watched by the poller.
    QCOMPARE(run.backend.watchedCount(), std::size_t(0));
}

void TestSgeBackend::batchRunsAsOneArray()
{
    if (!m_skip.isEmpty())
        QSKIP(qPrintable(m_skip));
    Run run(m_ini);
    std::vector<Job> jobs;
    // The geometries differ by z: item 0 gets "0.500", item 1 "0.540" and item 2 "0.580". Item 2
    // names an input that does not exist, so its xtb run fails.
    for (int i = 0; i < 3; ++i) {
        // Each item its own geometry, so each output tells whose it is; the last one fails.
        Job job =
            makeJob(QStringLiteral("batch/item %1").arg(i),
                    i < 2 ? QStringLiteral("water.xyz --gfnff > item.out") : QStringLiteral("missing.xyz --gfnff"),
                    QStringLiteral("0.%1").arg(500 + 40 * i));
        job.batchItem = true;
        job.id = run.table.add(job);
        jobs.push_back(job);
    }
    const std::vector<SubmitResult> results = run.backend.submitMany(jobs);
    QCOMPARE(results.size(), jobs.size());
    // The array's own id is the part before the dot: a first task id of "2.1" gives "2", and every
    // task must then be "2.<i+1>".
    const QString arrayId = results[0].schedulerId.section(QLatin1Char('.'), 0, 0);
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        QVERIFY2(results[i].ok, qPrintable(results[i].error));
        // One array, its tasks counted from 1.
        QCOMPARE(results[i].schedulerId, QStringLiteral("%1.%2").arg(arrayId).arg(i + 1));
    }
    for (const Job &job : jobs)
        QVERIFY(waitForEnd(run.table, job.id));
    QByteArray energies[2];
    for (int i = 0; i < 2; ++i) {
        QCOMPARE(run.table.find(jobs[i].id)->state, JobState::Finished);
        const QByteArray out = readFile(jobs[i].folder + QStringLiteral("/item.out"));
        QVERIFY2(out.contains("TOTAL ENERGY"), qPrintable(jobs[i].folder));
        // Keeps 60 bytes starting at the energy label, enough to tell the two items' results
        // apart.
        energies[i] = out.mid(out.indexOf("TOTAL ENERGY"), 60);
    }
    QVERIFY(energies[0] != energies[1]);
    QCOMPARE(run.table.find(jobs[2].id)->state, JobState::Failed);
    // value_or(0) makes a missing exit status fail the check, just as a zero would.
    QVERIFY(run.table.find(jobs[2].id)->exitStatus.value_or(0) != 0);
}

void TestSgeBackend::cancelStopsTheJob()
{
    if (!m_skip.isEmpty())
        QSKIP(qPrintable(m_skip));
    Run run(m_ini);
    // A molecular dynamics run long enough to be stopped while it runs.
    Job job = makeJob(QStringLiteral("long"), QStringLiteral("water.xyz --gfnff --md > md.out"));
    QFile input(job.folder + QStringLiteral("/md.inp"));
    // The command line from makeJob is replaced so xtb also reads md.inp, which makes the dynamics
    // run long enough to cancel while it is running.
    job.commandLine = LaunchRules::commandLine(QStringLiteral("/usr/bin"),
                                               QStringLiteral("water.xyz --gfnff --md --input md.inp > md.out"));
    QVERIFY(input.open(QIODevice::WriteOnly));
    input.write("$md\n   time=1000.0\n   step=0.5\n$end\n");
    input.close();
    job.id = run.table.add(job);
    const SubmitResult submitted = run.backend.submit(job);
    QVERIFY2(submitted.ok, qPrintable(submitted.error));
    QVERIFY(QTest::qWaitFor([&] { return run.table.find(job.id)->state == JobState::Running; }, 60000));
    // The spy is attached before cancel, so a failure reported during the cancel is counted.
    QSignalSpy failed(&run.backend, &JobBackend::cancelFailed);
    run.backend.cancel(job.id);
    QVERIFY(waitForEnd(run.table, job.id, 60000));
    QCOMPARE(run.table.find(job.id)->state, JobState::Stopped);
    QCOMPARE(failed.count(), 0);
    // qstat -u '*' lists every user's jobs, so the stopped job must be absent from the whole
    // queue, not only from this user's part.
    QVERIFY(SgeCell::query(QStringLiteral("qstat"), {QStringLiteral("-u"), QStringLiteral("*")})
                .indexOf(submitted.schedulerId.toLatin1()) < 0);
}

void TestSgeBackend::jobInErrorFailsWithTheReason()
{
    if (!m_skip.isEmpty())
        QSKIP(qPrintable(m_skip));
    Run run(m_ini);
    // The folder goes away between the submission and the start: Grid
    // Engine cannot enter it and holds the job in error (Eqw).
    setSetting(JobSettings::sgeQueueKey, QStringLiteral("all.q"));
    Job job = makeJob(QStringLiteral("vanishing"), QStringLiteral("water.xyz --gfnff"));
    job.id = run.table.add(job);
    // -h submits the job on hold, which leaves time to delete its folder before Grid Engine tries
    // to enter it.
    const QString hold = QStringLiteral("-h");
    setSetting(JobSettings::sgeExtraOptionsKey, hold);
    const SubmitResult submitted = run.backend.submit(job);
    setSetting(JobSettings::sgeExtraOptionsKey, QString());
    setSetting(JobSettings::sgeQueueKey, QString());
    QVERIFY2(submitted.ok, qPrintable(submitted.error));
    QVERIFY(QDir(job.folder).removeRecursively());
    QProcess release;
    // Releasing the hold lets Grid Engine try to start the job. It cannot chdir into the missing
    // folder, so the job goes into error.
    release.start(QStringLiteral("qrls"), {submitted.schedulerId});
    QVERIFY(release.waitForFinished(30000));
    QVERIFY(waitForEnd(run.table, job.id));
    QCOMPARE(run.table.find(job.id)->state, JobState::Failed);
    QVERIFY2(run.table.find(job.id)->reason.contains(QLatin1String("can't chdir")),
             qPrintable(run.table.find(job.id)->reason));
    // Deleted from the queue, not left there in error.
    QVERIFY(QTest::qWaitFor(
        [&] {
            // The id is matched between blanks so that, for example, job 12 is not found inside
            // 123.
            return SgeCell::query(QStringLiteral("qstat"), {QStringLiteral("-u"), QStringLiteral("*")})
                       .indexOf(" " + submitted.schedulerId.toLatin1() + " ") < 0;
        },
        30000));
}

void TestSgeBackend::unknownQueueIsRefusedInQsubsWords()
{
    if (!m_skip.isEmpty())
        QSKIP(qPrintable(m_skip));
    // The queue is set before the Run is built and before submit. It is cleared after submit even
    // though the submission is expected to be refused.
    setSetting(JobSettings::sgeQueueKey, QStringLiteral("nosuchqueue"));
    Run run(m_ini);
    Job job = makeJob(QStringLiteral("refused"), QStringLiteral("water.xyz --gfnff"));
    job.id = run.table.add(job);
    const SubmitResult submitted = run.backend.submit(job);
    setSetting(JobSettings::sgeQueueKey, QString());
    QVERIFY(!submitted.ok);
    QVERIFY2(submitted.error.contains(QLatin1String("unknown queue \"nosuchqueue\"")), qPrintable(submitted.error));
    // A refused submission leaves nothing for the poller to watch.
    QCOMPARE(run.backend.watchedCount(), std::size_t(0));
}

void TestSgeBackend::jobNobodyKnowsIsLostAfterAGrace()
{
    if (!m_skip.isEmpty())
        QSKIP(qPrintable(m_skip));
    Run run(m_ini);
    Job job = makeJob(QStringLiteral("forgotten"), QStringLiteral("water.xyz --gfnff"));
    // A scheduler id the cell has never issued, adopted through resume as if it were running.
    job.schedulerId = QStringLiteral("987654");
    job.state = JobState::Running;
    job.id = run.table.add(job);
    QVERIFY(run.backend.resume(job));
    // The accounting may write an ended job a flush later: a few polls in
    // which neither qstat nor qacct knows it do not lose it yet...
    QSignalSpy polled(&run.backend, &ClusterBackend::polled);
    // After three polls in which neither qstat nor qacct knows the id, the job is still Running
    // and still watched, as the grace allows.
    QVERIFY(QTest::qWaitFor([&] { return polled.count() >= 3; }, 60000));
    QCOMPARE(run.table.find(job.id)->state, JobState::Running);
    QCOMPARE(run.backend.watchedCount(), std::size_t(1));
    // ...but it is lost in the end.
    QVERIFY(waitForEnd(run.table, job.id, 120000));
    QCOMPARE(run.table.find(job.id)->state, JobState::Lost);
}

// Reads only the ini file and needs no cell, so it does not skip.
void TestSgeBackend::settingsComeFromTheirOwnSection()
{
    // [sge] for Grid Engine, [slurm] untouched for SLURM; the parallel environment defaults to smp.
    QTemporaryDir dir;
    const QString ini = dir.filePath(QStringLiteral("settings.ini"));
    {
        // The scope destroys QSettings, which writes the file before JobSettings reads it.
        QSettings settings(ini, QSettings::IniFormat);
        settings.setValue(QString::fromLatin1(JobSettings::backendKey), QStringLiteral("sge"));
        // The partition key is SLURM's queue; it must not leak into Grid Engine's settings.
        settings.setValue(QString::fromLatin1(JobSettings::partitionKey), QStringLiteral("debug"));
        settings.setValue(QString::fromLatin1(JobSettings::sgeQueueKey), QStringLiteral("all.q"));
        settings.setValue(QString::fromLatin1(JobSettings::sgeProjectKey), QStringLiteral("chem"));
        settings.setValue(QString::fromLatin1(JobSettings::sgeHostKey), QStringLiteral("me@cluster"));
        settings.setValue(QString::fromLatin1(JobSettings::sgeXtbPathKey), QStringLiteral("/opt/xtb/bin"));
    }
    QCOMPARE(JobSettings::backend(ini), QStringLiteral("sge"));
    const JobSettings::Cluster sge = JobSettings::cluster(QStringLiteral("sge"), ini);
    QCOMPARE(sge.queue, QStringLiteral("all.q"));
    QCOMPARE(sge.account, QStringLiteral("chem"));
    QCOMPARE(sge.parallelEnvironment, QStringLiteral("smp"));
    QCOMPARE(sge.host, QStringLiteral("me@cluster"));
    // No remote folder was written, so this is the default value.
    QCOMPARE(sge.remoteDir, QStringLiteral("tessora-jobs"));
    QCOMPARE(JobSettings::clusterXtbPath(QStringLiteral("sge"), ini), QStringLiteral("/opt/xtb/bin"));
    const JobSettings::Cluster slurm = JobSettings::cluster(QStringLiteral("slurm"), ini);
    QCOMPARE(slurm.queue, QStringLiteral("debug"));
    QVERIFY(slurm.host.isEmpty());
    QVERIFY(slurm.parallelEnvironment.isEmpty());
}

// QTEST_MAIN creates an application object, which gives qWaitFor and the backend's polling an
// event loop to run in.
QTEST_MAIN(TestSgeBackend)
#include "tst_sgebackend.moc"
