/*
 * Checks that a conformer search on butane, recorded in an SQLite history by one JobService, is
 * carried on, left stopped or marked failed by a new service over the same file.
 * `closeDuringSampling` starts a search and destroys its service once the sampling step has
 * running jobs, returning their record keys and process ids. `restart` builds the next service,
 * collects the names of the steps it starts, and waits for its take-up. The tests then compare
 * which sampling runs kept their records, which processes are still alive, and what the history
 * says is unfinished. cannotBeContinued writes damaged workflow rows straight into a HistoryStore
 * and expects one failure message.
 */
#include <QDir>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <set>

#include "jobs/history/historystore.h"
#include "jobs/jobtestsupport.h"
#include "jobs/service/conformersearch.h"
#include "jobs/service/jobservice.h"
#include "jobs/service/jobtable.h"
#include "jobs/service/workflow.h"
#include "jobs/workflows/workflowtestsupport.h"

using namespace JobTest;

// Workflows recorded in jobs.sqlite by one service and continued by the
// next over the same file, as a restart of the application does: real xtb,
// real processes that outlive their service.
class TestWorkflowContinuation : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void continuesAfterRestart_data();
    void continuesAfterRestart();
    void stoppedStaysStopped_data();
    void stoppedStaysStopped();
    void cannotBeContinued_data();
    void cannotBeContinued();

private:
    QString iniWith(int maxParallelJobs) const;
    ConformerSearch::Settings butaneSearch(const QString &folder) const;
    static bool waitForEnd(Workflow &workflow);

    QTemporaryDir m_work;
    QString m_butane;
};

void TestWorkflowContinuation::initTestCase()
{
    // Registers the state type, so Qt's signal machinery and QSignalSpy can handle it.
    qRegisterMetaType<Workflow::State>();
    QVERIFY(m_work.isValid());
    m_butane = m_work.filePath(QStringLiteral("mols/butane.xyz"));
    // The fixture is copied into the temporary folder, so every workflow folder is made there.
    writeFile(m_butane, readFile(WorkflowTest::workflowFixture(QStringLiteral("butane.xyz"))));
}

QString TestWorkflowContinuation::iniWith(int maxParallelJobs) const
{
    // One file per limit; for example, iniWith(3) writes settings-3.ini. A second call with the
    // same limit rewrites that same file.
    const QString path = m_work.filePath(QStringLiteral("settings-%1.ini").arg(maxParallelJobs));
    QSettings settings(path, QSettings::IniFormat);
    settings.setValue(QStringLiteral("xtb_path"), QStringLiteral("/usr/bin"));
    settings.setValue(QStringLiteral("max_parallel_jobs"), QString::number(maxParallelJobs));
    // Flushed before the path is returned, so a service built from it sees both values.
    settings.sync();
    return path;
}

// GFN-FF throughout; sampling runs long enough (seconds each) that a
// service closed as they start leaves them running.
ConformerSearch::Settings TestWorkflowContinuation::butaneSearch(const QString &folder) const
{
    ConformerSearch::Settings settings;
    settings.structurePath = m_butane;
    settings.folder = m_work.filePath(folder);
    settings.form.form.method = QStringLiteral("GFN-FF");
    settings.sampling = MetadynInput::Method::GfnFf;
    settings.plan = {3, 50};
    settings.snapshotsPerRun = 12;
    return settings;
}

bool TestWorkflowContinuation::waitForEnd(Workflow &workflow)
{
    // A workflow that is not running has already ended, and no signal is left to wait for.
    if (workflow.state() != Workflow::State::Running)
        return true;
    // The spy exists before the wait begins, so a finish during the wait is caught. It gives up
    // after 600 s.
    QSignalSpy ended(&workflow, &Workflow::finished);
    return ended.wait(600000);
}

namespace {

// The sampling jobs a search had handed over when its service went.
struct Closed
{
    // History keys of the sampling jobs. Zero stands for a job that had no key.
    std::set<qint64> keys;
    // The schedulerId of each job, as an int. The test passes it to liveTree as a process id.
    std::vector<int> pids;
};

// Starts `settings`' search through a service recording into `history`
// and closes that service once the sampling runs went (`stop`: stopped
// first, without waiting for the runs' ends).
std::optional<Closed> closeDuringSampling(const QString &ini, const QString &history,
                                          const ConformerSearch::Settings &settings, bool stop)
{
    // The service lives only inside this function; returning destroys it while its jobs run on.
    JobService service(ini);
    service.recordHistory(history);
    QString error;
    std::unique_ptr<Workflow> search = ConformerSearch::create(service, settings, &error);
    if (!search) {
        qWarning() << error;
        return std::nullopt;
    }
    std::vector<JobId> sampling;
    QObject::connect(search.get(), &Workflow::progressChanged, [&] {
        // Progress step 1 is the sampling step, whose jobs run in 2_sampling; only the first
        // report of it is kept.
        if (search->progress().step == 1 && sampling.empty())
            sampling = search->runningJobs();
    });
    search->start();
    // Fails if 120 s pass, or if the search stops running before any sampling job is seen.
    if (!QTest::qWaitFor([&] { return !sampling.empty() || search->state() != Workflow::State::Running; }, 120000) ||
        sampling.empty())
        return std::nullopt;
    // The stop is issued, but not waited for, before the service goes.
    if (stop)
        search->stop();
    Closed closed;
    for (const JobId id : sampling) {
        // A job without a record adds key 0, which the callers check for.
        closed.keys.insert(service.recordKey(id).value_or(0));
        closed.pids.push_back(service.find(id)->schedulerId.toInt());
    }
    return closed;
}

// A new service over `history`, as the next start makes it, with its take-up done.
std::unique_ptr<JobService> restart(const QString &ini, const QString &history, QStringList *steps = nullptr)
{
    auto service = std::make_unique<JobService>(ini);
    service->recordHistory(history);
    // Hooked before the take-up, so a continued workflow's first started step is already
    // collected.
    QObject::connect(service.get(), &JobService::workflowContinued, [steps](Workflow *workflow) {
        if (steps)
            QObject::connect(workflow, &Workflow::stepStarted, [steps](int, const QString &name) { *steps << name; });
    });
    bool takenUp = false;
    // Accepts whatever is offered; the second callback marks the take-up as done.
    service->takeUpWhenChecked([](int) { return true; }, [&takenUp](int) { takenUp = true; });
    // On a timeout it only warns, and the caller's checks on the service then fail.
    if (!QTest::qWaitFor([&] { return takenUp; }, 60000))
        qWarning("the take-up did not end");
    return service;
}

} // namespace

void TestWorkflowContinuation::continuesAfterRestart_data()
{
    QTest::addColumn<int>("maxParallelJobs");
    QTest::addColumn<bool>("endedMeanwhile");
    // On two cores the third run has not had its turn when the service goes.
    QTest::newRow("jobs still running") << 0 << false;
    // With three allowed at once, all three runs are going when the service closes, and the test
    // waits until they have ended.
    QTest::newRow("jobs ended while closed") << 3 << true;
}

void TestWorkflowContinuation::continuesAfterRestart()
{
    QFETCH(int, maxParallelJobs);
    QFETCH(bool, endedMeanwhile);
    const QString ini = iniWith(maxParallelJobs);
    const QString history = m_work.filePath(QStringLiteral("%1.sqlite").arg(QTest::currentDataTag()));
    const ConformerSearch::Settings settings = butaneSearch(QTest::currentDataTag());
    const QByteArray marker = markStarts();
    KillMarkedOnExit cleanup(marker);

    const std::optional<Closed> closed = closeDuringSampling(ini, history, settings, false);
    unmarkStarts();
    QVERIFY(closed);
    // Every sampling job had a history record when the service closed.
    QVERIFY(!closed->keys.count(0));
    if (endedMeanwhile) {
        QCOMPARE(int(closed->keys.size()), 3);
        QVERIFY(QTest::qWaitFor(
            [&] {
                return std::all_of(closed->pids.begin(), closed->pids.end(),
                                   [](int pid) { return liveTree(pid).empty(); });
            },
            120000));
    } else {
        // Some started process is still alive when the next service starts.
        QVERIFY(!markedProcesses(marker).empty());
    }

    // The settings of the next start send new jobs to SLURM: the search goes on where it began.
    const QString changedIni = m_work.filePath(QStringLiteral("settings-%1-slurm.ini").arg(maxParallelJobs));
    // Removed first, because QFile::copy does not overwrite an existing file.
    QFile::remove(changedIni);
    QVERIFY(QFile::copy(ini, changedIni));
    {
        QSettings changed(changedIni, QSettings::IniFormat);
        // Only new jobs would go to SLURM. The continued search keeps the scheduler it recorded,
        // as the checks on "local" show.
        changed.setValue(QStringLiteral("job_backend"), QStringLiteral("slurm"));
    }
    QStringList steps;
    QStringList messages;
    const std::unique_ptr<JobService> service = restart(changedIni, history, &steps);
    connect(service.get(), &JobService::message, this, [&messages](const QString &text) { messages << text; });
    QCOMPARE(int(service->continuedWorkflows().size()), 1);
    Workflow &search = *service->continuedWorkflows().front();
    QCOMPARE(search.folder(), settings.folder);
    QCOMPARE(search.settings().value("scheduler").toString(), QString("local"));
    QVERIFY(waitForEnd(search));
    QVERIFY2(search.state() == Workflow::State::Finished, qPrintable(search.error() + messages.join('\n')));
    // The sampling step goes on where it stood, none of its runs twice: those
    // that went before are the jobs taken up, under their records.
    QCOMPARE(steps, (QStringList{"sampling", "snapshots", "sorting", "hessian", "saddles", "results"}));
    QStringList runs;
    for (const JobId id : service->table().ids()) {
        const Job &job = *service->find(id);
        QCOMPARE(job.backend, QString("local"));
        if (!job.folder.contains("/2_sampling/"))
            continue;
        runs << job.name;
        const qint64 key = service->recordKey(id).value_or(0);
        const bool wentBefore = closed->keys.count(key) > 0;
        // Every run except md_3 must have gone before the close. md_3 went before only when all
        // three keys were kept, as in the row where three run at once.
        QCOMPARE(wentBefore, job.name != "md_3" || closed->keys.size() == 3);
    }
    runs.sort();
    QCOMPARE(runs, (QStringList{"md_1", "md_2", "md_3"}));
    // An empty text means the conformers found are the ones expected.
    const QString problem = WorkflowTest::butaneConformersProblem(search.folder());
    QVERIFY2(problem.isEmpty(), qPrintable(problem));

    // Recorded as finished: the next start continues nothing.
    QVERIFY(service->history().unfinishedWorkflowsHere().empty());
}

void TestWorkflowContinuation::stoppedStaysStopped_data()
{
    QTest::addColumn<bool>("closedWhileStopping");
    QTest::newRow("stopped") << false;
    QTest::newRow("closed while its jobs end") << true;
}

void TestWorkflowContinuation::stoppedStaysStopped()
{
    QFETCH(bool, closedWhileStopping);
    const QString ini = iniWith(0);
    // The flag is part of the file and folder names, so the two rows do not share a history.
    const QString history = m_work.filePath(QStringLiteral("stopped-%1.sqlite").arg(closedWhileStopping));
    const ConformerSearch::Settings settings = butaneSearch(QStringLiteral("stopped-%1").arg(closedWhileStopping));
    const QByteArray marker = markStarts();
    KillMarkedOnExit cleanup(marker);
    if (closedWhileStopping) {
        // The search is stopped and its service closed without waiting for the jobs to end.
        QVERIFY(closeDuringSampling(ini, history, settings, true));
    } else {
        JobService service(ini);
        service.recordHistory(history);
        QString error;
        std::unique_ptr<Workflow> search = ConformerSearch::create(service, settings, &error);
        QVERIFY2(search, qPrintable(error));
        connect(search.get(), &Workflow::progressChanged, this, [&] {
            // Stops as soon as the sampling step has running jobs.
            if (search->progress().step == 1 && !search->runningJobs().empty())
                search->stop();
        });
        search->start();
        QVERIFY(waitForEnd(*search));
        QCOMPARE(search->state(), Workflow::State::Stopped);
    }
    unmarkStarts();

    const std::unique_ptr<JobService> service = restart(ini, history);
    // A stopped search is not continued.
    QVERIFY(service->continuedWorkflows().empty());
    // No process started by the search survives the restart.
    QTRY_COMPARE(markedProcesses(marker), std::vector<int>());
    // Nothing of the next step ever went.
    for (const JobId id : service->table().ids())
        QVERIFY2(service->find(id)->folder.contains("/2_sampling/"), qPrintable(service->find(id)->folder));
    // The snapshots step never made its folder.
    QVERIFY(!QFileInfo::exists(settings.folder + "/3_snapshots"));
}

// Records a later start cannot continue: each ends failed, saying why, and
// is not tried again.
void TestWorkflowContinuation::cannotBeContinued_data()
{
    QTest::addColumn<QString>("kind");
    // FOLDER is replaced by the real folder path in the test.
    QTest::addColumn<QString>("settings"); // FOLDER stands for the workflow's folder
    QTest::addColumn<bool>("folderThere");
    QTest::addColumn<int>("step");
    QTest::addColumn<QString>("stepJobs"); // of the current step; empty: no step row
    QTest::addColumn<QString>("says");

    const QString search = QString::fromLatin1(ConformerSearch::kind);
    const QString valid = QStringLiteral("{\"folder\": \"FOLDER\", \"sampling\": \"GFN-FF\"}");
    const QString jobs = QStringLiteral("[{\"name\": \"md_1\", \"structure\": \"FOLDER/2_sampling/md_1.xyz\","
                                        " \"arguments\": \"--gfnff --md\"}]");
    // The folder is not made for this row; every other row makes it with a 2_sampling folder
    // inside.
    QTest::newRow("folder gone") << search << valid << false << 1 << jobs << "its folder";
    QTest::newRow("settings no JSON") << search << "{\"folder\": " << true << 1 << jobs << "settings cannot be read";
    // Valid JSON, but a list rather than an object.
    QTest::newRow("settings a list") << search << "[1, 2]" << true << 1 << jobs << "settings cannot be read";
    QTest::newRow("no folder named") << search << "{}" << true << 1 << jobs << "no output folder";
    QTest::newRow("unknown kind") << "scan" << valid << true << 1 << jobs << "\"scan\" is unknown";
    QTest::newRow("step jobs damaged") << search << valid << true << 1 << "[{\"name\": "
                                       << "cannot be read";
    QTest::newRow("step jobs nameless") << search << valid << true << 1 << "[{}]"
                                        << "has no name";
    // Step 9 has no step row, and the message counts from one, so it names step 10.
    QTest::newRow("no such step") << search << valid << true << 9 << QString() << "has no step 10";
}

void TestWorkflowContinuation::cannotBeContinued()
{
    QFETCH(QString, kind);
    QFETCH(QString, settings);
    QFETCH(bool, folderThere);
    QFETCH(int, step);
    QFETCH(QString, stepJobs);
    QFETCH(QString, says);
    QTemporaryDir dir;
    const QString folder = dir.filePath("butane_confsearch");
    if (folderThere)
        QVERIFY(QDir().mkpath(folder + "/2_sampling"));
    const QString history = dir.filePath("jobs.sqlite");
    {
        HistoryStore store;
        // An empty text means the store opened.
        QCOMPARE(store.open(history), QString());
        WorkflowRow row;
        row.kind = kind;
        row.name = "Conformer search of butane.xyz";
        row.folder = folder;
        row.settings = QString(settings).replace("FOLDER", folder);
        row.state = Workflow::stateName(Workflow::State::Running);
        row.step = step;
        // Written straight into the store with state Running, so it reads as unfinished.
        const std::optional<qint64> key = store.addWorkflow(row);
        QVERIFY(key);
        if (!stepJobs.isEmpty()) {
            // The step row's jobs text has FOLDER replaced as well.
            WorkflowStepRow sampling{step, "sampling", "running", QString(stepJobs).replace("FOLDER", folder),
                                     1,    1,          {}};
            QVERIFY(store.writeWorkflowStep(*key, sampling));
        }
        // The row counts as unfinished before any service sees it.
        QCOMPARE(int(store.unfinishedWorkflowsHere().size()), 1);
    }

    QStringList messages;
    auto service = std::make_unique<JobService>(iniWith(0));
    service->recordHistory(history);
    connect(service.get(), &JobService::message, this, [&messages](const QString &text) { messages << text; });
    // The take-up runs to its end in this call, so the message can be checked as soon as it
    // returns.
    service->takeUp([](int) { return false; });
    QCOMPARE(messages.size(), 1);
    QVERIFY2(messages.at(0).contains("cannot be continued") && messages.at(0).contains(says),
             qPrintable(messages.at(0)));
    // Whatever workflow the service did take up has failed.
    for (Workflow *workflow : service->continuedWorkflows())
        QCOMPARE(workflow->state(), Workflow::State::Failed);
    QCOMPARE(service->table().size(), std::size_t(0));
    // The failure is recorded, so the row no longer counts as unfinished.
    QVERIFY(service->history().unfinishedWorkflowsHere().empty());
    // The next start does not try again.
    service = std::make_unique<JobService>(iniWith(0));
    service->recordHistory(history);
    service->takeUp([](int) { return false; });
    QVERIFY(service->continuedWorkflows().empty());
}

QTEST_GUILESS_MAIN(TestWorkflowContinuation)
#include "tst_workflowcontinuation.moc"
