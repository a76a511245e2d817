/*
 * Qt tests for the job history window, driven through a test main window whose job table records
 * every job in a history file. Each test runs in a fresh temporary folder made the current
 * directory, so that file, jobs.sqlite, lands there. Some jobs run the real xtb through a shell,
 * with states reported to the table as a backend would. Tests open the history window from the
 * Jobs menu and check its columns, live updates, per-job buttons, filtering and paging, in-place
 * row changes, and recovery when a folder blocks the history file. init must run before each test
 * because it sets m_table, and cleanup restores the current directory before the folder goes.
 */
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QStatusBar>
#include <QTableView>
#include <QTemporaryDir>
#include <QToolButton>
#include <QUrl>
#include <QtTest>

#include "app/historywindow.h"
#include "app/mainwindow.h"
#include "jobs/history/historystore.h"
#include "jobs/service/jobtable.h"
#include "testsupport.h"

namespace {

// Catches what the window hands to the desktop's file manager.
class UrlCatcher : public QObject
{
    Q_OBJECT
public:
    // Every URL handed over, in order; the test expects exactly the one job folder.
    QList<QUrl> urls;
public slots:
    // Called by name through QDesktopServices::setUrlHandler, so it must stay a slot with this
    // signature.
    void open(const QUrl &url) { urls << url; }
};

// Goes through /bin/sh so the "> job.out" redirection matches the job's recorded command line.
// Standard error is dropped, and the result is the exit code read after waiting at most 60000 ms.
int runXtb(const QString &folder, const QString &arguments)
{
    QProcess shell;
    shell.setWorkingDirectory(folder);
    shell.setStandardErrorFile(QProcess::nullDevice());
    shell.start("/bin/sh", {"-c", "/usr/bin/xtb " + arguments + " > job.out"});
    shell.waitForFinished(60000);
    return shell.exitCode();
}

// Events without an exit status, such as Running, leave exitStatus empty.
JobEvent jobEvent(JobId id, JobState state, std::optional<int> exitStatus = std::nullopt)
{
    JobEvent e;
    e.id = id;
    e.state = state;
    e.exitStatus = exitStatus;
    return e;
}

// Finds the column by its header title, so tests do not depend on column order. An unknown title
// returns a marker naming it, which fails any comparison and shows which column was missing.
QString cell(QTableView *table, int row, const QString &title)
{
    QAbstractItemModel *model = table->model();
    for (int c = 0; c < model->columnCount(); ++c) {
        if (model->headerData(c, Qt::Horizontal).toString() == title)
            return model->index(row, c).data().toString();
    }
    return QStringLiteral("<no column %1>").arg(title);
}

} // namespace

// Each private slot is one test; QtTest calls init before and cleanup after every one.
class TestHistoryWindow : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void menuAndColumns();
    void liveUpdatesAndOutcomeInStatusBar();
    void actionsOnSelectedJobs();
    void filterSortAndLazyLoading();
    void newAndChangedRecordsInPlace();
    void unusableHistoryFile();

private:
    // Runs the real xtb in a folder of its own and reports it to the table
    // as a backend would.
    JobId runJob(const QString &name, const QString &arguments, bool finish = true);
    // Returns null if the menu action created no child named "historyWindow"; otherwise waits
    // until it is shown on screen.
    HistoryWindow *openHistory();

    // Owned here so the folder outlives each test body; cleanup removes it only after the window
    // is gone.
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_startDir;
    std::unique_ptr<TestSupport::Window> m_window;
    JobTable *m_table = nullptr; // the window's own, recorded in its history
};

void TestHistoryWindow::init()
{
    // Saved so cleanup can leave the temporary folder before deleting it.
    m_startDir = QDir::currentPath();
    m_dir = std::make_unique<QTemporaryDir>();
    QDir::setCurrent(m_dir->path());
    // Built after the directory change so its history file is created inside the temporary folder.
    m_window = std::make_unique<TestSupport::Window>();
    m_table = &m_window->ui->jobs->table();
}

void TestHistoryWindow::cleanup()
{
    // The window goes first, and m_table with it, because m_table points into the window.
    m_window.reset();
    m_table = nullptr;
    QDir::setCurrent(m_startDir);
    m_dir.reset();
}

// Copies the water fixture into a folder named after the job, adds the job, and marks it Running.
// With finish set, it also runs xtb synchronously and applies Finished on exit code 0 or Failed
// otherwise. The exit code is passed along in both cases.
JobId TestHistoryWindow::runJob(const QString &name, const QString &arguments, bool finish)
{
    const QString folder = m_dir->filePath(name);
    QDir().mkpath(folder);
    QFile::copy(TestSupport::fixture("water.xyz"), folder + "/water.xyz");
    Job job;
    job.name = name;
    job.structurePath = m_dir->filePath("water.xyz");
    job.folder = folder;
    job.outputFile = folder + "/job.out";
    job.commandLine = "/usr/bin/xtb " + arguments + " > job.out";
    // Any "--opt" in the arguments makes it an optimisation, for example "water.xyz --opt".
    job.task = arguments.contains("--opt") ? "Geometrical optimization" : "Single Point Energy calculations";
    job.method = "GFN2-xTB";
    job.backend = "local";
    const JobId id = m_table->add(job);
    m_table->apply(jobEvent(id, JobState::Running));
    if (finish) {
        const int status = runXtb(folder, arguments);
        m_table->apply(jobEvent(id, status == 0 ? JobState::Finished : JobState::Failed, status));
    }
    return id;
}

HistoryWindow *TestHistoryWindow::openHistory()
{
    m_window->ui->actionJob_history->trigger();
    auto *window = m_window->mainWindow->findChild<HistoryWindow *>("historyWindow");
    // The wait makes the table's geometry real, which scrolling and lazy loading in later tests
    // rely on.
    if (window)
        (void)QTest::qWaitForWindowExposed(window);
    return window;
}

void TestHistoryWindow::menuAndColumns()
{
    // "Jobs" comes right after "File".
    const QList<QAction *> menus = m_window->ui->menubar->actions();
    // Guards the at(1) calls below.
    QVERIFY(menus.size() >= 2);
    QCOMPARE(menus.at(0)->text(), QStringLiteral("File"));
    QCOMPARE(menus.at(1)->text(), QStringLiteral("Jobs"));
    QCOMPARE(menus.at(1)->menu()->actions().constLast()->text(), QStringLiteral("Job history..."));

    runJob("job_1", "water.xyz --opt");
    // The history file exists once the first job has been recorded.
    QVERIFY(QFileInfo(m_dir->filePath("jobs.sqlite")).isFile());
    HistoryWindow *window = openHistory();
    QVERIFY(window);
    QVERIFY(!window->isModal());
    QTableView *table = window->table();
    QStringList titles;
    for (int c = 0; c < table->model()->columnCount(); ++c)
        titles << table->model()->headerData(c, Qt::Horizontal).toString();
    for (const char *title :
         {"Name", "Structure", "Task", "Method", "Where", "State", "Started", "Duration", "Energy (Eh)", "Gap (eV)"})
        QVERIFY2(titles.contains(title), title);
    QCOMPARE(table->model()->rowCount(), 1);
    QCOMPARE(cell(table, 0, "Name"), QStringLiteral("job_1"));
    QCOMPARE(cell(table, 0, "Structure"), QStringLiteral("water.xyz"));
    QCOMPARE(cell(table, 0, "Where"), QStringLiteral("this computer"));
    QCOMPARE(cell(table, 0, "State"), QStringLiteral("finished"));
    // Only a prefix is compared, so the test does not rest on every printed digit.
    QVERIFY(cell(table, 0, "Energy (Eh)").startsWith("-5.0705"));
    QVERIFY(cell(table, 0, "Gap (eV)").startsWith("14."));
    // "Outcome" is not in the required list above; if absent, cell returns its marker and this
    // check fails.
    QVERIFY(cell(table, 0, "Outcome").startsWith("converged in"));

    // The same window comes back; the main window stays usable meanwhile.
    m_window->ui->actionJob_history->trigger();
    // A second trigger reuses the existing window instead of creating another.
    QCOMPARE(m_window->mainWindow->findChildren<HistoryWindow *>().size(), 1);
    // The main window's input stays enabled, consistent with the window being non-modal.
    QVERIFY(m_window->ui->lineEdit->isEnabled());
}

void TestHistoryWindow::liveUpdatesAndOutcomeInStatusBar()
{
    HistoryWindow *window = openHistory();
    QTableView *table = window->table();
    // A fresh temporary folder means an empty history.
    QCOMPARE(table->model()->rowCount(), 0);

    const JobId running = runJob("job_2", "water.xyz", false);
    // QTRY because the window may pick up the new record later rather than at once.
    QTRY_COMPARE(table->model()->rowCount(), 1);
    QCOMPARE(cell(table, 0, "State"), QStringLiteral("running"));
    // job_2 is selected before another job arrives, to check that the selection survives the
    // update.
    table->selectRow(0);

    runJob("job_4", "water.xyz --alpb nosuchsolvent");
    QTRY_COMPARE(table->model()->rowCount(), 2);
    // Newest first, so job_4 takes row 0 and job_2 moves to row 1.
    QCOMPARE(cell(table, 0, "Name"), QStringLiteral("job_4")); // newest first
    QCOMPARE(cell(table, 0, "State"), QStringLiteral("failed"));
    QVERIFY(cell(table, 0, "Outcome").startsWith("solvent: 'nosuchsolvent' is not parametrized"));
    QVERIFY(m_window->ui->statusbar->currentMessage().startsWith(
        "job_4 failed: solvent: 'nosuchsolvent' is not parametrized"));
    // The selection follows its job through the reload.
    QCOMPARE(window->selectedRecords().size(), std::size_t(1));
    QCOMPARE(window->selectedRecords().front().job.name, QStringLiteral("job_2"));

    // Finishes job_2 by hand: xtb runs in its folder, then the event is applied directly, and row
    // 1 is checked at once.
    QCOMPARE(runXtb(m_dir->filePath("job_2"), "water.xyz"), 0);
    m_table->apply(jobEvent(running, JobState::Finished, 0));
    QCOMPARE(cell(table, 1, "State"), QStringLiteral("finished"));
    QCOMPARE(m_window->ui->statusbar->currentMessage(), QStringLiteral("job_2 finished: -5.0704 Eh"));
}

void TestHistoryWindow::actionsOnSelectedJobs()
{
    runJob("job_1", "water.xyz --opt");
    runJob("job_2", "water.xyz");
    HistoryWindow *window = openHistory();
    QTableView *table = window->table();
    // Newest first puts job_2 at row 0, so row 1 is job_1.
    table->selectRow(1); // job_1, the optimisation

    auto *showOutput = window->findChild<QPushButton *>("historyShowOutput");
    showOutput->click();
    const QString output = window->findChild<QPlainTextEdit *>("historyOutput")->toPlainText();
    QVERIFY2(output.contains("* finished run on"), qPrintable(output));
    QCOMPARE(output.count('\n'), 40);

    UrlCatcher catcher;
    // The handler is registered only around the click, so no real file manager opens.
    QDesktopServices::setUrlHandler("file", &catcher, "open");
    window->findChild<QPushButton *>("historyOpenFolder")->click();
    QDesktopServices::unsetUrlHandler("file");
    QCOMPARE(catcher.urls, QList<QUrl>({QUrl::fromLocalFile(m_dir->filePath("job_1"))}));

    window->findChild<QPushButton *>("historyCopyCommand")->click();
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("/usr/bin/xtb water.xyz --opt > job.out"));

    // Jmol shows the optimised structure, by the viewer's launch rules.
    QCOMPARE(HistoryWindow::finalStructure(window->selectedRecords().front()), m_dir->filePath("job_1/xtbopt.xyz"));
    QString warning;
    // Handles the message box the click opens, capturing its text and pressing Ok so the click can
    // return.
    TestSupport::onNextModal([&](QWidget *box) {
        warning = static_cast<QMessageBox *>(box)->text();
        TestSupport::pressButton(box, QMessageBox::Ok);
    });
    window->findChild<QPushButton *>("historyVisualize")->click();
    QCOMPARE(warning, QStringLiteral("Path to Jmol.jar is not defined or incorrect."));

    // CSV of the selection.
    table->selectAll();
    const QString csvPath = m_dir->filePath("export.csv");
    // Answers the save dialog with the chosen path and accepts it.
    TestSupport::onNextModal([&](QWidget *dialog) {
        auto *files = qobject_cast<QFileDialog *>(dialog);
        files->selectFile(csvPath);
        QMetaObject::invokeMethod(files, "accept");
    });
    window->findChild<QPushButton *>("historyExportSelected")->click();
    QFile csv(csvPath);
    QVERIFY(csv.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = csv.readAll().split('\n');
    // Splitting on '\n' leaves an empty last piece after the final line end.
    QCOMPARE(lines.size(), 4); // header, two jobs, the last line end
    QVERIFY(lines.at(0).startsWith("id,name,structure,folder,output,command,task,method,backend,host"));
    // Rows follow the table's order: job_2, then job_1.
    QVERIFY(lines.at(1).contains(",job_2,"));
    QVERIFY(lines.at(2).contains(",job_1,"));
    QVERIFY(lines.at(2).contains(",-5.070544"));

    // Removing records leaves every file where it was.
    TestSupport::onNextModal([](QWidget *box) { TestSupport::pressButton(box, QMessageBox::Yes); });
    window->findChild<QPushButton *>("historyRemove")->click();
    QCOMPARE(table->model()->rowCount(), 0);
    // The records leave the history store as well as the view.
    QCOMPARE(m_window->ui->jobs->history().count(), 0);
    QVERIFY(QFileInfo(m_dir->filePath("job_1/job.out")).isFile());
    QVERIFY(QFileInfo(m_dir->filePath("job_1/xtbopt.xyz")).isFile());
}

void TestHistoryWindow::filterSortAndLazyLoading()
{
    // Many records, written as a long-used history would hold them.
    for (int i = 0; i < 1000; ++i) {
        // Zero-padded names make name order match number order. Odd and even indices split the
        // structures into halves, so filtering on "odd" keeps 500 records.
        Job job;
        job.name = QStringLiteral("item_%1").arg(i, 4, 10, QLatin1Char('0'));
        job.structurePath = i % 2 ? "/data/odd.xyz" : "/data/even.xyz";
        job.backend = "local";
        m_table->add(job);
    }
    HistoryWindow *window = openHistory();
    QTableView *table = window->table();
    // Only the first pages are loaded.
    QVERIFY(table->model()->rowCount() < 1000);
    // Newest first: item_0999 heads the table.
    QCOMPARE(cell(table, 0, "Name"), QStringLiteral("item_0999"));
    table->scrollToBottom();
    // Scrolling to the bottom makes the view fetch further pages.
    QTRY_VERIFY(table->model()->rowCount() > HistoryModel::pageSize);

    // Typing waits for the keys to rest, then loads the first page only.
    table->scrollToTop();
    window->findChild<QLineEdit *>("historyFilter")->setText("od");
    window->findChild<QLineEdit *>("historyFilter")->setText("odd");
    // Right after typing, the query has not changed yet; the filter applies only after a pause.
    QCOMPARE(window->model()->query().filter, QString());
    QTRY_COMPARE(window->model()->query().filter, QStringLiteral("odd"));
    QCOMPARE(table->model()->rowCount(), HistoryModel::pageSize);
    QCOMPARE(cell(table, 0, "Structure"), QStringLiteral("odd.xyz"));
    // Fetches the remaining pages until all 500 odd records are loaded.
    while (table->model()->canFetchMore(QModelIndex()))
        table->model()->fetchMore(QModelIndex());
    QCOMPARE(table->model()->rowCount(), 500);

    table->sortByColumn(1, Qt::AscendingOrder);
    // Only odd records remain, so ascending order starts at item_0001.
    QCOMPARE(cell(table, 0, "Name"), QStringLiteral("item_0001"));

    // The filter's clear button fades in with an animation that only deletes
    // itself once it has run; closing the window mid-fade leaves it behind.
    auto *clear = window->findChild<QLineEdit *>("historyFilter")->findChild<QToolButton *>();
    QVERIFY(clear);
    QTRY_COMPARE(clear->property("opacity").toReal(), 1.0);
    QTest::qWait(20);
}

// A new record takes a row of its own at its place in the order, a change
// touches its own row only: what is loaded is not read again.
void TestHistoryWindow::newAndChangedRecordsInPlace()
{
    for (int i = 0; i < 500; ++i) {
        Job job;
        // Only even numbers, item_0000 to item_0998, are used so odd names added later fall
        // between two rows.
        job.name = QStringLiteral("item_%1").arg(i * 2, 4, 10, QLatin1Char('0'));
        job.backend = "local";
        m_table->add(job);
    }
    HistoryWindow *window = openHistory();
    QTableView *table = window->table();
    QAbstractItemModel *model = table->model();
    table->scrollToBottom();
    QTRY_VERIFY(model->rowCount() > HistoryModel::pageSize);
    const int loaded = model->rowCount();
    table->selectRow(5);
    const QString selected = window->selectedRecords().front().job.name;
    // Spies start after loading, so they count only reactions to the records added below.
    QSignalSpy resets(model, &QAbstractItemModel::modelReset);
    QSignalSpy inserted(model, &QAbstractItemModel::rowsInserted);
    QSignalSpy changed(model, &QAbstractItemModel::dataChanged);

    Job job;
    job.name = "newest";
    job.backend = "local";
    const JobId id = m_table->add(job);
    QCOMPARE(model->rowCount(), loaded + 1);
    QCOMPARE(inserted.size(), 1);
    QCOMPARE(cell(table, 0, "Name"), QStringLiteral("newest"));
    // The selection follows the record, not the row number, although row 5's record has moved down
    // one row.
    QCOMPARE(window->selectedRecords().front().job.name, selected);
    m_table->apply(jobEvent(id, JobState::Running));
    QCOMPARE(cell(table, 0, "State"), QStringLiteral("running"));
    QVERIFY(!changed.isEmpty());
    for (const QList<QVariant> &signal : changed)
        QCOMPARE(signal.at(0).toModelIndex().row(), 0);
    QCOMPARE(resets.size(), 0);

    // Ordered by name, a new record lands between its neighbours; one the
    // filter leaves out stays out.
    table->sortByColumn(1, Qt::AscendingOrder);
    // Reuses the same Job with a new name; each add makes a separate record.
    job.name = "item_0003";
    m_table->add(job);
    QCOMPARE(cell(table, 1, "Name"), QStringLiteral("item_0002"));
    QCOMPARE(cell(table, 2, "Name"), QStringLiteral("item_0003"));
    QCOMPARE(cell(table, 3, "Name"), QStringLiteral("item_0004"));
    // applyFilter applies at once, without the typing pause.
    window->model()->setFilter("item_00");
    window->model()->applyFilter();
    const int filtered = model->rowCount();
    job.name = "item_1003";
    m_table->add(job);
    // item_1003 does not contain "item_00", so no row is added.
    QCOMPARE(model->rowCount(), filtered);
}

// A folder where the history file belongs: the window says so, keeps the
// folder aside and records jobs in a new file.
void TestHistoryWindow::unusableHistoryFile()
{
    // m_table is cleared first because it points into the window about to be destroyed.
    m_table = nullptr;
    m_window.reset();
    // A folder with content takes the history file's place before the new window starts.
    QVERIFY(QDir().mkpath(m_dir->filePath("jobs.sqlite/keep")));
    m_window = std::make_unique<TestSupport::Window>();
    m_table = &m_window->ui->jobs->table();

    runJob("job_1", "water.xyz");
    HistoryWindow *window = openHistory();
    QCOMPARE(window->table()->model()->rowCount(), 1);
    auto *notice = window->findChild<QLabel *>("historyNotice");
    QVERIFY(notice->isVisible());
    QVERIFY2(notice->text().contains("cannot be used: it is a folder, not a file. It was kept as"),
             qPrintable(notice->text()));
    // The folder was renamed aside under a pattern of this form; exactly one exists and its
    // content is kept.
    const QStringList aside = QDir(m_dir->path()).entryList({"jobs.sqlite.unusable-*"}, QDir::Dirs);
    QCOMPARE(aside.size(), 1);
    QVERIFY(QFileInfo(m_dir->filePath(aside.first() + "/keep")).isDir());
    // A new history file is created under the usual name.
    QVERIFY(QFileInfo(m_dir->filePath("jobs.sqlite")).isFile());
}

// QTEST_MAIN creates the QApplication that widgets and the clipboard need.
QTEST_MAIN(TestHistoryWindow)
#include "tst_historywindow.moc"
