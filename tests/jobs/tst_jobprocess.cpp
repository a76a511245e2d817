/*
 * Tests the local process backend with a real /bin/sh: where a shell starts, what a failed start
 * leaves, how stop ends a whole process tree, stop of an ended job, and how watchers report ends.
 * A job comes from start(command, folder, &error) on a LocalProcessStarter, which gives a handle,
 * or null with the error filled in; the handle offers id, waitForEnd, hasEnded and stop with a
 * grace time. A WatcherPool watches handles for a JobMonitor, whose job_finished signal is queued
 * to a receiver on this thread, so QTRY macros deliver it while they wait.
 */
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUuid>
#include <QtTest>

#include <chrono>
#include <thread>

#include "jobs/processhandle.h"
#include "jobs/joblaunch.h"
#include "jobs/joblauncher.h"
#include "jobs/jobmonitor.h"
#include "jobs/localprocess.h"
#include "jobs/watcherpool.h"
#include "jobs/workdirguard.h"
#include "jobtestsupport.h"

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
    void watcherReportsItsOwnJobOnce();
    void detachedMonitorHearsNothing();
    void launcherReportsAShellThatCannotStart();
};

void TestJobProcess::startsTheShellInTheFolder()
{
    QTemporaryDir tmp;
    // The quote in the name checks that the folder reaches the shell intact.
    const QString folder = tmp.filePath(QStringLiteral("it's a folder"));
    QVERIFY(QDir().mkpath(folder));

    QString error;
    auto job = localProcessStarter().start(QStringLiteral("pwd > where.txt; echo $$ > pid.txt"), folder, &error);
    QVERIFY2(job, qPrintable(error));
    QVERIFY(job->waitForEnd(&error));
    QVERIFY(job->hasEnded());
    QCOMPARE(readFile(folder + "/where.txt").trimmed(), QFile::encodeName(folder));
    // The id is the shell's own.
    QCOMPARE(readFile(folder + "/pid.txt").trimmed().toLongLong(), job->id());
}

void TestJobProcess::startFailuresStartNothing_data()
{
    QTest::addColumn<QString>("shell");
    QTest::addColumn<QString>("folder"); // relative to a temporary folder
    QTest::addColumn<QString>("named");  // what the error must name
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
    // Counted before and after, so a failed start is shown to leave no child process behind.
    const auto before = liveTree(::getpid()).size();
    QString error;
    LocalProcessStarter backend(shell);
    QVERIFY(!backend.start(QStringLiteral("touch started"), tmp.filePath(folder), &error));
    QVERIFY2(error.contains(named), qPrintable(error));
    QCOMPARE(liveTree(::getpid()).size(), before);
    // The command never ran: no file was created in the temporary folder.
    QVERIFY(!QFile::exists(tmp.filePath(QStringLiteral("started"))));
}

void TestJobProcess::stopEndsTheWholeTree_data()
{
    QTest::addColumn<QString>("command");
    // The least number of processes the tree must reach before it is stopped.
    QTest::addColumn<int>("size"); // processes of the tree, the shell included
    const QString tree = QStringLiteral(TESSORA_TEST_HELPERS "/standin-process-tree.sh");
    QTest::newRow("20 processes, one ignores SIGTERM") << tree + " 20" << 20;
    // Two processes: the shell and its first sleep; the shell ignores SIGTERM, so the stop must go
    // further.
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
    const QByteArray marker = "TESSORA_TREE_MARK=" + QUuid::createUuid().toByteArray(QUuid::WithoutBraces);
    KillMarkedOnExit cleanup(marker);
    // Set only around start, so the shell and all its descendants inherit the marker and later
    // jobs do not; KillMarkedOnExit removes marked processes left when the test ends.
    qputenv("TESSORA_TREE_MARK", marker.mid(marker.indexOf('=') + 1));
    QString error;
    auto job = localProcessStarter().start(command, tmp.path(), &error);
    qunsetenv("TESSORA_TREE_MARK");
    QVERIFY2(job, qPrintable(error));
    // Waits for the tree to grow to its full size, since the shell starts its children after start
    // returns.
    QTRY_VERIFY_WITH_TIMEOUT(liveTree(job->id()).size() >= std::size_t(size), 10000);
    Held tree(liveTree(job->id()));
    QVERIFY(tree.size() >= std::size_t(size));

    // One second of grace; afterwards no member of the snapshot and no marked process may be left,
    // including those re-parented away from the tree.
    const StopResult result = job->stop(1s);
    QCOMPARE(int(result.outcome), int(StopResult::Outcome::Stopped));
    QCOMPARE(tree.stillRunning(), std::size_t(0));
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
    QVERIFY(job->waitForEnd(&error));
    // Gone, not Stopped: stop must not send signals to an id the system may have given to another
    // process.
    const StopResult result = job->stop(1s);
    QCOMPARE(int(result.outcome), int(StopResult::Outcome::Gone));
}

void TestJobProcess::watcherReportsItsOwnJobOnce()
{
    QTemporaryDir tmp;
    JobMonitor monitor;
    QObject receiver; // on this thread, as the window is
    QStringList finished;
    QObject::connect(
        &monitor, &JobMonitor::job_finished, &receiver, [&](const QString &name) { finished << name; },
        Qt::QueuedConnection);
    auto pool = std::make_shared<WatcherPool>();
    QString error;
    // The long job is registered first and watched under the same name, as
    // batch items are: each watcher must report its own job's end.
    auto slow = localProcessStarter().start(QStringLiteral("exec sleep 100000"), tmp.path(), &error);
    auto quick = localProcessStarter().start(QStringLiteral("touch release; exit 0"), tmp.path(), &error);
    QVERIFY(slow && quick);
    QVERIFY(pool->watch(&monitor, QStringLiteral("job_1"), slow));
    // Both watchers report under "job_1"; only the quick job's end may be reported at first.
    QVERIFY(pool->watch(&monitor, QStringLiteral("job_1"), quick));

    QTRY_COMPARE(finished.count(), 1);
    QCOMPARE(finished.at(0), QStringLiteral("job_1"));
    QVERIFY(!slow->hasEnded());
    // One watcher, the slow job's, is still running.
    QCOMPARE(pool->running(), std::size_t(1));

    QCOMPARE(int(slow->stop(1s).outcome), int(StopResult::Outcome::Stopped));
    pool->waitForAll();
    QCOMPARE(pool->running(), std::size_t(0));
    QTRY_COMPARE(finished.count(), 2);
    // A short wait shows that neither end is reported twice.
    QTest::qWait(50);
    QCOMPARE(finished.count(), 2);
}

void TestJobProcess::detachedMonitorHearsNothing()
{
    QTemporaryDir tmp;
    auto pool = std::make_shared<WatcherPool>();
    auto monitor = std::make_unique<JobMonitor>();
    QObject receiver;
    int finished = 0;
    QObject::connect(
        monitor.get(), &JobMonitor::job_finished, &receiver, [&] { ++finished; }, Qt::QueuedConnection);
    QString error;
    const QString release = tmp.filePath(QStringLiteral("release"));
    auto job = localProcessStarter().start("while [ ! -e release ]; do sleep 0.01; done", tmp.path(), &error);
    QVERIFY(pool->watch(monitor.get(), QStringLiteral("job_1"), job));

    // As the window does when it is destroyed while jobs run.
    pool->detachMonitor();
    QFile(release).open(QIODevice::WriteOnly);
    pool->waitForAll();
    // Delivers any queued signal before the count is checked.
    QCoreApplication::processEvents();
    QCOMPARE(finished, 0);
}

void TestJobProcess::launcherReportsAShellThatCannotStart()
{
    QTemporaryDir tmp;
    writeFile(tmp.filePath(QStringLiteral("mols/water.xyz")), water);
    writeFile(tmp.filePath(QStringLiteral("settings.ini")), "[General]\nxtb_path=/usr/bin\n");
    WorkDirGuard cwd;
    QVERIFY(cwd.enter(tmp.path()));

    LocalProcessStarter broken(QStringLiteral("/nonexistent/sh"));
    LaunchRequest request;
    request.folder = tmp.filePath(QStringLiteral("mols/job_1"));
    request.structurePath = tmp.filePath(QStringLiteral("mols/water.xyz"));
    // The launcher supplies the xtb path; the command adds --gfn 2 to it.
    request.commandLine = [](const QString &xtbPath) { return JobLaunch::commandLine(xtbPath, "--gfn 2"); };
    StdoutCapture out;
    QVERIFY(!JobLauncher(broken).launch(request));
    // The launcher prints the start error on stdout, naming the shell, the job folder and the
    // system's reason.
    QCOMPARE(out.lines(), QStringList{QStringLiteral("Error: cannot start /nonexistent/sh in %1: No such file or "
                                                     "directory")
                                          .arg(request.folder)});
    // The failed launch leaves the working directory where the guard put it.
    QCOMPARE(QDir::currentPath(), QDir(tmp.path()).canonicalPath());
}

QTEST_GUILESS_MAIN(TestJobProcess)
#include "tst_jobprocess.moc"
