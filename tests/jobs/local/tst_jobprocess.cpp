/*
 * Exercises the local job backend with real /bin/sh processes: starting a shell in a folder,
 * refusing starts that cannot happen, stopping whole process trees even when members ignore
 * SIGTERM, reporting each job's own end through a JobTable, and turning stop outcomes into
 * diagnostic lines. Process trees are checked through the /proc helpers of jobtestsupport, not
 * through the code under test. Tests that stop trees call markStarts() just before a start and
 * unmarkStarts() right after, so markedProcesses() can find re-parented members and
 * KillMarkedOnExit can kill survivors. Backend tests attach a LocalBackend to a JobTable, submit
 * jobs taken from it and watch states and the jobEnded signal.
 */
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUuid>
#include <QtTest>

#include <chrono>
#include <thread>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include "jobs/model/launchrules.h"
#include "jobs/service/joblauncher.h"
#include "jobs/service/jobtable.h"
#include "jobs/local/localbackend.h"
#include "jobs/local/localprocess.h"
#include "jobs/local/processhandle.h"
#include "jobs/jobtestsupport.h"
#include "workdirguard.h"

using namespace JobTest;
using namespace std::chrono_literals;

// Real /bin/sh and real process trees under the local backend.
class TestJobProcess : public QObject
{
    Q_OBJECT

private slots:
    void startsTheShellInTheFolder();
    void startFailuresStartNothing_data();
    void startFailuresStartNothing();
    void stopEndsTheWholeTree_data();
    void stopEndsTheWholeTree();
    void stopOfAnEndedJobSignalsNothing();
    void backendReportsEachJobsOwnEnd_data();
    void backendReportsEachJobsOwnEnd();
    void stopDoesNotWaitOnTheCaller();
    void failedStopLetsFrozenProcessesGo();
    void launcherReportsAShellThatCannotStart();
    void unwatchableJobKeepsItsExitStatus();
    void stopDiagnostics_data();
    void stopDiagnostics();
};

void TestJobProcess::startsTheShellInTheFolder()
{
    QTemporaryDir tmp;
    // The blank and the apostrophe in the name check that a folder holding such characters is
    // entered as given.
    const QString folder = tmp.filePath(QStringLiteral("it's a folder"));
    QVERIFY(QDir().mkpath(folder));

    QString error;
    // The shell leaves two files in the folder, the path pwd prints and its own pid from $$; both
    // are read only after waitForEnd, once the shell has written them.
    auto job = localProcessStarter().start(QStringLiteral("pwd > where.txt; echo $$ > pid.txt"), folder, &error);
    QVERIFY2(job, qPrintable(error));
    QVERIFY(job->waitForEnd(&error));
    QVERIFY(job->hasEnded());
    // pwd prints bytes in the local encoding, so the folder is encoded the same way before the
    // comparison.
    QCOMPARE(readFile(folder + "/where.txt").trimmed(), QFile::encodeName(folder));
    // The id is the shell's own.
    QCOMPARE(readFile(folder + "/pid.txt").trimmed().toLongLong(), job->id());
}

void TestJobProcess::startFailuresStartNothing_data()
{
    QTest::addColumn<QString>("shell");
    QTest::addColumn<QString>("folder"); // relative to a temporary folder
    QTest::addColumn<QString>("named");  // what the error must name
    // Each row breaks one input, a missing folder under a real shell or a missing shell with "."
    // (the temporary folder itself) as a valid folder, and the error must name the broken one.
    QTest::newRow("folder missing") << "/bin/sh"
                                    << "missing"
                                    << "missing";
    QTest::newRow("shell missing") << "/nonexistent/sh"
                                   << "."
                                   << "/nonexistent/sh";
}

void TestJobProcess::startFailuresStartNothing()
{
    QFETCH(QString, shell);
    QFETCH(QString, folder);
    QFETCH(QString, named);
    QTemporaryDir tmp;
    // The test process and its live descendants are counted before and after: an equal count shows
    // the failed start left no child running, and the absent file shows the command never ran.
    const auto before = liveTree(::getpid()).size();
    QString error;
    // A starter built on the row's shell path; start must return a null job and fill error.
    LocalProcessStarter backend(shell);
    QVERIFY(!backend.start(QStringLiteral("touch started"), tmp.filePath(folder), &error));
    QVERIFY2(error.contains(named), qPrintable(error));
    QCOMPARE(liveTree(::getpid()).size(), before);
    QVERIFY(!QFile::exists(tmp.filePath(QStringLiteral("started"))));
}

void TestJobProcess::stopEndsTheWholeTree_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<int>("size"); // processes of the tree, the shell included
    const QString tree = QStringLiteral(TESSORA_TEST_HELPERS "/standin-process-tree.sh");
    // size is a lower bound the tree must reach before the stop: 20 from the helper script, or the
    // shell plus one child elsewhere. The rows cover a member ignoring SIGTERM, the shell itself
    // ignoring it, and an inner shell that ignores it while it keeps starting short sleeps, so new
    // children appear during the stop.
    QTest::newRow("20 processes, one ignores SIGTERM") << tree + " 20" << 20;
    QTest::newRow("shell ignores SIGTERM") << "trap '' TERM; sleep 100000; sleep 100000" << 2;
    QTest::newRow("ignores SIGTERM and keeps starting children")
        << "sh -c 'trap \"\" TERM; while :; do sleep 0.01; done'; sleep 100000" << 2;
    QTest::newRow("plain calculation") << "sleep 100000" << 2;
}

void TestJobProcess::stopEndsTheWholeTree()
{
    QFETCH(QString, command);
    QFETCH(int, size);
    QTemporaryDir tmp;
    // Every member of the tree inherits the marker, also those that are
    // re-parented once their parent has gone.
    const QByteArray marker = markStarts();
    KillMarkedOnExit cleanup(marker);
    QString error;
    // The start runs while the marker is set, and unmarkStarts() follows at once, so the marker
    // reaches this job's tree and not processes started later in the run.
    auto job = localProcessStarter().start(command, tmp.path(), &error);
    unmarkStarts();
    QVERIFY2(job, qPrintable(error));
    // Children appear some time after the start, so the tree is polled for up to 10 s until it
    // reaches the row's size.
    QTRY_VERIFY_WITH_TIMEOUT(liveTree(job->id()).size() >= std::size_t(size), 10000);
    // Held opens a pidfd on each member seen now, so stillRunning() later counts exactly these
    // processes, whatever happens to their pids.
    Held tree(liveTree(job->id()));
    QVERIFY(tree.size() >= std::size_t(size));

    // With a 1 s grace, members that ignore SIGTERM must still end and the outcome must be
    // Stopped.
    const StopResult result = job->stop(1s);
    QCOMPARE(int(result.outcome), int(StopResult::Outcome::Stopped));
    QCOMPARE(tree.stillRunning(), std::size_t(0));
    // markedProcesses() also sees members that left the tree by re-parenting and any started
    // during the stop; none may remain.
    QCOMPARE(markedProcesses(marker), std::vector<int>());
    QVERIFY(job->waitForEnd(&error));
}

void TestJobProcess::stopOfAnEndedJobSignalsNothing()
{
    QTemporaryDir tmp;
    QString error;
    auto job = localProcessStarter().start(QStringLiteral("true"), tmp.path(), &error);
    QVERIFY(job);
    // Ended and collected: its id is free for the system to hand out again.
    // The wait leaves the status for the one collection.
    QVERIFY(job->waitForEnd(&error));
    QCOMPARE(job->collectExitStatus(), std::optional<int>(0));
    // A stop after the job has ended and been collected must report Gone, not Stopped or a
    // failure.
    const StopResult result = job->stop(1s);
    QCOMPARE(int(result.outcome), int(StopResult::Outcome::Gone));
}

namespace {

// A job as the launcher hands it to a backend.
Job jobIn(const QString &folder, const QString &command)
{
    // Only name, folder and command line are filled in; every job built here shares the name
    // job_1.
    Job job;
    job.name = QStringLiteral("job_1");
    job.folder = folder;
    job.commandLine = command;
    return job;
}

JobState stateOf(const JobTable &table, JobId id)
{
    // The id must be in the table, as find's result is used directly.
    return table.find(id)->state;
}

// One letter of /proc/<pid>/stat: R, S, T (stopped), ...
char processState(qint64 pid)
{
    // The command name in stat may hold ')', so the state letter is taken two bytes after the last
    // ')'; an empty or unreadable file, as for a process already gone, has no ')' and gives '?'.
    const QByteArray stat = readFile(QStringLiteral("/proc/%1/stat").arg(pid));
    const int close = stat.lastIndexOf(')');
    return close < 0 ? '?' : stat.at(close + 2);
}

} // namespace

void TestJobProcess::backendReportsEachJobsOwnEnd_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<int>("state");
    QTest::addColumn<int>("exitStatus");
    QTest::newRow("success") << "exit 0" << int(JobState::Finished) << 0;
    QTest::newRow("xtb's abnormal end") << "exit 1" << int(JobState::Failed) << 1;
    // The expected status follows the shell convention of 128 plus the signal number, here 128 + 9
    // = 137; any nonzero status is expected as Failed.
    QTest::newRow("killed by a signal") << "kill -9 $$" << int(JobState::Failed) << 128 + 9;
}

void TestJobProcess::backendReportsEachJobsOwnEnd()
{
    QFETCH(QString, command);
    QFETCH(int, state);
    QFETCH(int, exitStatus);
    QTemporaryDir tmp;
    JobTable table;
    LocalBackend backend(localProcessStarter());
    table.attach(&backend);
    QList<JobId> ended;
    connect(&table, &JobTable::jobEnded, this, [&](JobId id) { ended << id; });

    // The long job comes first under the same name, as batch items do: each
    // end must be reported for its own job.
    const JobId slow = table.add(jobIn(tmp.path(), QStringLiteral("exec sleep 100000")));
    const JobId quick = table.add(jobIn(tmp.path(), command));
    QVERIFY(backend.submit(*table.find(slow)).ok);
    const SubmitResult started = backend.submit(*table.find(quick));
    QVERIFY2(started.ok, qPrintable(started.error));
    // processStart must be positive after submit, and the quick job must already be Running when
    // submit returns.
    QVERIFY(started.processStart > 0);
    QCOMPARE(stateOf(table, quick), JobState::Running);

    // Waits until exactly the quick job's id, and not the slow one's, has been reported as ended.
    QTRY_COMPARE(ended, QList<JobId>{quick});
    QCOMPARE(int(stateOf(table, quick)), state);
    QCOMPARE(table.find(quick)->exitStatus, std::optional<int>(exitStatus));
    QCOMPARE(stateOf(table, slow), JobState::Running);
    // The quick job's end leaves the slow one alone: still Running and the only active job.
    QCOMPARE(backend.activeCount(), std::size_t(1));

    // Cancelling the slow job must end it as Stopped and report its end after the quick one.
    backend.cancel(slow);
    QTRY_COMPARE(ended, (QList<JobId>{quick, slow}));
    QCOMPARE(stateOf(table, slow), JobState::Stopped);
    QCOMPARE(backend.activeCount(), std::size_t(0));
    // A short wait lets any late duplicate jobEnded arrive; the count must stay at two.
    QTest::qWait(50);
    QCOMPARE(ended.size(), 2);
}

void TestJobProcess::stopDoesNotWaitOnTheCaller()
{
    QTemporaryDir tmp;
    JobTable table;
    LocalBackend backend(localProcessStarter());
    table.attach(&backend);
    const JobId id = table.add(jobIn(tmp.path(), QStringLiteral("trap '' TERM; sleep 100000; sleep 100000")));
    // The marker is set only around the submit, so the cleanup can kill the shell and its sleep if
    // the test fails before the stop succeeds.
    KillMarkedOnExit cleanup(markStarts());
    const SubmitResult started = backend.submit(*table.find(id));
    unmarkStarts();
    QVERIFY(started.ok);
    // schedulerId holds the shell's pid as text; the wait is for the shell and its first sleep.
    QTRY_VERIFY(liveTree(started.schedulerId.toInt()).size() >= 2);

    // The shell ignores the request; a stop that waited here would return
    // only after the kill, with the job ended.
    backend.cancel(id);
    // Right after cancel returns the job is still Running, which shows cancel did not block until
    // the forced end.
    QCOMPARE(stateOf(table, id), JobState::Running);
    // The forced end comes only after the grace, so the state is polled for up to 10 s.
    QTRY_COMPARE_WITH_TIMEOUT(stateOf(table, id), JobState::Stopped, 10000);
    QCOMPARE(liveTree(started.schedulerId.toInt()).size(), std::size_t(0));
}

void TestJobProcess::failedStopLetsFrozenProcessesGo()
{
    QTemporaryDir tmp;
    JobTable table;
    LocalBackend backend(localProcessStarter());
    // A 1 s grace puts the forced end about one second after the cancel, inside the window where
    // descriptors are limited below.
    backend.setStopGrace(1s);
    table.attach(&backend);
    QStringList failures;
    connect(&backend, &JobBackend::cancelFailed, this, [&](JobId, const QString &line) { failures << line; });
    // Survives the request to end and starts a new child when it gets it,
    // so the forced end has to open a descriptor for that child. Its short
    // sleeps can slip between two looks at /proc on a loaded machine, so
    // the shell says itself when its trap is set.
    const JobId id = table.add(
        jobIn(tmp.path(), QStringLiteral("trap 'sleep 100000 &' TERM; : > trapped; while :; do sleep 0.05; done")));
    KillMarkedOnExit cleanup(markStarts());
    const SubmitResult started = backend.submit(*table.find(id));
    unmarkStarts();
    QVERIFY(started.ok);
    const qint64 shell = started.schedulerId.toLongLong();
    // Waits for the trapped file, written once the TERM trap is set, so the cancel cannot arrive
    // before the trap.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(tmp.filePath(QStringLiteral("trapped"))), 10000);

    backend.cancel(id);
    // 300 ms lets the SIGTERM land and the trap start its extra child, well before the grace ends.
    QTest::qWait(300);
    // No descriptor can be opened any more: the forced end fails after it
    // has frozen the shell.
    rlimit saved{};
    ::getrlimit(RLIMIT_NOFILE, &saved);
    // dup(0) returns the lowest free descriptor number, so every number below it is in use; a soft
    // limit equal to it lets no further descriptor open. With 0 to 9 open, dup gives 10 and the
    // limit becomes 10.
    const int lowestFree = ::dup(0);
    ::close(lowestFree);
    rlimit tight = saved;
    tight.rlim_cur = static_cast<rlim_t>(lowestFree);
    ::setrlimit(RLIMIT_NOFILE, &tight);
    // 1.5 s covers the rest of the 1 s grace, so the forced end runs while the limit holds; the
    // old limit is restored after.
    QTest::qWait(1500);
    ::setrlimit(RLIMIT_NOFILE, &saved);

    // Exactly one cancelFailed line must arrive, in the form the Failed outcome gives (the "other
    // error" row of stopDiagnostics), and the job stays Running.
    QTRY_COMPARE(failures.size(), 1);
    QVERIFY2(failures.at(0).startsWith(QStringLiteral("Error occurred: ")), qPrintable(failures.at(0)));
    QCOMPARE(stateOf(table, id), JobState::Running);
    // 'T' is the stopped state: the failed forced end must not leave the shell frozen, and 200 ms
    // later it must still not be.
    QTRY_VERIFY(processState(shell) != 'T');
    QTest::qWait(200);
    QVERIFY(processState(shell) != 'T');

    // With descriptors to spare, the same stop succeeds.
    backend.cancel(id);
    // The second stop again runs through its grace, so it gets up to 10 s; no member of the
    // shell's tree may remain.
    QTRY_COMPARE_WITH_TIMEOUT(stateOf(table, id), JobState::Stopped, 10000);
    QCOMPARE(liveTree(shell).size(), std::size_t(0));
}

void TestJobProcess::launcherReportsAShellThatCannotStart()
{
    QTemporaryDir tmp;
    writeFile(tmp.filePath(QStringLiteral("mols/water.xyz")), water);
    // LaunchSettings::read() below runs with the temporary folder as working directory, where this
    // settings.ini lies.
    writeFile(tmp.filePath(QStringLiteral("settings.ini")), "[General]\nxtb_path=/usr/bin\n");
    WorkDirGuard cwd;
    QVERIFY(cwd.enter(tmp.path()));

    // Every start through this starter fails, as its shell path does not exist.
    LocalProcessStarter broken(QStringLiteral("/nonexistent/sh"));
    JobTable table;
    LocalBackend backend(broken);
    LaunchRequest request;
    request.job.folder = tmp.filePath(QStringLiteral("mols/job_1"));
    request.job.structurePath = tmp.filePath(QStringLiteral("mols/water.xyz"));
    request.job.outputFile = QStringLiteral("job_1.out");
    request.settings = LaunchSettings::read();
    request.job.commandLine = LaunchRules::commandLine(request.settings.xtbPath, "--gfn 2");
    // Capture starts just before the launch so only the launcher's output is read; lines() ends it
    // before the comparison.
    StdoutCapture out;
    QVERIFY(!JobLauncher(table, backend).launch(request));
    // The launcher must print exactly one line naming the shell, the job folder and the system's
    // text for a missing file.
    QCOMPARE(out.lines(), QStringList{QStringLiteral("Error: cannot start /nonexistent/sh in %1: No such file or "
                                                     "directory")
                                          .arg(request.job.folder)});
    // The failed launch leaves the working directory in the temporary folder; canonicalPath
    // matches the resolved path currentPath gives.
    QCOMPARE(QDir::currentPath(), QDir(tmp.path()).canonicalPath());
}

namespace {

// Stand-in around a real job: its end descriptor is a regular file, which
// epoll refuses (EPERM), so the backend must wait for the job on its
// fallback thread. Everything else is the real job's.
class EpollRefusedHandle : public ProcessHandle
{
public:
    // Wraps a started local job; O_CREAT makes the file in the work folder if absent, and the
    // destructor closes its descriptor.
    EpollRefusedHandle(std::shared_ptr<ProcessHandle> job, const QString &regularFile)
        : m_job(std::move(job))
        , m_file(::open(QFile::encodeName(regularFile).constData(), O_RDONLY | O_CREAT | O_CLOEXEC, 0600))
    {
    }
    ~EpollRefusedHandle() override { ::close(m_file); }
    qint64 id() const override { return m_job->id(); }
    bool waitForEnd(QString *error) override { return m_job->waitForEnd(error); }
    bool hasEnded() const override { return m_job->hasEnded(); }
    int endDescriptor() const override { return m_file; }
    std::optional<int> collectExitStatus() override { return m_job->collectExitStatus(); }
    StopResult stop(std::chrono::milliseconds grace) override { return m_job->stop(grace); }

private:
    std::shared_ptr<ProcessHandle> m_job;
    int m_file;
};

class EpollRefusedStarter : public ProcessStarter
{
public:
    std::shared_ptr<ProcessHandle> start(const QString &commandLine, const QString &workDir, QString *error) override
    {
        // Starts a real job with the default local starter and wraps it only on success; a failed
        // start keeps that starter's error and returns null.
        auto job = localProcessStarter().start(commandLine, workDir, error);
        return job ? std::make_shared<EpollRefusedHandle>(std::move(job), workDir + QStringLiteral("/not-pollable"))
                   : nullptr;
    }
    // This starter never adopts a process: it always gives no handle.
    std::shared_ptr<ProcessHandle> adopt(qint64, quint64) override { return nullptr; }
};

} // namespace

void TestJobProcess::unwatchableJobKeepsItsExitStatus()
{
    QTemporaryDir tmp;
    EpollRefusedStarter starter;
    JobTable table;
    LocalBackend backend(starter);
    table.attach(&backend);
    // The short sleep keeps the job running after submit, so its end must come through the
    // fallback wait; exit 3 is a distinct nonzero status to look for.
    const JobId id = table.add(jobIn(tmp.path(), QStringLiteral("sleep 0.2; exit 3")));
    QVERIFY(backend.submit(*table.find(id)).ok);
    // Polls until the state is any ended one, then checks it is Failed with status 3.
    QTRY_VERIFY(isEnded(stateOf(table, id)));
    // The fallback waits; the one collection still finds the status.
    QCOMPARE(stateOf(table, id), JobState::Failed);
    QCOMPARE(table.find(id)->exitStatus, std::optional<int>(3));
}

void TestJobProcess::stopDiagnostics_data()
{
    QTest::addColumn<int>("outcome");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QString>("line");
    // Stopped and Gone give an empty line, AccessDenied a fixed text whatever the error, and
    // Failed puts "Error occurred: " before the error text.
    QTest::newRow("stopped") << int(StopResult::Outcome::Stopped) << ""
                             << "";
    QTest::newRow("already gone") << int(StopResult::Outcome::Gone) << ""
                                  << "";
    QTest::newRow("access denied") << int(StopResult::Outcome::AccessDenied) << ""
                                   << "Access Denied: Unable to terminate the process.";
    QTest::newRow("other error") << int(StopResult::Outcome::Failed) << "Invalid argument"
                                 << "Error occurred: Invalid argument";
}

void TestJobProcess::stopDiagnostics()
{
    QFETCH(int, outcome);
    QFETCH(QString, error);
    QFETCH(QString, line);
    // The StopResult is built straight from outcome and error, so only the diagnostic text is
    // under test.
    QCOMPARE((StopResult{static_cast<StopResult::Outcome>(outcome), error}.diagnostic()), line);
}

// GUI-less main: the QTRY waits and qWait process events, which need the core application's event
// loop.
QTEST_GUILESS_MAIN(TestJobProcess)
#include "tst_jobprocess.moc"
