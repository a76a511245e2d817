/*
 * Tests the SLURM cluster backend in two layers: table-driven checks of its parsing, quoting and
 * state rules, then end-to-end runs against a single-node cluster that initTestCase starts through
 * SlurmCluster. Each cluster test builds a Run, submits jobs through its ClusterBackend, and spins
 * the event loop until the JobTable attached to that backend shows them ended. All tests share one
 * temporary work folder and one INI settings file, and the poll interval is written there before
 * any backend is built. When the cluster cannot start, m_skip holds the reason and every cluster
 * test skips, while the table-driven tests still run.
 */
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include "jobs/cluster/clusterbackend.h"
#include "jobs/cluster/commandrunner.h"
#include "jobs/cluster/slurmdialect.h"
#include "jobs/local/limitedbackend.h"
#include "jobs/model/jobsettings.h"
#include "jobs/service/jobtable.h"
#include "jobs/slurmcluster.h"

// The SLURM backend: its pure rules as tables, then the backend itself
// against a real single-node cluster with /bin/sh jobs.
class TestSlurmBackend : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void splitShellWords_data();
    void splitShellWords();
    void timeLimit_data();
    void timeLimit();
    void jobState_data();
    void jobState();
    void readsAnswers();
    void scriptQuotesHostileFolder();
    void waitingForACommandKeepsEventsFlowing();

    void jobEndsWithItsExitStatus_data();
    void jobEndsWithItsExitStatus();
    void refusedSubmissionWatchesNothing();
    void cancelStopsTheJob();
    void arrayRunsEachItemInItsFolder();
    void forgottenJobIsLost();
    void controllerDownKeepsJobs();
    void limitRunsAtMostNInOrder();

private:
    // Member order matters: runner is declared before backend, so it is already constructed when
    // the initializer list hands it to the backend, and table, declared last, is destroyed first.
    struct Run
    {
        explicit Run(const QString &iniPath)
            : backend(runner, std::make_unique<SlurmDialect>(), iniPath)
        {
            // The table is attached here so every test reads job states from a table already bound
            // to this backend before the first submit.
            table.attach(&backend);
        }
        LocalCommandRunner runner;
        ClusterBackend backend;
        JobTable table;
    };
    // Creates the job folder under the work folder, making parent folders such as "array/" as
    // needed. The id is left unset; callers take it from JobTable::add.
    Job makeJob(const QString &folderName, const QString &commandLine);
    // Spins the event loop until the table's row for id counts as ended; returns false if
    // timeoutMs passes first. The id must have been added to the table, since find's result is
    // dereferenced.
    bool waitForEnd(JobTable &table, JobId id, int timeoutMs = 60000);
    // Each QSettings here writes the value back to the shared INI file when it goes out of scope,
    // so a Run or backend built afterwards reads it.
    void setSetting(const QString &key, const QString &value);

    // The single-node cluster: started in initTestCase, stopped in cleanupTestCase, and taken down
    // and back up by the outage test.
    SlurmCluster m_cluster;
    // Empty when the cluster started; otherwise the reason each cluster test skips with.
    QString m_skip;
    // Holds the INI file and every job folder; QTemporaryDir removes it when the test object is
    // destroyed.
    QTemporaryDir m_work;
    QString m_ini;
};

void TestSlurmBackend::initTestCase()
{
    // QSignalSpy keeps signal arguments as QVariant, which needs JobId registered as a metatype.
    qRegisterMetaType<JobId>("JobId");
    QVERIFY(m_work.isValid());
    m_ini = m_work.filePath(QStringLiteral("settings.ini"));
    // Written before the cluster starts and before any Run reads the file, so backends poll every
    // 200 ms and jobs are seen ending quickly.
    setSetting(QString::fromLatin1(JobSettings::pollIntervalKey), QStringLiteral("200"));
    // Returns an empty string on success, else the reason used to skip.
    m_skip = m_cluster.start();
}

void TestSlurmBackend::cleanupTestCase()
{
    m_cluster.stop();
}

void TestSlurmBackend::setSetting(const QString &key, const QString &value)
{
    QSettings settings(m_ini, QSettings::IniFormat);
    settings.setValue(key, value);
}

Job TestSlurmBackend::makeJob(const QString &folderName, const QString &commandLine)
{
    Job job;
    job.name = folderName;
    job.folder = m_work.filePath(folderName);
    QDir().mkpath(job.folder);
    job.commandLine = commandLine;
    job.backend = QStringLiteral("slurm");
    return job;
}

bool TestSlurmBackend::waitForEnd(JobTable &table, JobId id, int timeoutMs)
{
    return QTest::qWaitFor([&] { return isEnded(table.find(id)->state); }, timeoutMs);
}

void TestSlurmBackend::splitShellWords_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("words");
    QTest::addColumn<bool>("ok");
    // Runs of blanks and tabs only separate words; none are kept.
    QTest::newRow("blanks") << QStringLiteral("  --qos=high \t --mem=2G ") << QStringList{"--qos=high", "--mem=2G"}
                            << true;
    QTest::newRow("single quotes keep everything")
        << QStringLiteral("--comment='a $(b) \"c\"'") << QStringList{"--comment=a $(b) \"c\""} << true;
    QTest::newRow("double quotes and escapes") << QStringLiteral(R"(--comment="x \"y\" \$z \q" a\ b)")
                                               << QStringList{R"(--comment=x "y" $z \q)", "a b"} << true;
    // An empty quoted pair still yields a word, here the empty one.
    QTest::newRow("empty word") << QStringLiteral("'' x") << QStringList{"", "x"} << true;
    // An unclosed quote and a trailing backslash both fail, and the reason must then be filled in.
    QTest::newRow("unclosed") << QStringLiteral("--comment='oops") << QStringList() << false;
    QTest::newRow("trailing backslash") << QStringLiteral("x\\") << QStringList() << false;
}

void TestSlurmBackend::splitShellWords()
{
    QFETCH(QString, text);
    QFETCH(QStringList, words);
    QFETCH(bool, ok);
    QString problem;
    // Returns nullopt on failure with the reason written through problem.
    const std::optional<QStringList> got = JobSettings::splitShellWords(text, &problem);
    QCOMPARE(bool(got), ok);
    if (ok)
        QCOMPARE(*got, words);
    else
        QVERIFY(!problem.isEmpty());
}

void TestSlurmBackend::timeLimit_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");
    for (const char *good : {"", "30", "30:00", "1:30:00", "2-0", "2-12:00", "2-12:00:00", "UNLIMITED", "infinite"})
        QTest::newRow(good) << QString::fromLatin1(good) << true;
    // Refused: unit letters, four colon fields, a negative, a dash with no hours, and a limit
    // followed by another option.
    for (const char *bad : {"1h", "1:2:3:4", "-5", "2-", "12:00 --qos=x", "abc"})
        QTest::newRow(bad) << QString::fromLatin1(bad) << false;
}

void TestSlurmBackend::timeLimit()
{
    QFETCH(QString, text);
    QFETCH(bool, ok);
    // timeLimitProblem returns an empty string for accepted text and a description otherwise.
    QCOMPARE(JobSettings::timeLimitProblem(text).isEmpty(), ok);
}

void TestSlurmBackend::jobState_data()
{
    QTest::addColumn<QString>("slurm");
    QTest::addColumn<int>("exitStatus"); // -1: unknown
    QTest::addColumn<int>("state");      // -1: not known, the last state stays
    QTest::newRow("pending") << "PENDING" << -1 << int(JobState::Queued);
    QTest::newRow("completing") << "COMPLETING" << -1 << int(JobState::Running);
    QTest::newRow("completed") << "COMPLETED" << 0 << int(JobState::Finished);
    QTest::newRow("failed") << "FAILED" << 1 << int(JobState::Failed);
    QTest::newRow("timeout") << "TIMEOUT" << -1 << int(JobState::Failed);
    QTest::newRow("out of memory") << "OUT_OF_MEMORY" << -1 << int(JobState::Failed);
    QTest::newRow("node fail") << "NODE_FAIL" << -1 << int(JobState::Failed);
    // The state as sacct prints it after a cancel, with a trailing "by <uid>".
    QTest::newRow("sacct's cancel") << "CANCELLED by 0" << -1 << int(JobState::Stopped);
    // An unknown state name yields nullopt, so the caller keeps the job's last state.
    QTest::newRow("new name") << "SOMETHING_NEW" << -1 << -1;
}

void TestSlurmBackend::jobState()
{
    QFETCH(QString, slurm);
    QFETCH(int, exitStatus);
    QFETCH(int, state);
    const std::optional<JobState> got =
        Slurm::jobState(slurm, exitStatus < 0 ? std::nullopt : std::optional<int>(exitStatus));
    QCOMPARE(got ? int(*got) : -1, state);
}

void TestSlurmBackend::readsAnswers()
{
    // Reads --parsable output: warning lines are skipped and the ";cluster" suffix dropped; the
    // plain "Submitted batch job" text is not accepted.
    QCOMPARE(Slurm::parseSubmittedId("sbatch: warning: x\n123;cluster\n"), std::optional<QString>("123"));
    QCOMPARE(Slurm::parseSubmittedId("Submitted batch job 5\n"), std::nullopt);
    // Each "id state" line becomes one map entry keyed by the id, so array tasks such as 7_0 and
    // 7_1 stay separate.
    const std::map<QString, QString> queue = Slurm::parseQueue("7_0 RUNNING\n7_1 PENDING\n9 COMPLETED\n");
    QCOMPARE(queue.size(), std::size_t(3));
    QCOMPARE(queue.at("7_1"), QStringLiteral("PENDING"));
    // ExitCode 3:0 is read as exit status 3.
    const auto shown = Slurm::parseShowJob("JobId=9 JobName=x UserId=root(0) JobState=FAILED Reason=NonZeroExitCode "
                                           "Dependency=(null) ExitCode=3:0 DerivedExitCode=0:0");
    QVERIFY(shown);
    QCOMPARE(shown->state, QStringLiteral("FAILED"));
    QCOMPARE(shown->exitStatus, std::optional<int>(3));
    // A signal after the colon is reported as a shell does: 0:15 gives 128 + 15 = 143.
    const auto killed = Slurm::parseShowJob("JobId=9 JobState=CANCELLED ExitCode=0:15");
    QCOMPARE(killed->exitStatus, std::optional<int>(128 + 15));
    // Picks the line for the asked id and keeps only the first word of "CANCELLED by 0".
    const auto accounted = Slurm::parseAccounting("12_0|COMPLETED|0:0\n12_1|CANCELLED by 0|0:15\n", "12_1");
    QCOMPARE(accounted->state, QStringLiteral("CANCELLED"));
    // The bare array id "12" matches no task line, so the look-up finds nothing.
    QVERIFY(!Slurm::parseAccounting("12_0|COMPLETED|0:0\n", "12"));
    // Both the long form and the short "-a" with its value as a separate word are recognized.
    QVERIFY(Slurm::optionsRefuseArrays({"--qos=x", "--array=1-3"}));
    QVERIFY(Slurm::optionsRefuseArrays({"-a", "1-3"}));
    QVERIFY(!Slurm::optionsRefuseArrays({"--account=abc"}));
}

void TestSlurmBackend::waitingForACommandKeepsEventsFlowing()
{
    // sbatch, and on a remote cluster the copy, are waited for on the
    // window's thread: its timers (polls, the monitor, painting) go on.
    LocalCommandRunner runner;
    // Half a second long so a 20 ms timer has room to fire about 25 times while run waits.
    const QStringList slowAnswer{QStringLiteral("-c"), QStringLiteral("sleep 0.5; echo answer")};
    int ticks = 0;
    QTimer tick;
    connect(&tick, &QTimer::timeout, [&ticks] { ++ticks; });
    tick.start(20);
    const CommandResult answered = runner.run(QStringLiteral("/bin/sh"), slowAnswer, 10000);
    QVERIFY(answered.ok());
    QCOMPARE(answered.out, QByteArray("answer\n"));
    // Fewer than 3 ticks would mean run blocked the thread instead of letting the event loop go
    // on.
    QVERIFY2(ticks >= 3, qPrintable(QString::number(ticks)));

    // A 300 ms timeout on a 30 s sleep: the process started but was cut off, so the result is not
    // ok.
    const CommandResult late =
        runner.run(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("exec sleep 30")}, 300);
    QVERIFY(late.started);
    QVERIFY(late.timedOut);
    QVERIFY(!late.ok());
    // A program that cannot be started is reported through started, not as a timeout.
    const CommandResult missing = runner.run(QStringLiteral("/nonexistent/sbatch"), {}, 1000);
    QVERIFY(!missing.started);

    // The application quitting ends every event loop, the wait's too; the
    // answer still comes whole.
    CommandResult duringQuit;
    // Posted with a zero delay so run begins inside QCoreApplication::exec; quit arrives at 100 ms
    // while the half-second command is still going.
    QTimer::singleShot(0, [&] { duringQuit = runner.run(QStringLiteral("/bin/sh"), slowAnswer, 10000); });
    QTimer::singleShot(100, qApp, &QCoreApplication::quit);
    QCoreApplication::exec();
    QVERIFY(duringQuit.ok());
    QCOMPARE(duringQuit.out, QByteArray("answer\n"));
}

void TestSlurmBackend::scriptQuotesHostileFolder()
{
    // The script, run by the shell as a node runs it, must reach the folder
    // whatever its name, and run nothing hidden in it.
    const QString name = QStringLiteral("it's $(touch PWNED) `x` \"q\" \\ ; done");
    const QString folder = m_work.filePath(name);
    QVERIFY(QDir().mkpath(folder));
    const QString script =
        Slurm::batchScript(folder, QStringLiteral("pwd > where.txt"), QStringLiteral("echo prologue > p.txt\n"));
    QProcess sh;
    sh.setWorkingDirectory(m_work.path());
    sh.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), script});
    QVERIFY(sh.waitForFinished());
    QCOMPARE(sh.exitCode(), 0);
    QFile where(folder + QStringLiteral("/where.txt"));
    QVERIFY(where.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromLocal8Bit(where.readAll()).trimmed(), folder);
    QVERIFY(QFile::exists(m_work.filePath(QStringLiteral("p.txt"))));
    // PWNED missing from both folders shows nothing in the name was executed.
    QVERIFY(!QFile::exists(m_work.filePath(QStringLiteral("PWNED"))));
    QVERIFY(!QFile::exists(folder + QStringLiteral("/PWNED")));
}

void TestSlurmBackend::jobEndsWithItsExitStatus_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<int>("state");
    QTest::addColumn<int>("exitStatus");
    QTest::newRow("success") << "echo done > out.txt" << int(JobState::Finished) << 0;
    // A non-zero exit makes the job Failed and keeps the status, here 3.
    QTest::newRow("failure") << "echo done > out.txt; exit 3" << int(JobState::Failed) << 3;
}

void TestSlurmBackend::jobEndsWithItsExitStatus()
{
    if (!m_skip.isEmpty())
        QSKIP(qPrintable(m_skip));
    QFETCH(QString, command);
    QFETCH(int, state);
    QFETCH(int, exitStatus);
    Run run(m_ini);
    // A name with blanks and quotes, like a user's, in the folder and the job name.
    Job job = makeJob(QStringLiteral("job 'a' %j %s ") + QTest::currentDataTag(), command);
    // The row is added first to get its id, which is copied into the job handed to submit so the
    // backend's reports land on that row.
    const JobId id = run.table.add(job);
    job.id = id;
    const SubmitResult submitted = run.backend.submit(job);
    QVERIFY2(submitted.ok, qPrintable(submitted.error));
    QVERIFY(waitForEnd(run.table, id));
    // Named after the scheduler's id; it must exist once the job has ended.
    QFile err(job.folder + QStringLiteral("/slurm-%1.err").arg(submitted.schedulerId));
    QVERIFY(err.open(QIODevice::ReadOnly));
    QCOMPARE(int(run.table.find(id)->state), state);
    QCOMPARE(run.table.find(id)->exitStatus, std::optional<int>(exitStatus));
    QVERIFY(QFile::exists(job.folder + QStringLiteral("/out.txt")));
    // The script's own stderr file is in the job folder, empty.
    QCOMPARE(err.readAll(), QByteArray());
    // An ended job is no longer watched.
    QCOMPARE(run.backend.watchedCount(), std::size_t(0));
}

void TestSlurmBackend::refusedSubmissionWatchesNothing()
{
    if (!m_skip.isEmpty())
        QSKIP(qPrintable(m_skip));
    // A partition the cluster does not have, so sbatch refuses the submission.
    setSetting(QString::fromLatin1(JobSettings::partitionKey), QStringLiteral("nosuchpartition"));
    Run run(m_ini);
    Job job = makeJob(QStringLiteral("refused"), QStringLiteral("true"));
    job.id = run.table.add(job);
    const SubmitResult submitted = run.backend.submit(job);
    // Reset before the checks, because a failing QVERIFY returns at once and would leave the bad
    // partition for later tests.
    setSetting(QString::fromLatin1(JobSettings::partitionKey), QString());
    QVERIFY(!submitted.ok);
    QVERIFY2(submitted.error.contains(QLatin1String("invalid partition")), qPrintable(submitted.error));
    // A refused submission leaves nothing to poll.
    QCOMPARE(run.backend.watchedCount(), std::size_t(0));
}

void TestSlurmBackend::cancelStopsTheJob()
{
    if (!m_skip.isEmpty())
        QSKIP(qPrintable(m_skip));
    Run run(m_ini);
    Job job = makeJob(QStringLiteral("long"), QStringLiteral("sleep 300"));
    job.id = run.table.add(job);
    const SubmitResult submitted = run.backend.submit(job);
    QVERIFY(submitted.ok);
    // Waiting for Running makes the cancel hit a started job rather than a queued one.
    QVERIFY(QTest::qWaitFor([&] { return run.table.find(job.id)->state == JobState::Running; }, 30000));
    QSignalSpy failed(&run.backend, &JobBackend::cancelFailed);
    run.backend.cancel(job.id);
    QVERIFY(waitForEnd(run.table, job.id, 30000));
    QCOMPARE(run.table.find(job.id)->state, JobState::Stopped);
    // The last state the scheduler reported for the job.
    QCOMPARE(run.backend.schedulerState(job.id), QStringLiteral("CANCELLED"));
    QCOMPARE(failed.count(), 0);

    // A second stop of an ended job has nothing to report.
    run.backend.cancel(job.id);
    // Cancelling an ended job emits cancelFailed once, with an empty second argument.
    QCOMPARE(failed.count(), 1);
    QVERIFY(failed.at(0).at(1).toString().isEmpty());
}

void TestSlurmBackend::arrayRunsEachItemInItsFolder()
{
    if (!m_skip.isEmpty())
        QSKIP(qPrintable(m_skip));
    Run run(m_ini);
    std::vector<Job> jobs;
    for (int i = 0; i < 5; ++i) {
        Job job =
            makeJob(QStringLiteral("array/item %1").arg(i), QStringLiteral("pwd > where.txt; exit %1").arg(i % 2));
        // Marks the job to go into one array submission with the others.
        job.batchItem = true;
        job.id = run.table.add(job);
        jobs.push_back(job);
    }
    const std::vector<SubmitResult> results = run.backend.submitMany(jobs);
    QCOMPARE(results.size(), jobs.size());
    // The array id is the part before '_': a first result of "42_0" gives "42", and item i must
    // then be "42_i", in submission order.
    const QString arrayId = results[0].schedulerId.section(QLatin1Char('_'), 0, 0);
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        QVERIFY2(results[i].ok, qPrintable(results[i].error));
        QCOMPARE(results[i].schedulerId, QStringLiteral("%1_%2").arg(arrayId).arg(i));
    }
    for (const Job &job : jobs) {
        QVERIFY(waitForEnd(run.table, job.id));
        QFile where(job.folder + QStringLiteral("/where.txt"));
        QVERIFY(where.open(QIODevice::ReadOnly));
        // Each task ran in its own item's folder, not the array's.
        QCOMPARE(QString::fromLocal8Bit(where.readAll()).trimmed(), job.folder);
    }
    // Item 0 exited 0 and item 1 exited 1, giving Finished and Failed with status 1.
    QCOMPARE(run.table.find(jobs[0].id)->state, JobState::Finished);
    QCOMPARE(run.table.find(jobs[1].id)->state, JobState::Failed);
    QCOMPARE(run.table.find(jobs[1].id)->exitStatus, std::optional<int>(1));
}

void TestSlurmBackend::forgottenJobIsLost()
{
    if (!m_skip.isEmpty())
        QSKIP(qPrintable(m_skip));
    Run run(m_ini);
    Job job = makeJob(QStringLiteral("forgotten"), QStringLiteral("true"));
    // A scheduler id the test expects the cluster not to know, with the job already marked Running
    // for resume to take up.
    job.schedulerId = QStringLiteral("987654");
    job.state = JobState::Running;
    job.id = run.table.add(job);
    QVERIFY(run.backend.resume(job));
    QVERIFY(waitForEnd(run.table, job.id, 30000));
    // A job that no look-up knows ends as Lost.
    QCOMPARE(run.table.find(job.id)->state, JobState::Lost);
}

void TestSlurmBackend::controllerDownKeepsJobs()
{
    if (!m_skip.isEmpty())
        QSKIP(qPrintable(m_skip));
    Run run(m_ini);
    // Six seconds of sleep keep the job running through the controller outage.
    Job job = makeJob(QStringLiteral("through an outage"), QStringLiteral("sleep 6; echo done > out.txt"));
    job.id = run.table.add(job);
    QVERIFY(run.backend.submit(job).ok);
    QVERIFY(QTest::qWaitFor([&] { return run.table.find(job.id)->state == JobState::Running; }, 30000));
    QSignalSpy down(&run.backend, &ClusterBackend::clusterNotAnswering);
    QSignalSpy up(&run.backend, &ClusterBackend::clusterAnswering);
    QVERIFY(m_cluster.stopController());
    // Stopping the controller must raise clusterNotAnswering within 30 s.
    QVERIFY(down.wait(30000));
    // Several polls fail meanwhile; nothing changes.
    QTest::qWait(1500);
    QCOMPARE(run.table.find(job.id)->state, JobState::Running);
    // The job stays watched through the failed polls.
    QCOMPARE(run.backend.watchedCount(), std::size_t(1));
    QVERIFY(m_cluster.startController());
    QVERIFY(waitForEnd(run.table, job.id, 60000));
    // Exactly one signal each way, not one per failed poll.
    QCOMPARE(up.count(), 1);
    QCOMPARE(down.count(), 1);
    // The end is read once the controller answers again.
    QCOMPARE(run.table.find(job.id)->state, JobState::Finished);
    QVERIFY(QFile::exists(job.folder + QStringLiteral("/out.txt")));
}

// The limit wraps any backend; over the cluster, the scheduler's own states
// show how many of its jobs ran at once.
void TestSlurmBackend::limitRunsAtMostNInOrder()
{
    if (!m_skip.isEmpty())
        QSKIP(qPrintable(m_skip));
    LocalCommandRunner runner;
    ClusterBackend slurm(runner, std::make_unique<SlurmDialect>(), m_ini);
    int limit = 2;
    // The lambda captures limit by reference, so setting it to 0 below takes effect without
    // building a new LimitedBackend.
    LimitedBackend limited(slurm, [&limit] { return limit; });
    JobTable table;
    table.attach(&limited);
    std::vector<JobId> ids;
    std::vector<QString> folders;
    for (int i = 0; i < 6; ++i) {
        // Each job writes its start time in seconds and nanoseconds after a one-second sleep.
        Job job = makeJob(QStringLiteral("limited/%1").arg(i), QStringLiteral("sleep 1; date +%s.%N > started"));
        job.id = table.add(job);
        ids.push_back(job.id);
        folders.push_back(job.folder);
        // As a launch does: the id of a job that started at once is known now, the others' later.
        const SubmitResult result = limited.submit(job);
        QVERIFY(result.ok);
        if (!result.schedulerId.isEmpty())
            table.setSchedulerId(job.id, result.schedulerId);
    }
    // Six submits under a limit of 2: two go on to the cluster, four wait.
    QCOMPARE(limited.runningCount(), std::size_t(2));
    QCOMPARE(limited.waitingCount(), std::size_t(4));
    // A waiting job that is stopped never reaches the scheduler.
    limited.cancel(ids[3]);
    QCOMPARE(table.find(ids[3])->state, JobState::Stopped);
    std::size_t most = 0;
    // Each check counts Running rows and LimitedBackend's own count, keeping the highest seen; it
    // ends when all six rows, the stopped one included, have ended.
    QVERIFY(QTest::qWaitFor(
        [&] {
            std::size_t running = 0;
            for (JobId id : ids)
                running += table.find(id)->state == JobState::Running;
            most = std::max(most, running);
            most = std::max(most, limited.runningCount());
            return std::all_of(ids.begin(), ids.end(), [&](JobId id) { return isEnded(table.find(id)->state); });
        },
        120000));
    // Exactly 2: never above the limit, and both slots were used at once.
    QCOMPARE(most, std::size_t(2));
    // No batch script in the stopped job's folder shows it never reached the scheduler.
    QVERIFY(!QFile::exists(folders[3] + QLatin1Char('/') + QLatin1String(Slurm::scriptName)));
    // Started in the order they came: each later job's start is not before an earlier one's.
    double previous = 0;
    // ids[3] is left out because it was stopped before running.
    for (int i : {0, 1, 2, 4, 5}) {
        QCOMPARE(table.find(ids[i])->state, JobState::Finished);
        QVERIFY(!table.find(ids[i])->schedulerId.isEmpty());
        QFile started(folders[i] + QStringLiteral("/started"));
        QVERIFY(started.open(QIODevice::ReadOnly));
        const double at = started.readAll().trimmed().toDouble();
        // Half a second of slack between consecutive start times.
        QVERIFY(at >= previous - 0.5);
        previous = at;
    }

    // With no limit every job goes straight through.
    limit = 0;
    Job job = makeJob(QStringLiteral("limited/free"), QStringLiteral("true"));
    job.id = table.add(job);
    const SubmitResult direct = limited.submit(job);
    // With limit 0 the scheduler id comes back at once and nothing is kept waiting.
    QVERIFY(!direct.schedulerId.isEmpty());
    QCOMPARE(limited.waitingCount(), std::size_t(0));
}

QTEST_GUILESS_MAIN(TestSlurmBackend)
#include "tst_slurmbackend.moc"
