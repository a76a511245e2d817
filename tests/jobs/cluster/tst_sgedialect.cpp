/*
 * Checks Grid Engine's dialect without a cell. It covers the argument lists the dialect builds for
 * qsub, qstat, qdel and qacct, and the parsing of their answers from fixture files under sge/. It
 * also covers how scheduler states and accounting records map to job states, the order of look-ups
 * after a job leaves the queue, and time-limit validation. Most checks are data-driven: each _data
 * slot builds rows and its partner fetches and compares them. The two script tests run the
 * generated shell text with /bin/sh under a hand-set environment, as Grid Engine would.
 */
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QtTest>

#include "jobs/cluster/sgedialect.h"
#include "jobs/model/jobsettings.h"
#include "testfixtures.h"

// Grid Engine's words as the cluster backend asks for them: the argument
// lists of its commands and the reading of qsub's, qstat's and qacct's
// answers as a real cell gave them (tests/fixtures/sge), without a cell.
class TestSgeDialect : public QObject
{
    Q_OBJECT

private slots:
    void commands_data();
    void commands();
    void submittedId_data();
    void submittedId();
    void queue_data();
    void queue();
    void accounting_data();
    void accounting();
    void errorReason();
    void states_data();
    void states();
    void endLookUps();
    void timeLimits_data();
    void timeLimits();
    void arrayTaskRunsItsOwnScript();
    void batchScriptSetsThreadsFromSlots();
};

// Lets the optional types serve as QTest columns and be fetched with QFETCH.
Q_DECLARE_METATYPE(std::optional<JobState>)
Q_DECLARE_METATYPE(std::optional<int>)

namespace {

// Puts the program ahead of its arguments, so each row compares the whole command line in one
// list.
QStringList words(const SchedulerCommand &command)
{
    return QStringList{command.program} + command.arguments;
}

// A missing fixture aborts the run with qFatal, so no parser is ever tested against an empty file
// by accident.
QByteArray fixture(const char *name)
{
    QFile file(TestSupport::fixture(QStringLiteral("sge/") + QLatin1String(name)));
    if (!file.open(QIODevice::ReadOnly))
        qFatal("missing fixture %s", name);
    return file.readAll();
}

} // namespace

void TestSgeDialect::commands_data()
{
    QTest::addColumn<QStringList>("command");
    QTest::addColumn<QStringList>("expected");
    // The dialect is given the account name up front; the poll row shows qstat is asked for that
    // user's jobs.
    const SgeDialect sge(QStringLiteral("alice"));
    // none and defaultPe are both default-constructed clusters. The four-CPU row shows that an
    // empty parallel environment becomes smp.
    JobSettings::Cluster none;
    JobSettings::Cluster resources;
    resources.queue = QStringLiteral("short.q");
    resources.account = QStringLiteral("chem");
    resources.timeLimit = QStringLiteral("1:00:00");
    resources.parallelEnvironment = QStringLiteral("mpi");
    // A folder with a comma, colon, blank and dollar sign must reach -wd and the script path as
    // one unchanged argument.
    const QString folder = QStringLiteral("/w/a,b:c $d");
    // Every submission shares this head. $JOB_ID in the output names is expanded by Grid Engine,
    // so each job writes its own files in its folder.
    const QStringList head{"qsub", "-terse", "-S", "/bin/sh"};
    const QStringList files{"-wd", folder, "-o", "sge-$JOB_ID.out", "-e", "sge-$JOB_ID.err"};
    const QString script = folder + QStringLiteral("/tessora-sge.sh");

    // The third field is the CPU count and the fourth the array size, as the rows below show. Here
    // both are 0, so there is no -pe and no -t.
    QTest::newRow("one job") << words(sge.submitCommand({"water", folder, 0, 0}, none, {}))
                             << head + QStringList{"-N", "water"} + files + QStringList{script};
    // A name with characters qsub refuses (blank, slash, colon) still submits.
    QTest::newRow("name qsub refuses") << words(sge.submitCommand({"a b/c:d", folder, 1, 0}, none, {}))
                                       << head + QStringList{"-N", "a_b_c_d"} + files + QStringList{script};
    QTest::newRow("one CPU asks no parallel environment")
        << words(sge.submitCommand({"w", folder, 1, 0}, none, {}))
        << head + QStringList{"-N", "w"} + files + QStringList{script};
    JobSettings::Cluster defaultPe;
    QTest::newRow("CPUs in the default parallel environment")
        << words(sge.submitCommand({"w", folder, 4, 0}, defaultPe, {}))
        << head + QStringList{"-N", "w"} + files + QStringList{"-pe", "smp", "4", script};
    // Options follow a fixed order: -pe, -q, -P, the time limit as -l h_rt=, then the extra
    // options verbatim, with the script always last.
    QTest::newRow("queue, project, time limit, CPUs, extra options")
        << words(sge.submitCommand({"w", folder, 2, 0}, resources, {"-l", "h_vmem=2G", "-m", "n"}))
        << head + QStringList{"-N", "w"} + files + QStringList{"-pe",       "mpi",  "2",  "-q",           "short.q",
                                                               "-P",        "chem", "-l", "h_rt=1:00:00", "-l",
                                                               "h_vmem=2G", "-m",   "n",  script};
    // An array of three puts -t 1-3 before -N, and adds $TASK_ID to the output names so the tasks
    // do not overwrite each other's files.
    QTest::newRow("array of three") << words(sge.submitCommand({"batch", folder, 0, 3}, none, {}))
                                    << head + QStringList{"-t",  "1-3",
                                                          "-N",  "batch",
                                                          "-wd", folder,
                                                          "-o",  "sge-$JOB_ID.$TASK_ID.out",
                                                          "-e",  "sge-$JOB_ID.$TASK_ID.err",
                                                          script};
    // The poll ignores the ids it is given and lists all of the account's jobs in XML.
    QTest::newRow("poll") << words(sge.pollCommand({"12", "13.2"})) << QStringList{"qstat", "-xml", "-u", "alice"};
    // Over ssh to an alias the account is the remote shell's, asked with the poll itself.
    const SgeDialect remote(std::function<QString()>([] { return QString(); }));
    QTest::newRow("poll, account unknown here")
        << words(remote.pollCommand({"12"})) << QStringList{"sh", "-c", "exec qstat -xml -u \"$(id -un)\""};
    QTest::newRow("cancel a job") << words(sge.cancelCommand("12")) << QStringList{"qdel", "12"};
    // A task id "13.2" is split at the dot into the job and -t with the task number.
    QTest::newRow("cancel a task") << words(sge.cancelCommand("13.2")) << QStringList{"qdel", "13", "-t", "2"};
    // Task indexes are 0-based on our side and 1-based in Grid Engine: 0 gives "13.1" and 4 gives
    // "13.5".
    QTest::newRow("task of an array, 1-based")
        << QStringList{sge.arrayTaskId("13", 0), sge.arrayTaskId("13", 4)} << QStringList{"13.1", "13.5"};
}

void TestSgeDialect::commands()
{
    QFETCH(QStringList, command);
    QFETCH(QStringList, expected);
    QCOMPARE(command, expected);
}

void TestSgeDialect::submittedId_data()
{
    QTest::addColumn<QByteArray>("out");
    QTest::addColumn<QString>("id");
    QTest::newRow("job") << fixture("qsub-job.txt") << "1";
    QTest::newRow("array: the id before the dot") << fixture("qsub-array.txt") << "2";
    // A warning line before the id is skipped; the id is read from the line that holds only a
    // number.
    QTest::newRow("a warning before the id") << QByteArray("warning: no suitable queues\n17\n") << "17";
    QTest::newRow("qsub's refusal") << fixture("qsub-unknown-queue.err") << QString();
    QTest::newRow("nothing") << QByteArray() << QString();
    // Only -terse output is read, so qsub's sentence form gives no id.
    QTest::newRow("not qsub -terse") << QByteArray("Your job 5 (\"x\") has been submitted\n") << QString();
}

void TestSgeDialect::submittedId()
{
    QFETCH(QByteArray, out);
    QFETCH(QString, id);
    QCOMPARE(SgeDialect().submittedId(out).value_or(QString()), id);
}

void TestSgeDialect::queue_data()
{
    QTest::addColumn<QByteArray>("xml");
    // Pending ranges are expanded into single tasks: the first row's job 7 becomes tasks 7.1
    // through 7.5.
    QTest::addColumn<QStringList>("entries"); // "id state", in id order
    QTest::newRow("running tasks, pending jobs and a pending range")
        << fixture("qstat-pending-running.xml")
        << QStringList{"2.2 r",  "2.3 r",  "3 qw",   "4 qw",   "5 hqw",  "6 qw",
                       "7.1 qw", "7.2 qw", "7.3 qw", "7.4 qw", "7.5 qw", "8 qw"};
    QTest::newRow("a job in error") << fixture("qstat-eqw.xml")
                                    << QStringList{"4 r",    "5 hqw",  "6 Eqw",  "7.1 qw", "7.2 qw",
                                                   "7.3 qw", "7.4 qw", "7.5 qw", "8 qw"};
    QTest::newRow("an array part running, part pending (4,5)")
        << fixture("qstat-array-split.xml")
        << QStringList{"4 r", "5 hqw", "6 Eqw", "7.3 r", "7.4 qw", "7.5 qw", "8 qw"};
    QTest::newRow("nothing queued") << QByteArray("<?xml version='1.0'?>\n<job_info>\n <queue_info>\n </queue_info>\n"
                                                  " <job_info>\n </job_info>\n</job_info>\n")
                                    << QStringList();
    QTest::newRow("not XML") << QByteArray("error: commlib error: got select error") << QStringList();
    // Truncated XML yields no entries at all, not the half-read one.
    QTest::newRow("cut off mid-entry")
        << QByteArray("<job_info><queue_info><job_list><JB_job_number>9</JB_job_number><state>r") << QStringList();
    // A range too large for any array of ours is left out, not listed.
    QTest::newRow("absurd range")
        << QByteArray("<job_info><job_info><job_list><JB_job_number>9</JB_job_number><state>qw</state>"
                      "<tasks>1-2000000000:1</tasks></job_list></job_info></job_info>")
        << QStringList();
}

void TestSgeDialect::queue()
{
    QFETCH(QByteArray, xml);
    QFETCH(QStringList, entries);
    QStringList seen;
    // readPoll returns id and state pairs, which are joined here into the row's "id state" form.
    for (const auto &[id, state] : SgeDialect().readPoll(xml))
        seen << id + QLatin1Char(' ') + state;
    QCOMPARE(seen, entries);
}

void TestSgeDialect::accounting_data()
{
    QTest::addColumn<QByteArray>("out");
    QTest::addColumn<QString>("state");
    QTest::addColumn<std::optional<int>>("exitStatus");
    QTest::addColumn<std::optional<JobState>>("ours");
    QTest::addColumn<QString>("reason");
    QTest::newRow("exit 0") << fixture("qacct-exit0.txt") << "exited" << std::optional<int>(0)
                            << std::optional<JobState>(JobState::Finished) << QString();
    QTest::newRow("exit 3") << fixture("qacct-exit3.txt") << "exited" << std::optional<int>(3)
                            << std::optional<JobState>(JobState::Failed) << QString();
    // A qdel of a running job ends as "killed" with an exit status, and that maps to Failed.
    QTest::newRow("qdel of a running job") << fixture("qacct-qdel-running.txt") << "killed" << std::optional<int>(137)
                                           << std::optional<JobState>(JobState::Failed) << QString();
    // It asked to run again (exit 99) and then ended well: the last record counts.
    QTest::newRow("two records") << fixture("qacct-two-records.txt") << "exited" << std::optional<int>(0)
                                 << std::optional<JobState>(JobState::Finished) << QString();
    QTest::newRow("array task") << fixture("qacct-array-task.txt") << "exited" << std::optional<int>(0)
                                << std::optional<JobState>(JobState::Finished) << QString();
    // The fixture's failed field is overwritten to imitate Grid Engine failing to start the job.
    // The record then reads as "failed" with no exit status, and the reason quotes the failed
    // value and its text.
    QByteArray chdir = fixture("qacct-exit0.txt");
    chdir.replace("failed       0    ", "failed       28  : changing into working directory");
    QTest::newRow("Grid Engine could not run it")
        << chdir << "failed" << std::optional<int>() << std::optional<JobState>(JobState::Failed)
        << "Grid Engine could not run the job (failed 28: changing into "
           "working directory)";
}

void TestSgeDialect::accounting()
{
    QFETCH(QByteArray, out);
    QFETCH(QString, state);
    QFETCH(std::optional<int>, exitStatus);
    QFETCH(std::optional<JobState>, ours);
    QFETCH(QString, reason);
    // Every row must parse; jobState then maps the parsed state and exit status together to our
    // state.
    const std::optional<SchedulerFinal> final = GridEngine::parseAccounting(out);
    QVERIFY(final);
    QCOMPARE(final->state, state);
    QCOMPARE(final->exitStatus, exitStatus);
    QCOMPARE(final->reason, reason);
    QCOMPARE(GridEngine::jobState(final->state, final->exitStatus), ours);
}

void TestSgeDialect::errorReason()
{
    // qstat -j of a job in Eqw: the reason without its time stamp, for its task only.
    const QByteArray out = fixture("qstat-j-eqw.txt");
    // The second argument picks the task: the Eqw reason belongs to task 1, so asking for task 2
    // yields nothing.
    const std::optional<SchedulerFinal> job = GridEngine::parseJobError(out, 1);
    QVERIFY(job);
    QCOMPARE(job->state, QStringLiteral("Eqw"));
    QCOMPARE(job->reason, QStringLiteral("error: can't chdir to /tmp/sgex/nosuchdir: No such file or directory"));
    QCOMPARE(GridEngine::jobState(job->state, std::nullopt), std::optional<JobState>(JobState::Failed));
    QVERIFY(!GridEngine::parseJobError(out, 2));
    // The qstat -j answer for a job that is gone yields no error record.
    QVERIFY(!GridEngine::parseJobError(fixture("qstat-j-gone.err"), 1));
    QVERIFY(!GridEngine::parseAccounting(fixture("qacct-unknown.err")));
    QVERIFY(!GridEngine::parseAccounting(QByteArray()));

    // Only the scheduler's "does not exist" style answers count as an unknown job. A queue refusal
    // or a failure to reach the qmaster does not, so an outage cannot make a job look gone.
    QVERIFY(GridEngine::isUnknownJob(fixture("qstat-j-gone.err")));
    QVERIFY(GridEngine::isUnknownJob("denied: job \"12345\" does not exist\n"));
    QVERIFY(!GridEngine::isUnknownJob(fixture("qsub-unknown-queue.err")));
    QVERIFY(!GridEngine::isUnknownJob("error: commlib error: can't connect to service (qmaster)"));
}

void TestSgeDialect::states_data()
{
    QTest::addColumn<QString>("state");
    QTest::addColumn<std::optional<JobState>>("ours");
    const std::optional<JobState> queued = JobState::Queued, running = JobState::Running, failed = JobState::Failed;
    // Held and rescheduled pending forms all read as Queued.
    for (const char *s : {"qw", "hqw", "hRwq", "Rq"})
        QTest::newRow(s) << s << queued;
    // Running, transferring, suspended and deleting states still read as Running until the job
    // leaves the queue.
    for (const char *s : {"r", "t", "Rr", "Rt", "s", "ts", "S", "T", "dr", "dt"})
        QTest::newRow(s) << s << running;
    for (const char *s : {"Eqw", "Ehqw", "EhRqw"})
        QTest::newRow(s) << s << failed;
    // The match is exact: an empty string, a stray letter, another scheduler's word or a trailing
    // blank all give no state.
    for (const char *s : {"", "x", "RUNNING", "qw "})
        QTest::newRow(qPrintable(QStringLiteral("unknown '%1'").arg(QLatin1String(s))))
            << s << std::optional<JobState>();
}

void TestSgeDialect::states()
{
    QFETCH(QString, state);
    QFETCH(std::optional<JobState>, ours);
    QCOMPARE(SgeDialect().jobState(state, std::nullopt), ours);
}

void TestSgeDialect::endLookUps()
{
    const SgeDialect sge;
    // Gone from the queue: the accounting (of the task), then qstat -j, which still knows a held array.
    std::vector<SchedulerDialect::EndLookUp> lookUps = sge.endLookUps(QStringLiteral("13.2"), QString());
    QCOMPARE(lookUps.size(), std::size_t(2));
    QCOMPARE(words(lookUps[0].command), (QStringList{"qacct", "-j", "13", "-t", "2"}));
    QCOMPARE(words(lookUps[1].command), (QStringList{"qstat", "-j", "13"}));
    QVERIFY(!lookUps[0].asksController && lookUps[1].asksController);
    QCOMPARE(sge.readEnd(lookUps[0], fixture("qacct-exit3.txt"), "13.2")->exitStatus, std::optional<int>(3));
    // The Eqw fixture's error is for task 1, so it tells nothing about task 2.
    QVERIFY(!sge.readEnd(lookUps[1], fixture("qstat-j-eqw.txt"), "13.2"));
    // A job that left the queue normally needs no qdel afterwards.
    QVERIFY(!sge.removeEndedCommand(QStringLiteral("13.2"), QString()));

    // Held in error: qstat -j first for its reason; deleted once its end is told.
    lookUps = sge.endLookUps(QStringLiteral("6"), QStringLiteral("Eqw"));
    QCOMPARE(words(lookUps[0].command), (QStringList{"qstat", "-j", "6"}));
    QCOMPARE(words(lookUps[1].command), (QStringList{"qacct", "-j", "6"}));
    QCOMPARE(sge.readEnd(lookUps[0], fixture("qstat-j-eqw.txt"), "6")->state, QStringLiteral("Eqw"));
    const std::optional<SchedulerCommand> remove = sge.removeEndedCommand(QStringLiteral("6"), QStringLiteral("Eqw"));
    QVERIFY(remove);
    QCOMPARE(words(*remove), (QStringList{"qdel", "6"}));
    // The accounting can lag behind the queue: an unknown job is not lost at once.
    QVERIFY(sge.pollsBeforeLost() > 1);
}

void TestSgeDialect::timeLimits_data()
{
    // As the cell's qsub took -l h_rt= (and refused it).
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");
    // Accepted forms: empty, plain seconds, three colon-separated fields with empty or over-range
    // parts, and INFINITY in either case.
    for (const char *t : {"", "30", "0", "1:2:3", "1::1", "::5", "100:00:00", "1:75:00", "INFINITY", "infinity"})
        QTest::newRow(*t ? t : "empty") << t << true;
    // Two or four fields, units, signs, decimals and SLURM's day form are refused.
    for (const char *t : {"1:30", ":30", "1:2:3:4", "abc", "12h", "1: 2", "-5", "1.5", "UNLIMITED", "1-00:00:00"})
        QTest::newRow(t) << t << false;
}

void TestSgeDialect::timeLimits()
{
    QFETCH(QString, text);
    QFETCH(bool, ok);
    const QString problem = JobSettings::gridEngineTimeLimitProblem(text);
    QCOMPARE(problem.isEmpty(), ok);
    // A refusal must quote the trimmed input and name Grid Engine, so the user can see which value
    // was rejected and why.
    if (!ok)
        QVERIFY2(problem.contains(text.trimmed()) && problem.contains(QLatin1String("Grid Engine")),
                 qPrintable(problem));
}

void TestSgeDialect::arrayTaskRunsItsOwnScript()
{
    // Task k (from 1) runs item k-1, in a folder whose name a shell would read.
    QTemporaryDir work;
    QVERIFY(work.isValid());
    // The quote, $(x) and blank would break or run code if the script placed the folder unquoted
    // in shell text.
    const QString folder = work.filePath(QStringLiteral("it's $(x) batch"));
    QVERIFY(QDir().mkpath(folder));
    for (int item = 0; item < 3; ++item) {
        // Each item's script leaves a marker file named after its item, which shows which of them
        // ran.
        QFile script(folder + QStringLiteral("/task-%1.sh").arg(item));
        QVERIFY(script.open(QIODevice::WriteOnly));
        script.write(QStringLiteral("echo %1 > ran-%1\n").arg(item).toUtf8());
    }
    QProcess sh;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // SGE_TASK_ID 3 must run item 2 only: task k runs item k-1.
    environment.insert(QStringLiteral("SGE_TASK_ID"), QStringLiteral("3"));
    sh.setProcessEnvironment(environment);
    sh.setWorkingDirectory(folder);
    sh.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), SgeDialect().arrayScript(folder)});
    QVERIFY(sh.waitForFinished());
    QCOMPARE(sh.exitCode(), 0);
    QVERIFY(QFile::exists(folder + QStringLiteral("/ran-2")));
    QVERIFY(!QFile::exists(folder + QStringLiteral("/ran-0")));
    QVERIFY(!QFile::exists(folder + QStringLiteral("/ran-1")));
}

void TestSgeDialect::batchScriptSetsThreadsFromSlots()
{
    // Grid Engine passes no environment: the script itself sets the threads
    // to the granted slots (1 without a parallel environment), then the prologue.
    QTemporaryDir work;
    QVERIFY(work.isValid());
    // The arguments are the folder, the command and a prologue. The prologue must run before the
    // command, because the command reads the P it sets.
    const QString script = SgeDialect().batchScript(work.path(), QStringLiteral("echo $OMP_NUM_THREADS $P > out"),
                                                    QStringLiteral("P=prologue\n"));
    // With no NSLOTS the threads default to 1; with NSLOTS=4 they follow it.
    for (const auto &[granted, expected] : {std::pair<const char *, const char *>{"", "1 prologue\n"},
                                            std::pair<const char *, const char *>{"4", "4 prologue\n"}}) {
        QProcess sh;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Removes any inherited thread count, so the output shows only what the script set.
        environment.remove(QStringLiteral("OMP_NUM_THREADS"));
        if (*granted)
            environment.insert(QStringLiteral("NSLOTS"), QLatin1String(granted));
        else
            environment.remove(QStringLiteral("NSLOTS"));
        sh.setProcessEnvironment(environment);
        sh.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), script});
        QVERIFY(sh.waitForFinished());
        QCOMPARE(sh.exitCode(), 0);
        QFile out(work.filePath(QStringLiteral("out")));
        QVERIFY(out.open(QIODevice::ReadOnly));
        QCOMPARE(out.readAll(), QByteArray(expected));
    }
}

// No application object is created, since these tests parse text and wait on processes
// synchronously.
QTEST_APPLESS_MAIN(TestSgeDialect)
#include "tst_sgedialect.moc"
