/*
 * A Qt Test suite that drives the application's main window against a local single-node Grid
 * Engine cell running real xtb, and also through an ssh host on the loopback address. main makes a
 * private home before Qt starts, runs the suite, and removes that home afterwards. initTestCase
 * starts the cell, and starts the ssh cluster only when xtb and the cell are available and the
 * home was made private. Each failure becomes a skip reason that the tests check. init gives each
 * test a fresh temporary working folder, a settings file selecting the sge backend, a water
 * structure and a new window whose status messages are collected. The tests fill the window's
 * fields, click its buttons, then poll the job table, qstat, the output files and the history
 * store.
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
#include <QtTest>

#include <set>

#include "app/mainwindow.h"
#include "jobs/cluster/clusterbackend.h"
#include "jobs/history/historystore.h"
#include "jobs/history/historytexts.h"
#include "jobs/service/backendnames.h"
#include "jobs/service/jobtable.h"
#include "jobtestsupport.h"
#include "remotecluster.h"
#include "sgecell.h"
#include "testsupport.h"
#include "workdirguard.h"

using namespace JobTest;

namespace {

// Set once in main before QApplication exists; initTestCase copies it into m_sshSkip only when the
// cell itself is usable, so a non-empty value skips just overSsh.
QString g_isolation; // why the home could not be made private, when it could not

// Builds a three-atom XYZ text whose first hydrogen has y coordinate `oh` with three decimals;
// 0.71 gives "H 0.0 0.710 0.587", so each batch item has its own geometry and energy.
QByteArray waterWithBond(double oh)
{
    return QStringLiteral("3\n\nO 0.0 0.0 0.0\nH 0.0 %1 0.587\nH 0.0 -0.757 0.587\n").arg(oh, 0, 'f', 3).toUtf8();
}

// %1 is the simulation time in xtb's $md block; the tests use 500 for runs that must still be
// going when stopped and 100 for the outage test.
const QString mdInput = QStringLiteral("$md\n   time=%1\n   step=1\n$end\n");

// The total energy an xtb output reports, as text.
QString totalEnergy(const QString &report)
{
    // Captures the token between "TOTAL ENERGY" and " Eh"; it is an empty string when the report
    // lacks that line, and callers treat empty as no energy.
    static const QRegularExpression energy(QStringLiteral("\\| TOTAL ENERGY\\s+(\\S+) Eh"));
    return energy.match(report).captured(1);
}

// Whether qstat still lists job `schedulerId` (its part before a task's dot).
bool cellKnows(const QString &schedulerId)
{
    // "-u *" lists the jobs of all users, not only the caller's.
    const QByteArray out = SgeCell::query(QStringLiteral("qstat"), {QStringLiteral("-u"), QStringLiteral("*")});
    // For an array task such as "57.3" only "57" is compared, because each qstat line is matched
    // on its first field alone.
    const QByteArray job = schedulerId.section(QLatin1Char('.'), 0, 0).toLatin1();
    for (const QByteArray &line : out.split('\n')) {
        // simplified() drops the leading padding so the job number is the first space-separated
        // field; header and separator lines never equal a numeric id.
        if (line.simplified().split(' ').value(0) == job)
            return true;
    }
    return false;
}

} // namespace

// The window against the machine's real single-node Grid Engine cell
// (tests/helpers/sge-up) with Debian's real xtb, here and through a real
// sshd on 127.0.0.1: RUN JOB, STOP JOB and RUN BATCH, a refusal, a job held
// in error, an outage of the queue master and a new window taking up a job.
class TestGridEngineWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void waterSinglePoint();
    void stopJobStopsAnMdRun();
    void batchGoesAsOneJobArray();
    void unknownQueueSubmitsNothing_data();
    void unknownQueueSubmitsNothing();
    void jobHeldInErrorShowsItsReason();
    void masterOutageLosesNothing();
    void newWindowTakesUpARunningJob();
    void overSsh_data();
    void overSsh();

private:
    void needCell();
    void writeSettings(const QByteArray &sgeSection = QByteArray());
    void newWindow();
    void select(const QString &fullPath);
    // RUN JOB for `name` on water.xyz in mols/ with the given options and input.
    JobId runJob(const QString &name, const QString &options, const QString &input = QString());
    // RUN BATCH over `count` waters of their own; their jobs, in order.
    std::vector<JobId> runBatch(int count);
    QString path(const QString &relative) const { return m_dir->filePath(relative); }
    const Job &job(JobId id) const { return *ui->jobs->find(id); }
    ClusterBackend &backend(const char *name) const
    {
        return *qobject_cast<ClusterBackend *>(ui->jobs->backend(QString::fromLatin1(name)));
    }
    std::optional<HistoryRecord> record(JobId id) const;

    // Started once for the whole suite and stopped in cleanupTestCase; masterOutageLosesNothing
    // stops and restarts its queue master in between.
    SgeCell m_cell;
    // Created only when both skip reasons before it are empty; reset before the cell stops.
    std::unique_ptr<RemoteCluster> m_ssh;
    // A non-empty reason skips every cell test through needCell.
    QString m_skip;
    // The skip reason for overSsh: the cell's reason first, then the isolation's, then whatever
    // starting the ssh cluster returned.
    QString m_sshSkip;
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<QTemporaryDir> m_remote; // the cluster's side of the files, outside every home
    std::unique_ptr<WorkDirGuard> m_cwd;
    std::unique_ptr<TestSupport::Window> m_window;
    // Points into m_window and is cleared together with it.
    Ui_MainWindow *ui = nullptr;
    // Filled by the connection made in newWindow and cleared in init, so it spans every window a
    // single test opens.
    QStringList m_status; // every status bar line of the test's windows
};

void TestGridEngineWindow::initTestCase()
{
    if (!QFile::exists(QStringLiteral("/usr/bin/xtb")))
        m_skip = QStringLiteral("xtb is not installed (run scripts/setup)");
    else
        m_skip = m_cell.start();
    // The ssh tests need the cell and a private home, so either earlier reason is enough to skip
    // them.
    m_sshSkip = m_skip.isEmpty() ? g_isolation : m_skip;
    if (m_sshSkip.isEmpty()) {
        m_ssh = std::make_unique<RemoteCluster>(QStringLiteral(TESSORA_TEST_HELPERS), false);
        m_sshSkip = m_ssh->start();
    }
}

void TestGridEngineWindow::cleanupTestCase()
{
    // Torn down in the reverse of initTestCase's start order.
    m_ssh.reset();
    m_cell.stop();
}

void TestGridEngineWindow::needCell()
{
    if (!m_skip.isEmpty())
        QSKIP(qPrintable(m_skip));
}

void TestGridEngineWindow::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_remote = std::make_unique<QTemporaryDir>();
    // Job folders must be where the execution daemon can reach them; here it is this machine.
    m_cwd = std::make_unique<WorkDirGuard>();
    QVERIFY(m_cwd->enter(m_dir->path()));
    // Tests may overwrite this file later with a queue, hold or host line before they submit.
    writeSettings();
    writeFile(path(QStringLiteral("mols/water.xyz")), water);
    // Cleared before the window exists, so a test sees only its own windows' messages.
    m_status.clear();
    newWindow();
}

void TestGridEngineWindow::cleanup()
{
    // Whatever a failed test left in the cell ends with it.
    if (m_skip.isEmpty())
        SgeCell::query(QStringLiteral("qdel"), {QStringLiteral("-u"), QStringLiteral("*")});
    // The window goes before the working directory and the folders it used are removed.
    m_window.reset();
    ui = nullptr;
    m_cwd.reset();
    m_dir.reset();
    m_remote.reset();
}

void TestGridEngineWindow::writeSettings(const QByteArray &sgeSection)
{
    // Every test starts with the sge backend and a 300 ms poll; `sgeSection` lines land in the
    // [sge] group because that group is written last.
    writeFile(path(QStringLiteral("settings.ini")),
              "[General]\nxtb_path=/usr/bin\njob_backend=sge\n[sge]\npoll_interval_ms=300\n" + sgeSection);
}

void TestGridEngineWindow::newWindow()
{
    // The previous window is destroyed before the new one is built; newWindowTakesUpARunningJob
    // relies on the job still being found afterwards.
    m_window.reset();
    m_window = std::make_unique<TestSupport::Window>();
    ui = m_window->ui.get();
    // Empty messages mark a cleared bar and are dropped; the connection ends with the status bar,
    // which is its context object.
    QObject::connect(ui->statusbar, &QStatusBar::messageChanged, ui->statusbar, [this](const QString &text) {
        if (!text.isEmpty())
            m_status << text;
    });
}

void TestGridEngineWindow::select(const QString &fullPath)
{
    // Fills the three structure fields the window reads: the full path, the file name and the
    // folder.
    ui->lineEdit_18->setText(fullPath);
    ui->lineEdit_15->setText(QFileInfo(fullPath).fileName());
    ui->lineEdit_17->setText(QFileInfo(fullPath).path());
}

JobId TestGridEngineWindow::runJob(const QString &name, const QString &options, const QString &input)
{
    select(path(QStringLiteral("mols/water.xyz")));
    ui->lineEdit->setText(name);
    // For job_1 with --gfnff this gives " --gfnff water.xyz > job_1.out"; the tests later read
    // that output as mols/<name>/<name>.out.
    ui->lineEdit_2->setText(QStringLiteral(" %1 water.xyz > %2.out").arg(options, name));
    ui->textEdit_5->setPlainText(input);
    ui->pushButton_3->click();
    // The id is looked up by job name after the click; unknownQueueSubmitsNothing checks that a
    // refused submission leaves process_ids empty.
    return ui->process_ids.value(name);
}

std::vector<JobId> TestGridEngineWindow::runBatch(int count)
{
    QStringList structures;
    for (int i = 0; i < count; ++i) {
        // Each its own geometry, so that each output tells which one it had.
        structures << path(QStringLiteral("mols/w%1.xyz").arg(i, 2, 10, QLatin1Char('0')));
        // The bond runs from 0.700 for i=0 to 0.890 for i=19.
        writeFile(structures.last(), waterWithBond(0.700 + 0.01 * i));
    }
    ui->listWidget->addItems(structures);
    select(structures.first());
    // GFN-FF: each item a fraction of a second.
    ui->comboBox_2->setCurrentText(QStringLiteral("GFN-FF"));
    {
        // Answers the window's modal dialogs with Ok only while this scope lasts.
        TestSupport::ModalAnswers modals({QMessageBox::Ok});
        ui->pushButton_7->click();
    }
    std::vector<JobId> ids;
    // Keeps only the batch items, in table order, which the tests take to be w00, w01 and so on.
    for (JobId id : ui->jobs->table().ids()) {
        if (job(id).batchItem)
            ids.push_back(id);
    }
    return ids;
}

std::optional<HistoryRecord> TestGridEngineWindow::record(JobId id) const
{
    const std::optional<qint64> key = ui->jobs->recordKey(id);
    // Having no key means the job has not reached the history yet; callers poll until it has.
    return key ? ui->jobs->history().record(*key) : std::nullopt;
}

void TestGridEngineWindow::waterSinglePoint()
{
    needCell();
    const JobId id = runJob(QStringLiteral("job_1"), QStringLiteral("--gfnff"));
    QVERIFY(id);
    QCOMPARE(job(id).backend, QString::fromLatin1(BackendNames::sge));
    // A single job gets a plain number, unlike a batch task's "array.task".
    QVERIFY2(QRegularExpression(QStringLiteral("^\\d+$")).match(job(id).schedulerId).hasMatch(),
             qPrintable(job(id).schedulerId));
    // One row while the job is in the cell; the list empties once the job ends.
    QCOMPARE(ui->listWidget_2->count(), 1);

    QTRY_COMPARE_WITH_TIMEOUT(ui->listWidget_2->count(), 0, 60000);
    QCOMPARE(job(id).state, JobState::Finished);
    QCOMPARE(job(id).exitStatus, std::optional<int>(0));
    const QString report = QString::fromUtf8(readFile(path(QStringLiteral("mols/job_1/job_1.out"))));
    QVERIFY(report.contains("coordinate file            : water.xyz"));
    QVERIFY(report.contains("* finished run on"));
    // The energy the output reports, in the status bar.
    QVERIFY(!totalEnergy(report).isEmpty());
    const double energy = totalEnergy(report).toDouble();
    const QStringList outcome = m_status.filter(QStringLiteral("job_1 finished"));
    QVERIFY2(!outcome.isEmpty(), qPrintable(m_status.join('\n')));
    static const QRegularExpression shown(QStringLiteral("(-\\d+\\.\\d+) Eh"));
    const QRegularExpressionMatch m = shown.match(outcome.last());
    QVERIFY2(m.hasMatch(), qPrintable(outcome.last()));
    // The status bar value must match the report's energy within 1e-3 Eh, which allows for
    // rounding between the two.
    QVERIFY(qAbs(m.captured(1).toDouble() - energy) < 1e-3);

    // The history says where it ran, as for a SLURM job.
    QTRY_VERIFY(record(id) && record(id)->job.state == JobState::Finished);
    QCOMPARE(HistoryTexts::columnText(*record(id), HistoryColumn::Where, QString()),
             QStringLiteral("cluster (%1)").arg(job(id).schedulerId));
}

void TestGridEngineWindow::stopJobStopsAnMdRun()
{
    needCell();
    // time=500 keeps xtb busy long enough for the job to be stopped while it is still running.
    const JobId id = runJob(QStringLiteral("md_1"), QStringLiteral("--gfnff --md --input input.inp"), mdInput.arg(500));
    QVERIFY(id);
    QTRY_COMPARE_WITH_TIMEOUT(job(id).state, JobState::Running, 30000);
    QVERIFY(!ui->listWidget_2->item(0)->font().italic());
    ui->listWidget_2->setCurrentRow(0);
    // STOP JOB on the selected row.
    ui->pushButton_5->click();

    QTRY_COMPARE_WITH_TIMEOUT(job(id).state, JobState::Stopped, 30000);
    QCOMPARE(ui->listWidget_2->count(), 0);
    // The cell must drop the job too, not only the window.
    QTRY_VERIFY_WITH_TIMEOUT(!cellKnows(job(id).schedulerId), 30000);
    // The output never reaches xtb's closing line, so the run was cut short.
    QVERIFY(!readFile(path(QStringLiteral("mols/md_1/md_1.out"))).contains("* finished run on"));
}

void TestGridEngineWindow::batchGoesAsOneJobArray()
{
    needCell();
    const int count = 20;
    const std::vector<JobId> ids = runBatch(count);
    QCOMPARE(int(ids.size()), count);
    // Tasks 1..20 of one array: one qsub.
    const QString array = job(ids.front()).schedulerId.section(QLatin1Char('.'), 0, 0);
    for (int i = 0; i < count; ++i) {
        // Task numbers start at 1: ids[0] is "57.1" and ids[19] is "57.20".
        QCOMPARE(job(ids[i]).schedulerId, QStringLiteral("%1.%2").arg(array).arg(i + 1));
        QCOMPARE(job(ids[i]).backend, QString::fromLatin1(BackendNames::sge));
    }
    // The whole array shows as a single row.
    QCOMPARE(ui->listWidget_2->count(), 1);

    QVERIFY(QTest::qWaitFor(
        [&] { return std::all_of(ids.begin(), ids.end(), [&](JobId id) { return isEnded(job(id).state); }); }, 120000));
    std::set<QString> energies;
    for (int i = 0; i < count; ++i) {
        const QString name = QStringLiteral("w%1").arg(i, 2, 10, QLatin1Char('0'));
        QCOMPARE(job(ids[i]).state, JobState::Finished);
        const QString report = QString::fromUtf8(readFile(path(QStringLiteral("mols/%1/%1.out").arg(name))));
        QVERIFY2(report.contains("coordinate file            : " + name + ".xyz"), qPrintable(name));
        QVERIFY2(report.contains("* finished run on"), qPrintable(name));
        energies.insert(totalEnergy(report));
    }
    // Missing energies would all collapse into one empty string; removing it means any missing
    // energy lowers the count and fails the compare.
    energies.erase(QString());
    // Twenty distinct energies show that each task ran its own geometry.
    QCOMPARE(int(energies.size()), count);
}

void TestGridEngineWindow::unknownQueueSubmitsNothing_data()
{
    QTest::addColumn<bool>("batch");
    QTest::newRow("RUN JOB") << false;
    QTest::newRow("RUN BATCH") << true;
}

void TestGridEngineWindow::unknownQueueSubmitsNothing()
{
    needCell();
    QFETCH(bool, batch);
    // The queue line lands in [sge], and qsub rejects the unknown queue.
    writeSettings("queue=nosuchqueue\n");
    QStringList seen;
    {
        TestSupport::ModalAnswers modals({QMessageBox::Ok});
        if (batch) {
            writeFile(path(QStringLiteral("mols/a.xyz")), water);
            writeFile(path(QStringLiteral("mols/b.xyz")), hydrogen);
            ui->listWidget->addItems({path(QStringLiteral("mols/a.xyz")), path(QStringLiteral("mols/b.xyz"))});
            ui->pushButton_7->click();
        } else {
            runJob(QStringLiteral("job_1"), QStringLiteral("--gfnff"));
        }
        // Copied inside the scope, while modals still exists.
        seen = modals.seen;
    }
    // The refusal in qsub's own words.
    QVERIFY(!seen.isEmpty());
    // The recorded dialog text begins with its heading followed by '|'.
    QVERIFY2(seen.last().startsWith(batch ? "Batch not submitted|" : "Job not submitted|"), qPrintable(seen.last()));
    QVERIFY2(seen.last().contains("unknown queue \"nosuchqueue\""), qPrintable(seen.last()));
    // Nothing is left for the backend to poll.
    QCOMPARE(backend(BackendNames::sge).watchedCount(), std::size_t(0));
    for (int row = 0; row < ui->listWidget_2->count(); ++row)
        QCOMPARE(Ui_MainWindow::entryJob(ui->listWidget_2->item(row)), JobId(0));
    QCOMPARE(ui->process_ids.size(), std::size_t(0));
}

void TestGridEngineWindow::jobHeldInErrorShowsItsReason()
{
    needCell();
    // Held at submission; its folder goes before it is released, so Grid
    // Engine cannot enter it and holds the job in error (Eqw).
    writeSettings("queue=all.q\nextra_options=-h\n");
    const JobId id = runJob(QStringLiteral("job_e"), QStringLiteral("--gfnff"));
    QVERIFY(id);
    const QString schedulerId = job(id).schedulerId;
    QVERIFY(QDir(path(QStringLiteral("mols/job_e"))).removeRecursively());
    QProcess release;
    // qrls releases the hold; exit code 0 shows the cell accepted the release.
    release.start(QStringLiteral("qrls"), {schedulerId});
    QVERIFY(release.waitForFinished(30000) && release.exitCode() == 0);

    QTRY_VERIFY_WITH_TIMEOUT(isEnded(job(id).state), 60000);
    QCOMPARE(job(id).state, JobState::Failed);
    // The window's failure reason must carry the execution daemon's "can't chdir" text.
    QVERIFY2(job(id).reason.contains(QLatin1String("can't chdir")), qPrintable(job(id).reason));
    QCOMPARE(ui->listWidget_2->count(), 0);
    const QStringList outcome = m_status.filter(QStringLiteral("job_e failed"));
    QVERIFY2(!outcome.isEmpty() && outcome.last().contains(QLatin1String("can't chdir")),
             qPrintable(m_status.join('\n')));
    QTRY_VERIFY(record(id) && record(id)->job.state == JobState::Failed);
    const QString shown = HistoryTexts::columnText(*record(id), HistoryColumn::Outcome, QString());
    QVERIFY2(shown.contains(QLatin1String("can't chdir")), qPrintable(shown));
    // Deleted from the queue, not left there in error.
    QTRY_VERIFY_WITH_TIMEOUT(!cellKnows(schedulerId), 30000);
}

void TestGridEngineWindow::masterOutageLosesNothing()
{
    needCell();
    // Long enough (about 25 s) to be still running when the master is back.
    const JobId id = runJob(QStringLiteral("md_2"), QStringLiteral("--gfnff --md --input input.inp"), mdInput.arg(100));
    QVERIFY(id);
    QTRY_COMPARE_WITH_TIMEOUT(job(id).state, JobState::Running, 30000);

    QVERIFY(m_cell.stopMaster());
    // The window reports the master as not answering instead of failing the job.
    QTRY_VERIFY_WITH_TIMEOUT(ui->statusbar->currentMessage().contains(QLatin1String("not answering")), 60000);
    // During the outage the job keeps its Running state and its row.
    QCOMPARE(job(id).state, JobState::Running);
    QCOMPARE(ui->listWidget_2->count(), 1);

    QVERIFY(m_cell.startMaster());
    // 120 s covers the master's restart plus the rest of the run.
    QTRY_VERIFY_WITH_TIMEOUT(isEnded(job(id).state), 120000);
    QCOMPARE(job(id).state, JobState::Finished);
    QCOMPARE(job(id).exitStatus, std::optional<int>(0));
    QCOMPARE(ui->listWidget_2->count(), 0);
    QVERIFY(readFile(path(QStringLiteral("mols/md_2/md_2.out"))).contains("* finished run on"));
    // No cluster notice remains once the master answers again.
    QVERIFY(ui->clusterNotice.isEmpty());
}

void TestGridEngineWindow::newWindowTakesUpARunningJob()
{
    needCell();
    const JobId id = runJob(QStringLiteral("md_3"), QStringLiteral("--gfnff --md --input input.inp"), mdInput.arg(500));
    QVERIFY(id);
    QTRY_COMPARE_WITH_TIMEOUT(job(id).state, JobState::Running, 30000);
    const QString schedulerId = job(id).schedulerId;

    // The job runs on without the window; the next one finds it in the history.
    newWindow();
    std::optional<JobId> taken;
    QVERIFY(QTest::qWaitFor(
        [&] {
            for (JobId other : ui->jobs->table().ids()) {
                if (job(other).schedulerId == schedulerId)
                    taken = other;
            }
            return taken.has_value();
        },
        30000));
    QCOMPARE(job(*taken).backend, QString::fromLatin1(BackendNames::sge));
    QTRY_COMPARE_WITH_TIMEOUT(job(*taken).state, JobState::Running, 30000);
    // The job is still known to the cell, so the new window took up a live job, not a finished
    // one.
    QVERIFY(cellKnows(schedulerId));

    // Stopped through the job service directly instead of through the button.
    ui->jobs->stop(*taken);
    QTRY_COMPARE_WITH_TIMEOUT(job(*taken).state, JobState::Stopped, 30000);
    QTRY_VERIFY_WITH_TIMEOUT(!cellKnows(schedulerId), 30000);
    QTRY_VERIFY(record(*taken) && record(*taken)->job.state == JobState::Stopped);
}

void TestGridEngineWindow::overSsh_data()
{
    QTest::addColumn<bool>("batch");
    QTest::newRow("RUN JOB") << false;
    QTest::newRow("RUN BATCH") << true;
}

void TestGridEngineWindow::overSsh()
{
    if (!m_sshSkip.isEmpty())
        QSKIP(qPrintable(m_sshSkip));
    QFETCH(bool, batch);
    // The cluster's folders are outside every home: the cell's execution
    // daemon may have started outside this program's private one.
    writeSettings("host=" + QByteArray(RemoteCluster::alias) + "\nremote_dir=" + m_remote->path().toUtf8() + "\n");
    std::vector<JobId> ids;
    QStringList names;
    if (batch) {
        ids = runBatch(3);
        // runBatch gives its items names in this order.
        names = QStringList{"w00", "w01", "w02"};
    } else {
        ids = {runJob(QStringLiteral("job_1"), QStringLiteral("--gfnff"))};
        names = QStringList{"job_1"};
    }
    QCOMPARE(int(ids.size()), names.size());
    for (JobId id : ids) {
        QVERIFY(id);
        QCOMPARE(job(id).backend, QString::fromLatin1(BackendNames::sgeSsh));
        // Each job's cluster folder lies under the temporary remote folder.
        QVERIFY2(job(id).remoteFolder.startsWith(m_remote->path()), qPrintable(job(id).remoteFolder));
    }
    QVERIFY(QTest::qWaitFor(
        [&] { return std::all_of(ids.begin(), ids.end(), [&](JobId id) { return isEnded(job(id).state); }); }, 120000));
    for (int i = 0; i < names.size(); ++i) {
        QCOMPARE(job(ids[i]).state, JobState::Finished);
        // Copied back to the job's own folder here.
        const QString report = QString::fromUtf8(readFile(path(QStringLiteral("mols/%1/%1.out").arg(names[i]))));
        QVERIFY2(report.contains("* finished run on"), qPrintable(names[i]));
        QVERIFY2(!totalEnergy(report).isEmpty(), qPrintable(names[i]));
        // The history keeps the cluster's folder, which its tool tip shows.
        QTRY_VERIFY(record(ids[i]) && isEnded(record(ids[i])->job.state));
        // The history stores the same cluster folder as the live job.
        QCOMPARE(record(ids[i])->job.remoteFolder, job(ids[i]).remoteFolder);
        QCOMPARE(HistoryTexts::columnText(*record(ids[i]), HistoryColumn::Where, QString()),
                 QStringLiteral("cluster (%1)").arg(job(ids[i]).schedulerId));
    }
}

int main(int argc, char *argv[])
{
    // Before any thread: the private home (the ssh client's configuration) is this thread's and its children's view.
    g_isolation = RemoteCluster::isolateHome();
    int status = 0;
    {
        QApplication app(argc, argv);
        // A fixed 96 dpi keeps widget metrics the same on every machine.
        app.setAttribute(Qt::AA_Use96Dpi, true);
        TestGridEngineWindow test;
        status = QTest::qExec(&test, argc, argv);
    }
    // Removes the private home made at the start, after every test and window has ended.
    RemoteCluster::removeHome();
    return status;
}

#include "tst_gridenginewindow.moc"
