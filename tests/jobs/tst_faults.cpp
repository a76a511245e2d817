// Faults around running jobs, through the real window: xtb killed from
// outside, the job folder deleted under a running job, a shell that cannot
// start, 200 jobs ending at one moment, and the window closed while jobs and
// a batch run. In each the window keeps working, the other jobs' entries and
// output stay as they were, and the process ends cleanly afterwards.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QTimer>
#include <QUuid>
#include <QtTest>

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <cstdio>

#include "app/mainwindow.h"
#include "jobs/model/launchrules.h"
#include "jobs/service/joblauncher.h"
#include "jobs/service/jobtable.h"
#include "jobs/local/localbackend.h"
#include "jobs/local/localprocess.h"
#include "jobs/local/processhandle.h"
#include "jobtestsupport.h"
#include "testsupport.h"
#include "workdirguard.h"

using namespace JobTest;

namespace {

const char *childVariable = "TESSORA_FAULTS_FOLDER";
const char *batchChildVariable = "TESSORA_FAULTS_BATCH_FOLDER";
constexpr int bigBatch = 1100;

QString gateXtbFolder()
{
    return QStringLiteral(TESSORA_TEST_HELPERS "/standin-gate");
}

// A fifo that the gate stand-ins wait on. The test holds it open for writing
// (and reading, so that opening it never blocks); closing it releases every
// job that waits on it at the same moment.
class Gate
{
public:
    explicit Gate(const QString &path)
        : m_path(path)
    {
        ::mkfifo(QFile::encodeName(path).constData(), 0600);
        m_fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CLOEXEC);
    }
    ~Gate() { release(); }
    bool isOpen() const { return m_fd >= 0; }
    void release()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }
    const QString &path() const { return m_path; }

private:
    QString m_path;
    int m_fd = -1;
};

QStringList listTexts(const QListWidget *list)
{
    QStringList texts;
    for (int i = 0; i < list->count(); ++i)
        texts << list->item(i)->text();
    return texts;
}

QString commName(int pid)
{
    return QString::fromLatin1(readFile(QStringLiteral("/proc/%1/comm").arg(pid))).trimmed();
}

// The running xtb in a job's process tree (the shell itself, once it has
// replaced itself with xtb), or 0.
int xtbProcess(int shell)
{
    for (int pid : liveTree(shell)) {
        if (commName(pid) == QLatin1String("xtb"))
            return pid;
    }
    return 0;
}

// Children of this process that ended but were never collected.
int zombieChildren()
{
    int zombies = 0;
    for (const auto &[pid, entry] : procTable()) {
        if (entry.ppid == ::getpid() && entry.state == 'Z')
            ++zombies;
    }
    return zombies;
}

// A window with a batch and single jobs running, closed by a timer while the
// batch runs; the process must end once its jobs have. Runs in a child
// process, as main() runs the application.
int runApplication(int argc, char **argv, const QString &folder)
{
    TestSupport::initResources();
    QApplication app(argc, argv);
    QDir::setCurrent(folder);
    QMainWindow mainWindow;
    Ui_MainWindow ui;
    ui.setupUi(&mainWindow);
    mainWindow.show();

    const QString gate = folder + QStringLiteral("/gate");
    ui.lineEdit_18->setText(folder + QStringLiteral("/single/water.xyz"));
    ui.lineEdit_2->setText(QStringLiteral(" gate ") + gate + QStringLiteral(" > one.out"));
    ui.lineEdit->setText(QStringLiteral("one"));
    ui.pushButton_3->click();
    ui.lineEdit_2->setText(QStringLiteral(" gate ") + gate + QStringLiteral(" > two.out"));
    ui.lineEdit->setText(QStringLiteral("two"));
    ui.pushButton_3->click();
    for (const char *name : {"a", "b", "c"})
        ui.listWidget->addItem(folder + QStringLiteral("/batch/%1.xyz").arg(QLatin1String(name)));

    // The batch's final command comes from Load settings; the gate goes in
    // through the CPU field, which ends the command.
    ui.lineEdit_6->setText(QStringLiteral("1 gate ") + gate);
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (QFileInfo::exists(folder + QStringLiteral("/batch/a/input.inp"))) {
            closer.stop();
            mainWindow.close();
        }
    });
    QTimer::singleShot(0, &mainWindow, [&] {
        TestSupport::onNextModal([](QWidget *w) { TestSupport::pressButton(w, QMessageBox::Ok); });
        closer.start(0);
        ui.pushButton_7->click();
    });
    const int code = app.exec();
    std::printf("event loop returned, watchers: %zu\n", TestSupport::localProcesses(ui).activeCount());
    std::fflush(stdout);
    ui.jobs->waitForLocalJobs();
    std::printf("watchers returned\n");
    std::fflush(stdout);
    return code;
}

int openDescriptors()
{
    return int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).size());
}

// RUN BATCH on more structures than the usual soft limit of open files, in a
// child process started under that limit, set up as main() sets up.
int runBigBatch(int argc, char **argv, const QString &folder)
{
    // Ends with the test that started it, whatever happens to the test.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    raiseOpenFileLimit();
    TestSupport::initResources();
    QApplication app(argc, argv);
    QDir::setCurrent(folder);
    QMainWindow mainWindow;
    Ui_MainWindow ui;
    ui.setupUi(&mainWindow);
    const int before = openDescriptors();
    for (int i = 0; i < bigBatch; ++i)
        ui.listWidget->addItem(folder + QStringLiteral("/batch/s%1.xyz").arg(i, 4, 10, QLatin1Char('0')));
    ui.lineEdit_6->setText(QStringLiteral("1 gate ") + folder + QStringLiteral("/gate"));
    TestSupport::onNextModal([](QWidget *w) { TestSupport::pressButton(w, QMessageBox::Ok); });
    ui.pushButton_7->click();
    std::printf("running: %zu\n", TestSupport::localProcesses(ui).activeCount());
    std::fflush(stdout);
    // Descriptors are still there for everything else.
    std::printf("settings read: %s\n", LaunchSettings::read().xtbPath.isEmpty() ? "no" : "yes");
    std::fflush(stdout);
    ui.jobs->waitForLocalJobs();
    QCoreApplication::processEvents();
    int finished = 0;
    for (JobId id : ui.jobs->table().ids())
        finished += ui.jobs->find(id)->state == JobState::Finished;
    std::printf("finished: %d, descriptors held after the ends: %d\n", finished, openDescriptors() - before);
    std::fflush(stdout);
    return 0;
}

} // namespace

class TestFaults : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void xtbKilledFromOutside();
    void jobFolderDeletedWhileItRuns();
    void shellCannotStart_data();
    void shellCannotStart();
    void twoHundredJobsEndTogether();
    void windowClosedWhileJobsAndABatchRun();
    void batchBeyondTheSoftFileLimit();

private:
    QString path(const QString &relative) const { return m_dir->filePath(relative); }
    void select(const QString &fullPath);
    void launch(const QString &jobName, const QString &finalCommand);
    void writeSettings(const QString &xtbPath);

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<WorkDirGuard> m_cwd;
    std::unique_ptr<TestSupport::Window> m_window;
    std::unique_ptr<KillMarkedOnExit> m_killer;
    Ui_MainWindow *ui = nullptr;
};

void TestFaults::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_cwd = std::make_unique<WorkDirGuard>();
    QVERIFY(m_cwd->enter(m_dir->path()));
    writeSettings(QStringLiteral("/usr/bin"));
    writeFile(path("mols/water.xyz"), water);
    // Every job of a test carries a marker, so a failed test leaves nothing
    // running behind it.
    const QByteArray id = QUuid::createUuid().toByteArray(QUuid::WithoutBraces);
    m_killer = std::make_unique<KillMarkedOnExit>("TESSORA_FAULTS_MARK=" + id);
    qputenv("TESSORA_FAULTS_MARK", id);
    m_window = std::make_unique<TestSupport::Window>();
    ui = m_window->ui.get();
}

void TestFaults::cleanup()
{
    m_killer.reset();
    qunsetenv("TESSORA_FAULTS_MARK");
    if (ui)
        ui->jobs->waitForLocalJobs();
    QCoreApplication::processEvents();
    m_window.reset();
    ui = nullptr;
    m_cwd.reset();
    m_dir.reset();
}

void TestFaults::select(const QString &fullPath)
{
    ui->lineEdit_18->setText(fullPath);
    ui->lineEdit_15->setText(QFileInfo(fullPath).fileName());
    ui->lineEdit_17->setText(QFileInfo(fullPath).path());
}

void TestFaults::writeSettings(const QString &xtbPath)
{
    writeFile(path("settings.ini"), "[General]\nxtb_path=" + xtbPath.toUtf8() + "\n");
}

void TestFaults::launch(const QString &jobName, const QString &finalCommand)
{
    ui->lineEdit->setText(jobName);
    ui->lineEdit_2->setText(finalCommand);
    ui->pushButton_3->click();
}

void TestFaults::xtbKilledFromOutside()
{
    // A bystander that runs on, and a real xtb on a long molecular dynamics.
    Gate gate(path("gate"));
    QVERIFY(gate.isOpen());
    writeSettings(gateXtbFolder());
    select(path("mols/water.xyz"));
    launch("bystander", " gate " + gate.path() + " > bystander.out");
    writeSettings(QStringLiteral("/usr/bin"));
    ui->textEdit_5->setPlainText(QStringLiteral("$md\n    time=1000\n    step=1\n$end\n"));
    launch("md", " --gfn 2 water.xyz --input input.inp --md > md.out");
    const auto md = ui->process_ids.value("md");
    QVERIFY(md);
    QCOMPARE(listTexts(ui->listWidget_2), (QStringList{"bystander", "md"}));

    int xtb = 0;
    QTRY_VERIFY_WITH_TIMEOUT((xtb = xtbProcess(int(TestSupport::jobPid(*ui, md)))) > 0, 30000);
    QTest::qWait(500);
    QCOMPARE(::kill(xtb, SIGKILL), 0);

    QTRY_COMPARE_WITH_TIMEOUT(listTexts(ui->listWidget_2), QStringList{"bystander"}, 30000);
    QVERIFY(TestSupport::jobEnded(*ui, md));
    QCOMPARE(ui->process_ids.value("md"), md);
    // What xtb wrote before it died stays in its output.
    const QByteArray written = readFile(path("mols/md/md.out"));
    QTest::qWait(200);
    QCOMPARE(readFile(path("mols/md/md.out")), written);
    QCOMPARE(readFile(path("mols/bystander/bystander.out")), QByteArray("waiting\n"));

    // The window goes on: another job runs to its end.
    ui->textEdit_5->clear();
    launch("again", " --gfn 2 water.xyz > again.out");
    gate.release();
    QTRY_COMPARE_WITH_TIMEOUT(ui->listWidget_2->count(), 0, 60000);
    ui->jobs->waitForLocalJobs();
    QVERIFY(readFile(path("mols/again/again.out")).contains("* finished run on"));
    QCOMPARE(readFile(path("mols/bystander/bystander.out")), QByteArray("waiting\nreleased\n"));
    QCOMPARE(zombieChildren(), 0);
}

void TestFaults::jobFolderDeletedWhileItRuns()
{
    // A job that ends when the test says so, and a real xtb, both losing
    // their folders while they run.
    Gate gate(path("gate"));
    QVERIFY(gate.isOpen());
    writeSettings(gateXtbFolder());
    select(path("mols/water.xyz"));
    launch("gated", " gate " + gate.path() + " > gated.out");
    writeSettings(QStringLiteral("/usr/bin"));
    ui->textEdit_5->setPlainText(QStringLiteral("$md\n    time=1000\n    step=1\n$end\n"));
    launch("md", " --gfn 2 water.xyz --input input.inp --md > md.out");
    const auto md = ui->process_ids.value("md");
    QVERIFY(md);
    QTRY_VERIFY_WITH_TIMEOUT(xtbProcess(int(TestSupport::jobPid(*ui, md))) > 0, 30000);
    QTRY_COMPARE_WITH_TIMEOUT(readFile(path("mols/gated/gated.out")), QByteArray("waiting\n"), 30000);
    Held mdTree(liveTree(int(TestSupport::jobPid(*ui, md))));

    QVERIFY(QDir(path("mols/gated")).removeRecursively());
    // xtb goes on creating files while the folder is emptied, so one pass
    // can find it not empty at the end; a user deleting it tries again too.
    QTRY_VERIFY_WITH_TIMEOUT(QDir(path("mols/md")).removeRecursively(), 10000);
    QVERIFY(!QFileInfo::exists(path("mols/md")));

    // The output monitor reports the missing file once a second and keeps
    // what it showed.
    ui->textEdit_3->setPlainText(QStringLiteral("shown before"));
    QListWidgetItem *entry = ui->listWidget_2->item(0);
    QCOMPARE(entry->text(), QStringLiteral("gated"));
    StdoutCapture monitorOut;
    emit ui->listWidget_2->itemClicked(entry);
    QTest::qWait(1300);
    const QStringList monitorLines = monitorOut.lines();
    QVERIFY(!monitorLines.isEmpty());
    for (const QString &line : monitorLines)
        QVERIFY2(line.startsWith("Error reading file: "), qPrintable(line));
    QCOMPARE(ui->textEdit_3->toPlainText(), QStringLiteral("shown before"));

    // xtb may end on its own when it cannot open its files any more; STOP
    // JOB ends it if it has not, and reports nothing either way.
    const QList<QListWidgetItem *> mdEntry = ui->listWidget_2->findItems("md", Qt::MatchExactly);
    if (!mdEntry.isEmpty()) {
        StdoutCapture stopOut;
        ui->listWidget_2->setCurrentItem(mdEntry.first());
        ui->pushButton_5->click();
        QCOMPARE(stopOut.lines(), QStringList());
    }
    QTRY_COMPARE_WITH_TIMEOUT(listTexts(ui->listWidget_2), QStringList{"gated"}, 10000);
    QCOMPARE(mdTree.stillRunning(), std::size_t(0));

    // The job without a folder runs to its end and leaves the list.
    const auto gated = ui->process_ids.value("gated");
    QVERIFY(!TestSupport::jobEnded(*ui, gated));
    gate.release();
    QTRY_COMPARE_WITH_TIMEOUT(ui->listWidget_2->count(), 0, 30000);
    QVERIFY(TestSupport::jobEnded(*ui, gated));

    // The same name again: a new folder, no question, a complete run.
    ui->textEdit_5->clear();
    launch("md", " --gfn 2 water.xyz > md.out");
    QTRY_COMPARE_WITH_TIMEOUT(ui->listWidget_2->count(), 0, 60000);
    ui->jobs->waitForLocalJobs();
    QVERIFY(readFile(path("mols/md/md.out")).contains("* finished run on"));
    QCOMPARE(zombieChildren(), 0);
}

void TestFaults::shellCannotStart_data()
{
    QTest::addColumn<QString>("shell"); // %1: the temporary folder
    QTest::addColumn<QString>("reason");
    QTest::newRow("missing") << "/nonexistent/sh"
                             << "No such file or directory";
    QTest::newRow("not executable") << "%1/sh.txt"
                                    << "Permission denied";
    QTest::newRow("a folder") << "%1/mols"
                              << "Permission denied";
}

void TestFaults::shellCannotStart()
{
    QFETCH(QString, shell);
    QFETCH(QString, reason);
    shell.replace("%1", m_dir->path());
    writeFile(path("sh.txt"), "#!/bin/sh\ntouch started\n");
    QFile(path("sh.txt")).setPermissions(QFile::ReadOwner | QFile::WriteOwner);

    LocalProcessStarter starter(shell);
    LocalBackend backend(starter);
    LaunchRequest request;
    request.job.folder = path("mols/job_1");
    request.job.structurePath = path("mols/water.xyz");
    request.job.outputFile = QStringLiteral("version.out");
    request.inputText = QStringLiteral("$end");
    request.settings = LaunchSettings::read();
    request.job.commandLine = LaunchRules::commandLine(request.settings.xtbPath, " --version > version.out");
    const QString cwd = QDir::currentPath();

    JobTable table;
    table.attach(&backend);
    StdoutCapture out;
    QVERIFY(!JobLauncher(table, backend).launch(request));
    QCOMPARE(out.lines(),
             QStringList{QStringLiteral("Error: cannot start %1 in %2: %3").arg(shell, path("mols/job_1"), reason)});
    QCOMPARE(QDir::currentPath(), cwd);
    // The prepared folder stays; nothing ran in it.
    QCOMPARE(QDir(path("mols/job_1")).entryList(QDir::Files, QDir::Name), (QStringList{"input.inp", "water.xyz"}));
    QVERIFY(!QFileInfo::exists(path("mols/job_1/started")));
    QCOMPARE(zombieChildren(), 0);

    // The next launch, on a working shell, runs.
    LocalBackend working(localProcessStarter());
    table.attach(&working);
    const JobId next = JobLauncher(table, working).launch(request);
    QVERIFY(next);
    QTRY_COMPARE(table.find(next)->state, JobState::Finished);
}

void TestFaults::twoHundredJobsEndTogether()
{
    constexpr int count = 200;
    Gate gate(path("gate"));
    Gate keeperGate(path("keeper-gate"));
    QVERIFY(gate.isOpen() && keeperGate.isOpen());
    writeSettings(gateXtbFolder());
    select(path("mols/water.xyz"));

    launch("keeper", " gate " + keeperGate.path() + " > keeper.out");
    QStringList names;
    for (int i = 0; i < count; ++i) {
        const QString name = QStringLiteral("job%1").arg(i, 3, 10, QLatin1Char('0'));
        names << name;
        launch(name, " gate " + gate.path() + " > " + name + ".out");
    }
    QCOMPARE(ui->listWidget_2->count(), count + 1);
    QCOMPARE(ui->process_ids.size(), std::size_t(count + 1));
    QCOMPARE(TestSupport::localProcesses(*ui).activeCount(), std::size_t(count + 1));
    // Every job has opened the gate before it closes.
    for (const QString &name : names)
        QTRY_COMPARE_WITH_TIMEOUT(readFile(path("mols/" + name + "/" + name + ".out")), QByteArray("waiting\n"), 60000);

    // Watching the keeper's output while the others end.
    QListWidgetItem *keeper = ui->listWidget_2->item(0);
    QCOMPARE(keeper->text(), QStringLiteral("keeper"));
    emit ui->listWidget_2->itemClicked(keeper);

    gate.release();
    QTRY_COMPARE_WITH_TIMEOUT(listTexts(ui->listWidget_2), QStringList{"keeper"}, 120000);
    for (const QString &name : names) {
        QCOMPARE(readFile(path("mols/" + name + "/" + name + ".out")), QByteArray("waiting\nreleased\n"));
        QVERIFY(TestSupport::jobEnded(*ui, ui->process_ids.value(name)));
    }
    QTRY_COMPARE_WITH_TIMEOUT(ui->textEdit_3->toPlainText(), QStringLiteral("waiting\n"), 5000);
    QTRY_COMPARE(TestSupport::localProcesses(*ui).activeCount(), std::size_t(1));
    QCOMPARE(zombieChildren(), 0);

    keeperGate.release();
    QTRY_COMPARE_WITH_TIMEOUT(ui->listWidget_2->count(), 0, 30000);
    ui->jobs->waitForLocalJobs();
    QCOMPARE(readFile(path("mols/keeper/keeper.out")), QByteArray("waiting\nreleased\n"));
    QCOMPARE(zombieChildren(), 0);
}

void TestFaults::windowClosedWhileJobsAndABatchRun()
{
    writeFile(path("settings.ini"), "[General]\nxtb_path=" + gateXtbFolder().toUtf8() + "\n");
    writeFile(path("single/water.xyz"), water);
    for (const char *name : {"a", "b", "c"})
        writeFile(path(QStringLiteral("batch/%1.xyz").arg(QLatin1String(name))), water);
    Gate gate(path("gate"));
    QVERIFY(gate.isOpen());

    QProcess app;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(childVariable), m_dir->path());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    app.setProcessEnvironment(env);
    app.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    app.start(QCoreApplication::applicationFilePath(), QStringList());
    QVERIFY(app.waitForStarted());

    QByteArray output;
    while (!output.contains("event loop returned") && app.waitForReadyRead(30000))
        output += app.readAllStandardOutput();
    // Two single jobs and three batch items still run when the loop returns.
    QVERIFY2(output.contains("event loop returned, watchers: 5\n"), output.constData());
    QVERIFY(!app.waitForFinished(300));

    gate.release();
    QVERIFY(app.waitForFinished(60000));
    output += app.readAllStandardOutput();
    QCOMPARE(app.exitStatus(), QProcess::NormalExit);
    QCOMPARE(app.exitCode(), 0);
    QVERIFY2(output.contains("watchers returned\n"), output.constData());
    for (const char *out :
         {"single/one/one.out", "single/two/two.out", "batch/a/a.out", "batch/b/b.out", "batch/c/c.out"})
        QCOMPARE(readFile(path(QLatin1String(out))), QByteArray("waiting\nreleased\n"));
}

void TestFaults::batchBeyondTheSoftFileLimit()
{
    writeFile(path("settings.ini"), "[General]\nxtb_path=" + gateXtbFolder().toUtf8() + "\n");
    for (int i = 0; i < bigBatch; ++i)
        writeFile(path(QStringLiteral("batch/s%1.xyz").arg(i, 4, 10, QLatin1Char('0'))), water);
    Gate gate(path("gate"));
    QVERIFY(gate.isOpen());
    rlimit limit{};
    QVERIFY(::getrlimit(RLIMIT_NOFILE, &limit) == 0);
    if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < rlim_t(bigBatch + 200))
        QSKIP("the hard limit of open files is below the batch; nothing to raise");

    QProcess app;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(batchChildVariable), m_dir->path());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    app.setProcessEnvironment(env);
    app.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    const QString hard = limit.rlim_max == RLIM_INFINITY ? QStringLiteral("unlimited") : QString::number(limit.rlim_max);
    // The common soft limit of a desktop session.
    app.start(QStringLiteral("prlimit"),
              {QStringLiteral("--nofile=1024:") + hard, QCoreApplication::applicationFilePath()});
    QVERIFY(app.waitForStarted());

    QByteArray output;
    QElapsedTimer waited;
    waited.start();
    while (!output.contains("settings read") && app.state() == QProcess::Running && waited.elapsed() < 600000) {
        app.waitForReadyRead(1000);
        output += app.readAllStandardOutput();
    }
    const QByteArray summary = output.mid(output.indexOf("running: "));
    QVERIFY2(summary.startsWith(QStringLiteral("running: %1\n").arg(bigBatch).toUtf8()), summary.constData());
    QVERIFY2(summary.contains("settings read: yes\n"), summary.constData());
    QVERIFY2(!output.contains("Too many open files"), output.constData());

    // Every item has opened the gate before it closes.
    for (int i = 0; i < bigBatch; ++i) {
        const QString name = QStringLiteral("s%1").arg(i, 4, 10, QLatin1Char('0'));
        QTRY_COMPARE_WITH_TIMEOUT(readFile(path("batch/" + name + "/" + name + ".out")), QByteArray("waiting\n"),
                                  60000);
    }
    gate.release();
    QVERIFY(app.waitForFinished(300000));
    output += app.readAllStandardOutput();
    QCOMPARE(app.exitCode(), 0);
    // Each job's descriptor closes when its end is seen: what is left open
    // afterwards is the window's own (fonts, the progress box), not one per job.
    static const QRegularExpression ends(QStringLiteral("finished: (\\d+), descriptors held after the ends: (\\d+)"));
    const QRegularExpressionMatch match = ends.match(QString::fromUtf8(output));
    QVERIFY2(match.hasMatch(), output.mid(output.indexOf("running: ")).constData());
    QCOMPARE(match.captured(1).toInt(), bigBatch);
    QVERIFY2(match.captured(2).toInt() < 16, qPrintable(match.captured(0)));
}

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsSet(batchChildVariable))
        return runBigBatch(argc, argv, qEnvironmentVariable(batchChildVariable));
    if (qEnvironmentVariableIsSet(childVariable))
        return runApplication(argc, argv, qEnvironmentVariable(childVariable));
    QApplication app(argc, argv);
    TestFaults test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_faults.moc"
