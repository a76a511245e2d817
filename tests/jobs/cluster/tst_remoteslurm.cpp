/*
 * Runs jobs end to end on a SLURM cluster reached over ssh: tests press the window's run, stop and
 * batch buttons, or use ClusterBackend directly, then wait with QTRY macros until the job table
 * shows an ended state and compare the files, messages and history with what the same xtb run
 * gives locally. main isolates a private home before QApplication exists, and initTestCase starts
 * the RemoteCluster; the reason either failed is kept in m_skip, and every cluster test skips
 * through needCluster. Each test gets a fresh temporary working folder, a settings.ini naming the
 * cluster alias, a new window and water.xyz selected; cleanup undoes these and empties the remote
 * jobs folder. Quoting and ssh error wording are tested without a cluster.
 */
#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QMessageBox>
#include <QPushButton>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QTimer>
#include <QtTest>

#include "app/mainwindow.h"
#include "jobs/cluster/clusterbackend.h"
#include "jobs/cluster/slurmdialect.h"
#include "jobs/cluster/sshrunner.h"
#include "jobs/history/historystore.h"
#include "jobs/jobtestsupport.h"
#include "jobs/remotecluster.h"
#include "jobs/service/jobtable.h"
#include "setup/shellquote.h"
#include "testsupport.h"
#include "workdirguard.h"

using namespace JobTest;

namespace {

// Empty when the home was isolated; initTestCase copies it into m_skip.
QString g_isolation; // why the home could not be made private, when it could not

// The "TOTAL ENERGY" line of an xtb output.
QByteArray totalEnergy(const QByteArray &report)
{
    // The first line naming the total energy; simplified() collapses runs of spaces, so two
    // reports compare equal whatever their column padding.
    for (const QByteArray &line : report.split('\n')) {
        if (line.contains("TOTAL ENERGY"))
            return line.simplified();
    }
    // An empty result means xtb printed no total energy; callers check the local side is not empty
    // before comparing.
    return QByteArray();
}

// The energy xtb gives for `structure` here, as a single point.
QByteArray energyHere(const QByteArray &structure)
{
    QTemporaryDir here;
    writeFile(here.filePath("mol.xyz"), structure);
    QProcess xtb;
    xtb.setWorkingDirectory(here.path());
    // The same xtb path that writeSettings gives as xtb_path; a run that fails or passes 60 s
    // yields an empty energy.
    xtb.start(QStringLiteral("/usr/bin/xtb"), {"--gfn", "2", "mol.xyz"});
    xtb.waitForFinished(60000);
    return totalEnergy(xtb.readAllStandardOutput());
}

// Every file under `folder` (hidden ones too) with its content.
std::map<QString, QByteArray> snapshot(const QString &folder)
{
    std::map<QString, QByteArray> files;
    // Keys are paths relative to the folder and include hidden and system files, so two snapshots
    // are equal only when every name and every byte match.
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        files[QDir(folder).relativeFilePath(file)] = readFile(file);
    }
    return files;
}

QStringList filesUnder(const QString &folder, const QString &pattern)
{
    QStringList found;
    // The name filter applies to files only; subdirectories are still walked.
    QDirIterator it(folder, {pattern}, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        found << it.next();
    return found;
}

} // namespace

// RUN JOB, STOP JOB and RUN BATCH through the real window against a remote
// cluster: the real ssh client, a real sshd on 127.0.0.1, the single-node
// SLURM behind it and the real xtb. The cluster's files are in a home of
// their own, so a copy that did not happen cannot pass.
class TestRemoteSlurm : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void quotesEveryWordForTheRemoteShell();
    void explainsSshFailures_data();
    void explainsSshFailures();

    void waterOptimisationComesBack();
    void sameNamedFoldersKeepTheirOwnResults();
    void emptiedClusterFolderBringsNothingBack();
    void takenUpJobComesBackFromItsOwnFolder();
    void stoppedMdComesBack();
    void batchRunsAsOneArray();
    void serverDownWhileAJobRuns();
    void unknownHostKeySubmitsNothing();
    void hostileJobName();

private:
    void needCluster();
    void writeSettings(const QString &host);
    void select(const QString &fullPath);
    QString path(const QString &relative) const { return m_dir->filePath(relative); }
    JobId runJob(const QString &name, const QString &command, const QString &input = QString());
    // Null when the id is unknown to the window's jobs.
    const Job *job(JobId id) const { return ui->jobs->find(id); }
    int clusterJobs() const;

    std::unique_ptr<RemoteCluster> m_cluster;
    QString m_skip;
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<WorkDirGuard> m_cwd;
    std::unique_ptr<TestSupport::Window> m_window;
    Ui_MainWindow *ui = nullptr;
};

void TestRemoteSlurm::initTestCase()
{
    // A failed isolation skips all cluster tests and keeps the cluster from starting at all.
    m_skip = g_isolation;
    if (m_skip.isEmpty()) {
        m_cluster = std::make_unique<RemoteCluster>(QStringLiteral(TESSORA_TEST_HELPERS));
        // start() returns an empty string on success, otherwise the reason given when skipping.
        m_skip = m_cluster->start();
    }
}

void TestRemoteSlurm::cleanupTestCase()
{
    m_cluster.reset();
}

void TestRemoteSlurm::needCluster()
{
    if (!m_skip.isEmpty())
        QSKIP(qPrintable(m_skip));
}

void TestRemoteSlurm::init()
{
    // A new folder per test, so no test sees another's job folders or settings.
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_cwd = std::make_unique<WorkDirGuard>();
    QVERIFY(m_cwd->enter(m_dir->path()));
    writeSettings(QString::fromLatin1(RemoteCluster::alias));
    m_window = std::make_unique<TestSupport::Window>();
    ui = m_window->ui.get();
    writeFile(path("mols/water.xyz"), water);
    // Fills the three fields the window takes the structure from: full path, file name and folder.
    select(path("mols/water.xyz"));
}

void TestRemoteSlurm::cleanup()
{
    // Window first, then the working directory back, then the folder removed, so nothing still in
    // use goes away first.
    m_window.reset();
    ui = nullptr;
    m_cwd.reset();
    m_dir.reset();
    // Emptied after every test, so unknownHostKeySubmitsNothing can check that the folder was
    // never made.
    if (!RemoteCluster::home().isEmpty())
        QDir(RemoteCluster::remoteJobs()).removeRecursively();
}

void TestRemoteSlurm::writeSettings(const QString &host)
{
    // A 300 ms poll lets the window see state changes quickly during a test.
    writeFile(path("settings.ini"), QStringLiteral("[General]\nxtb_path=/usr/bin\njob_backend=slurm\n"
                                                   "[slurm]\nhost=%1\npoll_interval_ms=300\n")
                                        .arg(host)
                                        .toUtf8());
}

void TestRemoteSlurm::select(const QString &fullPath)
{
    ui->lineEdit_18->setText(fullPath);
    ui->lineEdit_15->setText(QFileInfo(fullPath).fileName());
    ui->lineEdit_17->setText(QFileInfo(fullPath).path());
}

JobId TestRemoteSlurm::runJob(const QString &name, const QString &command, const QString &input)
{
    ui->lineEdit->setText(name);
    ui->lineEdit_2->setText(command);
    ui->textEdit_5->setPlainText(input);
    ui->pushButton_3->click();
    // process_ids maps the job name to its id; when the click submitted nothing, value() gives a
    // default JobId, compared with JobId(0) below.
    return ui->process_ids.value(name);
}

int TestRemoteSlurm::clusterJobs() const
{
    // -h drops the header, -t all keeps ended jobs and %i prints one id per line; the trailing
    // newline adds one empty piece, so "12\n13\n" splits into three and counts 2.
    return SlurmCluster::query(QStringLiteral("squeue"), {"-h", "-t", "all", "-o", "%i"}).split('\n').count() - 1;
}

void TestRemoteSlurm::quotesEveryWordForTheRemoteShell()
{
    // The remote shell reads the line; /bin/sh here must give back exactly the words.
    const QStringList words{"plain", "", "two words", "it's", "$(touch x)", "`x`", "a;b|c&d", "*", "~", "\\n", "-x"};
    // printf prints each word followed by a NUL byte; the words include an empty one, a quote,
    // command substitutions, globs, a tilde, a backslash and a leading dash.
    const QString line = SshCommandRunner::remoteCommand(QStringLiteral("printf"), QStringList{"%s\\0"} + words);
    QProcess shell;
    shell.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), line});
    QVERIFY(shell.waitForFinished());
    QList<QByteArray> got = shell.readAllStandardOutput().split('\0');
    // The piece after the final NUL is empty and is dropped.
    got.removeLast();
    QStringList back;
    for (const QByteArray &word : got)
        back << QString::fromUtf8(word);
    QCOMPARE(back, words);
}

void TestRemoteSlurm::explainsSshFailures_data()
{
    QTest::addColumn<QByteArray>("err");
    QTest::addColumn<QString>("says");
    QTest::newRow("unknown host key") << QByteArray("No ED25519 host key is known for [h]:22 and you have requested "
                                                    "strict checking.\r\nHost key verification failed.\r\n")
                                      << "is not known to ssh yet";
    QTest::newRow("changed host key") << QByteArray(
                                             "@@@@@@@\n@    WARNING: REMOTE HOST IDENTIFICATION HAS CHANGED!     @\n"
                                             "Host key verification failed.\n")
                                      << "has CHANGED";
    QTest::newRow("refused key") << QByteArray("root@h: Permission denied (publickey).\r\n") << "refused the login";
    QTest::newRow("unreachable") << QByteArray("ssh: connect to host h port 22: Connection refused\r\n")
                                 << "cannot be reached (ssh: connect to host h port 22: Connection refused)";
}

void TestRemoteSlurm::explainsSshFailures()
{
    QFETCH(QByteArray, err);
    QFETCH(QString, says);
    const QString text = SshCommandRunner::explainFailure(QStringLiteral("h"), err);
    QVERIFY2(text.contains(says), qPrintable(text));
    // Every explanation must also suggest an ssh or ssh-copy-id command for the host.
    QVERIFY2(text.contains(QLatin1String("ssh h")) || text.contains(QLatin1String("ssh-copy-id h")), qPrintable(text));
}

void TestRemoteSlurm::waterOptimisationComesBack()
{
    needCluster();
    const JobId id = runJob(QStringLiteral("job_1"), QStringLiteral(" --gfn 2 water.xyz --opt > job_1.out"));
    QVERIFY(id);
    QCOMPARE(job(id)->backend, QStringLiteral("slurm-ssh"));
    // The copy on the cluster, in <remote_dir>/<job folder>-<hash of its path>-<id>-<time>.
    const QString remote = job(id)->remoteFolder;
    QCOMPARE(QFileInfo(remote).path(), RemoteCluster::remoteJobs());
    // First 12 hex digits of the SHA-256 of the local job folder's encoded path; with id 1 the
    // remote name starts "job_1-<12 hex>-1-".
    const QByteArray hash =
        QCryptographicHash::hash(QFile::encodeName(path("mols/job_1")), QCryptographicHash::Sha256).toHex().left(12);
    QVERIFY2(
        QFileInfo(remote).fileName().startsWith(QStringLiteral("job_1-%1-%2-").arg(QString::fromLatin1(hash)).arg(id)),
        qPrintable(remote));
    QVERIFY(QFileInfo(remote + "/water.xyz").isFile());
    QTRY_VERIFY_WITH_TIMEOUT(isEnded(job(id)->state), 60000);
    QCOMPARE(job(id)->state, JobState::Finished);
    QCOMPARE(job(id)->exitStatus, std::optional<int>(0));
    // Once the job has ended it no longer appears in listWidget_2.
    QCOMPARE(ui->listWidget_2->count(), 0);

    // Everything xtb wrote came back, and no temporary folder stayed beside it.
    QVERIFY(QFileInfo(path("mols/job_1/xtbopt.xyz")).isFile());
    QCOMPARE(readFile(path("mols/job_1/xtbopt.xyz")), readFile(remote + "/xtbopt.xyz"));
    // Only the job folder and the structure remain; any staging folder left beside them would fail
    // this.
    QCOMPARE(QDir(path("mols")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             (QStringList{"job_1", "water.xyz"}));
    const QByteArray report = readFile(path("mols/job_1/job_1.out"));
    QVERIFY(report.contains("* finished run on"));

    // The same energy as the same run on this computer.
    QTemporaryDir here;
    writeFile(here.filePath("water.xyz"), water);
    QProcess xtb;
    xtb.setWorkingDirectory(here.path());
    // The same options as the cluster run, so the two total energies must match.
    xtb.start(QStringLiteral("/usr/bin/xtb"), {"--gfn", "2", "water.xyz", "--opt"});
    QVERIFY(xtb.waitForFinished(60000));
    const QByteArray local = totalEnergy(xtb.readAllStandardOutput());
    QVERIFY(!local.isEmpty());
    QCOMPARE(totalEnergy(report), local);
}

void TestRemoteSlurm::sameNamedFoldersKeepTheirOwnResults()
{
    needCluster();
    // Two projects, each with a structure folder "mols" and the default job
    // name, launched at once: the same file name, different molecules.
    writeFile(path("a/mols/mol.xyz"), water);
    writeFile(path("b/mols/mol.xyz"), ammonia);
    std::vector<JobId> ids;
    for (const char *project : {"a", "b"}) {
        select(path(QStringLiteral("%1/mols/mol.xyz").arg(QLatin1String(project))));
        ids.push_back(runJob(QStringLiteral("job_1"), QStringLiteral(" --gfn 2 mol.xyz > job_1.out")));
        QVERIFY(ids.back());
    }
    // A file written here while the job runs there is no namesake of anything fetched.
    writeFile(path("a/mols/job_1/notes.txt"), "mine");

    QTRY_VERIFY_WITH_TIMEOUT(isEnded(job(ids[0])->state) && isEnded(job(ids[1])->state), 90000);
    // Single-point energies of each molecule run here, one for each project's job.
    const QByteArray energies[] = {energyHere(water), energyHere(ammonia)};
    for (int i = 0; i < 2; ++i) {
        QCOMPARE(job(ids[i])->state, JobState::Finished);
        const QByteArray report = readFile(job(ids[i])->outputFile);
        QVERIFY(!energies[i].isEmpty());
        QCOMPARE(totalEnergy(report), energies[i]);
    }
    QCOMPARE(readFile(path("a/mols/job_1/notes.txt")), QByteArray("mine"));
    QCOMPARE(QDir(path("a/mols")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             (QStringList{"job_1", "mol.xyz"}));
    // The local paths differ, so their hashes, and with them the remote folders, differ too.
    QVERIFY(job(ids[0])->remoteFolder != job(ids[1])->remoteFolder);
}

void TestRemoteSlurm::emptiedClusterFolderBringsNothingBack()
{
    needCluster();
    // Long enough to be seen running between two polls of a busy machine
    // (a sanitizer build), where a short run may go from pending to done.
    const JobId id = runJob(QStringLiteral("md"), QStringLiteral(" --gfn 2 water.xyz --md --input input.inp > md.out"),
                            QStringLiteral("$md\n   time=3.0\n   step=1.0\n$end\n"));
    QVERIFY(id);
    QTRY_COMPARE_WITH_TIMEOUT(job(id)->state, JobState::Running, 120000);
    // An earlier run's output here, which the emptied copy must not replace.
    writeFile(path("mols/md/md.out"), "an earlier run");
    // Taken before the remote folder is emptied, to prove the local folder is not touched
    // afterwards.
    const std::map<QString, QByteArray> before = snapshot(path("mols/md"));

    // A scratch cleaner empties the job's folder on the cluster while xtb runs.
    const QString remote = job(id)->remoteFolder;
    QVERIFY(QFileInfo(remote + "/md.out").isFile());
    // (xtb may make or drop a file meanwhile: only the output's absence counts.)
    for (const QFileInfo &entry : QDir(remote).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot))
        entry.isDir() ? QDir(entry.filePath()).removeRecursively() : QFile::remove(entry.filePath());
    QVERIFY(!QFileInfo::exists(remote + "/md.out"));

    QTRY_VERIFY_WITH_TIMEOUT(isEnded(job(id)->state), 90000);
    // With its output gone from the cluster, the job ends as Lost rather than Finished.
    QCOMPARE(job(id)->state, JobState::Lost);
    // Byte for byte what was there before: nothing was copied back over the earlier output.
    QVERIFY(before == snapshot(path("mols/md")));
    QCOMPARE(QDir(path("mols")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             (QStringList{"md", "water.xyz"}));
    const QString says =
        QStringLiteral("the cluster's copy of %1 has no md.out: nothing was brought back").arg(path("mols/md"));
    QTRY_VERIFY2_WITH_TIMEOUT(ui->statusbar->currentMessage().contains(says),
                              qPrintable(ui->statusbar->currentMessage()), 10000);
    // Asks the history for a single record, which must be this job with the status bar's reason.
    const std::vector<HistoryRecord> records = ui->jobs->history().records(HistoryQuery{}, 0, 1);
    QCOMPARE(records.size(), std::size_t(1));
    QCOMPARE(records.front().job.state, JobState::Lost);
    QCOMPARE(records.front().reason, says);
}

void TestRemoteSlurm::takenUpJobComesBackFromItsOwnFolder()
{
    needCluster();
    // Submitted in one session, taken up in the next from its record.
    SshCommandRunner ssh([] { return QString::fromLatin1(RemoteCluster::alias); });
    Job job;
    job.name = QStringLiteral("job_1");
    job.folder = path("mols/job_1");
    job.outputFile = path("mols/job_1/job_1.out");
    job.commandLine = QStringLiteral("/usr/bin/xtb --gfn 2 water.xyz > job_1.out");
    job.backend = QStringLiteral("slurm-ssh");
    job.id = 1;
    writeFile(path("mols/job_1/water.xyz"), water);
    {
        ClusterBackend earlier(ssh, std::make_unique<SlurmDialect>(), path("settings.ini"));
        const SubmitResult submitted = earlier.submit(job);
        QVERIFY2(submitted.ok, qPrintable(submitted.error));
        job.schedulerId = submitted.schedulerId;
        job.remoteFolder = submitted.remoteFolder;
    }
    ClusterBackend later(ssh, std::make_unique<SlurmDialect>(), path("settings.ini"));
    JobTable table;
    table.attach(&later);
    const JobId id = table.add(job);
    // Taking the job up must succeed and then follow it to its end, reading its output from the
    // recorded remote folder.
    QVERIFY(later.resume(*table.find(id)));
    QTRY_VERIFY_WITH_TIMEOUT(isEnded(table.find(id)->state), 60000);
    QCOMPARE(table.find(id)->state, JobState::Finished);
    QVERIFY(readFile(job.outputFile).contains("* finished run on"));
}

void TestRemoteSlurm::stoppedMdComesBack()
{
    needCluster();
    const JobId id = runJob(QStringLiteral("md"), QStringLiteral(" --gfn 2 water.xyz --md --input input.inp > md.out"),
                            QStringLiteral("$md\n   time=100.0\n   step=1.0\n$end\n"));
    QVERIFY(id);
    QTRY_COMPARE_WITH_TIMEOUT(job(id)->state, JobState::Running, 30000);

    // The monitor shows the cluster's output while no local one exists.
    ui->listWidget_2->setCurrentRow(0);
    ui->display_job_content(ui->listWidget_2->item(0));
    // xtb writes its output in blocks: the first one holds its banner.
    QTRY_VERIFY_WITH_TIMEOUT(ui->textEdit_3->toPlainText().contains(QLatin1String("xtb")), 60000);
    // No local output exists yet, so the xtb banner in the monitor must have come from the
    // cluster's copy.
    QVERIFY(!QFileInfo::exists(path("mols/md/md.out")));

    // Stops the job: the scheduler must record it CANCELLED and its partial output must still be
    // copied back.
    ui->pushButton_5->click();
    QTRY_VERIFY_WITH_TIMEOUT(isEnded(job(id)->state), 60000);
    QCOMPARE(job(id)->state, JobState::Stopped);
    QVERIFY(SlurmCluster::query(QStringLiteral("scontrol"), {"-o", "show", "job", job(id)->schedulerId})
                .contains("JobState=CANCELLED"));
    // What the stopped run wrote came back.
    const QByteArray report = readFile(path("mols/md/md.out"));
    QVERIFY(!report.isEmpty());
    QVERIFY(!report.contains("* finished run on"));
}

void TestRemoteSlurm::batchRunsAsOneArray()
{
    needCluster();
    // RUN BATCH through the window on ten structures, each its own geometry,
    // so each output tells whose it is.
    ui->listWidget->clear();
    for (int i = 0; i < 10; ++i) {
        const QString file = path(QStringLiteral("batch/w%1.xyz").arg(i));
        writeFile(
            file,
            QStringLiteral("3\n\nO 0.0 0.0 0.0\nH 0.0 0.757 0.%1\nH 0.0 -0.757 0.587\n").arg(500 + 10 * i).toUtf8());
        ui->listWidget->addItem(file);
    }
    const int loginsBefore = m_cluster->logins();
    // Answers Ok to the modal dialog that RUN BATCH opens.
    TestSupport::onNextModal([](QWidget *box) { TestSupport::pressButton(box, QMessageBox::Ok); });
    ui->pushButton_7->click();

    std::vector<JobId> items;
    for (JobId id : ui->jobs->table().ids()) {
        if (ui->jobs->find(id)->batchItem)
            items.push_back(id);
    }
    QCOMPARE(items.size(), std::size_t(10));
    QSet<QString> arrays;
    for (JobId id : items)
        arrays << ui->jobs->find(id)->schedulerId.section(QLatin1Char('_'), 0, 0);
    // One array, not one job per item.
    QCOMPARE(arrays.size(), 1);
    QTRY_VERIFY_WITH_TIMEOUT(
        std::all_of(items.begin(), items.end(), [this](JobId id) { return isEnded(ui->jobs->find(id)->state); }),
        120000);
    for (JobId id : items) {
        const Job *job = ui->jobs->find(id);
        QCOMPARE(job->state, JobState::Finished);
        const QByteArray report = readFile(job->outputFile);
        // xtb's report names its coordinate file, which must be the job's own structure.
        QVERIFY2(report.contains("coordinate file            : " + job->name.toUtf8() + ".xyz"), qPrintable(job->name));
        QVERIFY(report.contains("* finished run on"));
    }
    // The copies, the array, the polls and the copies back: all over one connection.
    QVERIFY(m_cluster->logins() - loginsBefore <= 1);
}

void TestRemoteSlurm::serverDownWhileAJobRuns()
{
    needCluster();
    const JobId id = runJob(QStringLiteral("md"), QStringLiteral(" --gfn 2 water.xyz --md --input input.inp > md.out"),
                            QStringLiteral("$md\n   time=2.0\n   step=1.0\n$end\n"));
    QVERIFY(id);
    QTRY_COMPARE_WITH_TIMEOUT(job(id)->state, JobState::Running, 30000);
    // The ssh server stops while the job keeps running on the cluster.
    QVERIFY(m_cluster->stopServer());
    QTRY_VERIFY_WITH_TIMEOUT(ui->statusbar->currentMessage().contains(QLatin1String("cannot be reached")), 20000);
    // The job runs on out of reach: it keeps its last state.
    QTest::qWait(1500);
    QCOMPARE(job(id)->state, JobState::Running);
    QCOMPARE(ui->listWidget_2->count(), 1);

    // Once the server is back, polling resumes and the run finishes normally, trajectory included.
    QVERIFY(m_cluster->startServer());
    QTRY_VERIFY_WITH_TIMEOUT(isEnded(job(id)->state), 90000);
    QCOMPARE(job(id)->state, JobState::Finished);
    QVERIFY(readFile(path("mols/md/md.out")).contains("* finished run on"));
    QVERIFY(QFileInfo(path("mols/md/xtb.trj")).isFile());
}

void TestRemoteSlurm::unknownHostKeySubmitsNothing()
{
    needCluster();
    // This alias's host key is not known to ssh, so submission must fail before anything reaches
    // the cluster.
    writeSettings(QString::fromLatin1(RemoteCluster::strangerAlias));
    const int before = clusterJobs();
    QStringList seen;
    TestSupport::onNextModal([&seen](QWidget *box) {
        seen << box->windowTitle() + QLatin1Char('|') + static_cast<QMessageBox *>(box)->text();
        TestSupport::pressButton(box, QMessageBox::Ok);
    });
    const JobId id = runJob(QStringLiteral("job_1"), QStringLiteral(" --gfn 2 water.xyz > job_1.out"));
    // No job was made, and the queue holds the same number of jobs as before.
    QCOMPARE(id, JobId(0));
    QCOMPARE(seen.size(), 1);
    QVERIFY2(seen.at(0).startsWith(QLatin1String("Job not submitted|")), qPrintable(seen.at(0)));
    QVERIFY2(seen.at(0).contains(QLatin1String("is not known to ssh yet")), qPrintable(seen.at(0)));
    QVERIFY(seen.at(0).contains(QLatin1String("ssh tessora-stranger")));
    QCOMPARE(ui->listWidget_2->count(), 0);
    QCOMPARE(clusterJobs(), before);
    QVERIFY(!QFileInfo::exists(RemoteCluster::remoteJobs()));
}

void TestRemoteSlurm::hostileJobName()
{
    needCluster();
    // A name mixing quotes, command substitutions, backticks, spaces, an option-like word and a
    // glob.
    const QString name = QStringLiteral("x'; touch pwned1; echo '$(touch pwned2) `touch pwned3` \"a b\" -rf *");
    // The output is named after the job, as the form names it (quoted).
    const JobId id = runJob(name, QStringLiteral(" --gfn 2 water.xyz > ") + shellQuote(name + ".out"));
    QVERIFY(id);
    QTRY_VERIFY_WITH_TIMEOUT(isEnded(job(id)->state), 60000);
    QCOMPARE(job(id)->state, JobState::Finished);
    // The name is one folder on both sides, and nothing hidden in it ran anywhere.
    QVERIFY(QFileInfo(job(id)->remoteFolder).fileName().startsWith(name + QLatin1Char('-')));
    QVERIFY(QFileInfo(job(id)->remoteFolder + "/" + name + ".out").isFile());
    QVERIFY(readFile(path("mols/" + name + "/" + name + ".out")).contains("* finished run on"));
    // No file starting with "pwned" appears on either side, so no part of the name ran as a
    // command.
    QCOMPARE(filesUnder(RemoteCluster::home(), QStringLiteral("pwned*")), QStringList());
    QCOMPARE(filesUnder(m_dir->path(), QStringLiteral("pwned*")), QStringList());
}

int main(int argc, char *argv[])
{
    // Before any thread: the private home is this thread's (and its children's) view.
    g_isolation = RemoteCluster::isolateHome();
    int status = 0;
    {
        QApplication app(argc, argv);
        // A fixed 96 DPI keeps widget sizes the same on every machine.
        app.setAttribute(Qt::AA_Use96Dpi, true);
        TestRemoteSlurm test;
        status = QTest::qExec(&test, argc, argv);
    }
    // Removed only after the application and the test object are gone, at the end of the block
    // above.
    RemoteCluster::removeHome();
    return status;
}

#include "tst_remoteslurm.moc"
