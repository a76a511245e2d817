/*
 * Checks everyday habits in the main window: restoring and running again from the job history,
 * presets kept in presets.ini, loading files that hold several structures or stray lines, fitting
 * the screen and keyboard shortcuts. Each test runs in a fresh temporary working directory holding
 * settings.ini and mols/water.xyz. newWindow waits for local jobs and replaces the window, which
 * acts as a restart while the directory and its files, such as the history database and
 * presets.ini, stay. Dialogs are answered by TestSupport::onNextModal registered before the action
 * that opens them, often registering the next answer from inside, and enabledStates lets a
 * restored form's interlocks be compared with those it was saved with.
 */
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QInputDialog>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QtTest>

#include <map>
#include <set>

#include "app/historywindow.h"
#include "app/mainwindow.h"
#include "jobs/history/historystore.h"
#include "jobs/jobtestsupport.h"
#include "jobs/model/launchrules.h"
#include "jobs/service/historyrecorder.h"
#include "jobs/service/jobtable.h"
#include "setup/formcontrols.h"
#include "testsupport.h"
#include "workdirguard.h"

using namespace JobTest;

namespace {

// What the interlocks decide: every control's enabled state and the MD page's.
std::map<QString, bool> enabledStates(const Ui_MainWindow &ui)
{
    // Keyed by object name, so two snapshots compare control by control. Unnamed widgets and Qt's
    // own qt_ children are left out; a name found twice keeps the last widget's state.
    std::map<QString, bool> states;
    for (const QWidget *w : ui.centralwidget->findChildren<QWidget *>()) {
        if (!w->objectName().isEmpty() && !w->objectName().startsWith(QLatin1String("qt_")))
            states[w->objectName()] = w->isEnabled();
    }
    // Tab index 2 is recorded as the MD page, whose enabled state the interlocks also set.
    states[QStringLiteral("MD page")] = ui.tabWidget->isTabEnabled(2);
    return states;
}

} // namespace

// Each slot begins with a new window on the start form; init and cleanup bracket every test.
class TestHabits : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void useSettingsAndRunAgain_data();
    void useSettingsAndRunAgain();
    void runAgainNeedsItsOwnStructure();
    void recordWithoutFormRestoresCommandAndInput();
    void presetSurvivesARestart();
    void presetNamesKeepTheirCaseAndCharacters();
    void damagedPresetsAreKeptUnlessTheUserAgrees();
    void ensembleSplitLoadedAndRunAsBatch();
    void linesAfterOneStructureAreNoted();
    void windowFitsTheScreen_data();
    void windowFitsTheScreen();
    void mainButtonsHaveKeys_data();
    void mainButtonsHaveKeys();

private:
    QString path(const QString &relative) const { return m_dir->filePath(relative); }
    void newWindow();
    void loadAndClick(const QString &structure);
    // Selects the newest record in the history window and presses `key`.
    void pressInHistory(const QKeySequence &key);
    // At most 100 records; the tests take front() as the newest, the run again record included.
    std::vector<HistoryRecord> records();
    // "Save settings as preset..." answered with `name`.
    void savePreset(const QString &name);
    // Looks a preset up by its menu text; nullptr when there is none.
    QAction *presetEntry(const QString &name);
    void waitForJobs();

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<WorkDirGuard> m_cwd;
    // The window owns the form that ui points at; ui is cleared whenever the window goes.
    std::unique_ptr<TestSupport::Window> m_window;
    Ui_MainWindow *ui = nullptr;
};

void TestHabits::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_cwd = std::make_unique<WorkDirGuard>();
    QVERIFY(m_cwd->enter(m_dir->path()));
    // Written before the first window exists; xtb is taken from /usr/bin.
    writeFile(path("settings.ini"), "[General]\nxtb_path=/usr/bin\n");
    writeFile(path("mols/water.xyz"), water);
    newWindow();
}

void TestHabits::cleanup()
{
    // A batch's progress box deletes itself a few seconds after the batch
    // ends or is cancelled; the next test must not inherit it.
    const auto progressBoxes = [] {
        // Progress boxes are found by their window title among all top-level widgets.
        const QWidgetList windows = QApplication::topLevelWidgets();
        return int(std::count_if(windows.cbegin(), windows.cend(), [](const QWidget *w) {
            return w->windowTitle() == QLatin1String("Batch Job Progress");
        }));
    };
    // Up to 10 seconds for every batch progress box to delete itself.
    QTRY_COMPARE_WITH_TIMEOUT(progressBoxes(), 0, 10000);
    // Jobs end before the window, and the window before the working directory and the directory
    // they use.
    waitForJobs();
    m_window.reset();
    ui = nullptr;
    m_cwd.reset();
    m_dir.reset();
}

void TestHabits::newWindow()
{
    // Jobs of the old window must end before it is destroyed, or the next window would meet them
    // half done.
    waitForJobs();
    m_window.reset();
    ui = nullptr;
    m_window = std::make_unique<TestSupport::Window>();
    ui = m_window->ui.get();
}

void TestHabits::waitForJobs()
{
    // ui is null on the first newWindow of a test, after the previous cleanup.
    if (ui)
        ui->jobs->waitForLocalJobs();
    QCoreApplication::processEvents();
}

void TestHabits::loadAndClick(const QString &structure)
{
    // The path is added as plain text, without reading the file.
    ui->listWidget->addItem(structure);
    ui->listWidget->setCurrentRow(ui->listWidget->count() - 1);
    // The click slot is called directly, because setCurrentRow alone emits no itemClicked and the
    // form would not take up the structure.
    ui->on_listWidgetItemClicked(ui->listWidget->currentItem());
}

std::vector<HistoryRecord> TestHabits::records()
{
    // An empty HistoryQuery, starting at record 0 and taking up to 100.
    return ui->jobs->history().records(HistoryQuery(), 0, 100);
}

void TestHabits::pressInHistory(const QKeySequence &key)
{
    // Opens the history window or brings it up; its model may fill after this returns, hence the
    // wait for a row.
    ui->showJobHistory();
    HistoryWindow *window = ui->historyWindow;
    QTRY_VERIFY(window->model()->rowCount() > 0);
    // Row 0, the newest record, is selected as a whole row, which the buttons need before they
    // enable.
    window->table()->selectionModel()->select(window->model()->index(0, 0),
                                              QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    window->activateWindow();
    // Button shortcuts act only in the active window, so the key would be lost without this.
    QVERIFY(QTest::qWaitForWindowActive(window));
    const QList<QPushButton *> buttons = window->findChildren<QPushButton *>();
    // The button is found by its shortcut, so the test does not depend on its name or label.
    const auto button =
        std::find_if(buttons.cbegin(), buttons.cend(), [&](const QPushButton *b) { return b->shortcut() == key; });
    QVERIFY(button != buttons.cend());
    QTRY_VERIFY((*button)->isEnabled());
    // A QAbstractButton's shortcut calls animateClick: the button shows down at once and clicks a
    // moment later, which the two checks below see.
    QTest::keySequence(window->table(), key);
    // A button's key presses it visibly: the click comes as it comes up.
    QVERIFY((*button)->isDown());
    QTRY_VERIFY(!(*button)->isDown());
}

void TestHabits::useSettingsAndRunAgain_data()
{
    // Each entry is a name=value pair for applySettings.
    QTest::addColumn<QStringList>("settings");
    QTest::addColumn<QString>("jobName");
    // The expected command has the output redirect inside it and the hand-typed --verbose at the
    // end.
    QTest::addColumn<QString>("command"); // as it ran, the hand edit included
    // Every MD option off its start value, a section that clears options
    // when it goes off, the charge that refills the unpaired electrons.
    QTest::newRow("busy MD") << QStringList{"comboBox=MD simulation", "comboBox_2=GFN1-xTB", "comboBox_5=1",
                                            "comboBox_6=1",           "lineEdit_6=1",        "checkBox_4=1",
                                            "lineEdit_7=0.5",         "lineEdit_12=400",     "checkBox_3=1",
                                            "checkBox_22=1",          "comboBox_8=Yes",      "lineEdit_8=310",
                                            "lineEdit_9=0.02",        "lineEdit_3=10",       "lineEdit_13=1",
                                            "comboBox_7=true",        "comboBox_3=false",    "lineEdit_5=2",
                                            "comboBox_16=Only X-H",   "lineEdit_10=1.0",     "checkBox_6=1",
                                            "comboBox_14=sphere"}
                             << "water_md"
                             << "/usr/bin/xtb --gfn 1 water.xyz --chrg 1 --uhf 1 --acc 0.5 --etemp 400 --pop --input "
                                "input.inp --omd > water_md.out --parallel 1 --verbose";
    // Every setting is off its start value, so the restored form is known to come from the record.
    QTest::newRow("optimisation with solvent") << QStringList{"comboBox=Geometrical optimization",
                                                              "checkBox=1",
                                                              "comboBox_11=Methanol",
                                                              "checkBox_2=1",
                                                              "comboBox_10=L-ANCopt",
                                                              "comboBox_9=tight",
                                                              "lineEdit_4=150",
                                                              "checkBox_9=1"}
                                               << "water_opt"
                                               << "/usr/bin/xtb --gfn 2 water.xyz --alpb Methanol --input input.inp "
                                                  "--opt tight --cycles 150 > water_opt.out --verbose";
}

void TestHabits::useSettingsAndRunAgain()
{
    QFETCH(QStringList, settings);
    QFETCH(QString, jobName);
    QFETCH(QString, command);
    // The job name is set first, so the command and the record carry it.
    ui->lineEdit->setText(jobName);
    loadAndClick(path("mols/water.xyz"));
    // applySettings returns an empty string when every setting applied.
    QCOMPARE(applySettings(ui->mainWindow, settings), QString());
    ui->pushButton_2->click(); // Load settings
    // A hand edit of the command survives as typed.
    ui->lineEdit_2->setText(ui->lineEdit_2->text() + QStringLiteral(" --verbose"));
    // The form as it ran, hand edit included, with its interlocks, to compare after the restore.
    const FormState launched = ui->readFormState();
    const auto launchedStates = enabledStates(*ui);
    ui->pushButton_3->click();
    // The entry leaves the running-jobs list when the job ends; up to two minutes.
    QTRY_COMPARE_WITH_TIMEOUT(ui->listWidget_2->count(), 0, 120000);
    QCOMPARE(records().size(), std::size_t(1));
    const QString original = records().front().job.commandLine;
    QCOMPARE(original, command);

    // A later session, the form at its start values.
    newWindow();
    // The new window's task differs from the launched one, so an equal form later comes from the
    // restore.
    QVERIFY(ui->readFormState().form.task != launched.form.task);
    // Ctrl+U restores the record's settings, the structure included, without running.
    pressInHistory(QKeySequence(Qt::CTRL | Qt::Key_U));
    QCOMPARE(FormStateIo::toText(ui->readFormState()), FormStateIo::toText(launched));
    // The restored form must enable and disable the same controls as the one that ran.
    QCOMPARE(enabledStates(*ui), launchedStates);
    QCOMPARE(ui->listWidget->currentItem()->text(), path("mols/water.xyz"));
    QCOMPARE(ui->statusbar->currentMessage(), QStringLiteral("Settings of %1 restored").arg(jobName));

    // Run again: the same command under the first free name, whose folder
    // does not exist.
    QDir().mkpath(path("mols/" + jobName + "_2"));
    // Ctrl+R runs the record again.
    pressInHistory(QKeySequence(Qt::CTRL | Qt::Key_R));
    QTRY_COMPARE_WITH_TIMEOUT(ui->listWidget_2->count(), 0, 120000);
    const std::vector<HistoryRecord> after = records();
    QCOMPARE(after.size(), std::size_t(2));
    const Job &again = after.front().job;
    QCOMPARE(again.name, jobName + "_3");
    QCOMPARE(again.state, JobState::Finished);
    QString expected = original;
    // Only the output redirect follows the new name; the rest, the hand edit included, stays as it
    // ran.
    expected.replace("> " + jobName + ".out", "> " + jobName + "_3.out");
    QCOMPARE(again.commandLine, expected);
    QCOMPARE(again.folder, path("mols/" + jobName + "_3"));
    // The record keeps the form as text, which must parse back and name the new job.
    const auto form = FormStateIo::fromText(again.form);
    QVERIFY(form);
    QCOMPARE(form->form.jobName, jobName + "_3");
}

// Another molecule under the same file name must not stand in for the
// recorded one, which was renamed since: nothing runs, and the form names
// the structure that is missing.
void TestHabits::runAgainNeedsItsOwnStructure()
{
    ui->lineEdit->setText(QStringLiteral("water_sp"));
    loadAndClick(path("mols/water.xyz"));
    // GFN-FF keeps the run short.
    ui->comboBox_2->setCurrentText(QStringLiteral("GFN-FF"));
    ui->pushButton_2->click(); // Load settings
    ui->pushButton_3->click();
    QTRY_COMPARE_WITH_TIMEOUT(ui->listWidget_2->count(), 0, 120000);
    QCOMPARE(records().size(), std::size_t(1));
    QVERIFY(QFile::rename(path("mols/water.xyz"), path("mols/water_renamed.xyz")));
    // A different molecule now sits under the recorded file name, in another folder.
    writeFile(path("other/water.xyz"), ammonia);

    // Run again and use settings each meet the same refusal, each in a fresh window with the other
    // file selected.
    for (const QKeySequence &key : {QKeySequence(Qt::CTRL | Qt::Key_R), QKeySequence(Qt::CTRL | Qt::Key_U)}) {
        newWindow();
        loadAndClick(path("other/water.xyz"));
        pressInHistory(key);
        // A run that started would show within this wait.
        QTest::qWait(200);
        QCOMPARE(ui->listWidget_2->count(), 0);
        QCOMPARE(records().size(), std::size_t(1));
        // Neither the recorded folder name nor a numbered one is made, beside either file.
        QVERIFY(!QFileInfo::exists(path("other/water_sp")));
        QVERIFY(!QFileInfo::exists(path("other/water_sp_2")));
        QVERIFY(!QFileInfo::exists(path("mols/water_sp_2")));
        // The other file is deselected and the structure fields name the recorded file, so no run
        // can take the wrong molecule.
        QCOMPARE(ui->listWidget->currentItem(), nullptr);
        QCOMPARE(ui->lineEdit_18->text(), path("mols/water.xyz"));
        QCOMPARE(ui->lineEdit_15->text(), QStringLiteral("water.xyz"));
        QCOMPARE(ui->lineEdit_17->text(), path("mols"));
        const QString status = ui->statusbar->currentMessage();
        QVERIFY2(status.contains(QStringLiteral("the structure %1 no longer exists").arg(path("mols/water.xyz"))),
                 qPrintable(status));
        // Only run again says that the job was not run again.
        QCOMPARE(status.contains(QStringLiteral("water_sp was not run again")),
                 key == QKeySequence(Qt::CTRL | Qt::Key_R));
        // RUN JOB now refuses the missing structure too.
        ui->pushButton_3->click();
        QCOMPARE(ui->listWidget_2->count(), 0);
        QCOMPARE(records().size(), std::size_t(1));
    }
}

void TestHabits::recordWithoutFormRestoresCommandAndInput()
{
    // As an older version recorded it: no form; its input in the job folder.
    writeFile(path("mols/old/input.inp"), "$scc\n   temp=400\n$end\n");
    {
        // A store and table of their own record one finished job to jobs.sqlite; they are gone at
        // the block's end, before the window that reads the history.
        HistoryStore store;
        QCOMPARE(store.open(path("jobs.sqlite")), QString());
        JobTable table;
        HistoryRecorder recorder(store, table);
        Job job;
        job.name = QStringLiteral("old");
        job.structurePath = path("mols/water.xyz");
        job.folder = path("mols/old");
        job.commandLine = QStringLiteral("/usr/bin/xtb --gfn 2 water.xyz --input input.inp > old.out");
        job.state = JobState::Finished;
        table.add(job);
    }
    newWindow();
    const FormState before = ui->readFormState();
    pressInHistory(QKeySequence(Qt::CTRL | Qt::Key_U));
    // The command without the xtb path, its leading space kept, goes into the command field.
    QCOMPARE(ui->lineEdit_2->text(), QStringLiteral(" --gfn 2 water.xyz --input input.inp > old.out"));
    // The input is read from the job folder, since the record has none of its own.
    QCOMPARE(ui->textEdit_5->toPlainText(), QStringLiteral("$scc\n   temp=400\n$end\n"));
    QCOMPARE(ui->lineEdit_18->text(), path("mols/water.xyz"));
    // Without a form the task stays as the new window had it.
    QCOMPARE(ui->readFormState().form.task, before.form.task);
    QVERIFY(ui->statusbar->currentMessage().contains("recorded without its settings"));
}

void TestHabits::savePreset(const QString &name)
{
    // Answers the name dialog with the given name and accepts it; the lambda holds its own copy of
    // the name.
    TestSupport::onNextModal([name](QWidget *modal) {
        auto *dialog = qobject_cast<QInputDialog *>(modal);
        QVERIFY(dialog);
        dialog->setTextValue(name);
        dialog->accept();
    });
    ui->actionSave_preset->trigger();
}

QAction *TestHabits::presetEntry(const QString &name)
{
    // The menu is refilled from presets.ini first, so each lookup sees the file as it is now.
    ui->fillPresetsMenu();
    for (QAction *action : ui->menuPresets->actions()) {
        if (action->text() == name)
            return action;
    }
    return nullptr;
}

void TestHabits::presetSurvivesARestart()
{
    // A solvent, tight optimisation and further options, all off their start values.
    QCOMPARE(
        applySettings(ui->mainWindow, {"comboBox=Geometrical optimization", "checkBox=1", "comboBox_11=Methanol",
                                       "checkBox_2=1", "comboBox_9=tight", "checkBox_7=1", "comboBox_15=elements"}),
        QString());
    ui->pushButton_2->click();
    // An input block typed by hand after Load settings must be kept by the preset.
    ui->textEdit_5->setPlainText(ui->textEdit_5->toPlainText() + QStringLiteral("$scc\n   temp=350\n$end\n"));
    const FormState saved = ui->readFormState();
    const auto savedStates = enabledStates(*ui);
    savePreset(QStringLiteral("opt in methanol"));
    // The preset is saved in presets.ini in the working directory.
    QVERIFY(readFile(path("presets.ini")).contains("solvent=Methanol"));

    // A restart, another structure and job name: the preset leaves both.
    newWindow();
    ui->lineEdit->setText(QStringLiteral("mine"));
    loadAndClick(path("mols/water.xyz"));
    QAction *entry = presetEntry(QStringLiteral("opt in methanol"));
    QVERIFY(entry);
    entry->trigger();
    const FormState applied = ui->readFormState();
    // What the preset does not hold comes from the new window: job name, structure and path; the
    // command is rebuilt from that form.
    FormState expected = saved;
    expected.form.jobName = QStringLiteral("mine");
    expected.form.structureName = QStringLiteral("water.xyz");
    expected.structurePath = path("mols/water.xyz");
    expected.finalCommand = CommandBuilder::build(expected.form).finalCommand;
    QCOMPARE(FormStateIo::toText(applied), FormStateIo::toText(expected));
    // The input text is compared on its own as well.
    QCOMPARE(applied.inputText, saved.inputText);
    QCOMPARE(enabledStates(*ui), savedStates);

    // Renamed and deleted through the menu.
    TestSupport::onNextModal([](QWidget *modal) {
        auto *dialog = qobject_cast<QInputDialog *>(modal);
        QVERIFY(dialog);
        dialog->setTextValue(QStringLiteral("methanol opt"));
        dialog->accept();
    });
    // Renaming answers the name dialog registered just above.
    ui->renamePreset(QStringLiteral("opt in methanol"));
    QVERIFY(!presetEntry(QStringLiteral("opt in methanol")));
    QVERIFY(presetEntry(QStringLiteral("methanol opt")));
    // Deleting asks first; Yes confirms.
    TestSupport::onNextModal([](QWidget *modal) { TestSupport::pressButton(modal, QMessageBox::Yes); });
    ui->deletePreset(QStringLiteral("methanol opt"));
    // With no preset left the menu shows a placeholder entry.
    QVERIFY(presetEntry(QStringLiteral("No presets yet")));
}

// "General" and "general" are two presets: saving one never asks to replace,
// nor replaces, the other; a name with a '&' shows as it is in the menu.
void TestHabits::presetNamesKeepTheirCaseAndCharacters()
{
    // Sets the task, then saves the whole form under the name.
    const auto saveWithTask = [this](const QString &name, const QString &task) {
        QCOMPARE(applySettings(ui->mainWindow, {"comboBox=" + task}), QString());
        savePreset(name);
    };
    // The task is set to MD first, so a preset's task shows as a change; a missing entry returns a
    // text no task equals.
    const auto appliedTask = [this](const QString &entryText) {
        ui->comboBox->setCurrentText(QStringLiteral("MD simulation"));
        QAction *entry = presetEntry(entryText);
        if (!entry)
            return QStringLiteral("no entry %1").arg(entryText);
        entry->trigger();
        return ui->readFormState().form.task;
    };
    {
        // Any question while these are saved would be answered No and noted in seen, which must
        // stay empty.
        TestSupport::ModalAnswers boxes({QMessageBox::No});
        saveWithTask(QStringLiteral("General"), QStringLiteral("Geometrical optimization"));
        saveWithTask(QStringLiteral("general"), QStringLiteral("Frequency calculations"));
        saveWithTask(QStringLiteral("opt / freq & more"), QStringLiteral("Single Point Energy calculations"));
        QCOMPARE(boxes.seen, QStringList());
    }
    // A restart reads them from presets.ini.
    newWindow();
    QCOMPARE(appliedTask(QStringLiteral("General")), QStringLiteral("Geometrical optimization"));
    QCOMPARE(appliedTask(QStringLiteral("general")), QStringLiteral("Frequency calculations"));
    // A QAction shows "&&" as a single "&", so the menu text holds the name with its "&" doubled.
    QCOMPARE(appliedTask(QStringLiteral("opt / freq && more")), QStringLiteral("Single Point Energy calculations"));
    // The status bar names the preset with its single "&".
    QVERIFY(ui->statusbar->currentMessage().contains("Preset \"opt / freq & more\" applied"));
    {
        // The same name, in the same case, asks first.
        TestSupport::ModalAnswers boxes({QMessageBox::Yes});
        saveWithTask(QStringLiteral("General"), QStringLiteral("MD simulation"));
        QCOMPARE(boxes.seen, QStringList{"Save settings as preset|A preset \"General\" exists already. Replace it?"});
    }
    // Only "General" took the MD task; "general" kept its own.
    QCOMPARE(appliedTask(QStringLiteral("General")), QStringLiteral("MD simulation"));
    QCOMPARE(appliedTask(QStringLiteral("general")), QStringLiteral("Frequency calculations"));
}

void TestHabits::damagedPresetsAreKeptUnlessTheUserAgrees()
{
    // The third line is no setting, which the notice must name.
    const QByteArray damaged = "[opt]\ntask=Geometrical optimization\n<<<<<<< merge left over\n";
    writeFile(path("presets.ini"), damaged);
    // The damaged file shows as one disabled menu entry naming the file and the line.
    QAction *notice = presetEntry(QStringLiteral("%1 is damaged: line 3 is no setting").arg(path("presets.ini")));
    QVERIFY(notice);
    QVERIFY(!notice->isEnabled());

    QStringList asked;
    // Makes an answerer that notes a message box's text and presses the given button.
    auto answer = [&asked](QMessageBox::StandardButton button) {
        return [&asked, button](QWidget *modal) {
            if (auto *box = qobject_cast<QMessageBox *>(modal))
                asked << box->text();
            TestSupport::pressButton(modal, button);
        };
    };
    // The preset name is given, then the answer to the question about the damaged file is
    // registered.
    TestSupport::onNextModal([&](QWidget *modal) {
        qobject_cast<QInputDialog *>(modal)->setTextValue(QStringLiteral("new"));
        qobject_cast<QInputDialog *>(modal)->accept();
        TestSupport::onNextModal(answer(QMessageBox::No));
    });
    ui->actionSave_preset->trigger();
    QCOMPARE(asked.size(), 1);
    QVERIFY(asked.front().contains("line 3 is no setting"));
    // Answered No, the damaged file stays byte for byte.
    QCOMPARE(readFile(path("presets.ini")), damaged);

    TestSupport::onNextModal([&](QWidget *modal) {
        qobject_cast<QInputDialog *>(modal)->setTextValue(QStringLiteral("new"));
        qobject_cast<QInputDialog *>(modal)->accept();
        TestSupport::onNextModal(answer(QMessageBox::Yes));
    });
    ui->actionSave_preset->trigger();
    QCOMPARE(asked.size(), 2);
    // Answered Yes, the damaged file is kept aside under exactly one presets.ini.damaged- name,
    // and the new preset is saved.
    const QStringList aside = QDir(m_dir->path()).entryList({"presets.ini.damaged-*"});
    QCOMPARE(aside.size(), 1);
    QCOMPARE(readFile(path(aside.front())), damaged);
    QVERIFY(presetEntry(QStringLiteral("new")));
}

void TestHabits::ensembleSplitLoadedAndRunAsBatch()
{
    // 20 water geometries, the O-H bonds a little longer each time.
    QByteArray ensemble;
    // y runs from 0.700 to 0.890 in steps of 0.010, three decimals each; frame 20 has y = 0.700 +
    // 0.01 * 19 = 0.890.
    for (int i = 0; i < 20; ++i) {
        const QByteArray y = QByteArray::number(0.700 + 0.01 * i, 'f', 3);
        ensemble += "3\nframe " + QByteArray::number(i + 1) + "\nO 0.0 0.0 0.0\nH 0.0 " + y + " 0.587\nH 0.0 -" + y +
                    " 0.587\n";
    }
    writeFile(path("mols/conf.xyz"), ensemble);

    QStringList asked;
    // The file name is typed quoted in the dialog's name field; the answer to the split question
    // is registered before the dialog is accepted.
    TestSupport::onNextModal([&](QWidget *modal) {
        auto *dialog = qobject_cast<QFileDialog *>(modal);
        QVERIFY(dialog);
        dialog->setDirectory(path("mols"));
        dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"))->setText(QStringLiteral("\"conf.xyz\""));
        TestSupport::onNextModal([&](QWidget *question) {
            asked << qobject_cast<QMessageBox *>(question)->text();
            TestSupport::pressButton(question, QMessageBox::Yes);
        });
        // QDialog::accept is public and reaches QFileDialog's own accept through the virtual call.
        static_cast<QDialog *>(dialog)->accept();
    });
    ui->load_structure();
    // The question names the count of structures and the folder the split goes to.
    QCOMPARE(asked, QStringList{"conf.xyz holds 20 structures. Split it into conf_structures and load each structure "
                                "on its own?"});
    QCOMPARE(ui->listWidget->count(), 20);
    // Split files are numbered with three digits from 001, in the ensemble's order.
    QCOMPARE(ui->listWidget->item(0)->text(), path("mols/conf_structures/conf_001.xyz"));
    QCOMPARE(ui->listWidget->item(19)->text(), path("mols/conf_structures/conf_020.xyz"));
    // Each split file keeps its frame's comment line.
    QVERIFY(readFile(path("mols/conf_structures/conf_007.xyz")).startsWith("3\nframe 7\n"));

    // The batch's question is answered with Ok.
    TestSupport::onNextModal([](QWidget *modal) { TestSupport::pressButton(modal, QMessageBox::Ok); });
    ui->pushButton_7->click();
    // Up to five minutes for 20 records, all ended.
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            const std::vector<HistoryRecord> all = records();
            return all.size() == 20 &&
                   std::all_of(all.cbegin(), all.cend(), [](const HistoryRecord &r) { return isEnded(r.job.state); });
        }(),
        300000);
    std::set<double> energies;
    for (const HistoryRecord &r : records()) {
        QCOMPARE(r.job.state, JobState::Finished);
        QVERIFY(r.results.totalEnergy);
        energies.insert(*r.results.totalEnergy);
    }
    // Twenty different geometries must give twenty different energies.
    QCOMPARE(energies.size(), std::size_t(20));
}

// One structure followed by lines that begin no second one loads as that
// structure, which xtb runs, with a note instead of a refusal.
void TestHabits::linesAfterOneStructureAreNoted()
{
    // One file ends with an END line, the other with an extra atom line.
    writeFile(path("mols/end.xyz"), water + "END\n");
    writeFile(path("mols/extra.xyz"), water + "H 0.0 0.0 1.5\n");
    for (const char *name : {"end.xyz", "extra.xyz"}) {
        QStringList boxes;
        // The answerer waits only 500 ms, so a box would be noted and closed rather than block.
        TestSupport::onNextModal(
            [&](QWidget *modal) {
                boxes << qobject_cast<QMessageBox *>(modal)->text();
                TestSupport::pressButton(modal, QMessageBox::Ok);
            },
            500);
        ui->addStructureFiles({path(QStringLiteral("mols/") + name)});
        // The 600 ms wait outlasts the answerer's 500, so boxes holds every box that came.
        QTest::qWait(600); // the answerer above is gone
        QCOMPARE(boxes, QStringList());
        QCOMPARE(ui->listWidget->item(ui->listWidget->count() - 1)->text(), path(QStringLiteral("mols/") + name));
        const QString status = ui->statusbar->currentMessage();
        QVERIFY2(status.startsWith(QStringLiteral("%1 was loaded as one structure: line 6 (").arg(name)),
                 qPrintable(status));
    }
    // The file as it stands is a job xtb finishes.
    ui->lineEdit->setText(QStringLiteral("end_sp"));
    // Row 0 is end.xyz, loaded first.
    ui->listWidget->setCurrentRow(0);
    ui->on_listWidgetItemClicked(ui->listWidget->currentItem());
    QCOMPARE(ui->lineEdit_18->text(), path("mols/end.xyz"));
    // The added END line does not change how the structure's electrons are read.
    QCOMPARE(ui->label_55->text(), QStringLiteral("Closed Shell"));
    ui->comboBox_2->setCurrentText(QStringLiteral("GFN-FF"));
    ui->pushButton_2->click();
    ui->pushButton_3->click();
    // The job runs with the file as it stands and ends well.
    QTRY_COMPARE_WITH_TIMEOUT(ui->listWidget_2->count(), 0, 120000);
    QCOMPARE(records().front().job.state, JobState::Finished);
}

void TestHabits::windowFitsTheScreen_data()
{
    QTest::addColumn<QRect>("available");
    QTest::addColumn<bool>("controlsShow"); // the run controls and the final command together
    // The available geometry, without the panel's 27 pixels at the top.
    QTest::newRow("1366x768 laptop, panel at the top") << QRect(0, 27, 1366, 741) << true;
    QTest::newRow("1280x720") << QRect(0, 0, 1280, 720) << true;
    // The test platform's own screen (800x600 on Qt 5's offscreen platform).
    QTest::newRow("this screen") << QGuiApplication::primaryScreen()->availableGeometry() << false;
    QTest::newRow("large screen: as designed") << QRect(0, 0, 2560, 1440) << true;
}

void TestHabits::windowFitsTheScreen()
{
    QFETCH(QRect, available);
    QFETCH(bool, controlsShow);
    // The window is fitted to the given rectangle before it is shown.
    ui->fitToScreen(available);
    m_window->mainWindow->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window->mainWindow.get()));
    const QSize size = m_window->mainWindow->size();
    // The window's size must fit inside the available area.
    QVERIFY2(size.width() <= available.width() && size.height() <= available.height(),
             qPrintable(QStringLiteral("%1x%2").arg(size.width()).arg(size.height())));
    // The designed 1600x931 is kept only when the area is at least 16 pixels wider and 40 taller:
    // 2560x1440 must give exactly that size, while 1366x741 only has to fit.
    if (available.width() >= 1600 + 16 && available.height() >= 931 + 40)
        QCOMPARE(size, QSize(1600, 931));
    if (!controlsShow)
        return;
    // The run controls and the final command show whole without scrolling.
    for (QWidget *control : {static_cast<QWidget *>(ui->pushButton_3), static_cast<QWidget *>(ui->pushButton_7),
                             static_cast<QWidget *>(ui->pushButton_5), static_cast<QWidget *>(ui->lineEdit_2)}) {
        // Each control's visible region equals its whole rectangle, so nothing clips or scrolls
        // it; QTRY lets the layout settle first.
        QTRY_COMPARE(control->visibleRegion(), QRegion(control->rect()));
    }
}

void TestHabits::mainButtonsHaveKeys_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("toolTip");
    // Each tooltip ends with the button's key in parentheses.
    QTest::newRow("RUN JOB") << "pushButton_3"
                             << "RUN JOB (Ctrl+Return)";
    QTest::newRow("RUN BATCH") << "pushButton_7"
                               << "RUN BATCH (Ctrl+Shift+Return)";
    QTest::newRow("STOP JOB") << "pushButton_5"
                              << "STOP JOB (Ctrl+.)";
    QTest::newRow("Load settings") << "pushButton_2"
                                   << "Load settings (Ctrl+L)";
    QTest::newRow("Load structure") << "pushButton"
                                    << "Load structure (Ctrl+O)";
}

void TestHabits::mainButtonsHaveKeys()
{
    QFETCH(QString, button);
    QFETCH(QString, toolTip);
    auto *target = m_window->mainWindow->findChild<QPushButton *>(button);
    QCOMPARE(target->toolTip(), toolTip);
    m_window->mainWindow->show();
    m_window->mainWindow->activateWindow();
    // Shortcuts act only in the active window.
    QVERIFY(QTest::qWaitForWindowActive(m_window->mainWindow.get()));
    QSignalSpy clicked(target, &QPushButton::clicked);
    // Pressed from wherever the focus is in the window; a dialog it opens is closed.
    ui->lineEdit->setFocus();
    // A dialog the key opens is closed within 3 seconds instead of blocking the test.
    TestSupport::onNextModal([](QWidget *modal) { modal->close(); }, 3000);
    // The button's own shortcut is sent, the same key its tooltip names.
    QTest::keySequence(ui->lineEdit, target->shortcut());
    QTRY_COMPARE(clicked.size(), 1);
}

QTEST_MAIN(TestHabits)
#include "tst_habits.moc"
