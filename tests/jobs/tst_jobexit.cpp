/*
 * The test binary is also the application under test: main picks a role from an environment
 * variable, and each test slot starts this same executable as an offscreen child with that
 * variable set to a temporary folder. In one role the child closes its window while a job runs and
 * reports whether the job's shell is still alive after the event loop and after waiting for local
 * jobs. In the other roles the child starts jobs, prints the shell's pid or scheduler id and is
 * killed with SIGKILL. A new window in the same folder must then take the recorded jobs up again
 * from history, and the release files the test writes let those jobs end.
 */
#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QMainWindow>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <csignal>
#include <cstdio>

#include "app/mainwindow.h"
#include "jobs/history/historystore.h"
#include "jobs/local/localbackend.h"
#include "jobs/local/processhandle.h"
#include "jobs/service/jobtable.h"
#include "jobtestsupport.h"
#include "testsupport.h"
#include "workdirguard.h"

using namespace JobTest;

namespace {

// When set, each of the three folder variables makes main run this binary as one child application
// instead of the tests, and its value is the folder that child works in.
const char *childVariable = "TESSORA_JOBEXIT_FOLDER";
const char *killedChildVariable = "TESSORA_JOBEXIT_KILLED_FOLDER";
// Not a role: its value is appended to the job's command in runUntilKilled, after the wait, so the
// test decides what the job runs once it is released.
const char *afterReleaseVariable = "TESSORA_JOBEXIT_AFTER_RELEASE";
const char *limitedChildVariable = "TESSORA_JOBEXIT_LIMITED_FOLDER";

// The application with one job started and recorded, waiting to be killed.
int runUntilKilled(int argc, char **argv, const QString &folder)
{
    TestSupport::initResources();
    QApplication app(argc, argv);
    QDir::setCurrent(folder);
    QMainWindow mainWindow;
    Ui_MainWindow ui;
    ui.setupUi(&mainWindow);
    ui.lineEdit_18->setText(folder + "/mols/water.xyz");
    // The job blocks until the test writes the release file in the folder, then whatever the test
    // put after it runs in the same shell.
    ui.lineEdit_2->setText(" wait " + folder + "/release > job_1.out" + qEnvironmentVariable(afterReleaseVariable));
    ui.pushButton_3->click();
    // The flush matters because stdout is a pipe and this process is ended with SIGKILL, which
    // would discard anything still buffered; startAndKill waits for this line.
    std::printf("started %d\n", TestSupport::jobPid(ui, ui.process_ids.value(QStringLiteral("job_1"))));
    std::fflush(stdout);
    return app.exec();
}

// The application under a limit of one job at once: "first" ends at once,
// "second" waited for it and runs, "third" waits; then it waits to be killed.
int runLimitedUntilKilled(int argc, char **argv, const QString &folder)
{
    TestSupport::initResources();
    QApplication app(argc, argv);
    QDir::setCurrent(folder);
    QMainWindow mainWindow;
    Ui_MainWindow ui;
    ui.setupUi(&mainWindow);
    ui.lineEdit_18->setText(folder + "/mols/water.xyz");
    // Each job waits on its own release file; the test writes release-first beforehand, so only
    // "first" can end, and under max_parallel_jobs=1 "second" runs only after it.
    for (const QString name : {"first", "second", "third"}) {
        ui.lineEdit->setText(name);
        ui.lineEdit_2->setText(QStringLiteral(" wait %1/release-%2 > %2.out").arg(folder, name));
        ui.pushButton_3->click();
    }
    const JobId second = ui.process_ids.value(QStringLiteral("second"));
    QTimer started;
    // Polled every 20 ms until "second" is Running with a scheduler id, which needs "first" to
    // have ended and freed the one slot; the id printed is what startAndKill parses as the shell's
    // pid.
    QObject::connect(&started, &QTimer::timeout, [&] {
        const Job *job = ui.jobs->find(second);
        if (job && job->state == JobState::Running && !job->schedulerId.isEmpty()) {
            started.stop();
            std::printf("started %s\n", qPrintable(job->schedulerId));
            std::fflush(stdout);
        }
    });
    started.start(20);
    return app.exec();
}

// Starts this program as a child application with `variable` set to
// `folder`, waits for its "started <pid>" line and kills it; the shell's pid.
int startAndKill(const char *variable, const QString &folder, const QString &afterRelease = QString())
{
    QProcess app;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(variable), folder);
    // Inserted even when empty, so the child appends nothing after the wait.
    env.insert(QString::fromLatin1(afterReleaseVariable), afterRelease);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    app.setProcessEnvironment(env);
    app.start(QCoreApplication::applicationFilePath(), QStringList());
    // Zero stands for failure here and in the two paths below; callers check that the result is
    // above zero.
    if (!app.waitForStarted())
        return 0;
    QByteArray output;
    // True only once a whole "started " line, newline included, has arrived, so a partly read
    // number is never parsed.
    auto lineIn = [&output] {
        const int at = output.indexOf("started ");
        return at >= 0 && output.indexOf('\n', at) > at;
    };
    // Ends on that line, or when 30 seconds pass with no new output; either way the child is
    // killed next.
    while (!lineIn() && app.waitForReadyRead(30000))
        output += app.readAllStandardOutput();
    ::kill(pid_t(app.processId()), SIGKILL);
    app.waitForFinished(10000);
    const QRegularExpressionMatch started = QRegularExpression("started (\\d+)\n").match(QString::fromUtf8(output));
    if (!started.hasMatch())
        qWarning("%s", output.constData());
    // On a match, the digits after "started " are returned; with no match, the whole output was
    // printed as a warning above, for diagnosis.
    return started.hasMatch() ? started.captured(1).toInt() : 0;
}

// The job of this session named `name` that was added last.
const Job *jobNamed(const Ui_MainWindow &ui, const QString &name)
{
    const Job *found = nullptr;
    // The loop does not stop at the first match, so the job with that name added last wins; null
    // if none has that name.
    for (JobId id : ui.jobs->table().ids()) {
        if (ui.jobs->find(id)->name == name)
            found = ui.jobs->find(id);
    }
    return found;
}

// The history's record of a job of this session.
HistoryRecord recordOf(const Ui_MainWindow &ui, JobId id)
{
    const std::optional<qint64> key = ui.jobs->recordKey(id);
    // A job with no record key, or a key with no record, gives a default HistoryRecord.
    return key ? ui.jobs->history().record(*key).value_or(HistoryRecord()) : HistoryRecord();
}

// The application as main() runs it, with one job started before the window
// is closed. The job (the stand-in xtb) runs until the test releases it.
int runApplication(int argc, char **argv, const QString &folder)
{
    TestSupport::initResources();
    QApplication app(argc, argv);
    QDir::setCurrent(folder);
    QMainWindow MainWindow;
    Ui_MainWindow ui;
    ui.setupUi(&MainWindow);
    MainWindow.show();

    ui.lineEdit_18->setText(folder + "/mols/water.xyz");
    ui.lineEdit_2->setText(" wait " + folder + "/release > job_1.out");
    ui.pushButton_3->click();
    const int pid = TestSupport::jobPid(ui, ui.process_ids.value(QStringLiteral("job_1")));
    if (!pid)
        return 2;
    // Queued so the window closes only once exec() runs; the loop then returns because the last
    // window has closed, while the job still runs.
    QTimer::singleShot(0, &MainWindow, &QWidget::close);
    const int code = app.exec();
    // The parent expects "yes" here: leaving the event loop must not end the job.
    std::printf("event loop returned, job running: %s\n", TestSupport::shellEnded(pid) ? "no" : "yes");
    std::fflush(stdout);
    // Blocks until the job's shell has ended, which happens only after the parent writes the
    // release file, so the process cannot exit before its job.
    ui.jobs->waitForLocalJobs();
    std::printf("watchers returned, job running: %s\n", TestSupport::shellEnded(pid) ? "no" : "yes");
    std::fflush(stdout);
    return code;
}

} // namespace

class TestJobExit : public QObject
{
    Q_OBJECT

private slots:
    void processEndsOnlyAfterTheJob();
    void jobOfAKilledApplicationIsTakenUpAgain_data();
    void jobOfAKilledApplicationIsTakenUpAgain();
    void waitingJobsOfAKilledApplication_data();
    void waitingJobsOfAKilledApplication();
};

void TestJobExit::processEndsOnlyAfterTheJob()
{
    QTemporaryDir tmp;
    // xtb_path names the folder from standinXtbFolder(), so the wait commands below run the xtb
    // found there.
    writeFile(tmp.filePath("settings.ini"), "[General]\nxtb_path=" + standinXtbFolder().toUtf8() + "\n");
    writeFile(tmp.filePath("mols/water.xyz"), water);

    QProcess app;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(childVariable), tmp.path());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    app.setProcessEnvironment(env);
    // Separate channels keep stderr out of the stdout that the checks below search.
    app.setProcessChannelMode(QProcess::SeparateChannels);
    app.start(QCoreApplication::applicationFilePath(), QStringList());
    QVERIFY(app.waitForStarted());

    QByteArray output;
    while (!output.contains("event loop returned") && app.waitForReadyRead(30000))
        output += app.readAllStandardOutput();
    QVERIFY2(output.contains("event loop returned, job running: yes\n"), output.constData());

    // The window is gone and the loop has returned; the job holds the process.
    QVERIFY(!app.waitForFinished(300));
    QCOMPARE(app.state(), QProcess::Running);

    writeFile(tmp.filePath("release"), "");
    QVERIFY(app.waitForFinished(30000));
    output += app.readAllStandardOutput();
    QCOMPARE(app.exitStatus(), QProcess::NormalExit);
    QCOMPARE(app.exitCode(), 0);
    QVERIFY2(output.contains("watchers returned, job running: no\n"), output.constData());
    // The job folder is the structure's folder plus the job name, and its output shows the job was
    // released and then ended normally.
    QCOMPARE(readFile(tmp.filePath("mols/job_1/job_1.out")), QByteArray("released\n"));
}

void TestJobExit::jobOfAKilledApplicationIsTakenUpAgain_data()
{
    // Each row's suffix runs in the killed application's job after its release; the state and
    // reason prefix are what the new window must derive from the output it finds.
    QTest::addColumn<QString>("afterRelease");
    QTest::addColumn<int>("state");
    QTest::addColumn<QString>("reason");
    // After the release, the real xtb writes the output the end is judged by.
    QTest::newRow("xtb's error") << "; /usr/bin/xtb water.xyz --alpb nosuchsolvent > job_1.out 2> xtb.err"
                                 << int(JobState::Failed) << "solvent: 'nosuchsolvent' is not parametrized";
    QTest::newRow("normal end") << "; /usr/bin/xtb water.xyz > job_1.out 2> xtb.err" << int(JobState::Finished) << "";
    // Only the first 3000 bytes of xtb's output reach job_1.out, so the file lacks the lines of a
    // normal end.
    QTest::newRow("cut off") << "; /usr/bin/xtb water.xyz 2> xtb.err | head -c 3000 > job_1.out"
                             << int(JobState::Failed) << "the output has no normal end";
    // With the output file removed, nothing can be read, and the job counts as lost rather than
    // failed.
    QTest::newRow("no output") << "; rm job_1.out" << int(JobState::Lost) << "output not readable";
}

void TestJobExit::jobOfAKilledApplicationIsTakenUpAgain()
{
    QFETCH(QString, afterRelease);
    QFETCH(int, state);
    QFETCH(QString, reason);
    QTemporaryDir tmp;
    writeFile(tmp.filePath("settings.ini"), "[General]\nxtb_path=" + standinXtbFolder().toUtf8() + "\n");
    writeFile(tmp.filePath("mols/water.xyz"), water);
    const int shell = startAndKill(killedChildVariable, tmp.path(), afterRelease);
    QVERIFY(shell > 0);
    // The shell must still be running after its application was killed, or there would be nothing
    // to take up.
    QVERIFY(!TestSupport::shellEnded(shell));

    // A new start in the same folder finds the job in its history and watches it.
    WorkDirGuard cwd;
    // The new window reads settings and history from the current folder, so it must start inside
    // the killed application's folder.
    QVERIFY(cwd.enter(tmp.path()));
    TestSupport::Window window;
    Ui_MainWindow &ui = *window.ui;
    // Looked up on every call, since the table fills in after the window is built.
    auto taken = [&] { return jobNamed(ui, QStringLiteral("job_1")); };
    QTRY_VERIFY(taken());
    QCOMPARE(taken()->schedulerId, QString::number(shell));
    QCOMPARE(taken()->state, JobState::Running);
    // One local process being watched: the taken-up shell.
    QCOMPARE(TestSupport::localProcesses(ui).activeCount(), std::size_t(1));

    writeFile(tmp.filePath("release"), "");
    QTRY_VERIFY_WITH_TIMEOUT(isEnded(taken()->state), 30000);
    QTRY_VERIFY(TestSupport::shellEnded(shell));
    // Its status went to the killed process: the output tells how it ended,
    // and the table and the history say the same.
    QCOMPARE(int(taken()->state), state);
    // An empty expected reason demands an empty reason; otherwise the reason only needs to begin
    // with it, as xtb's message may go on.
    QVERIFY2(reason.isEmpty() ? taken()->reason.isEmpty() : taken()->reason.startsWith(reason),
             qPrintable(taken()->reason));
    const HistoryRecord recorded = recordOf(ui, taken()->id);
    QCOMPARE(int(recorded.job.state), state);
    QCOMPARE(recorded.reason, taken()->reason);
}

void TestJobExit::waitingJobsOfAKilledApplication_data()
{
    QTest::addColumn<bool>("startThem");
    QTest::newRow("started again") << true;
    QTest::newRow("not started") << false;
}

void TestJobExit::waitingJobsOfAKilledApplication()
{
    QFETCH(bool, startThem);
    QTemporaryDir tmp;
    writeFile(tmp.filePath("settings.ini"),
              "[General]\nxtb_path=" + standinXtbFolder().toUtf8() + "\nmax_parallel_jobs=1\n");
    writeFile(tmp.filePath("mols/water.xyz"), water);
    writeFile(tmp.filePath("release-first"), "");
    const int second = startAndKill(limitedChildVariable, tmp.path());
    QVERIFY(second > 0);
    QVERIFY(!TestSupport::shellEnded(second));

    WorkDirGuard cwd;
    QVERIFY(cwd.enter(tmp.path()));
    // The new window asks about jobs that were waiting when the application died; Yes queues them
    // again, No stops them with the reason "not started".
    TestSupport::onNextModal(
        [startThem](QWidget *box) { TestSupport::pressButton(box, startThem ? QMessageBox::Yes : QMessageBox::No); });
    TestSupport::Window window;
    Ui_MainWindow &ui = *window.ui;
    auto job = [&](const char *name) { return jobNamed(ui, QLatin1String(name)); };
    QTRY_VERIFY(job("second") && job("third"));
    // "first" ended before the kill and is not listed again.
    QVERIFY(!job("first"));
    // The job that started after its wait is known again by its shell.
    QCOMPARE(job("second")->schedulerId, QString::number(second));
    QCOMPARE(job("second")->state, JobState::Running);
    if (startThem) {
        QCOMPARE(job("third")->state, JobState::Queued);
    } else {
        QCOMPARE(job("third")->state, JobState::Stopped);
        QCOMPARE(job("third")->reason, QStringLiteral("not started"));
        const HistoryRecord recorded = recordOf(ui, job("third")->id);
        QCOMPARE(recorded.job.state, JobState::Stopped);
        QCOMPARE(recorded.reason, QStringLiteral("not started"));
    }

    // Stopping "second" ends its shell and frees the one slot.
    ui.stopJob(job("second")->id);
    QTRY_COMPARE_WITH_TIMEOUT(job("second")->state, JobState::Stopped, 10000);
    QTRY_VERIFY(TestSupport::shellEnded(second));
    if (startThem) {
        // Its place is free: the waiting job starts, in its own folder.
        QTRY_COMPARE_WITH_TIMEOUT(job("third")->state, JobState::Running, 10000);
        writeFile(tmp.filePath("release-third"), "");
        QTRY_COMPARE_WITH_TIMEOUT(job("third")->state, JobState::Finished, 10000);
        QCOMPARE(readFile(tmp.filePath("mols/third/third.out")), QByteArray("released\n"));
        QCOMPARE(recordOf(ui, job("third")->id).job.state, JobState::Finished);
    } else {
        // Time for a wrongly started job to write its output before the check below.
        QTest::qWait(200);
        QVERIFY(!QFileInfo::exists(tmp.filePath("mols/third/third.out")));
    }
}

int main(int argc, char **argv)
{
    // The roles are checked before any test setup, so a child never runs the test slots; with no
    // variable set, the tests run.
    if (qEnvironmentVariableIsSet(limitedChildVariable))
        return runLimitedUntilKilled(argc, argv, qEnvironmentVariable(limitedChildVariable));
    if (qEnvironmentVariableIsSet(killedChildVariable))
        return runUntilKilled(argc, argv, qEnvironmentVariable(killedChildVariable));
    if (qEnvironmentVariableIsSet(childVariable))
        return runApplication(argc, argv, qEnvironmentVariable(childVariable));
    QApplication app(argc, argv);
    TestJobExit test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_jobexit.moc"
