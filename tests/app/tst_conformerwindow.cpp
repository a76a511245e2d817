/*
 * Drives the conformer search through the main window, each test in a fresh temporary working
 * directory whose settings.ini points xtb at /usr/bin. startSearch registers a one-shot answerer
 * with TestSupport::onNextModal and then triggers the Jobs-menu action; the answerer fills the
 * modal dialog from a DialogInput and presses OK, and searchEntry then finds the running-jobs row
 * that carries a Workflow. Tests wait on Workflow::finished with a QSignalSpy and then check the
 * workflow's state, the entry text, the status bar, the progress and comparison windows and the
 * files left in the output folder. cleanup closes those windows, stops every search and waits for
 * local jobs before the window, the directory guard and the directory go, in that order.
 */
#include <QAbstractItemModel>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QStatusBar>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>

#include "app/mainwindow.h"
#include "jobs/jobtestsupport.h"
#include "jobs/service/conformersearch.h"
#include "jobs/service/jobtable.h"
#include "jobs/service/workflow.h"
#include "jobs/workflows/workflowtestsupport.h"
#include "testsupport.h"
#include "workdirguard.h"

using namespace JobTest;

namespace {

// What the dialog is given before its OK; anything not named keeps the dialog's value.
struct DialogInput
{
    // Only the exact text "GFN-FF" changes the dialog; "GFN2-xTB" or an empty string leaves the
    // sampling it opened with.
    QString sampling; // "GFN-FF": the faster sampling
    // Zero leaves the dialog's run count; fillDialog tests for nonzero, not for a positive value.
    int runs = 0;
    // Applied only when above zero, so the default 0 keeps the suggested length.
    double lengthPs = 0;
    int snapshots = 0;
    // Empty keeps the suggested folder, which is mols/butane_confsearch for the butane fixture.
    QString folder;
};

// Fills only the fields the input names. A modal that is not the conformer dialog fails the
// QVERIFY2, which records the failure and returns from this helper alone, so the caller goes on to
// pressOk.
void fillDialog(QWidget *modal, const DialogInput &input)
{
    auto *dialog = qobject_cast<QDialog *>(modal);
    QVERIFY2(dialog && dialog->objectName() == "conformerDialog", qPrintable(modal->objectName()));
    // Index 1 is the GFN-FF entry, whose text dialogStartsWithTheSearchsChoices checks as
    // itemText(1).
    if (input.sampling == "GFN-FF")
        dialog->findChild<QComboBox *>("conformerSampling")->setCurrentIndex(1);
    if (input.runs)
        dialog->findChild<QSpinBox *>("conformerRuns")->setValue(input.runs);
    if (input.lengthPs > 0)
        dialog->findChild<QDoubleSpinBox *>("conformerLength")->setValue(input.lengthPs);
    if (input.snapshots)
        dialog->findChild<QSpinBox *>("conformerSnapshots")->setValue(input.snapshots);
    if (!input.folder.isEmpty())
        dialog->findChild<QLineEdit *>("conformerFolder")->setText(input.folder);
}

// Clicks OK of the first QDialogButtonBox found under the modal; refusals uses this on the
// conformer dialog too.
void pressOk(QWidget *modal)
{
    modal->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok)->click();
}

// Hidden top-level widgets with the same name are skipped, so a window closed by an earlier step
// or test is not found; nullptr when no visible one has the name.
QWidget *shownWindow(const QString &objectName)
{
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (w->isVisible() && w->objectName() == objectName)
            return w;
    }
    return nullptr;
}

} // namespace

// The conformer search through the real window: the Jobs menu's dialog, the
// search's one entry in the running-jobs list, STOP, and what a finished
// search leaves (its conformers as structures, their ranking), with the real
// xtb on butane.
class TestConformerWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void dialogStartsWithTheSearchsChoices();
    void refusals_data();
    void refusals();
    void searchesButaneConformers();
    void stopEndsEveryJobOfTheSearch();
    void searchContinuedByTheNextWindowHasItsEntry();
    void failedSearchSaysWhy();

private:
    // Valid only between init and cleanup, while m_dir exists.
    QString path(const QString &relative) const { return m_dir->filePath(relative); }
    void loadButane();
    // Returns the first row of the running-jobs list that has a Workflow, so plain job rows (such
    // as a batch's) are passed over; nullptr when there is none.
    QListWidgetItem *searchEntry() const;
    // Starts a search of the selected structure through the Jobs menu's dialog; its entry.
    QListWidgetItem *startSearch(const DialogInput &input);

    // m_window owns the window; ui points into it and is set to nullptr whenever the window is
    // destroyed.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<WorkDirGuard> m_cwd;
    std::unique_ptr<TestSupport::Window> m_window;
    Ui_MainWindow *ui = nullptr;
};

void TestConformerWindow::initTestCase()
{
    // Registers Workflow::State so QSignalSpy and queued connections can carry values of that
    // type.
    qRegisterMetaType<Workflow::State>();
}

void TestConformerWindow::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    // Without a valid temporary directory every path() below would be meaningless, so the test
    // stops here.
    QVERIFY(m_dir->isValid());
    m_cwd = std::make_unique<WorkDirGuard>();
    QVERIFY(m_cwd->enter(m_dir->path()));
    // xtb is looked up under /usr/bin; failedSearchSaysWhy overwrites this file after init to
    // point at another program.
    writeFile(path("settings.ini"), "[General]\nxtb_path=/usr/bin\n");
    m_window = std::make_unique<TestSupport::Window>();
    ui = m_window->ui.get();
    // GFN-FF for every optimisation, so that a whole search takes seconds.
    ui->comboBox_2->setCurrentText("GFN-FF");
    // A non-editable QComboBox ignores setCurrentText for a text it does not hold, so this proves
    // GFN-FF really was chosen.
    QCOMPARE(ui->comboBox_2->currentText(), QString("GFN-FF"));
}

void TestConformerWindow::cleanup()
{
    // Windows left by a finished or failed search are closed so shownWindow in the next test
    // cannot find them.
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (w->objectName() == "comparisonView" || w->objectName() == "workflowProgress")
            w->close();
    }
    if (ui) {
        // A test that failed halfway leaves no search running for long.
        for (int row = 0; row < ui->listWidget_2->count(); ++row) {
            if (Workflow *search = ui->entryWorkflow(ui->listWidget_2->item(row)))
                search->stop();
        }
        // No local job may still run when the temporary directory it works in is removed.
        ui->jobs->waitForLocalJobs();
    }
    // Lets queued signals and deferred deletions run before the window they refer to is destroyed.
    QCoreApplication::processEvents();
    // The window goes before the guard and the directory, and ui is cleared with it so no later
    // step uses a dangling pointer.
    m_window.reset();
    ui = nullptr;
    m_cwd.reset();
    m_dir.reset();
}

void TestConformerWindow::loadButane()
{
    // The fixture is copied under the temporary directory, so the default output folder
    // mols/butane_confsearch lands there too.
    writeFile(path("mols/butane.xyz"), readFile(WorkflowTest::workflowFixture("butane.xyz")));
    ui->addStructureFiles({path("mols/butane.xyz")});
    // Row 0 is the structure the search acts on; refusals clears this selection for its first row.
    ui->listWidget->setCurrentRow(0);
}

QListWidgetItem *TestConformerWindow::searchEntry() const
{
    for (int row = 0; row < ui->listWidget_2->count(); ++row) {
        if (ui->entryWorkflow(ui->listWidget_2->item(row)))
            return ui->listWidget_2->item(row);
    }
    return nullptr;
}

QListWidgetItem *TestConformerWindow::startSearch(const DialogInput &input)
{
    // The answerer must be registered before the trigger, since the modal dialog blocks the
    // trigger until it closes; input is captured by value.
    TestSupport::onNextModal([input](QWidget *modal) {
        fillDialog(modal, input);
        pressOk(modal);
    });
    ui->actionConformer_search->trigger();
    // nullptr when the dialog was refused or cancelled and no workflow entry appeared.
    return searchEntry();
}

void TestConformerWindow::dialogStartsWithTheSearchsChoices()
{
    loadButane();
    QString error;
    // The plans are asked of ConformerSearch directly, for both methods, so the dialog can be
    // compared with them rather than with fixed numbers.
    const auto gfn2 = ConformerSearch::suggestedPlan(path("mols/butane.xyz"), MetadynInput::Method::Gfn2, &error);
    const auto gfnff = ConformerSearch::suggestedPlan(path("mols/butane.xyz"), MetadynInput::Method::GfnFf, &error);
    // Both calls share one error string, so only the later failure's message is shown.
    QVERIFY2(gfn2 && gfnff, qPrintable(error));
    QVERIFY(gfn2->runs > 0 && gfn2->timePs > 0);

    // Guards that the answerer ran at all; a dialog that never opened would otherwise pass.
    bool seen = false;
    TestSupport::onNextModal([&](QWidget *modal) {
        seen = true;
        QCOMPARE(modal->objectName(), QString("conformerDialog"));
        auto *sampling = modal->findChild<QComboBox *>("conformerSampling");
        QCOMPARE(sampling->currentText(), QString("GFN2-xTB"));
        QCOMPARE(sampling->itemText(1), QString("GFN-FF (10–25x faster)"));
        QCOMPARE(modal->findChild<QSpinBox *>("conformerRuns")->value(), gfn2->runs);
        QCOMPARE(modal->findChild<QDoubleSpinBox *>("conformerLength")->value(), gfn2->timePs);
        // Snapshots, Hessian, energy window and temperature start at fixed values that do not
        // follow the plan.
        QCOMPARE(modal->findChild<QSpinBox *>("conformerSnapshots")->value(), 40);
        QVERIFY(modal->findChild<QCheckBox *>("conformerHessian")->isChecked());
        QCOMPARE(modal->findChild<QDoubleSpinBox *>("conformerWindow")->value(), 6.0);
        QCOMPARE(modal->findChild<QDoubleSpinBox *>("conformerTemperature")->value(), 298.15);
        // The suggested folder sits beside the structure, named after it with the _confsearch
        // suffix.
        QCOMPARE(modal->findChild<QLineEdit *>("conformerFolder")->text(), path("mols/butane_confsearch"));
        // The other method chooses its own plan.
        sampling->setCurrentIndex(1);
        QCOMPARE(modal->findChild<QSpinBox *>("conformerRuns")->value(), gfnff->runs);
        QCOMPARE(modal->findChild<QDoubleSpinBox *>("conformerLength")->value(), gfnff->timePs);
        // Rejecting the dialog must start nothing: no entry in the running-jobs list and no output
        // folder.
        qobject_cast<QDialog *>(modal)->reject();
    });
    ui->actionConformer_search->trigger();
    QVERIFY(seen);
    QCOMPARE(ui->listWidget_2->count(), 0);
    QVERIFY(!QFileInfo::exists(path("mols/butane_confsearch")));
}

void TestConformerWindow::refusals_data()
{
    QTest::addColumn<bool>("selected");
    QTest::addColumn<QString>("folderFile"); // a file put into the output folder first; empty: none
    QTest::addColumn<QString>("refusal");
    // Each refusal is the message box's title and text joined by "|", compared as a prefix.
    QTest::newRow("no structure selected") << false << QString() << "No structure selected|Select the structure";
    // writeFile creates mols/butane_confsearch with a file in it, which the search must refuse to
    // overwrite.
    QTest::newRow("output folder that holds files") << true << "mols/butane_confsearch/old.txt"
                                                    << "Conformer search not started|The output folder";
}

void TestConformerWindow::refusals()
{
    QFETCH(bool, selected);
    QFETCH(QString, folderFile);
    QFETCH(QString, refusal);
    loadButane();
    if (!selected)
        ui->listWidget->clearSelection();
    if (!folderFile.isEmpty())
        writeFile(path(folderFile), "earlier results");

    QStringList seen;
    int dialogs = 0;
    // The dialog's OK, the refusal, and (where the dialog stays) its Cancel.
    std::function<void(QWidget *)> answer = [&](QWidget *modal) {
        if (auto *box = qobject_cast<QMessageBox *>(modal)) {
            seen << box->windowTitle() + "|" + box->text();
            // A refusal of the dialog's settings brings the dialog back.
            if (dialogs > 0)
                TestSupport::onNextModal(answer);
            box->accept();
            return;
        }
        if (dialogs++ == 0) {
            TestSupport::onNextModal(answer);
            pressOk(modal);
        } else {
            qobject_cast<QDialog *>(modal)->reject();
        }
    };
    TestSupport::onNextModal(answer);
    ui->actionConformer_search->trigger();
    // Exactly one message box, whose title and text must begin with the row's refusal.
    QCOMPARE(seen.size(), 1);
    QVERIFY2(seen.at(0).startsWith(refusal), qPrintable(seen.at(0)));
    QCOMPARE(dialogs, selected ? 2 : 0);
    // Neither row may leave an entry in the running-jobs list or a job in the table.
    QCOMPARE(ui->listWidget_2->count(), 0);
    QCOMPARE(ui->jobs->table().size(), std::size_t(0));
    if (!folderFile.isEmpty())
        QCOMPARE(readFile(path(folderFile)), QByteArray("earlier results"));
}

void TestConformerWindow::searchesButaneConformers()
{
    loadButane();
    QStringList texts; // every text the search's entry showed
    // Collects each new text of the search's entry, skipping repeats of the one before, so the
    // list holds every state the entry passed through.
    connect(ui->listWidget_2->model(), &QAbstractItemModel::dataChanged, this, [&] {
        if (QListWidgetItem *entry = searchEntry()) {
            if (texts.isEmpty() || texts.last() != entry->text())
                texts << entry->text();
        }
    });
    // GFN-FF sampling, 3 runs of 5 ps each, 12 snapshots, and the suggested folder.
    QListWidgetItem *entry = startSearch({"GFN-FF", 3, 5, 12, {}});
    QVERIFY(entry);
    QCOMPARE(ui->listWidget_2->count(), 1);
    Workflow *search = ui->entryWorkflow(entry);
    QCOMPARE(search->folder(), path("mols/butane_confsearch"));
    // The search can already be over when the trigger returns; a spy made then would never see
    // finished, so it waits only while the search runs, up to ten minutes.
    if (search->state() == Workflow::State::Running) {
        QSignalSpy ended(search, &Workflow::finished);
        QVERIFY(ended.wait(600000));
    }
    // A failed search shows its error as the failure message.
    QVERIFY2(search->state() == Workflow::State::Finished, qPrintable(search->error()));

    // One entry throughout, its step, the step's jobs, the time, and what
    // is left once the step's pace is known.
    QCOMPARE(ui->listWidget_2->count(), 1);
    // The entry shows the structure on its first line and, on its second, the sampling step with 0
    // to 3 of its 3 jobs ended and the elapsed time as minutes:seconds.
    const QRegularExpression sampling(
        "^Conformer search of butane.xyz\\nstep 2/7 sampling: [0-3]/3 jobs, \\d+:\\d\\d elapsed");
    // At least two such texts prove the entry was updated while sampling ran.
    QVERIFY2(texts.filter(sampling).size() >= 2, qPrintable(texts.join('\n')));
    // With 1 or 2 of the 3 jobs ended, the entry also shows an estimate of the time left, at the
    // end of its text.
    QVERIFY2(texts.filter(QRegularExpression("step 2/7 sampling: [12]/3 jobs, \\d+:\\d\\d elapsed, about \\d+:\\d\\d "
                                             "left$"))
                     .size() >= 1,
             qPrintable(texts.join('\n')));
    QVERIFY2(texts.filter("step 5/7 hessian: ").size() >= 1, qPrintable(texts.join('\n')));
    // Once finished, the second line holds only the total time.
    QVERIFY2(QRegularExpression("^Conformer search of butane.xyz\\nfinished in \\d+:\\d\\d$")
                 .match(entry->text())
                 .hasMatch(),
             qPrintable(entry->text()));

    // The conformers as structures of their own, in their order, for RUN BATCH.
    const QString folder = search->folder();
    // Returns an empty string when the conformers in the folder look right, otherwise what is
    // wrong.
    const QString problem = WorkflowTest::butaneConformersProblem(folder);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    const auto conformers = WorkflowTest::framesOf(folder + "/conformers.xyz");
    // Butane itself stays in row 0, and every frame of conformers.xyz follows it as a structure of
    // its own.
    QCOMPARE(ui->listWidget->count(), 1 + int(conformers.size()));
    QCOMPARE(ui->listWidget->item(1)->text(), folder + "/conformers_structures/conformers_001.xyz");
    // Each split file must hold as many atoms as its frame in conformers.xyz.
    for (int i = 0; i < int(conformers.size()); ++i) {
        const QString split = ui->listWidget->item(1 + i)->text();
        QCOMPARE(WorkflowTest::moleculeOf(split).positions.size(),
                 conformers[std::size_t(i)].molecule.positions.size());
    }

    // The ranking by G (the Hessians ran): anti first, the gauche pair after it.
    auto *view = shownWindow("comparisonView");
    QVERIFY(view);
    QCOMPARE(view->windowTitle(), QString("Conformers of butane.xyz"));
    auto *table = view->findChild<QTableWidget *>("comparisonTable");
    const QStringList headers{"Conformer", "G (Eh)", "ΔG (kcal/mol)", "Degeneracy", "Population (%)"};
    for (int c = 0; c < headers.size(); ++c)
        QCOMPARE(table->horizontalHeaderItem(c)->text(), headers[c]);
    QCOMPARE(table->rowCount(), int(conformers.size()));
    // The best conformer is conf_001 at ΔG 0.000 with degeneracy 1; the next row has degeneracy 2.
    QCOMPARE(table->item(0, 0)->text(), QString("conf_001"));
    QCOMPARE(table->item(0, 2)->text(), QString("0.000"));
    QCOMPARE(table->item(0, 3)->text(), QString("1"));
    QCOMPARE(table->item(1, 3)->text(), QString("2"));
    const double gauche = table->item(1, 2)->text().toDouble();
    // The second row's ΔG in kcal/mol must lie strictly between 0.2 and 1.5.
    QVERIFY2(gauche > 0.2 && gauche < 1.5, qPrintable(table->item(1, 2)->text()));
    QVERIFY(view->findChild<QLabel *>("comparisonRankedBy")->text().startsWith("Ranked by free energy G (ΔG)"));
    QVERIFY2(ui->statusbar->currentMessage().startsWith("Conformer search of butane.xyz finished: "),
             qPrintable(ui->statusbar->currentMessage()));
}

void TestConformerWindow::stopEndsEveryJobOfTheSearch()
{
    loadButane();
    // GFN2 sampling takes tens of seconds: the stop comes long before its end.
    QListWidgetItem *entry = startSearch({"GFN2-xTB", 3, 50, 12, {}});
    QVERIFY(entry);
    Workflow *search = ui->entryWorkflow(entry);
    // progress().step counts from 0: step 1 is the one the entry shows as "step 2/7 sampling".
    // Waiting for running jobs as well makes sure there is something to stop.
    QTRY_VERIFY_WITH_TIMEOUT(search->progress().step == 1 && !search->runningJobs().empty(), 120000);
    QTRY_VERIFY_WITH_TIMEOUT(entry->text().contains("step 2/7 sampling: 0/3 jobs"), 10000);

    // The progress view: the steps with the current one marked, the step's bar.
    emit ui->listWidget_2->itemDoubleClicked(entry);
    QWidget *progress = shownWindow("workflowProgress");
    QVERIFY(progress);
    // The progress view is not modal, so the test goes on while it is shown.
    QVERIFY(!qobject_cast<QDialog *>(progress)->isModal());
    auto *steps = progress->findChild<QListWidget *>("workflowSteps");
    QCOMPARE(steps->count(), 7);
    // The marks are in each step's Qt::UserRole: the first step done, the second current, the rest
    // empty.
    const QStringList marks{"done", "current", "", "", "", "", ""};
    for (int row = 0; row < steps->count(); ++row)
        QCOMPARE(steps->item(row)->data(Qt::UserRole).toString(), marks.at(row));
    QCOMPARE(steps->item(1)->text(), QString("2. sampling"));
    QVERIFY(steps->item(1)->font().bold());
    // The step's bar counts the sampling's 3 jobs.
    QCOMPARE(progress->findChild<QProgressBar *>("workflowStepBar")->maximum(), 3);

    // A batch's status lines come and go beside the search; its entry stays.
    {
        // The batch's question is answered with Cancel while this scope lasts.
        TestSupport::ModalAnswers modals({QMessageBox::Cancel});
        ui->pushButton_7->click();
    }
    QCOMPARE(searchEntry(), entry);

    // Taken before STOP, so the jobs and their processes can be checked once they are stopped.
    const std::vector<JobId> running = search->runningJobs();
    std::vector<int> pids;
    for (JobId id : running)
        pids.push_back(TestSupport::jobPid(*ui, id));
    ui->listWidget_2->setCurrentItem(entry);
    QSignalSpy ended(search, &Workflow::finished);
    // STOP acts on the current entry of the running-jobs list, which is why the entry was made
    // current.
    ui->pushButton_5->click();
    QVERIFY(ended.wait(60000));
    QCOMPARE(search->state(), Workflow::State::Stopped);
    for (JobId id : running)
        QCOMPARE(ui->jobs->find(id)->state, JobState::Stopped);
    for (int pid : pids)
        QTRY_VERIFY(TestSupport::shellEnded(pid));
    // The jobs of the search that went: the optimisation and those of the sampling that had their turn.
    QCOMPARE(ui->jobs->table().size(), 1 + running.size());

    // The entry keeps its last state; the bar and the progress view say how it ended.
    QCOMPARE(searchEntry(), entry);
    // The entry stays, its second line naming the step the search stopped at.
    QCOMPARE(entry->text(), QString("Conformer search of butane.xyz\nstopped at step 2/7 sampling"));
    QCOMPARE(ui->statusbar->currentMessage(), QString("Conformer search of butane.xyz stopped"));
    QCOMPARE(progress->findChild<QLabel *>("workflowTimes")->text(), QString("stopped at step 2/7 sampling"));
    // A stopped search writes no conformers.xyz.
    QVERIFY(!QFileInfo::exists(search->folder() + "/conformers.xyz"));
}

void TestConformerWindow::searchContinuedByTheNextWindowHasItsEntry()
{
    loadButane();
    QListWidgetItem *entry = startSearch({"GFN2-xTB", 3, 50, 12, {}});
    QVERIFY(entry);
    Workflow *search = ui->entryWorkflow(entry);
    QTRY_VERIFY_WITH_TIMEOUT(search->progress().step == 1 && !search->runningJobs().empty(), 120000);

    // The window goes while its sampling runs; the next one in the same
    // folder continues the search and shows it as one entry again.
    m_window.reset();
    // The new window is made in the same working directory, with the same settings and output
    // folder.
    m_window = std::make_unique<TestSupport::Window>();
    ui = m_window->ui.get();
    m_window->mainWindow->show();
    // The continued search's entry may take up to a minute to appear.
    QTRY_VERIFY_WITH_TIMEOUT(searchEntry(), 60000);
    QCOMPARE(ui->listWidget_2->count(), 1);
    entry = searchEntry();
    search = ui->entryWorkflow(entry);
    QCOMPARE(search->folder(), path("mols/butane_confsearch"));
    QTRY_VERIFY2(entry->text().startsWith("Conformer search of butane.xyz\nstep 2/7 sampling: "),
                 qPrintable(entry->text()));

    // Its STOP ends the jobs the earlier window started.
    ui->listWidget_2->setCurrentItem(entry);
    QSignalSpy ended(search, &Workflow::finished);
    ui->pushButton_5->click();
    QVERIFY(ended.wait(60000));
    QCOMPARE(search->state(), Workflow::State::Stopped);
    QCOMPARE(entry->text(), QString("Conformer search of butane.xyz\nstopped at step 2/7 sampling"));
    // At least one job is known to the new window, and none of them runs after STOP.
    QVERIFY(ui->jobs->table().size() >= 1);
    for (JobId id : ui->jobs->table().ids())
        QVERIFY(ui->jobs->find(id)->state != JobState::Running);
}

void TestConformerWindow::failedSearchSaysWhy()
{
    // An xtb that knows no optimisation: the first step's one job fails.
    writeFile(path("settings.ini"), "[General]\nxtb_path=" TESSORA_TEST_HELPERS "/standin-xtb\n");
    loadButane();
    QStringList messages;
    QListWidgetItem *entry = startSearch({"GFN-FF", 3, 5, 12, {}});
    QVERIFY(entry);
    Workflow *search = ui->entryWorkflow(entry);
    // The progress view opens before the search ends, so it can show the failed job's message.
    emit ui->listWidget_2->itemDoubleClicked(entry);
    QWidget *progress = shownWindow("workflowProgress");
    QVERIFY(progress);
    // Waits only while the search runs, since it may already have failed when the trigger
    // returned.
    if (search->state() == Workflow::State::Running) {
        QSignalSpy ended(search, &Workflow::finished);
        QVERIFY(ended.wait(60000));
    }
    QCOMPARE(search->state(), Workflow::State::Failed);
    QVERIFY(!search->error().isEmpty());

    // The reason in the status bar and in the entry, which stays; the failed
    // job named in the progress view.
    const QString reason = "no job of the step optimise ended well";
    // The error may have text before the reason; only its ending is compared.
    QVERIFY2(search->error().endsWith(reason), qPrintable(search->error()));
    QCOMPARE(ui->statusbar->currentMessage(), "Conformer search of butane.xyz failed: " + reason);
    QCOMPARE(entry->text(), "Conformer search of butane.xyz\nfailed at step 1/7 optimise: " + reason);
    QCOMPARE(searchEntry(), entry);
    const QString shown = progress->findChild<QPlainTextEdit *>("workflowMessages")->toPlainText();
    QVERIFY2(shown.contains("job optimise failed: exit status 2"), qPrintable(shown));
    // The progress view's times show the entry's second line exactly.
    QCOMPARE(progress->findChild<QLabel *>("workflowTimes")->text(), entry->text().section('\n', 1));
    // A failed search adds no structures; butane stays alone in the list.
    QCOMPARE(ui->listWidget->count(), 1);
    QVERIFY(!shownWindow("comparisonView"));
}

QTEST_MAIN(TestConformerWindow)
#include "tst_conformerwindow.moc"
