/*
 * Drives the main window through its fields and buttons against a live single-node SLURM cluster
 * and Debian's xtb, checking list entries, job table state, the scheduler's own state and the xtb
 * output files. initTestCase starts the cluster once and keeps the reason it could not start in
 * m_skip, which every cluster test turns into a skip. init gives each test a fresh temporary
 * folder as working directory, a local settings.ini, mols/water.xyz and a new window; a cluster
 * test then calls onCluster to switch the settings to SLURM before it launches anything. cleanup
 * waits for local jobs, cancels root's cluster jobs and tears everything down, window first.
 */
#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QTimer>
#include <QUuid>
#include <QtTest>

#include <set>

#include "app/mainwindow.h"
#include "jobs/cluster/clusterbackend.h"
#include "jobs/cluster/slurmdialect.h"
#include "jobs/local/limitedbackend.h"
#include "jobs/service/jobtable.h"
#include "jobtestsupport.h"
#include "slurmcluster.h"
#include "testsupport.h"
#include "workdirguard.h"

using namespace JobTest;

namespace {

// Live xtb processes that carry `marker` in their environment, wherever
// they run: a job's environment goes with it from sbatch to the node.
std::vector<int> markedXtb(const QByteArray &marker)
{
    // Keeps only the marked processes whose /proc comm reads xtb; comm ends with a newline, hence
    // the trim.
    std::vector<int> found;
    for (int pid : markedProcesses(marker)) {
        if (readFile(QStringLiteral("/proc/%1/comm").arg(pid)).trimmed() == "xtb")
            found.push_back(pid);
    }
    return found;
}

// Every job id the cluster still shows (finished ones stay for MinJobAge).
QStringList clusterJobs()
{
    // -h drops the header, -r lists each array task on its own line (as 57_3), -t all includes
    // ended jobs and -o %i prints the id alone, so a difference in this list means something was
    // submitted.
    const QString out =
        QString::fromLocal8Bit(SlurmCluster::query(QStringLiteral("squeue"), {"-h", "-r", "-t", "all", "-o", "%i"}));
    return out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

QByteArray waterWithBond(double oh)
{
    return QStringLiteral("3\n\nO 0.0 0.0 0.0\nH 0.0 %1 0.587\nH 0.0 -0.757 0.587\n").arg(oh, 0, 'f', 3).toUtf8();
}

// %1 is the MD time; the tests pass 50 for a run that is stopped, 1.5 for one that must outlast a
// controller outage and 0.05 for short local runs.
const QString mdInput = QStringLiteral("$md\n   time=%1\n   step=1\n$end\n");

} // namespace

// The window against a real single-node SLURM cluster (tests/helpers/slurm-up)
// with Debian's real xtb: RUN JOB, STOP JOB and RUN BATCH on the cluster, its
// failures, an outage of the controller, and the limit on this computer.
class TestClusterWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void waterSinglePoint();
    void stopJobCancelsAnMdRun();
    void batchGoesAsOneJobArray();
    void invalidPartitionSubmitsNothing_data();
    void invalidPartitionSubmitsNothing();
    void controllerOutageLosesNothing();
    void localLimitRunsTwoAtATime();

private:
    void writeSettings(const QByteArray &text) { writeFile(path(QStringLiteral("settings.ini")), text); }
    void onCluster(const QByteArray &slurmSection = QByteArray());
    void select(const QString &fullPath);
    // RUN JOB for `name` on water.xyz in mols/ with the given options and input.
    JobId runJob(const QString &name, const QString &options, const QString &input = QString());
    QString path(const QString &relative) const { return m_dir->filePath(relative); }
    const Job &job(JobId id) const { return *ui->jobs->find(id); }

    SlurmCluster m_cluster;
    // Empty when the cluster is up; otherwise the text passed to QSKIP.
    QString m_skip;
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<WorkDirGuard> m_cwd;
    std::unique_ptr<TestSupport::Window> m_window;
    // Points into m_window; cleanup sets it back to null when the window goes.
    Ui_MainWindow *ui = nullptr;
};

void TestClusterWindow::initTestCase()
{
    // Not skipped here, so that localLimitRunsTwoAtATime, which needs no cluster, still runs when
    // the cluster cannot start.
    m_skip = m_cluster.start();
}

void TestClusterWindow::cleanupTestCase()
{
    m_cluster.stop();
}

void TestClusterWindow::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    // Job folders must be where the node can reach them; here it is this machine.
    m_cwd = std::make_unique<WorkDirGuard>();
    QVERIFY(m_cwd->enter(m_dir->path()));
    // No job_backend key, so a test that does not call onCluster uses the local backend.
    writeSettings("[General]\nxtb_path=/usr/bin\n");
    writeFile(path(QStringLiteral("mols/water.xyz")), water);
    // Made after settings.ini and the structure exist in the working directory.
    m_window = std::make_unique<TestSupport::Window>();
    ui = m_window->ui.get();
}

void TestClusterWindow::cleanup()
{
    // Local jobs end before their folder and the window are removed.
    if (ui)
        ui->jobs->waitForLocalJobs();
    // Whatever a failed test left on the cluster ends with it.
    if (m_skip.isEmpty())
        SlurmCluster::query(QStringLiteral("scancel"), {QStringLiteral("--user=root")});
    // Reverse order of init: the window goes while its working directory still exists, and the
    // directory guard goes before the temporary folder is deleted.
    m_window.reset();
    ui = nullptr;
    m_cwd.reset();
    m_dir.reset();
}

void TestClusterWindow::onCluster(const QByteArray &slurmSection)
{
    // The extra text is appended after poll_interval_ms, so its keys land in the [slurm] section,
    // as partition does in invalidPartitionSubmitsNothing.
    writeSettings("[General]\nxtb_path=/usr/bin\njob_backend=slurm\n[slurm]\npoll_interval_ms=200\n" + slurmSection);
}

void TestClusterWindow::select(const QString &fullPath)
{
    // Fills the full path, the file name and its folder, as picking a structure would.
    ui->lineEdit_18->setText(fullPath);
    ui->lineEdit_15->setText(QFileInfo(fullPath).fileName());
    ui->lineEdit_17->setText(QFileInfo(fullPath).path());
}

JobId TestClusterWindow::runJob(const QString &name, const QString &options, const QString &input)
{
    select(path(QStringLiteral("mols/water.xyz")));
    ui->lineEdit->setText(name);
    // runJob("job_1", "--gfn 2") gives " --gfn 2 water.xyz > job_1.out"; the report later appears
    // in mols/job_1/job_1.out.
    ui->lineEdit_2->setText(QStringLiteral(" %1 water.xyz > %2.out").arg(options, name));
    ui->textEdit_5->setPlainText(input);
    ui->pushButton_3->click();
    // The id the window recorded under the job name; callers verify it is set before going on.
    return ui->process_ids.value(name);
}

void TestClusterWindow::waterSinglePoint()
{
    if (!m_skip.isEmpty())
        QSKIP(qPrintable(m_skip));
    onCluster();
    const JobId id = runJob(QStringLiteral("job_1"), QStringLiteral("--gfn 2"));
    QVERIFY(id);
    QCOMPARE(job(id).backend, QStringLiteral("slurm"));
    // A single job gets a plain numeric id, unlike the 57_3 form of array tasks.
    QVERIFY2(QRegularExpression(QStringLiteral("^\\d+$")).match(job(id).schedulerId).hasMatch(),
             qPrintable(job(id).schedulerId));
    // Submitted, not started yet: the entry says so.
    QCOMPARE(ui->listWidget_2->count(), 1);
    // Checked straight after the click, before any poll has seen the job start.
    QVERIFY(ui->listWidget_2->item(0)->font().italic());
    QCOMPARE(ui->listWidget_2->item(0)->toolTip(), QStringLiteral("Queued: waits for its turn to start"));

    // The entry leaves the list once the job has ended.
    QTRY_COMPARE_WITH_TIMEOUT(ui->listWidget_2->count(), 0, 60000);
    QCOMPARE(job(id).state, JobState::Finished);
    QCOMPARE(job(id).exitStatus, std::optional<int>(0));
    QCOMPARE(TestSupport::slurm(*ui).schedulerState(id), QStringLiteral("COMPLETED"));
    const QByteArray report = readFile(path(QStringLiteral("mols/job_1/job_1.out")));
    QVERIFY(report.contains("coordinate file            : water.xyz"));
    QVERIFY(report.contains("| TOTAL ENERGY"));
    QVERIFY(report.contains("* finished run on"));
    // The batch script written for sbatch stays in the job folder.
    QVERIFY(QFileInfo::exists(path(QStringLiteral("mols/job_1/") + QLatin1String(Slurm::scriptName))));
}

void TestClusterWindow::stopJobCancelsAnMdRun()
{
    if (!m_skip.isEmpty())
        QSKIP(qPrintable(m_skip));
    onCluster();
    const QByteArray mark = QUuid::createUuid().toByteArray(QUuid::WithoutBraces);
    const QByteArray marker = "TESSORA_TREE_MARK=" + mark;
    KillMarkedOnExit leftovers(marker);
    // Set only around the launch, so only this job's environment carries the marker to the node.
    qputenv("TESSORA_TREE_MARK", mark);
    const JobId id = runJob(QStringLiteral("md_1"), QStringLiteral("--gfn 2 --md --input input.inp"), mdInput.arg(50));
    qunsetenv("TESSORA_TREE_MARK");
    QVERIFY(id);

    // Waits for the real xtb on the node before expecting Running, so STOP JOB hits a computation
    // in progress.
    QTRY_VERIFY_WITH_TIMEOUT(!markedXtb(marker).empty(), 30000);
    QTRY_COMPARE_WITH_TIMEOUT(job(id).state, JobState::Running, 10000);
    QVERIFY(!ui->listWidget_2->item(0)->font().italic());
    // STOP JOB acts on the selected entry.
    ui->listWidget_2->setCurrentRow(0);
    ui->pushButton_5->click();

    QTRY_COMPARE_WITH_TIMEOUT(job(id).state, JobState::Stopped, 30000);
    QCOMPARE(TestSupport::slurm(*ui).schedulerState(id), QStringLiteral("CANCELLED"));
    QCOMPARE(ui->listWidget_2->count(), 0);
    // The node ends the job's processes within its kill grace.
    QTRY_COMPARE_WITH_TIMEOUT(markedXtb(marker), std::vector<int>(), 10000);
    // An MD run of time 50 cannot have reached xtb's closing line.
    QVERIFY(!readFile(path(QStringLiteral("mols/md_1/md_1.out"))).contains("* finished run on"));
}

void TestClusterWindow::batchGoesAsOneJobArray()
{
    if (!m_skip.isEmpty())
        QSKIP(qPrintable(m_skip));
    onCluster();
    const int count = 20;
    QStringList structures;
    for (int i = 0; i < count; ++i) {
        // Each its own geometry, so that each output tells which one it had.
        structures << path(QStringLiteral("mols/w%1.xyz").arg(i, 2, 10, QLatin1Char('0')));
        writeFile(structures.last(), waterWithBond(0.700 + 0.01 * i));
    }
    ui->listWidget->addItems(structures);
    select(structures.first());

    QStringList progress;
    QTimer recorder;
    // Collects each new text of the visible progress box, skipping a text equal to the one
    // collected just before.
    QObject::connect(&recorder, &QTimer::timeout, [&progress] {
        for (QWidget *w : QApplication::topLevelWidgets()) {
            auto *box = qobject_cast<QMessageBox *>(w);
            if (box && box->isVisible() && box->windowTitle() == "Batch Job Progress" && !box->text().isEmpty() &&
                (progress.isEmpty() || progress.last() != box->text()))
                progress << box->text();
        }
    });
    // A zero interval fires on every pass of the event loop, including the modal loops the batch
    // runs in.
    recorder.start(0);
    const std::size_t before = ui->jobs->table().size();
    StdoutCapture out;
    QStringList seen;
    {
        // Answers every dialog with Ok and records what each showed, until the scope ends.
        TestSupport::ModalAnswers modals({QMessageBox::Ok});
        ui->pushButton_7->click();
        seen = modals.seen;
    }
    const QStringList lines = out.lines();
    // One more pass so the box's last text is collected before the timer stops.
    QCoreApplication::processEvents();
    recorder.stop();

    // As locally: one question, the same lines and counts, no entry per item.
    QCOMPARE(seen.size(), 1);
    QVERIFY(seen.at(0).startsWith("Warning|Caution, this will run calculations on all structures"));
    QCOMPARE(lines.filter(QStringLiteral("modified command:  /usr/bin/xtb w")).size(), count);
    // Twenty counts, from 1/20 up to 20/20 at index 19, then the closing line: 21 texts.
    QCOMPARE(progress.size(), count + 1);
    QCOMPARE(progress.at(count - 1), QStringLiteral("Jobs completed: 20/20"));
    QCOMPARE(progress.last(), QStringLiteral("Hurray... Batch job finished"));
    // The whole batch has one entry in the list.
    QCOMPARE(ui->listWidget_2->count(), 1);

    // Twenty jobs of their own, tasks 0..19 of one array: one sbatch.
    QCOMPARE(ui->jobs->table().size(), before + count);
    std::vector<JobId> ids;
    for (JobId id : ui->jobs->table().ids()) {
        if (job(id).batchItem)
            ids.push_back(id);
    }
    QCOMPARE(int(ids.size()), count);
    // The array id is the part before the underscore: "57_3" gives "57".
    const QString array = job(ids.front()).schedulerId.section(QLatin1Char('_'), 0, 0);
    for (int i = 0; i < count; ++i)
        QCOMPARE(job(ids[i]).schedulerId, QStringLiteral("%1_%2").arg(array).arg(i));
    // The job name field maps to the last item of the batch.
    QCOMPARE(ui->process_ids.value(ui->lineEdit->text()), ids.back());

    QVERIFY(QTest::qWaitFor(
        [&] { return std::all_of(ids.begin(), ids.end(), [&](JobId id) { return isEnded(job(id).state); }); }, 120000));
    static const QRegularExpression energy(QStringLiteral("\\| TOTAL ENERGY\\s+(\\S+) Eh"));
    std::set<QString> energies;
    for (int i = 0; i < count; ++i) {
        const QString name = QStringLiteral("w%1").arg(i, 2, 10, QLatin1Char('0'));
        QCOMPARE(job(ids[i]).state, JobState::Finished);
        QCOMPARE(job(ids[i]).exitStatus, std::optional<int>(0));
        const QString report = QString::fromUtf8(readFile(path(QStringLiteral("mols/%1/%1.out").arg(name))));
        QVERIFY2(report.contains("coordinate file            : " + name + ".xyz"), qPrintable(name));
        QVERIFY2(report.contains("* finished run on"), qPrintable(name));
        const QRegularExpressionMatch m = energy.match(report);
        QVERIFY2(m.hasMatch(), qPrintable(name));
        energies.insert(m.captured(1));
    }
    // Twenty different energies show each task read its own geometry.
    QCOMPARE(int(energies.size()), count);
}

void TestClusterWindow::invalidPartitionSubmitsNothing_data()
{
    QTest::addColumn<bool>("batch");
    QTest::newRow("RUN JOB") << false;
    QTest::newRow("RUN BATCH") << true;
}

void TestClusterWindow::invalidPartitionSubmitsNothing()
{
    if (!m_skip.isEmpty())
        QSKIP(qPrintable(m_skip));
    QFETCH(bool, batch);
    // sbatch rejects the unknown partition, so nothing reaches the queue.
    onCluster("partition=nosuchpartition\n");
    const QStringList before = clusterJobs();

    QStringList seen;
    {
        TestSupport::ModalAnswers modals({QMessageBox::Ok});
        if (batch) {
            writeFile(path(QStringLiteral("mols/a.xyz")), water);
            writeFile(path(QStringLiteral("mols/b.xyz")), hydrogen);
            ui->listWidget->addItems({path(QStringLiteral("mols/a.xyz")), path(QStringLiteral("mols/b.xyz"))});
            ui->pushButton_7->click();
        } else {
            runJob(QStringLiteral("job_1"), QStringLiteral("--gfn 2"));
        }
        seen = modals.seen;
    }
    // The refusal in sbatch's own words.
    QCOMPARE(seen.size(), batch ? 2 : 1);
    QVERIFY2(seen.last().startsWith(batch ? "Batch not submitted|" : "Job not submitted|"), qPrintable(seen.last()));
    QVERIFY2(seen.last().contains("invalid partition specified"), qPrintable(seen.last()));
    // The cluster shows exactly the jobs it showed before.
    QCOMPARE(clusterJobs(), before);
    QCOMPARE(TestSupport::slurm(*ui).watchedCount(), std::size_t(0));
    if (batch)
        QCOMPARE(ui->listWidget_2->item(0)->text(), QStringLiteral("Hurray... Batch job finished"));
    for (int row = 0; row < ui->listWidget_2->count(); ++row)
        QCOMPARE(Ui_MainWindow::entryJob(ui->listWidget_2->item(row)), JobId(0));
    QCOMPARE(ui->process_ids.size(), std::size_t(0));
}

void TestClusterWindow::controllerOutageLosesNothing()
{
    if (!m_skip.isEmpty())
        QSKIP(qPrintable(m_skip));
    onCluster();
    // Long enough (seconds) to be still running when the controller stops.
    const JobId id = runJob(QStringLiteral("md_2"), QStringLiteral("--gfn 2 --md --input input.inp"), mdInput.arg(1.5));
    QVERIFY(id);
    QTRY_COMPARE_WITH_TIMEOUT(job(id).state, JobState::Running, 30000);

    // Jobs go on running on the node while slurmctld is down.
    QVERIFY(m_cluster.stopController());
    // squeue gives up on a controller that is gone after its own retries (about 18 s).
    QTRY_VERIFY_WITH_TIMEOUT(ui->statusbar->currentMessage().contains(QLatin1String("not answering")), 60000);
    // An unanswered poll leaves the job as it was rather than ending it.
    QCOMPARE(job(id).state, JobState::Running);
    QCOMPARE(ui->listWidget_2->count(), 1);
    // The notice stays for the whole outage, also after a later line's time is up.
    QCoreApplication::processEvents();
    // Pending updates are handled first; clearing the status bar then brings the notice straight
    // back while the outage lasts.
    ui->statusbar->clearMessage();
    QVERIFY2(ui->statusbar->currentMessage().startsWith(QLatin1String("The cluster is not answering")),
             qPrintable(ui->statusbar->currentMessage()));

    QVERIFY(m_cluster.startController());
    // Once the controller is back with its saved state, the job is polled to its real end.
    QTRY_VERIFY_WITH_TIMEOUT(isEnded(job(id).state), 90000);
    QCOMPARE(job(id).state, JobState::Finished);
    QCOMPARE(job(id).exitStatus, std::optional<int>(0));
    QCOMPARE(ui->listWidget_2->count(), 0);
    QVERIFY(readFile(path(QStringLiteral("mols/md_2/md_2.out"))).contains("* finished run on"));
    // The notice is gone, and clearing the status bar no longer restores it.
    QVERIFY(ui->clusterNotice.isEmpty());
    ui->statusbar->clearMessage();
    QVERIFY(ui->statusbar->currentMessage().isEmpty());
}

// No cluster needed: the limit of jobs on this computer, through the window.
void TestClusterWindow::localLimitRunsTwoAtATime()
{
    // The local backend with at most two jobs at once.
    writeSettings("[General]\nxtb_path=/usr/bin\nmax_parallel_jobs=2\n");
    const QByteArray mark = QUuid::createUuid().toByteArray(QUuid::WithoutBraces);
    const QByteArray marker = "TESSORA_TREE_MARK=" + mark;
    KillMarkedOnExit leftovers(marker);

    // The most jobs the table and the machine show running at any moment.
    int mostInTable = 0;
    std::size_t mostProcesses = 0;
    // Counts jobs in Running state in the table and marked xtb processes on the machine, keeping
    // the highest of each.
    auto sample = [&] {
        int running = 0;
        for (JobId id : ui->jobs->table().ids())
            running += job(id).state == JobState::Running;
        mostInTable = std::max(mostInTable, running);
        mostProcesses = std::max(mostProcesses, markedXtb(marker).size());
    };
    // Sampling on every job change catches each state step; the window as context ends the
    // connection with it.
    QObject::connect(&ui->jobs->table(), &JobTable::jobChanged, ui->mainWindow, sample);
    QTimer sampler;
    QObject::connect(&sampler, &QTimer::timeout, sample);
    // The timer also samples between table changes, when only the processes may differ.
    sampler.start(20);

    qputenv("TESSORA_TREE_MARK", mark);
    std::vector<JobId> ids;
    for (int i = 1; i <= 6; ++i) {
        ids.push_back(runJob(QStringLiteral("job_%1").arg(i), QStringLiteral("--gfn 2 --md --input input.inp"),
                             mdInput.arg(0.05)));
        QVERIFY(ids.back());
    }
    qunsetenv("TESSORA_TREE_MARK");
    QCOMPARE(ui->listWidget_2->count(), 6);
    // Right after six launches, two run and four wait.
    QCOMPARE(TestSupport::localQueue(*ui).runningCount(), std::size_t(2));
    QCOMPARE(TestSupport::localQueue(*ui).waitingCount(), std::size_t(4));
    for (int row = 0; row < 6; ++row)
        QCOMPARE(ui->listWidget_2->item(row)->font().italic(), row >= 2);

    QTRY_VERIFY_WITH_TIMEOUT(std::all_of(ids.begin(), ids.end(), [&](JobId id) { return isEnded(job(id).state); }),
                             120000);
    sampler.stop();
    // Exactly two: the limit held and was also reached.
    QCOMPARE(mostInTable, 2);
    QVERIFY2(mostProcesses <= 2, qPrintable(QString::number(mostProcesses)));
    QCOMPARE(ui->listWidget_2->count(), 0);
    for (int i = 0; i < 6; ++i) {
        QCOMPARE(job(ids[i]).state, JobState::Finished);
        QCOMPARE(job(ids[i]).exitStatus, std::optional<int>(0));
        const QString out = QStringLiteral("mols/job_%1/job_%1.out").arg(i + 1);
        QVERIFY2(readFile(path(out)).contains("* finished run on"), qPrintable(out));
    }
    // They started in the order they were made.
    for (int i = 1; i < 6; ++i)
        QVERIFY(job(ids[i - 1]).started <= job(ids[i]).started);
}

QTEST_MAIN(TestClusterWindow)
#include "tst_clusterwindow.moc"
