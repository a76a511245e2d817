/*
 * Drives the main window's job controls through simulated clicks: RUN JOB (pushButton_3), STOP JOB
 * (pushButton_5) and RUN BATCH (pushButton_7). Each test checks what is printed, which message
 * boxes appear, which files and folders appear, and how the job list and the process_ids registry
 * change. init gives each test a fresh temporary folder, makes it the working directory, writes a
 * settings.ini there and only then builds the window; cleanup waits for local jobs and tears these
 * down in reverse order. Modal questions are answered in advance with TestSupport::ModalAnswers,
 * output is read with StdoutCapture, and the asynchronous end of a job is awaited with QTRY macros
 * that keep the event loop turning. Tests that need a job to behave on demand point xtb_path at
 * standinXtbFolder() and send it commands such as "tree" or "wait" through the arguments field.
 */
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QMessageBox>
#include <QPushButton>
#include <QScopeGuard>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QThread>
#include <QTimer>
#include <QUuid>
#include <QtTest>

#include <thread>

#include "app/mainwindow.h"
#include "jobs/local/localbackend.h"
#include "jobs/local/processhandle.h"
#include "jobs/service/jobtable.h"
#include "jobtestsupport.h"
#include "testsupport.h"
#include "workdirguard.h"

using namespace JobTest;

namespace {

// Body of the question asked when the job folder already exists. ModalAnswers records each box as
// its title and text joined by a bar, so expected entries read "Warning|" followed by this text.
const QString overwriteText = QStringLiteral("The folder for this job already exists and running the job again "
                                             "might overwrite existing results.\nDo you want to continue?");

// Collects the item texts in row order, so a whole list can be checked with one QCOMPARE. An empty
// list gives an empty QStringList.
QStringList listTexts(const QListWidget *list)
{
    QStringList texts;
    for (int i = 0; i < list->count(); ++i)
        texts << list->item(i)->text();
    return texts;
}

// Counts only visible top-level windows with exactly this title. A result of 0 means every batch
// progress box has been hidden or destroyed.
int visibleProgressBoxes()
{
    const QWidgetList windows = QApplication::topLevelWidgets();
    return int(std::count_if(windows.cbegin(), windows.cend(), [](QWidget *w) {
        return w->isVisible() && w->windowTitle() == QLatin1String("Batch Job Progress");
    }));
}

// Records each new text of the batch's progress box while it lives.
class ProgressTexts
{
public:
    // The timer has interval 0, so it polls on every pass of the event loop. A text is caught only
    // if events are processed while it is shown.
    ProgressTexts()
    {
        // Only a text that differs from the last one recorded is added. "Jobs completed: 1/3",
        // seen on many polls, is recorded once; a text that returns after a different one is
        // recorded again.
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            for (QWidget *w : QApplication::topLevelWidgets()) {
                auto *box = qobject_cast<QMessageBox *>(w);
                if (box && box->isVisible() && box->windowTitle() == "Batch Job Progress" && !box->text().isEmpty() &&
                    (texts.isEmpty() || texts.last() != box->text()))
                    texts << box->text();
            }
        });
        m_timer.start(0);
    }

    // Public so tests can read it, or hold a reference to it, while polling goes on. The order is
    // the order in which the texts were seen.
    QStringList texts;

private:
    // A member, so polling ends when the recorder goes out of scope.
    QTimer m_timer;
};

// Includes hidden entries, leaves out "." and "..", and sorts by name. Tests compare this list
// before and after a refused launch to prove nothing was created.
QStringList entriesOf(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
}

} // namespace

// RUN JOB, STOP JOB and RUN BATCH through the real window, with the real xtb
// (Debian's /usr/bin/xtb) and, where a job must behave on demand, the
// stand-in xtb of tests/helpers.
class TestJobWindow : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void runJobOnWater();
    void overwriteAnsweredNoChangesNothing();
    void refusesJobNamesThatAreNoFolderName_data();
    void refusesJobNamesThatAreNoFolderName();
    void launchFailuresStartNothing_data();
    void launchFailuresStartNothing();
    void gfn0ParameterFile_data();
    void gfn0ParameterFile();
    void removeJobFromListTakesTheFirstMatch();
    void stopJobEndsTheWholeTree();
    void stopJobWithoutRegisteredEntryDoesNothing_data();
    void stopJobWithoutRegisteredEntryDoesNothing();
    void stopJobOnAnEndedJobReportsNothing();
    void runBatchOnThreeStructuresInTwoFolders();
    void batchKeepsRunningEntriesAndSeparatesNamesakes();
    void cancelledBatchStartsNothing();
    void batchSkipsARowThatVanished();
    void batchGoesWhereTheSettingsSaidAtItsStart();
    void windowDestroyedWhileAJobRuns();
    void sameNameJobsInTwoFoldersStayApart();
    void problemsShowInTheStatusBar();

private:
    void select(const QString &fullPath);
    void writeSettings(const QByteArray &text);
    // Joins a relative path onto the temporary folder. After init that folder is also the working
    // directory, so error lines built from the working directory match these paths.
    QString path(const QString &relative) const { return m_dir->filePath(relative); }
    void waitForJobs();

    // Holds settings.ini, the structures and every job folder. It is reset last in cleanup, after
    // the window and the working-directory change are gone.
    std::unique_ptr<QTemporaryDir> m_dir;
    // Holds the working-directory change made in init; it is reset after the window and before the
    // folder.
    std::unique_ptr<WorkDirGuard> m_cwd;
    std::unique_ptr<TestSupport::Window> m_window;
    // Non-owning pointer into m_window's form. windowDestroyedWhileAJobRuns sets it to null after
    // destroying the window, which is why waitForJobs checks it.
    Ui_MainWindow *ui = nullptr;
};

// The window is built last, after the working directory and settings.ini exist, so anything it
// opens relative to the working directory lands in this test's own folder.
void TestJobWindow::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    // The working directory holds settings.ini, as where the program starts.
    m_cwd = std::make_unique<WorkDirGuard>();
    QVERIFY(m_cwd->enter(m_dir->path()));
    writeSettings("[General]\nxtb_path=/usr/bin\n");
    m_window = std::make_unique<TestSupport::Window>();
    ui = m_window->ui.get();
}

// Waits for local jobs first, so no job is still writing into the folder or reporting to the
// window when they are destroyed. The resets then undo init in reverse order.
void TestJobWindow::cleanup()
{
    waitForJobs();
    m_window.reset();
    m_cwd.reset();
    m_dir.reset();
}

// Skips the wait when the window is already gone. processEvents then delivers anything queued
// while waiting, such as the removal of ended entries.
void TestJobWindow::waitForJobs()
{
    if (ui)
        ui->jobs->waitForLocalJobs();
    QCoreApplication::processEvents();
}

// Fills the full path, file name and folder fields. For "<tmp>/mols/water.xyz" these become the
// full path, "water.xyz" and "<tmp>/mols".
void TestJobWindow::select(const QString &fullPath)
{
    // What a click on a loaded structure fills in.
    ui->lineEdit_18->setText(fullPath);
    ui->lineEdit_15->setText(QFileInfo(fullPath).fileName());
    ui->lineEdit_17->setText(QFileInfo(fullPath).path());
}

// Overwrites settings.ini in the temporary folder, which the window reads as the working
// directory's settings.
void TestJobWindow::writeSettings(const QByteArray &text)
{
    writeFile(path(QStringLiteral("settings.ini")), text);
}

// Full run with the real xtb in /usr/bin, from the click through to the finished output in the job
// folder.
void TestJobWindow::runJobOnWater()
{
    writeFile(path("mols/water.xyz"), water);
    // An existing job_1 folder makes the overwrite question appear; the Yes queued below answers
    // it.
    QDir().mkpath(path("mols/job_1"));
    select(path("mols/water.xyz"));
    ui->lineEdit_2->setText(QStringLiteral(" --gfn 2 water.xyz > job_1.out"));
    // Kept to prove that launching a job leaves the working directory where it was.
    const QString start = QDir::currentPath();

    StdoutCapture out;
    QStringList seen;
    {
        // Scoped, so answering stops before the long wait below. seen is copied out before the
        // object is destroyed.
        TestSupport::ModalAnswers modals({QMessageBox::Yes});
        ui->pushButton_3->click();
        seen = modals.seen;
    }
    // The printed command is xtb_path, then "/xtb", then the arguments field exactly as typed,
    // including its leading space and its redirection.
    QCOMPARE(out.lines(), QStringList{"/usr/bin/xtb --gfn 2 water.xyz > job_1.out"});
    QCOMPARE(seen, QStringList{"Warning|" + overwriteText});
    QCOMPARE(QDir::currentPath(), start);
    QCOMPARE(listTexts(ui->listWidget_2), QStringList{"job_1"});
    // process_ids maps a job name to the handle of the job last started under it.
    const auto handle = ui->process_ids.value(QStringLiteral("job_1"));
    QVERIFY(handle);

    // Up to 60 s for a real calculation. The entry leaves the list only when the window sees the
    // job end.
    QTRY_COMPARE_WITH_TIMEOUT(ui->listWidget_2->count(), 0, 60000);
    QVERIFY(TestSupport::jobEnded(*ui, handle));
    // The registry keeps the ended job's handle under its name rather than dropping it.
    QCOMPARE(ui->process_ids.value(QStringLiteral("job_1")), handle);

    QCOMPARE(readFile(path("mols/job_1/water.xyz")), water);
    // input.inp is written even though no input text was given, so it exists with size 0.
    QVERIFY(QFileInfo(path("mols/job_1/input.inp")).isFile());
    QCOMPARE(QFileInfo(path("mols/job_1/input.inp")).size(), 0);
    // The report sits inside job_1, so the command ran in the job folder and the redirection was
    // resolved there.
    const QByteArray report = readFile(path("mols/job_1/job_1.out"));
    QVERIFY(report.contains("coordinate file            : water.xyz"));
    QVERIFY(report.contains("| TOTAL ENERGY"));
    QVERIFY(report.contains("* finished run on"));
}

// Answering No to the overwrite question must leave the old folder, the job list and the registry
// exactly as they were.
void TestJobWindow::overwriteAnsweredNoChangesNothing()
{
    writeFile(path("mols/water.xyz"), water);
    // A file already inside job_1 triggers the question and is later checked to be the folder's
    // only entry.
    writeFile(path("mols/job_1/old.out"), "earlier results");
    select(path("mols/water.xyz"));
    ui->lineEdit_2->setText(QStringLiteral(" --gfn 2 water.xyz > job_1.out"));

    StdoutCapture out;
    TestSupport::ModalAnswers modals({QMessageBox::No});
    ui->pushButton_3->click();
    QCOMPARE(out.lines(), QStringList());
    QCOMPARE(modals.seen, QStringList{"Warning|" + overwriteText});
    QCOMPARE(entriesOf(path("mols/job_1")), QStringList{"old.out"});
    QCOMPARE(ui->listWidget_2->count(), 0);
    QCOMPARE(ui->process_ids.size(), std::size_t(0));
}

// Each row pairs a refused job name with a fragment the warning must contain.
void TestJobWindow::refusesJobNamesThatAreNoFolderName_data()
{
    QTest::addColumn<QString>("jobName");
    QTest::addColumn<QString>("reason");
    // Empty, "." and ".." would make the job folder the structure's own folder or its parent.
    QTest::newRow("empty: the structure's own folder") << ""
                                                       << "empty";
    QTest::newRow("dot: the structure's own folder") << "."
                                                     << "\".\"";
    QTest::newRow("dot dot: the parent folder") << ".."
                                                << "\"..\"";
    // Any slash is refused, so "../elsewhere" is reported for its "/" rather than for "..".
    QTest::newRow("slash: another folder") << "sub/job"
                                           << "\"/\"";
    QTest::newRow("leaves the folder") << "../elsewhere"
                                       << "\"/\"";
}

void TestJobWindow::refusesJobNamesThatAreNoFolderName()
{
    QFETCH(QString, jobName);
    QFETCH(QString, reason);
    writeFile(path("mols/water.xyz"), water);
    select(path("mols/water.xyz"));
    // lineEdit is the job name field; the job is registered and listed under this text.
    ui->lineEdit->setText(jobName);
    ui->lineEdit_2->setText(QStringLiteral(" --gfn 2 water.xyz > job_1.out"));
    // The job history opens its file in the working directory at the first turn of the event loop.
    QCoreApplication::processEvents();
    // Snapshot of both folders, taken after the history file exists, so any later difference comes
    // from the click.
    const QStringList before = entriesOf(path("mols")) + entriesOf(m_dir->path());

    StdoutCapture out;
    // Ok answers the warning. If an overwrite question followed, it would take the No, and the
    // count of one below proves it never came.
    TestSupport::ModalAnswers modals({QMessageBox::Ok, QMessageBox::No});
    ui->pushButton_3->click();
    const QStringList lines = out.lines();
    QCOMPARE(modals.seen.size(), 1); // the warning, and no overwrite question after it
    QVERIFY2(modals.seen.at(0).startsWith("Invalid job name|"), qPrintable(modals.seen.at(0)));
    QVERIFY2(modals.seen.at(0).contains(reason), qPrintable(modals.seen.at(0)));
    QCOMPARE(entriesOf(path("mols")) + entriesOf(m_dir->path()), before);
    QCOMPARE(lines, QStringList());
    QCOMPARE(ui->listWidget_2->count(), 0);
    QCOMPARE(ui->process_ids.size(), std::size_t(0));
}

// Each row is one launch that must fail with exactly one printed line and start nothing.
void TestJobWindow::launchFailuresStartNothing_data()
{
    QTest::addColumn<QString>("fullPath");    // relative to the working directory; "-" for an empty field
    QTest::addColumn<QStringList>("files");   // files to create; a trailing "/" makes a folder
    QTest::addColumn<QByteArray>("settings"); // settings.ini; empty: none
    QTest::addColumn<bool>("question");       // the overwrite question comes (answered Yes)
    QTest::addColumn<QString>("line");        // %1: working directory; a trailing "*": prefix only
    const QByteArray ok = "[General]\nxtb_path=/usr/bin\n";
    QTest::newRow("structure missing") << "mols/gone.xyz" << QStringList() << ok << false
                                       << "Error: structure file not found: %1/mols/gone.xyz";
    QTest::newRow("empty full path") << "-" << QStringList() << ok << false
                                     << "Error: no structure selected: the full path to the structure is empty";
    // A plain file named job_1 counts as an existing job folder, so the question comes (and is
    // answered Yes) before the folder creation fails.
    QTest::newRow("a file where the job folder should be")
        << "mols/water.xyz" << QStringList{"mols/job_1"} << ok << true
        << "Error: cannot create job folder %1/mols/job_1: a file of that name exists";
    // Creating mols/job_1/water.xyz/keep turns water.xyz inside the job folder into a folder,
    // which the structure copy cannot replace.
    QTest::newRow("structure copy refused")
        << "mols/water.xyz" << QStringList{"mols/job_1/water.xyz/keep"} << ok << true
        << "Error: cannot copy %1/mols/water.xyz to %1/mols/job_1/water.xyz: the existing file cannot be replaced";
    // A folder named input.inp blocks the write. The system's reason follows the colon and may
    // vary, so only the prefix is compared.
    QTest::newRow("input.inp refused") << "mols/water.xyz" << QStringList{"mols/job_1/input.inp/"} << ok << true
                                       << "Error: cannot write %1/mols/job_1/input.inp: *";
    QTest::newRow("no settings.ini") << "mols/water.xyz" << QStringList() << QByteArray() << false
                                     << "Error: settings.ini file not found in %1";
    // A settings file with a different key counts as xtb_path not set, which is a different error
    // from a missing file.
    QTest::newRow("xtb_path not set") << "mols/water.xyz" << QStringList() << QByteArray("[General]\njmol_path=/j\n")
                                      << false << "Error: xtb_path is not set in settings.ini";
}

void TestJobWindow::launchFailuresStartNothing()
{
    QFETCH(QString, fullPath);
    QFETCH(QStringList, files);
    QFETCH(QByteArray, settings);
    QFETCH(bool, question);
    QFETCH(QString, line);
    writeFile(path("mols/water.xyz"), water);
    // A trailing slash creates a folder; any other entry becomes a file with placeholder content.
    for (const QString &file : files) {
        if (file.endsWith('/'))
            QDir().mkpath(path(file));
        else
            writeFile(path(file), "in the way");
    }
    // Removes the settings.ini written by init, so an empty settings column leaves none at all.
    QFile::remove(path("settings.ini"));
    if (!settings.isEmpty())
        writeSettings(settings);
    const QString cwd = QDir::currentPath();
    // "-" leaves all three structure fields empty; every other value becomes an absolute path in
    // the temporary folder.
    select(fullPath == "-" ? QString() : path(fullPath));
    ui->lineEdit_2->setText(QStringLiteral(" --gfn 2 water.xyz > job_1.out"));

    StdoutCapture out;
    // The Yes is used only when the question comes, and the count checked below tells whether it
    // did.
    TestSupport::ModalAnswers modals({QMessageBox::Yes});
    ui->pushButton_3->click();
    const QStringList lines = out.lines();
    QCOMPARE(modals.seen.size(), question ? 1 : 0);
    QCOMPARE(lines.size(), 1);
    // %1 becomes the working directory. "Error: settings.ini file not found in %1" becomes "…not
    // found in <tmp>".
    const QString expected = line.contains("%1") ? line.arg(cwd) : line;
    // chopped(1) drops the trailing star, so the printed line only has to begin with the rest.
    if (expected.endsWith('*'))
        QVERIFY2(lines.at(0).startsWith(expected.chopped(1)), qPrintable(lines.at(0)));
    else
        QCOMPARE(lines.at(0), expected);
    QCOMPARE(QDir::currentPath(), cwd);
    QCOMPARE(ui->listWidget_2->count(), 0);
    QCOMPARE(ui->process_ids.size(), std::size_t(0));
    // Neither the window's list nor the local backend may hold a process after a failed launch.
    QCOMPARE(TestSupport::localProcesses(*ui).activeCount(), std::size_t(0));
}

void TestJobWindow::gfn0ParameterFile_data()
{
    QTest::addColumn<QString>("method");
    QTest::addColumn<QString>("xtbPath"); // "-": an empty folder under the working directory
    QTest::addColumn<bool>("copied");
    QTest::addColumn<bool>("warned");
    // Debian keeps the file in /usr/share/xtb, beside /usr/bin.
    QTest::newRow("installed layout") << "GFN0-xTB"
                                      << "/usr/bin" << true << false;
    QTest::newRow("nowhere") << "GFN0-xTB"
                             << "-" << false << true;
    // With GFN2 the empty folder neither triggers a warning nor leads to a copy, so the parameter
    // file is looked for only for GFN0.
    QTest::newRow("other method looks for nothing") << "GFN2-xTB"
                                                    << "-" << false << false;
}

void TestJobWindow::gfn0ParameterFile()
{
    QFETCH(QString, method);
    QFETCH(QString, xtbPath);
    QFETCH(bool, copied);
    QFETCH(bool, warned);
    // "-" becomes a fresh empty folder, so the xtb folder exists but holds no parameter file.
    if (xtbPath == "-") {
        xtbPath = path("emptybin");
        QDir().mkpath(xtbPath);
    }
    writeSettings("[General]\nxtb_path=" + xtbPath.toUtf8() + "\n");
    writeFile(path("mols/water.xyz"), water);
    select(path("mols/water.xyz"));
    ui->comboBox_2->setCurrentText(method);
    // setCurrentText leaves the selection alone when no item matches, so this proves the method
    // really was selected.
    QCOMPARE(ui->comboBox_2->currentText(), method);
    // xtb 6.5.1 itself crashes on GFN0 runs here, so the job only asks for its version.
    ui->lineEdit_2->setText(QStringLiteral(" --version > job_1.out"));

    StdoutCapture out;
    // No ModalAnswers are needed: job_1 does not exist yet, so no question is asked.
    ui->pushButton_3->click();
    QStringList expected;
    if (warned)
        expected << "Warning: param_gfn0-xtb.txt not found in xtb directory";
    expected << xtbPath + "/xtb --version > job_1.out";
    QCOMPARE(out.lines(), expected);
    QVERIFY(ui->process_ids.contains(QStringLiteral("job_1")));
    const QString param = path("mols/job_1/param_gfn0-xtb.txt");
    QCOMPARE(QFileInfo::exists(param), copied);
    if (copied)
        QCOMPARE(readFile(param), readFile("/usr/share/xtb/param_gfn0-xtb.txt"));
}

// Only the first entry with exactly that text goes, so ["a", "b", "a"] becomes ["b", "a"]. A name
// not in the list changes nothing.
void TestJobWindow::removeJobFromListTakesTheFirstMatch()
{
    ui->listWidget_2->addItems({"a", "b", "a"});
    ui->remove_job_from_list(QStringLiteral("a"));
    QCOMPARE(listTexts(ui->listWidget_2), (QStringList{"b", "a"}));
    ui->remove_job_from_list(QStringLiteral("missing"));
    QCOMPARE(listTexts(ui->listWidget_2), (QStringList{"b", "a"}));
}

void TestJobWindow::stopJobEndsTheWholeTree()
{
    writeSettings("[General]\nxtb_path=" + standinXtbFolder().toUtf8() + "\n");
    writeFile(path("mols/water.xyz"), water);
    select(path("mols/water.xyz"));
    // Asks the xtb in standinXtbFolder() to build a tree of processes; the test waits below until
    // at least 20 are alive.
    ui->lineEdit_2->setText(QStringLiteral(" tree 20 > job_1.out"));

    // A fresh identifier marks this run's processes. KillMarkedOnExit, built before the launch,
    // ends any marked process however the test leaves.
    const QByteArray id = QUuid::createUuid().toByteArray(QUuid::WithoutBraces);
    const QByteArray marker = "TESSORA_TREE_MARK=" + id;
    KillMarkedOnExit cleanup(marker);
    // The mark is set only around the click, so the job started by it inherits the mark and later
    // processes do not.
    qputenv("TESSORA_TREE_MARK", id);
    ui->pushButton_3->click();
    qunsetenv("TESSORA_TREE_MARK");
    const auto handle = ui->process_ids.value(QStringLiteral("job_1"));
    QVERIFY(handle);
    QTRY_VERIFY_WITH_TIMEOUT(liveTree(TestSupport::jobPid(*ui, handle)).size() >= 20, 10000);
    // The tree is captured as it stands now, so its members can be checked after the stop.
    Held tree(liveTree(TestSupport::jobPid(*ui, handle)));

    StdoutCapture out;
    // STOP JOB acts on the current row, which here is job_1.
    ui->listWidget_2->setCurrentRow(0);
    ui->pushButton_5->click();
    // One member of the tree ignores the request to end, so the stop waits
    // its grace period, off this thread: the window takes typing meanwhile.
    QCOMPARE(ui->listWidget_2->count(), 1);
    ui->lineEdit->clear();
    QTest::keyClicks(ui->lineEdit, QStringLiteral("job_2"));
    QCOMPARE(ui->lineEdit->text(), QStringLiteral("job_2"));
    QCOMPARE(ui->listWidget_2->count(), 1);
    // The entry goes when the job is seen to end.
    QTRY_COMPARE_WITH_TIMEOUT(ui->listWidget_2->count(), 0, 10000);
    // A stop that succeeds prints nothing.
    QCOMPARE(out.lines(), QStringList());
    QCOMPARE(tree.stillRunning(), std::size_t(0));
    // No process carrying the mark survives anywhere, including members that had ignored the
    // request to end.
    QCOMPARE(markedProcesses(marker), std::vector<int>());
    // A stopped job ends as Stopped, not Finished, and its handle stays registered under its name.
    QCOMPARE(ui->jobs->find(handle)->state, JobState::Stopped);
    QCOMPARE(ui->process_ids.value(QStringLiteral("job_1")), handle);
}

// Rows: no current entry at all, and a current entry whose text belongs to no registered job.
void TestJobWindow::stopJobWithoutRegisteredEntryDoesNothing_data()
{
    QTest::addColumn<QStringList>("entries");
    QTest::newRow("no current entry") << QStringList();
    QTest::newRow("batch status line") << QStringList{"Hurray... Batch job finished"};
}

void TestJobWindow::stopJobWithoutRegisteredEntryDoesNothing()
{
    QFETCH(QStringList, entries);
    ui->listWidget_2->addItems(entries);
    // A current row exists only when the list has an entry.
    if (!entries.isEmpty())
        ui->listWidget_2->setCurrentRow(0);
    StdoutCapture out;
    ui->pushButton_5->click();
    QCOMPARE(out.lines(), QStringList());
    QCOMPARE(listTexts(ui->listWidget_2), entries);
}

void TestJobWindow::stopJobOnAnEndedJobReportsNothing()
{
    writeSettings("[General]\nxtb_path=" + standinXtbFolder().toUtf8() + "\n");
    writeFile(path("mols/water.xyz"), water);
    select(path("mols/water.xyz"));
    // The job keeps running until the file named after "wait" appears.
    ui->lineEdit_2->setText(" wait " + path("release") + " > job_1.out");
    ui->pushButton_3->click();
    const auto handle = ui->process_ids.value(QStringLiteral("job_1"));
    QVERIFY(handle);

    writeFile(path("release"), "");
    // Waiting without handling events: the end is not seen yet.
    while (!TestSupport::shellEnded(TestSupport::jobPid(*ui, handle)))
        QThread::msleep(5);
    StdoutCapture out;
    ui->listWidget_2->setCurrentRow(0);
    // Stopping a job that has already ended prints nothing and leaves the entry for the normal end
    // handling to remove.
    ui->pushButton_5->click();
    QCOMPARE(out.lines(), QStringList());
    QCOMPARE(listTexts(ui->listWidget_2), QStringList{"job_1"});
    // Once events run, the end is handled and the entry goes.
    QTRY_COMPARE(ui->listWidget_2->count(), 0);
}

void TestJobWindow::runBatchOnThreeStructuresInTwoFolders()
{
    writeFile(path("one/water.xyz"), water);
    writeFile(path("one/my ammonia.xyz"), ammonia);
    writeFile(path("two/hydrogen.xyz"), hydrogen);
    ui->listWidget->addItems({path("one/water.xyz"), path("one/my ammonia.xyz"), path("two/hydrogen.xyz")});
    // The structure clicked before the batch; its name is in the final command.
    select(path("one/water.xyz"));
    ui->lineEdit_2->setText(QStringLiteral(" --gfn 2 water.xyz > job_1.out"));
    // A leftover entry not tied to a running job; after the batch only the status line remains, so
    // it is cleared.
    ui->listWidget_2->addItem(QStringLiteral("job_0"));

    // Created before the click, so it polls during the event processing the batch does between
    // items.
    ProgressTexts recorder;
    // A reference to the live list, filled as the batch runs.
    const QStringList &progress = recorder.texts;

    StdoutCapture out;
    QStringList seen;
    {
        // Ok answers the caution warning. No overwrite question follows because none of the item
        // folders exist yet.
        TestSupport::ModalAnswers modals({QMessageBox::Ok});
        ui->pushButton_7->click();
        seen = modals.seen;
    }
    const QStringList lines = out.lines();
    QCOMPARE(seen.size(), 1);
    QVERIFY(seen.at(0).startsWith("Warning|Caution, this will run calculations on all structures"));
    // Lets the recorder poll once more, so the final text is seen.
    QCoreApplication::processEvents();
    QCOMPARE(progress, (QStringList{"Jobs completed: 1/3", "Jobs completed: 2/3", "Jobs completed: 3/3",
                                    "Hurray... Batch job finished"}));
    QCOMPARE(listTexts(ui->listWidget_2), QStringList{"Hurray... Batch job finished"});
    // The structure list is left on its last row.
    QCOMPARE(ui->listWidget->currentRow(), 2);

    // Compared verbatim with what the batch prints for each item, once before each modified
    // command.
    const QString original = "Oroginal command:  --gfn 2 water.xyz > job_1.out";
    // Each item's command names its own file and output: one/water.xyz runs water.xyz into
    // water.out, and names with a space are quoted, as 'my ammonia.xyz' and 'my ammonia.out'. The
    // typed job_1.out does not appear.
    QCOMPARE(lines, (QStringList{original, "modified command:  /usr/bin/xtb water.xyz --gfn 2 > water.out", original,
                                 "modified command:  /usr/bin/xtb 'my ammonia.xyz' --gfn 2 > 'my ammonia.out'",
                                 original, "modified command:  /usr/bin/xtb hydrogen.xyz --gfn 2 > hydrogen.out"}));
    // Every item runs under the job name; the registry holds the last one.
    const auto last = ui->process_ids.value(QStringLiteral("job_1"));
    QVERIFY(last);
    // Even after three launches the registry holds a single entry, because every item was
    // registered under the same name.
    QCOMPARE(ui->process_ids.size(), std::size_t(1));

    waitForJobs();
    QVERIFY(TestSupport::jobEnded(*ui, last));
    struct Item
    {
        QString folder, structure, output;
        QByteArray content;
    };
    // Each item gets a folder named after its structure's base name, beside the structure, and
    // that folder holds the copied structure, input.inp and the report.
    const QList<Item> items{{"one/water", "water.xyz", "water.out", water},
                            {"one/my ammonia", "my ammonia.xyz", "my ammonia.out", ammonia},
                            {"two/hydrogen", "hydrogen.xyz", "hydrogen.out", hydrogen}};
    for (const Item &item : items) {
        QCOMPARE(readFile(path(item.folder + "/" + item.structure)), item.content);
        QVERIFY(QFileInfo::exists(path(item.folder + "/input.inp")));
        const QByteArray report = readFile(path(item.folder + "/" + item.output));
        // Each item is calculated on its own structure.
        QVERIFY2(report.contains("coordinate file            : " + item.structure.toUtf8()), qPrintable(item.output));
        QVERIFY(report.contains("* finished run on"));
    }
    // Nothing is written under the typed output name in the structure's own folder.
    QVERIFY(!QFileInfo::exists(path("one/job_1.out")));

    // The status line and the progress box go 3000 ms after the end.
    QTRY_COMPARE_WITH_TIMEOUT(ui->listWidget_2->count(), 0, 10000);
    QTRY_COMPARE(visibleProgressBoxes(), 0);
    // No further progress text appears after the final one.
    QCOMPARE(progress.size(), 4);
}

void TestJobWindow::batchKeepsRunningEntriesAndSeparatesNamesakes()
{
    writeFile(path("mols/water.xyz"), water);
    QVERIFY(QFile::copy(TestSupport::fixture("water.mol"), path("mols/water.mol")));
    // A long molecular dynamics run, still running when the batch starts.
    select(path("mols/water.xyz"));
    ui->lineEdit->setText(QStringLiteral("md"));
    ui->lineEdit_2->setText(QStringLiteral(" water.xyz --md --input input.inp > md.out"));
    // The input text asks for a long md time, so the job is still running when the batch starts.
    ui->textEdit_5->setPlainText(QStringLiteral("$md\n   time=1000\n$end\n"));
    ui->pushButton_3->click();
    const JobId md = ui->process_ids.value(QStringLiteral("md"));
    QVERIFY(md);
    // Stopped however the test ends, so the end of the test need not wait for it.
    const auto stopMd = qScopeGuard([this, md] { ui->stopJob(md); });

    // water.xyz and water.mol both have the name "water".
    ui->listWidget->addItems({path("mols/water.xyz"), path("mols/water.mol")});
    ProgressTexts progress;
    StdoutCapture out;
    {
        // No to an overwrite question: no item may take another's folder.
        TestSupport::ModalAnswers modals({QMessageBox::Ok, QMessageBox::No});
        ui->pushButton_7->click();
        // Only the caution warning was shown, so neither item hit an existing folder.
        QCOMPARE(modals.seen.size(), 1);
    }
    const QStringList lines = out.lines();
    QCoreApplication::processEvents();
    // The second progress text names the rename: water.mol runs as water_mol, its extension joined
    // to its name by an underscore.
    QCOMPARE(progress.texts, (QStringList{"Jobs completed: 1/2", "Jobs completed: 2/2 (water.mol as water_mol)",
                                          "Hurray... Batch job finished"}));
    QVERIFY2(lines.contains("water.mol runs as water_mol: another structure in its folder is named water"),
             qPrintable(lines.join('\n')));
    QVERIFY(lines.contains("modified command:  /usr/bin/xtb water.mol --gfn 2 > water_mol.out"));
    // The running job's entry stays through the batch and after its status line has gone.
    QCOMPARE(listTexts(ui->listWidget_2), (QStringList{"md", "Hurray... Batch job finished"}));
    // The status line goes after its delay; the running md entry stays.
    QTRY_COMPARE_WITH_TIMEOUT(listTexts(ui->listWidget_2), QStringList{"md"}, 10000);
    QVERIFY(!TestSupport::jobEnded(*ui, md));

    // Each item has its own folder and its own output name. Each gets up to 60 s for the real xtb
    // to finish.
    for (const QString item : {"water.xyz", "water.mol"}) {
        const QString name = item == "water.xyz" ? "water" : "water_mol";
        QTRY_VERIFY_WITH_TIMEOUT(readFile(path("mols/" + name + "/" + name + ".out")).contains("* finished run on"),
                                 60000);
        QVERIFY(readFile(path("mols/" + name + "/" + name + ".out"))
                    .contains("coordinate file            : " + item.toUtf8()));
    }
}

void TestJobWindow::cancelledBatchStartsNothing()
{
    writeFile(path("one/water.xyz"), water);
    ui->listWidget->addItem(path("one/water.xyz"));
    // An existing entry that the cancel message replaces.
    ui->listWidget_2->addItem(QStringLiteral("job_0"));

    // Windows that already existed are excluded below, so the box found must be a new one.
    const QWidgetList before = QApplication::topLevelWidgets();
    {
        TestSupport::ModalAnswers modals({QMessageBox::Cancel});
        ui->pushButton_7->click();
        QCOMPARE(modals.seen.size(), 1);
    }
    QCOMPARE(listTexts(ui->listWidget_2), QStringList{"Batch job canceled"});
    QMessageBox *box = nullptr;
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (!before.contains(w) && w->isVisible() && w->windowTitle() == "Batch Job Progress")
            box = qobject_cast<QMessageBox *>(w);
    }
    QVERIFY(box);
    QCOMPARE(box->text(), QStringLiteral("Batch job canceled"));
    // The box may be deleted when it closes, and QPointer becomes null instead of dangling.
    QPointer<QMessageBox> guard(box);
    QTRY_VERIFY_WITH_TIMEOUT(!guard || !guard->isVisible(), 5000);
    // Cancelling creates no item folder and registers no job.
    QVERIFY(!QFileInfo::exists(path("one/water")));
    QCOMPARE(ui->process_ids.size(), std::size_t(0));
    // Unlike the finished message, the cancel message is still there after the box has closed.
    QCOMPARE(listTexts(ui->listWidget_2), QStringList{"Batch job canceled"});
}

void TestJobWindow::batchSkipsARowThatVanished()
{
    for (const char *name : {"a.xyz", "b.xyz", "c.xyz"})
        writeFile(path(QStringLiteral("one/") + name), water);
    ui->listWidget->addItems({path("one/a.xyz"), path("one/b.xyz"), path("one/c.xyz")});
    // The arguments name no structure; each batch item supplies its own.
    ui->lineEdit_2->setText(QStringLiteral(" --gfn 2 > job_1.out"));

    // While the events run after the first item, the user removes the last row.
    QTimer remover;
    // With interval 0 this runs on every event-loop pass. It deletes row 2 only at the point
    // between items where row 0 is current, all three rows exist and a's input.inp is written, and
    // it stops so only one row is deleted.
    QObject::connect(&remover, &QTimer::timeout, [this, &remover] {
        if (ui->listWidget->currentRow() == 0 && ui->listWidget->count() == 3 &&
            QFileInfo::exists(path("one/a/input.inp"))) {
            // takeItem hands the item over to the caller, so it is deleted here.
            delete ui->listWidget->takeItem(2);
            remover.stop();
        }
    });
    remover.start(0);

    TestSupport::ModalAnswers modals({QMessageBox::Ok});
    ui->pushButton_7->click();
    // The batch still finishes normally: a and b get folders, and the removed c.xyz is never
    // started.
    QCOMPARE(listTexts(ui->listWidget_2), QStringList{"Hurray... Batch job finished"});
    QVERIFY(QFileInfo::exists(path("one/a")));
    QVERIFY(QFileInfo::exists(path("one/b")));
    QVERIFY(!QFileInfo::exists(path("one/c")));
}

void TestJobWindow::batchGoesWhereTheSettingsSaidAtItsStart()
{
    for (const char *name : {"a.xyz", "b.xyz"})
        writeFile(path(QStringLiteral("one/") + name), water);
    ui->listWidget->addItems({path("one/a.xyz"), path("one/b.xyz")});

    // While the events run after the first item, settings.ini changes: the
    // batch's items all run the xtb named when it started.
    QTimer changer;
    QObject::connect(&changer, &QTimer::timeout, [this, &changer] {
        // Fires once the first item's input exists; from then on settings.ini names a folder with
        // no xtb.
        if (QFileInfo::exists(path("one/a/input.inp"))) {
            writeSettings("[General]\nxtb_path=/nonexistent\n");
            changer.stop();
        }
    });
    changer.start(0);

    StdoutCapture out;
    {
        TestSupport::ModalAnswers modals({QMessageBox::Ok});
        ui->pushButton_7->click();
    }
    const QStringList lines = out.lines();
    // The timer has stopped, so the settings really did change while the batch ran.
    QVERIFY(!changer.isActive());
    QVERIFY2(lines.contains("modified command:  /usr/bin/xtb a.xyz --gfn 2 > a.out"), qPrintable(lines.join('\n')));
    QVERIFY2(lines.contains("modified command:  /usr/bin/xtb b.xyz --gfn 2 > b.out"), qPrintable(lines.join('\n')));
    waitForJobs();
    for (const char *name : {"a", "b"})
        QVERIFY(readFile(path(QStringLiteral("one/%1/%1.out").arg(name))).contains("* finished run on"));
    // The progress box closes itself a while after the batch; a test program
    // that ends first leaves it behind, which the leak check reports.
    QTRY_COMPARE(visibleProgressBoxes(), 0);
    // Runs the pending deleteLater deletions now, so the closed progress box is destroyed before
    // the test returns.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void TestJobWindow::windowDestroyedWhileAJobRuns()
{
    writeSettings("[General]\nxtb_path=" + standinXtbFolder().toUtf8() + "\n");
    writeFile(path("mols/water.xyz"), water);
    select(path("mols/water.xyz"));
    ui->lineEdit_2->setText(" wait " + path("release") + " > job_1.out");
    ui->pushButton_3->click();
    const auto handle = ui->process_ids.value(QStringLiteral("job_1"));
    QVERIFY(handle);
    // Kept before the reset, because after it ui is null and the handle can no longer be looked
    // up.
    const int pid = TestSupport::jobPid(*ui, handle);

    // The job runs on without the window, and nothing reports to it.
    m_window.reset();
    ui = nullptr;
    // Destroying the window did not end the job.
    QVERIFY(!TestSupport::shellEnded(pid));
    writeFile(path("release"), "");
    QTRY_VERIFY(TestSupport::shellEnded(pid));
    // Lets any events posted by the job's end be delivered while no window exists.
    QCoreApplication::processEvents();
    QCOMPARE(readFile(path("mols/job_1/job_1.out")), QByteArray("released\n"));
}

void TestJobWindow::sameNameJobsInTwoFoldersStayApart()
{
    writeSettings("[General]\nxtb_path=" + standinXtbFolder().toUtf8() + "\n");
    for (const char *folder : {"a", "b", "c"})
        writeFile(path(QStringLiteral("%1/water.xyz").arg(folder)), water);
    // An output of the same name in the folder clicked last.
    writeFile(path("c/job_1/job_1.out"), "another job's output\n");
    // Two jobs named job_1 from different folders, each waiting on its own release file.
    for (const char *folder : {"a", "b"}) {
        select(path(QStringLiteral("%1/water.xyz").arg(folder)));
        ui->lineEdit_2->setText(
            QStringLiteral(" wait %1 > job_1.out").arg(path(QStringLiteral("release-%1").arg(folder))));
        ui->pushButton_3->click();
    }
    QCOMPARE(listTexts(ui->listWidget_2), (QStringList{"job_1", "job_1"}));
    // Each entry carries its own job id, so equal texts still map to different jobs.
    const JobId a = Ui_MainWindow::entryJob(ui->listWidget_2->item(0));
    const JobId b = Ui_MainWindow::entryJob(ui->listWidget_2->item(1));
    QVERIFY(a && b && a != b);

    // The monitor follows the clicked entry's own output, whatever is clicked later.
    emit ui->listWidget_2->itemClicked(ui->listWidget_2->item(1));
    // Selecting c, whose job_1 already holds an output, must not move the monitor away from b.
    select(path("c/water.xyz"));
    writeFile(path("release-b"), "");
    QTRY_COMPARE_WITH_TIMEOUT(ui->textEdit_3->toPlainText(), QStringLiteral("released\n"), 10000);
    // b's entry goes when its end is seen, and a's entry stays.
    QTRY_COMPARE(ui->listWidget_2->count(), 1);
    QCOMPARE(ui->jobs->find(b)->state, JobState::Finished);
    QCOMPARE(ui->jobs->find(b)->exitStatus, std::optional<int>(0));

    // A new job of the same name in another folder; STOP JOB on the first
    // entry ends the first job only.
    select(path("b/water.xyz"));
    // b's job_1 folder exists now, so the overwrite question comes and is answered Yes.
    ui->lineEdit_2->setText(QStringLiteral(" wait %1 > job_1.out").arg(path("release-b2")));
    {
        TestSupport::ModalAnswers modals({QMessageBox::Yes});
        ui->pushButton_3->click();
    }
    QCOMPARE(ui->listWidget_2->count(), 2);
    const JobId b2 = Ui_MainWindow::entryJob(ui->listWidget_2->item(1));
    // Row 0 is job a; STOP JOB must end only that job, by its id rather than its name.
    ui->listWidget_2->setCurrentRow(0);
    ui->pushButton_5->click();
    QTRY_COMPARE_WITH_TIMEOUT(ui->jobs->find(a)->state, JobState::Stopped, 10000);
    QCOMPARE(ui->listWidget_2->count(), 1);
    // The only remaining entry is b2, and it is still running.
    QCOMPARE(Ui_MainWindow::entryJob(ui->listWidget_2->item(0)), b2);
    QCOMPARE(ui->jobs->find(b2)->state, JobState::Running);
    QVERIFY(!TestSupport::shellEnded(TestSupport::jobPid(*ui, b2)));
    writeFile(path("release-b2"), "");
    QTRY_COMPARE_WITH_TIMEOUT(ui->listWidget_2->count(), 0, 10000);
}

void TestJobWindow::problemsShowInTheStatusBar()
{
    // The structure file does not exist, so the launch fails at its first check.
    select(path("mols/missing.xyz"));
    StdoutCapture out;
    ui->pushButton_3->click();
    const QStringList lines = out.lines();
    QCOMPARE(lines, QStringList{"Error: structure file not found: " + path("mols/missing.xyz")});
    // Standard output as before, and the latest line in the window.
    QTRY_COMPARE(ui->statusbar->currentMessage(), lines.at(0));
}

// Builds the application object and runs each private slot as a test, with init before it and
// cleanup after it.
QTEST_MAIN(TestJobWindow)
#include "tst_jobwindow.moc"
