/*
 * Checks SlurmDialect without a cluster: the exact argument lists it builds for submitting,
 * polling and cancelling, the three end look-ups it asks in turn and how each reply is read, and
 * that the array script, started by the shell, runs only its own task's script. The expected lists
 * fix order, escaping and values, so any change in what the dialect produces shows up here.
 */
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QtTest>

#include "jobs/cluster/slurmdialect.h"

// SLURM's words as the cluster backend asks for them: the argument lists
// of its commands and the reading of the end look-ups, without a cluster.
class TestSlurmDialect : public QObject
{
    Q_OBJECT

private slots:
    void commands_data();
    void commands();
    void endLookUpsInOrder();
    void arrayTaskRunsItsOwnScript();
};

namespace {

// Program followed by its arguments, so one list compares the whole command.
QStringList words(const SchedulerCommand &command)
{
    return QStringList{command.program} + command.arguments;
}

} // namespace

void TestSlurmDialect::commands_data()
{
    QTest::addColumn<QStringList>("command");
    QTest::addColumn<QStringList>("expected");
    const SlurmDialect slurm;
    // Empty cluster settings: no resource options are added.
    JobSettings::Cluster none;
    JobSettings::Cluster resources;
    resources.queue = QStringLiteral("short");
    resources.account = QStringLiteral("chem");
    resources.timeLimit = QStringLiteral("1:00:00");
    // A blank and a % in the folder test how each option carries it.
    const QString folder = QStringLiteral("/w/a 50%");

    // Values are passed as separate words, so they are not shell-quoted; only --output and --error
    // double the %, since sbatch reads % there as a pattern, while --chdir and the script path
    // keep it as is.
    QTest::newRow("one job") << words(slurm.submitCommand({"job 'a'", folder, 0, 0}, none, {}))
                             << QStringList{"sbatch",
                                            "--parsable",
                                            "--job-name=job 'a'",
                                            "--chdir=/w/a 50%",
                                            "--output=/w/a 50%%/slurm-%j.out",
                                            "--error=/w/a 50%%/slurm-%j.err",
                                            "/w/a 50%/tessora-slurm.sh"};
    // Here 4 becomes --cpus-per-task=4 and 3 items become --array=0-2; output names use %A_%a,
    // resource options follow the fixed ones, and extra options come last before the script.
    QTest::newRow("array with resources") << words(slurm.submitCommand({"item", "/w/b", 4, 3}, resources, {"--qos=x"}))
                                          << QStringList{"sbatch",
                                                         "--parsable",
                                                         "--array=0-2",
                                                         "--job-name=item",
                                                         "--chdir=/w/b",
                                                         "--output=/w/b/slurm-%A_%a.out",
                                                         "--error=/w/b/slurm-%A_%a.err",
                                                         "--partition=short",
                                                         "--account=chem",
                                                         "--time=1:00:00",
                                                         "--cpus-per-task=4",
                                                         "--qos=x",
                                                         "/w/b/tessora-slurm.sh"};
    // Tasks of one array are asked once, by the array's id, in the order watched.
    QTest::newRow("poll") << words(slurm.pollCommand({"7_0", "9", "7_1", "8_0"}))
                          << QStringList{"squeue", "-h", "-r", "-t", "all", "-j", "7,9,8", "-o", "%i %T"};
    // A task id is passed to scancel as is.
    QTest::newRow("cancel") << words(slurm.cancelCommand("7_1")) << QStringList{"scancel", "7_1"};
}

void TestSlurmDialect::commands()
{
    QFETCH(QStringList, command);
    QFETCH(QStringList, expected);
    QCOMPARE(command, expected);
}

void TestSlurmDialect::endLookUpsInOrder()
{
    // scontrol (the controller, which forgets ended jobs), then sacct's
    // database, then its job completion file; each read by its own rule.
    const SlurmDialect slurm;
    // The second argument is empty here.
    const std::vector<SchedulerDialect::EndLookUp> lookUps = slurm.endLookUps(QStringLiteral("12_1"), QString());
    QCOMPARE(lookUps.size(), std::size_t(3));
    QCOMPARE(words(lookUps[0].command), (QStringList{"scontrol", "-o", "show", "job", "12_1"}));
    QCOMPARE(words(lookUps[1].command),
             (QStringList{"sacct", "-j", "12_1", "-X", "-n", "-P", "-o", "JobID,State,ExitCode"}));
    QCOMPARE(words(lookUps[2].command),
             (QStringList{"sacct", "-c", "-j", "12_1", "-X", "-n", "-P", "-o", "JobID,State,ExitCode"}));
    // Only the scontrol look-up asks the controller.
    QVERIFY(lookUps[0].asksController);
    QVERIFY(!lookUps[1].asksController && !lookUps[2].asksController);

    // TIMEOUT with ExitCode 0:15 is read as 128 + 15 = 143.
    const auto shown = slurm.readEnd(lookUps[0], "JobId=12 JobState=TIMEOUT ExitCode=0:15", QStringLiteral("12_1"));
    QVERIFY(shown);
    QCOMPARE(shown->state, QStringLiteral("TIMEOUT"));
    QCOMPARE(shown->exitStatus, std::optional<int>(128 + 15));
    // Both sacct look-ups read the same pipe-separated lines and pick the one for 12_1, giving
    // FAILED with status 2.
    for (std::size_t index : {1, 2}) {
        const auto accounted =
            slurm.readEnd(lookUps[index], "12_0|COMPLETED|0:0\n12_1|FAILED|2:0\n", QStringLiteral("12_1"));
        QVERIFY(accounted);
        QCOMPARE(accounted->state, QStringLiteral("FAILED"));
        QCOMPARE(accounted->exitStatus, std::optional<int>(2));
    }
}

void TestSlurmDialect::arrayTaskRunsItsOwnScript()
{
    // The array's script, run by the shell as a node runs it, starts the
    // script of its task only, in a folder whose name a shell would read.
    QTemporaryDir work;
    QVERIFY(work.isValid());
    // A quote and $(x) in the name, which the script must quote to reach the folder.
    const QString folder = work.filePath(QStringLiteral("it's $(x) batch"));
    QVERIFY(QDir().mkpath(folder));
    for (int task = 0; task < 3; ++task) {
        QFile script(folder + QStringLiteral("/task-%1.sh").arg(task));
        QVERIFY(script.open(QIODevice::WriteOnly));
        // Each task's script only leaves a ran-N file, which shows which tasks ran.
        script.write(QStringLiteral("echo %1 > ran-%1\n").arg(task).toUtf8());
    }
    QProcess sh;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Set as a node sets it for task 1 of an array.
    environment.insert(QStringLiteral("SLURM_ARRAY_TASK_ID"), QStringLiteral("1"));
    sh.setProcessEnvironment(environment);
    sh.setWorkingDirectory(folder);
    sh.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), SlurmDialect().arrayScript(folder)});
    QVERIFY(sh.waitForFinished());
    QCOMPARE(sh.exitCode(), 0);
    // Only task 1 ran; tasks 0 and 2 left nothing.
    QVERIFY(QFile::exists(folder + QStringLiteral("/ran-1")));
    QVERIFY(!QFile::exists(folder + QStringLiteral("/ran-0")));
    QVERIFY(!QFile::exists(folder + QStringLiteral("/ran-2")));
}

QTEST_APPLESS_MAIN(TestSlurmDialect)
#include "tst_slurmdialect.moc"
