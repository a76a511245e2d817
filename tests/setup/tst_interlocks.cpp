/*
 * Tests the enable and check interlocks of the main window's setup form. It covers which tabs,
 * frames and check boxes are usable for each task and method, how the optimization-details, fix
 * and constrain boxes clear and exclude each other, and which nested frames follow their boxes.
 * Each test builds a fresh window through TestSupport, sets combo texts and check states, and
 * clicks pushButton_2 to read the resulting command and input editor. Because that click writes
 * input.inp, the whole case runs in a temporary working directory set in initTestCase and restored
 * in cleanupTestCase.
 */
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFrame>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QtTest>

#include "app/mainwindow.h"
#include "testsupport.h"

namespace {

// Editable: the widget and every enclosing widget up to the window enabled.
bool editable(const TestSupport::Window &w, QWidget *widget)
{
    // isEnabledTo only looks at the chain up to the window, so the window's own flag is checked
    // separately. A widget on a disabled tab is therefore not editable even when its own flag is
    // set.
    return widget->isEnabledTo(w.mainWindow.get()) && w.mainWindow->isEnabled();
}

} // namespace

class TestInterlocks : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void task_data();
    void task();
    void method_data();
    void method();
    void optimizationDetailsSurviveATaskChange();
    void uncheckingOptimizationDetailsClearsFixAndConstrain();
    void fixAndConstrainExcludeEachOther();
    void nestedFrames();

private:
    // The working directory for the whole case; it must outlive every test because it stays the
    // current directory.
    QTemporaryDir m_dir;
    // The directory that was current before the case, restored in cleanupTestCase.
    QString m_startDir;
};

void TestInterlocks::initTestCase()
{
    // Load settings writes input.inp into the working directory.
    QVERIFY(m_dir.isValid());
    m_startDir = QDir::currentPath();
    QVERIFY(QDir::setCurrent(m_dir.path()));
}

void TestInterlocks::cleanupTestCase()
{
    QDir::setCurrent(m_startDir);
}

void TestInterlocks::task_data()
{
    QTest::addColumn<QString>("task");
    QTest::addColumn<bool>("mdPage");
    QTest::addColumn<bool>("optimizationDetails");

    // Only MD enables tab 2, and only the optimising tasks enable checkBox_2.
    QTest::newRow("single point") << "Single Point Energy calculations" << false << false;
    QTest::newRow("optimisation") << "Geometrical optimization" << false << true;
    QTest::newRow("frequencies") << "Frequency calculations" << false << false;
    QTest::newRow("optimisation + frequencies") << "Optimization + Frequencies" << false << true;
    QTest::newRow("MD") << "MD simulation" << true << false;
}

void TestInterlocks::task()
{
    QFETCH(QString, task);
    QFETCH(bool, mdPage);
    QFETCH(bool, optimizationDetails);

    TestSupport::Window w;
    Ui_MainWindow &ui = *w.ui;
    ui.lineEdit_9->setText(QStringLiteral("5")); // an MD value that must survive
    // Go through MD first so that every row also tests the way back.
    ui.comboBox->setCurrentText(QStringLiteral("MD simulation"));
    QVERIFY(ui.tabWidget->isTabEnabled(2));
    ui.comboBox->setCurrentText(task);
    QCOMPARE(ui.tabWidget->isTabEnabled(2), mdPage);
    QCOMPARE(ui.tab_3->isEnabled(), mdPage);
    QCOMPARE(ui.checkBox_2->isEnabled(), optimizationDetails);
    // Leaving MD changes only what is enabled; values typed on the MD page stay.
    QCOMPARE(ui.lineEdit_9->text(), QStringLiteral("5"));
    // checkBox_10 follows the method, not the task, so under the default method it stays enabled
    // for every task.
    QVERIFY(ui.checkBox_10->isEnabled());
}

void TestInterlocks::method_data()
{
    QTest::addColumn<QString>("method");
    QTest::addColumn<bool>("spinPolarization");
    QTest::addColumn<QString>("command");

    // GFN1 keeps spin polarisation and adds --tblite after --spinpol. GFN0 and GFN-FF disable the
    // box, and --spinpol is left out even though the box stays checked.
    QTest::newRow("GFN1") << "GFN1-xTB" << true << " --gfn 1 --spinpol --tblite > job_1.out";
    QTest::newRow("GFN0") << "GFN0-xTB" << false << " --gfn 0 > job_1.out";
    QTest::newRow("GFN-FF") << "GFN-FF" << false << " --gfnff > job_1.out";
}

void TestInterlocks::method()
{
    QFETCH(QString, method);
    QFETCH(bool, spinPolarization);
    QFETCH(QString, command);

    TestSupport::Window w;
    Ui_MainWindow &ui = *w.ui;
    ui.checkBox_10->setChecked(true);
    ui.comboBox_2->setCurrentText(method);
    QCOMPARE(ui.checkBox_10->isEnabled(), spinPolarization);
    // Disabling never unchecks, which is why the checked state comes back under GFN2 below.
    QVERIFY(ui.checkBox_10->isChecked());
    ui.pushButton_2->click();
    // With no structure set, the command has no file name and the output goes to job_1.out.
    QCOMPARE(ui.lineEdit_2->text(), command);

    // Back to GFN2: enabled again in the state it had.
    ui.comboBox_2->setCurrentText(QStringLiteral("GFN2-xTB"));
    QVERIFY(ui.checkBox_10->isEnabled());
    QVERIFY(ui.checkBox_10->isChecked());
}

void TestInterlocks::optimizationDetailsSurviveATaskChange()
{
    TestSupport::Window w;
    Ui_MainWindow &ui = *w.ui;
    ui.comboBox->setCurrentText(QStringLiteral("Geometrical optimization"));
    ui.checkBox_2->setChecked(true);
    ui.checkBox_7->setChecked(true);
    ui.comboBox->setCurrentText(QStringLiteral("MD simulation"));

    // checkBox_2 is disabled but stays checked, and frame_2 and comboBox_15 under it remain
    // editable.
    QVERIFY(!ui.checkBox_2->isEnabled());
    QVERIFY(ui.checkBox_2->isChecked());
    QVERIFY(ui.checkBox_7->isChecked());
    QVERIFY(editable(w, ui.frame_2));
    QVERIFY(editable(w, ui.comboBox_15));

    ui.pushButton_2->click();
    // Under MD the fix block, with an empty atom list, is written before the $md block, so the
    // kept check still reaches the input.
    QVERIFY(ui.textEdit_5->toPlainText().startsWith(QStringLiteral("$fix\n    atoms: \n$end\n$md\n")));

    ui.comboBox->setCurrentText(QStringLiteral("Optimization + Frequencies"));
    // Returning to an optimising task re-enables the box with its check kept.
    QVERIFY(ui.checkBox_2->isEnabled());
    QVERIFY(ui.checkBox_2->isChecked());
}

void TestInterlocks::uncheckingOptimizationDetailsClearsFixAndConstrain()
{
    TestSupport::Window w;
    Ui_MainWindow &ui = *w.ui;
    ui.comboBox->setCurrentText(QStringLiteral("Geometrical optimization"));
    ui.checkBox_2->setChecked(true);
    ui.checkBox_9->setChecked(true);
    // This value must survive the unchecking below.
    ui.comboBox_18->setCurrentText(QStringLiteral("internal coordinates"));
    QVERIFY(editable(w, ui.comboBox_18));

    // Unchecking the details box unchecks checkBox_9 and checkBox_7 and disables frame_15,
    // frame_16 and frame_2, but values such as comboBox_18 stay as they are.
    ui.checkBox_2->setChecked(false);
    QVERIFY(!ui.checkBox_9->isChecked());
    QVERIFY(!ui.checkBox_7->isChecked());
    QVERIFY(!ui.frame_16->isEnabled());
    QVERIFY(!ui.frame_15->isEnabled());
    QVERIFY(!ui.frame_2->isEnabled());
    QCOMPARE(ui.comboBox_18->currentText(), QStringLiteral("internal coordinates"));

    // Checking it again re-enables only its frame.
    ui.checkBox_2->setChecked(true);
    QVERIFY(editable(w, ui.comboBox_9));
    QVERIFY(!ui.checkBox_9->isChecked());
    QVERIFY(!ui.checkBox_7->isChecked());
    // comboBox_18 stays uneditable because checkBox_9 was cleared and is not restored.
    QVERIFY(!editable(w, ui.comboBox_18));
}

void TestInterlocks::fixAndConstrainExcludeEachOther()
{
    TestSupport::Window w;
    Ui_MainWindow &ui = *w.ui;
    ui.comboBox->setCurrentText(QStringLiteral("Geometrical optimization"));
    ui.checkBox_2->setChecked(true);

    ui.checkBox_7->setChecked(true);
    // Checking checkBox_9 unchecks checkBox_7. frame_16 follows checkBox_9 and frame_15 follows
    // checkBox_7, so exactly one frame is enabled.
    ui.checkBox_9->setChecked(true);
    QVERIFY(!ui.checkBox_7->isChecked());
    QVERIFY(!ui.frame_15->isEnabled());
    QVERIFY(ui.frame_16->isEnabled());

    ui.checkBox_7->setChecked(true);
    QVERIFY(!ui.checkBox_9->isChecked());
    QVERIFY(!ui.frame_16->isEnabled());
    QVERIFY(ui.frame_15->isEnabled());

    // Unchecking one leaves the other alone.
    ui.checkBox_7->setChecked(false);
    QVERIFY(!ui.checkBox_9->isChecked());
    QVERIFY(!ui.checkBox_7->isChecked());
}

void TestInterlocks::nestedFrames()
{
    TestSupport::Window w;
    Ui_MainWindow &ui = *w.ui;

    // The cube step needs both SCC and density cube.
    ui.checkBox_4->setChecked(true);
    QVERIFY(editable(w, ui.lineEdit_7));
    QVERIFY(editable(w, ui.checkBox_28));
    // lineEdit_14 needs checkBox_20 as well as checkBox_4, so it stays uneditable until both are
    // checked.
    QVERIFY(!editable(w, ui.lineEdit_14));
    ui.checkBox_20->setChecked(true);
    QVERIFY(editable(w, ui.lineEdit_14));
    ui.lineEdit_7->setText(QStringLiteral("2"));
    // Unchecking the outer box disables lineEdit_14 but keeps checkBox_20 checked, so checking
    // checkBox_4 again brings lineEdit_14 straight back.
    ui.checkBox_4->setChecked(false);
    QVERIFY(!editable(w, ui.lineEdit_14));
    QVERIFY(ui.checkBox_20->isChecked());
    ui.checkBox_4->setChecked(true);
    QVERIFY(editable(w, ui.lineEdit_14));
    ui.checkBox_4->setChecked(false);

    // Values in a frame that was disabled afterwards still reach the command.
    ui.comboBox->setCurrentText(QStringLiteral("Geometrical optimization"));
    ui.checkBox_2->setChecked(true);
    QVERIFY(editable(w, ui.comboBox_10));
    QVERIFY(editable(w, ui.checkBox_7));
    QVERIFY(editable(w, ui.checkBox_9));
    // comboBox_15 and comboBox_18 each need their own fix or constrain box, and both are still
    // unchecked.
    QVERIFY(!editable(w, ui.comboBox_15));
    QVERIFY(!editable(w, ui.comboBox_18));
    ui.comboBox_9->setCurrentText(QStringLiteral("tight"));
    ui.lineEdit_4->setText(QStringLiteral("50"));
    // Both values set above, tight and 50, outlive the unchecking. The expected command carries
    // them, along with --acc 2 from lineEdit_7, whose SCC frame was disabled earlier.
    ui.checkBox_2->setChecked(false);
    QCOMPARE(ui.lineEdit_4->text(), QStringLiteral("50"));
    ui.pushButton_2->click();
    QCOMPARE(ui.lineEdit_2->text(),
             QStringLiteral(" --gfn 2 --acc 2 --input input.inp --opt tight --cycles 50 > job_1.out"));

    // The MD page's own frames follow their boxes.
    QVERIFY(!ui.frame_11->isEnabledTo(ui.tab_3));
    ui.checkBox_5->setChecked(true);
    QVERIFY(ui.frame_11->isEnabledTo(ui.tab_3));
    ui.checkBox_6->setChecked(true);
    QVERIFY(ui.frame_12->isEnabledTo(ui.tab_3));
    QVERIFY(!editable(w, ui.comboBox_14)); // the MD page itself is still disabled
    ui.comboBox->setCurrentText(QStringLiteral("MD simulation"));
    // Once the task enables the MD page, comboBox_14 becomes editable.
    QVERIFY(editable(w, ui.comboBox_14));
}

QTEST_MAIN(TestInterlocks)
#include "tst_interlocks.moc"
