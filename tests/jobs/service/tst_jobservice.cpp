/*
 * Tests the job service without a GUI: local launches and stops, batches, taking up a job after a
 * restart, backend registration, a SLURM cluster, and the way settings pick a backend and an xtb
 * path. initTestCase writes one shared settings.ini and a water structure into a temporary folder,
 * and starts the cluster. Each test builds its own JobService over that file, launches requests
 * made by `request()`, and waits on `jobEnded`, `jobOutcome` or job states. The cluster test
 * switches `job_backend` to slurm and sets it back to local once its batch is submitted. The
 * settings tests read a separate ini per data row.
 */
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include "jobs/history/historystore.h"
#include "jobs/jobtestsupport.h"
#include "jobs/model/jobsettings.h"
#include "jobs/model/launchrules.h"
#include "jobs/service/backendnames.h"
#include "jobs/service/historyrecorder.h"
#include "jobs/service/jobservice.h"
#include "jobs/service/jobtable.h"
#include "jobs/slurmcluster.h"

using namespace JobTest;

// The job service without a window: real xtb, a real /bin/sh, a real
// history file and the real single-node SLURM.
class TestJobService : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void launchesAndStopsLocalJobs();
    void batchGoesWholeAndReportsEachEnd();
    void takesUpAJobAfterARestart();
    void unknownBackendsAndDoubleNames();
    void clusterJobThroughTheChosenBackend();
    void settingsChooseBackendAndXtb_data();
    void settingsChooseBackendAndXtb();
    void chosenSchedulerReplacesTheSettings_data();
    void chosenSchedulerReplacesTheSettings();
    void historyHoldsTheValuesTheEndWasJudgedFrom();

private:
    JobRequest request(const QString &name, const QString &arguments);
    void setSetting(const char *key, const QString &value);

    // Holds settings.ini and mols/water.xyz for every test; it and all job folders made under it
    // go away with the test object.
    QTemporaryDir m_work;
    QString m_ini;
    SlurmCluster m_cluster;
    // The text `m_cluster.start()` returned; when it is not empty the cluster test skips with it
    // as the reason.
    QString m_clusterSkip;
};

void TestJobService::initTestCase()
{
    // A failed QVERIFY here ends the whole run, since every later path lies in this folder.
    QVERIFY(m_work.isValid());
    m_ini = m_work.filePath(QStringLiteral("settings.ini"));
    setSetting("xtb_path", QStringLiteral("/usr/bin"));
    setSetting(JobSettings::pollIntervalKey, QStringLiteral("200"));
    writeFile(m_work.filePath(QStringLiteral("mols/water.xyz")), water);
    // Started once for the whole run, while only clusterJobThroughTheChosenBackend needs it.
    m_clusterSkip = m_cluster.start();
}

void TestJobService::cleanupTestCase()
{
    // Ends the cluster started in initTestCase.
    m_cluster.stop();
}

void TestJobService::setSetting(const char *key, const QString &value)
{
    // Each call opens its own QSettings, which writes the value when it is destroyed at the end of
    // the call, so a JobService built afterwards reads it.
    QSettings settings(m_ini, QSettings::IniFormat);
    settings.setValue(QString::fromLatin1(key), value);
}

// A job on water in mols/<name>, as the window hands it over: the form
// with `arguments` in the command field.
JobRequest TestJobService::request(const QString &name, const QString &arguments)
{
    // The job name goes both into the request and the form's jobName. The structure path is set in
    // both places too. `arguments` goes into finalCommand verbatim.
    JobRequest request;
    request.name = name;
    request.structurePath = m_work.filePath(QStringLiteral("mols/water.xyz"));
    request.form.form.jobName = name;
    request.form.form.structureName = QStringLiteral("water.xyz");
    request.form.structurePath = request.structurePath;
    request.form.finalCommand = arguments;
    return request;
}

void TestJobService::launchesAndStopsLocalJobs()
{
    JobService jobs(m_ini);
    QList<JobId> ended;
    // Ids are kept in signal order, and the waits below compare the whole list, so order and
    // duplicates matter.
    connect(&jobs, &JobService::jobEnded, this, [&](JobId id) { ended << id; });

    // The marker from markStarts is handed to an object that lives to the end of the test, so a
    // failing check still reaches its destructor.
    KillMarkedOnExit cleanup(markStarts());
    // Stdout is captured only around the launches, and restored before any check prints.
    StdoutCapture out;
    const JobService::Launched quick = jobs.launch(request("quick", "water.xyz --gfn 2 > quick.out"));
    // Stands in for a long calculation: only the stop can end it.
    const JobService::Launched slow = jobs.launch(request("slow", "--version > slow.out; sleep 100000"));
    out.restore();
    unmarkStarts();
    // A zero JobId means no job was made.
    QVERIFY(quick.id && slow.id);
    // Only quick can end here; slow sleeps, so the list must hold quick alone.
    QTRY_COMPARE_WITH_TIMEOUT(ended, QList<JobId>{quick.id}, 60000);
    QCOMPARE(jobs.find(quick.id)->state, JobState::Finished);
    QCOMPARE(jobs.find(quick.id)->backend, QString::fromLatin1(BackendNames::local));
    // The command as the user sees it, after the executable the settings name.
    QCOMPARE(jobs.find(quick.id)->commandLine, QStringLiteral("/usr/bin/xtb water.xyz --gfn 2 > quick.out"));

    // Its tail is read at once, through the same call a remote job uses.
    QString tail;
    // For a local job the callback has run when the call returns, since `tail` is checked on the
    // next line.
    jobs.readOutputTail(quick.id, 1024, [&](const TailReader::Result &result) { tail = result.text; });
    QVERIFY2(tail.contains(QStringLiteral("TOTAL ENERGY")), qPrintable(tail));
    QVERIFY(!jobs.outputIsRemote(quick.id));

    jobs.stop({quick.id, slow.id, JobId(999)}); // an ended and an unknown job are passed over
    // Only slow is added by the stop; quick, already ended, is not reported a second time.
    QTRY_COMPARE_WITH_TIMEOUT(ended, (QList<JobId>{quick.id, slow.id}), 20000);
    QCOMPARE(jobs.find(slow.id)->state, JobState::Stopped);
    QCOMPARE(jobs.find(quick.id)->state, JobState::Finished);
}

void TestJobService::batchGoesWholeAndReportsEachEnd()
{
    JobService jobs(m_ini);
    QList<JobId> ended;
    connect(&jobs, &JobService::jobEnded, this, [&](JobId id) { ended << id; });
    // The batch is owned here and outlives the loop. Its ids can come from `add` or from `finish`.
    const std::unique_ptr<JobService::Batch> batch = jobs.startBatch();
    std::vector<JobId> ids;
    StdoutCapture out;
    for (const char *name : {"b1", "b2", "b3"})
        ids.push_back(batch->add(request(QString::fromLatin1(name), QStringLiteral("edited > edited.out"))));
    for (JobId id : batch->finish())
        ids.push_back(id);
    out.restore();
    // For local items `add` may return the id at once, or zero if the id only comes from `finish`.
    // Ids from both are gathered and the zeros dropped, so each item must end with exactly one id:
    // three in all.
    ids.erase(std::remove(ids.begin(), ids.end(), JobId(0)), ids.end());
    QCOMPARE(ids.size(), std::size_t(3));
    QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 3, 60000);
    for (JobId id : ids) {
        const Job &job = *jobs.find(id);
        QCOMPARE(job.state, JobState::Finished);
        QCOMPARE(job.backend, QString::fromLatin1(BackendNames::local));
        QVERIFY(job.batchItem);
        // An item runs the command built from the form for it alone, not the
        // command field: its structure first, its own output.
        QCOMPARE(job.commandLine, QStringLiteral("/usr/bin/xtb water.xyz --gfn 2 > %1.out").arg(job.name));
        // Recorded as this item alone would be run.
        const std::optional<FormState> recorded = FormStateIo::fromText(job.form);
        QVERIFY(recorded);
        QCOMPARE(recorded->form.jobName, job.name);
        // The stored form puts the structure after the options. For b1 it reads " --gfn 2
        // water.xyz > b1.out", while the run command is "/usr/bin/xtb water.xyz --gfn 2 > b1.out".
        QCOMPARE(recorded->finalCommand, QStringLiteral(" --gfn 2 water.xyz > %1.out").arg(job.name));
    }
}

void TestJobService::takesUpAJobAfterARestart()
{
    const QString historyFile = m_work.filePath(QStringLiteral("restart.sqlite"));
    const QByteArray marker = markStarts();
    KillMarkedOnExit cleanup(marker);
    {
        JobService before(m_ini);
        before.recordHistory(historyFile);
        StdoutCapture out;
        const JobId first = before.launch(request("kept", "--version > kept.out; sleep 100000")).id;
        out.restore();
        QVERIFY(first);
        // The output lands in a folder named after the job, beside the structure file.
        const QString output = m_work.filePath(QStringLiteral("mols/kept/kept.out"));
        // Waits until xtb has printed its version, so the job is surely running before its service
        // goes.
        QTRY_VERIFY(QFile::exists(output) && readFile(output).contains("xtb version"));
    } // the application ends; its job runs on
    unmarkStarts();
    // At least one started process outlived the first service.
    QVERIFY(!markedProcesses(marker).empty());

    JobService after(m_ini);
    after.recordHistory(historyFile);
    // Taken up once the file's check, on a thread of its own, is over.
    std::optional<int> takenUp;
    // The first callback accepts whatever it is offered. The second receives the count of jobs
    // taken up.
    after.takeUpWhenChecked([](int) { return true; }, [&](int count) { takenUp = count; });
    QVERIFY(!takenUp);
    // One job: "kept", the only one recorded.
    QTRY_COMPARE(takenUp, std::optional<int>(1));
    QCOMPARE(after.table().size(), std::size_t(1));
    const JobId id = after.table().ids().front();
    QCOMPARE(after.find(id)->name, QStringLiteral("kept"));
    QCOMPARE(after.find(id)->state, JobState::Running);

    // Stopped through the service that took it up, and recorded so.
    bool endedSeen = false;
    // `endedSeen` becomes true only for the taken-up job's id.
    connect(&after, &JobService::jobEnded, this, [&](JobId ended) { endedSeen = ended == id; });
    after.stop(id);
    QTRY_VERIFY_WITH_TIMEOUT(endedSeen, 20000);
    QCOMPARE(after.find(id)->state, JobState::Stopped);
    // The stop reaches the processes themselves, not just the job's state.
    QTRY_COMPARE(markedProcesses(marker), std::vector<int>());
    const std::optional<HistoryRecord> record = after.history().record(*after.recordKey(id));
    QVERIFY(record);
    QCOMPARE(record->job.state, JobState::Stopped);
    // Still one record: the taken-up job keeps the record it had, and no second one is added.
    QCOMPARE(after.history().count(), 1);
}

void TestJobService::unknownBackendsAndDoubleNames()
{
    JobService jobs(m_ini);
    // The full list of built-in backends, in alphabetical order.
    QCOMPARE(jobs.backendNames(), (QStringList{"local", "sge", "sge-ssh", "slurm", "slurm-ssh"}));
    QVERIFY(!jobs.backend(QStringLiteral("pbs")));
    // A second backend of a name taken is refused, and the first stays.
    JobBackend *local = jobs.backend(QStringLiteral("local"));
    // A minimal backend whose only point is to claim the name "local".
    struct Named : JobBackend
    {
        QString name() const override { return QStringLiteral("local"); }
        SubmitResult submit(const Job &) override { return {}; }
        void cancel(JobId) override {}
    };
    // A falsy result means the name is taken. The next check shows the registered "local" backend
    // is unchanged.
    QVERIFY(!jobs.addBackend(std::make_unique<Named>()));
    QCOMPARE(jobs.backend(QStringLiteral("local")), local);
    // An unknown job has no output to show.
    QString tail;
    // For an unknown id, the callback gets an error text naming the id, not an output tail.
    jobs.readOutputTail(JobId(42), 10, [&](const TailReader::Result &result) { tail = result.error; });
    QCOMPARE(tail, QStringLiteral("no job 42"));
}

void TestJobService::clusterJobThroughTheChosenBackend()
{
    if (!m_clusterSkip.isEmpty())
        QSKIP(qPrintable(m_clusterSkip));
    setSetting(JobSettings::backendKey, QStringLiteral("slurm"));
    JobService jobs(m_ini);
    const std::unique_ptr<JobService::Batch> batch = jobs.startBatch();
    std::vector<JobId> ids;
    StdoutCapture out;
    for (const char *name : {"c1", "c2"}) // a cluster takes the batch whole, as one array
        QCOMPARE(batch->add(request(QString::fromLatin1(name), QString())), JobId(0));
    ids = batch->finish();
    out.restore();
    setSetting(JobSettings::backendKey, QStringLiteral("local"));
    QCOMPARE(ids.size(), std::size_t(2));
    for (JobId id : ids) {
        // A zero id prints the batch's refusal text as the reason.
        QVERIFY2(id, qPrintable(batch->refusal()));
        QCOMPARE(jobs.find(id)->backend, QString::fromLatin1(BackendNames::slurm));
    }
    for (JobId id : ids)
        QTRY_COMPARE_WITH_TIMEOUT(jobs.find(id)->state, JobState::Finished, 120000);
}

void TestJobService::settingsChooseBackendAndXtb_data()
{
    // Columns: the ini text, then the expected backend, the general xtb path, and the xtb path for
    // that backend.
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<QString>("backend");
    QTest::addColumn<QString>("xtbPath");
    QTest::addColumn<QString>("backendXtbPath");
    QTest::newRow("no choice: this computer") << QByteArray("[General]\nxtb_path=/usr/bin\n") << "local"
                                              << "/usr/bin"
                                              << "/usr/bin";
    QTest::newRow("cluster here, the general xtb")
        << QByteArray("[General]\nxtb_path=/usr/bin\njob_backend=slurm\n") << "slurm"
        << "/usr/bin"
        << "/usr/bin";
    // A host in [slurm] turns slurm into slurm-ssh, and the section's own xtb_path applies.
    QTest::newRow("cluster over ssh, its own xtb")
        << QByteArray("[General]\nxtb_path=/usr/bin\njob_backend=slurm\n[slurm]\nhost=login1\nxtb_path=/opt/xtb/bin\n")
        << "slurm-ssh"
        << "/usr/bin"
        << "/opt/xtb/bin";
    // The [slurm] section is ignored when job_backend is local.
    QTest::newRow("a cluster's settings without the choice")
        << QByteArray("[General]\nxtb_path=/usr/bin\njob_backend=local\n[slurm]\nhost=login1\nxtb_path=/opt/xtb/bin\n")
        << "local"
        << "/usr/bin"
        << "/usr/bin";
    QTest::newRow("Grid Engine here, its own xtb")
        << QByteArray(
               "[General]\nxtb_path=/usr/bin\njob_backend=sge\n[slurm]\nxtb_path=/opt/slurm/bin\n[sge]\nxtb_path=/opt/"
               "sge/bin\n")
        << "sge"
        << "/usr/bin"
        << "/opt/sge/bin";
    // The host comes from [sge] alone. With no xtb_path in [sge], the backend uses the general
    // one.
    QTest::newRow("Grid Engine over ssh: its own host, not SLURM's")
        << QByteArray("[General]\nxtb_path=/usr/bin\njob_backend=sge\n[slurm]\nhost=login1\n[sge]\nhost=login2\n")
        << "sge-ssh"
        << "/usr/bin"
        << "/usr/bin";
    // A host in [sge] does not make slurm remote, and [sge]'s xtb_path is not used either.
    QTest::newRow("SLURM with Grid Engine's host set: here")
        << QByteArray("[General]\nxtb_path=/usr/bin\njob_backend=slurm\n[sge]\nhost=login2\nxtb_path=/opt/sge/bin\n")
        << "slurm"
        << "/usr/bin"
        << "/usr/bin";
    // A name no backend has falls back to local.
    QTest::newRow("an unknown choice: this computer")
        << QByteArray("[General]\nxtb_path=/usr/bin\njob_backend=pbs\n") << "local"
        << "/usr/bin"
        << "/usr/bin";
}

void TestJobService::settingsChooseBackendAndXtb()
{
    QFETCH(QByteArray, ini);
    QFETCH(QString, backend);
    QFETCH(QString, xtbPath);
    QFETCH(QString, backendXtbPath);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("settings.ini"));
    writeFile(path, ini);
    const LaunchSettings settings = LaunchSettings::read(path);
    QVERIFY(settings.found);
    // The folder is the directory holding the settings file.
    QCOMPARE(settings.folder, dir.path());
    QCOMPARE(settings.backend, backend);
    QCOMPARE(settings.xtbPath, xtbPath);
    QCOMPARE(settings.backendXtbPath, backendXtbPath);
}

// A scheduler chosen for the launches (tessora --conformers --backend) in
// place of job_backend; the rest of the settings still apply.
void TestJobService::chosenSchedulerReplacesTheSettings_data()
{
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<QString>("scheduler");
    QTest::addColumn<QString>("backend");
    QTest::addColumn<QString>("backendXtbPath");

    // No job_backend in the file; the scheduler alone picks sge and brings [sge]'s xtb_path.
    QTest::newRow("Grid Engine over this computer")
        << QByteArray("[General]\nxtb_path=/usr/bin\n[sge]\nxtb_path=/opt/sge/bin\n") << "sge"
        << "sge"
        << "/opt/sge/bin";
    // The chosen slurm wins over job_backend=sge, and [slurm]'s host makes it slurm-ssh.
    QTest::newRow("SLURM over Grid Engine, reached through its host")
        << QByteArray("[General]\nxtb_path=/usr/bin\njob_backend=sge\n[slurm]\nhost=login1\n") << "slurm"
        << "slurm-ssh"
        << "/usr/bin";
    // Local wins over job_backend=slurm, so [slurm]'s xtb_path is not used.
    QTest::newRow("this computer over SLURM")
        << QByteArray("[General]\nxtb_path=/usr/bin\njob_backend=slurm\n[slurm]\nxtb_path=/opt/xtb/bin\n") << "local"
        << "local"
        << "/usr/bin";
    // An empty scheduler leaves job_backend in force.
    QTest::newRow("none chosen: the settings'") << QByteArray("[General]\nxtb_path=/usr/bin\njob_backend=slurm\n") << ""
                                                << "slurm"
                                                << "/usr/bin";
}

void TestJobService::chosenSchedulerReplacesTheSettings()
{
    QFETCH(QByteArray, ini);
    QFETCH(QString, scheduler);
    QFETCH(QString, backend);
    QFETCH(QString, backendXtbPath);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("settings.ini"));
    writeFile(path, ini);
    const LaunchSettings settings = LaunchSettings::read(path, scheduler);
    QCOMPARE(settings.backend, backend);
    QCOMPARE(settings.xtbPath, QStringLiteral("/usr/bin"));
    QCOMPARE(settings.backendXtbPath, backendXtbPath);

    // The service's launches and batches go there.
    JobService jobs(path);
    jobs.setScheduler(scheduler);
    // A batch goes whole for every backend except local, as in the cluster test, where `add`
    // returns zero.
    QCOMPARE(jobs.startBatch()->goesWhole(), backend != QLatin1String("local"));
}

void TestJobService::historyHoldsTheValuesTheEndWasJudgedFrom()
{
    JobService jobs(m_ini);
    // Connected before the history's recorder: runs between the end's
    // judgement and its record, and spoils the output there.
    connect(&jobs.table(), &JobTable::jobChanged, this, [&jobs](JobId id) {
        const Job *job = jobs.find(id);
        if (job && isEnded(job->state))
            writeFile(job->outputFile, "spoilt after the end was judged\n");
    });
    // Recording is switched on only after the connection above, so its handling of jobChanged
    // comes second.
    jobs.recordHistory(m_work.filePath(QStringLiteral("judged.sqlite")));
    QString outcome;
    connect(&jobs, &JobService::jobOutcome, this, [&](qint64, const QString &text) { outcome = text; });
    StdoutCapture out;
    const JobId id = jobs.launch(request("judged", "water.xyz --gfn 2 > judged.out")).id;
    out.restore();
    QVERIFY(id);
    // A non-empty outcome means the end has been judged and reported.
    QTRY_VERIFY_WITH_TIMEOUT(!outcome.isEmpty(), 60000);
    QCOMPARE(jobs.find(id)->state, JobState::Finished);
    const ResultsReader::Results *judged = jobs.table().endResults(id);
    QVERIFY(judged && judged->totalEnergy);
    // The outcome text begins with the job name, its state and the total energy.
    QVERIFY2(outcome.startsWith(QStringLiteral("judged finished: -5.")), qPrintable(outcome));
    const std::optional<HistoryRecord> record = jobs.history().record(*jobs.recordKey(id));
    QVERIFY(record && record->hasResults);
    // The record holds the energy kept at judgement, not a value read again from the spoilt file.
    QCOMPARE(record->results.totalEnergy, judged->totalEnergy);
}

// Runs the tests without a GUI application.
QTEST_GUILESS_MAIN(TestJobService)
#include "tst_jobservice.moc"
