/*
 * Drives the scan dialog through the real main window, offscreen, and checks what it leaves in the
 * form: the task, the input text and the command line. Most tests go through scan(), which lists
 * and selects a structure, registers a one-shot handler for the next modal dialog and triggers the
 * Scan action, so the handler fills in and closes the dialog while the action waits on it. One
 * window and one temporary working folder serve every test, so structures added earlier stay in
 * the list and each test sets the form fields it depends on. The written blocks are also read back
 * with ScanResults::parse, as a finished job's input would be.
 */
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QtTest>

#include "app/mainwindow.h"
#include "app/scandialog.h"
#include "jobs/workflows/scanresults.h"
#include "testsupport.h"

namespace {

// What the dialog is set to before OK or Cancel: kind 0 distance, 1 angle, 2 dihedral.
struct Choice
{
    // Defaults to 2 (dihedral), so a Choice built with no arguments asks for a dihedral scan.
    int kind = 2;
    // One-based atom numbers, written in order into scanAtom1, scanAtom2 and so on; only as many
    // boxes are set as there are numbers here.
    QList<int> atoms;
    double end = 0;
    // Number of scan points, written as the last field of the $scan line (13 in "1:
    // 180.0000,-180.0000,13").
    int points = 0;
    double force = 0; // 0: as it is
};

} // namespace
// Lets Choice be a QTest data column: addColumn<Choice> and QFETCH(Choice, ...) need it registered
// as a metatype.
Q_DECLARE_METATYPE(Choice)

// Jobs > Scan... on the real window, offscreen: the dialog sets up the scan
// of the selected structure and writes its blocks into the input text.
class TestScanDialog : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void writesTheBlocks_data();
    void writesTheBlocks();
    void secondScanReplacesTheFirst();
    void refused_data();
    void refused();
    void atomsShowTheirElement();
    void structureNotScanned_data();
    void structureNotScanned();

private:
    // Selects `structure`, opens the dialog, sets `choice` and presses OK
    // (when it may be pressed); what the dialog said and whether OK was on.
    QString scan(const QString &structure, const Choice &choice, bool *okEnabled = nullptr);

    // Holds copies of the fixture structures and is the current directory for the whole run, so
    // relative files the window writes land here.
    QTemporaryDir m_dir;
    // Restored in cleanupTestCase, after the window is gone.
    QString m_startDir;
    // Shared by every test, so the structure list and form fields carry over from one test to the
    // next.
    std::unique_ptr<TestSupport::Window> m_window;
};

void TestScanDialog::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_startDir = QDir::currentPath();
    // The directory is switched before the window is built at the end of this method.
    QDir::setCurrent(m_dir.path());
    // Only the file name is kept, so "workflows/butane.xyz" becomes m_dir/butane.xyz, the path
    // scan() looks up.
    for (const char *name : {"workflows/butane.xyz", "workflows/butyne.xyz", "water.xyz", "water.mol"})
        QVERIFY(QFile::copy(TestSupport::fixture(QString::fromLatin1(name)),
                            m_dir.filePath(QFileInfo(QString::fromLatin1(name)).fileName())));
    m_window = std::make_unique<TestSupport::Window>();
    m_window->mainWindow->show();
    // The window must be on screen before its action is triggered and a modal dialog opens over
    // it.
    QVERIFY(QTest::qWaitForWindowExposed(m_window->mainWindow.get()));
}

void TestScanDialog::cleanupTestCase()
{
    // The window goes before the directory switches back, while the folder it worked in is still
    // current.
    m_window.reset();
    QDir::setCurrent(m_startDir);
}

QString TestScanDialog::scan(const QString &structure, const Choice &choice, bool *okEnabled)
{
    Ui_MainWindow &ui = *m_window->ui;
    const QString path = m_dir.filePath(structure);
    // findItems matches the full path exactly; adding only when absent keeps repeated scans of
    // butane.xyz from listing it twice.
    if (ui.listWidget->findItems(path, Qt::MatchExactly).isEmpty())
        ui.addStructureFiles({path});
    ui.listWidget->setCurrentItem(ui.listWidget->findItems(path, Qt::MatchExactly).value(0));
    QString said;
    bool answered = false;
    // Registered before the trigger because the dialog runs a modal loop: the handler runs inside
    // it, and trigger() returns only once the dialog is closed.
    TestSupport::onNextModal([&](QWidget *modal) {
        answered = true;
        auto *dialog = qobject_cast<ScanDialog *>(modal);
        // Any other modal (for example a message box) is reported by its title and closed, so the
        // trigger still returns and the test fails on the text.
        if (!dialog) {
            said = QStringLiteral("not the scan dialog: ") + modal->windowTitle();
            modal->close();
            return;
        }
        // The kind goes first; the atom boxes, end, points and force are set after it.
        dialog->findChild<QComboBox *>("scanKind")->setCurrentIndex(choice.kind);
        for (int i = 0; i < choice.atoms.size(); ++i)
            dialog->findChild<QSpinBox *>(QStringLiteral("scanAtom%1").arg(i + 1))->setValue(choice.atoms[i]);
        dialog->findChild<QDoubleSpinBox *>("scanEnd")->setValue(choice.end);
        dialog->findChild<QSpinBox *>("scanPoints")->setValue(choice.points);
        // A force of 0 leaves the dialog's own force constant in place.
        if (choice.force > 0)
            dialog->findChild<QDoubleSpinBox *>("scanForce")->setValue(choice.force);
        auto *problem = dialog->findChild<QLabel *>("scanProblem");
        // The problem label's text counts only while the label is shown; with no problem the
        // result is an empty string, which tests compare with QString().
        said = problem->isVisibleTo(dialog) ? problem->text() : QString();
        QPushButton *ok = dialog->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok);
        if (okEnabled)
            *okEnabled = ok->isEnabled();
        // OK is clicked only when enabled; otherwise the dialog is rejected, so the modal always
        // ends and the form is left as it was.
        if (ok->isEnabled())
            ok->click();
        else
            dialog->reject();
    });
    ui.actionScan->trigger();
    // No modal opened at all, so the handler never ran.
    if (!answered)
        return QStringLiteral("no dialog");
    return said;
}

void TestScanDialog::writesTheBlocks_data()
{
    QTest::addColumn<QString>("task");
    QTest::addColumn<QString>("engine");
    QTest::addColumn<Choice>("choice");
    QTest::addColumn<QString>("expectedTask");
    QTest::addColumn<QString>("taskToken");
    QTest::addColumn<QString>("input");

    // Start and constrained value are the atoms' current measure in butane, formatted with four
    // decimals; end and point count are the Choice's.
    const QString dihedral = "$constrain\n   force constant=0.5\n   dihedral: 1,2,3,4,180.0000\n"
                             "$scan\n   1: 180.0000,-180.0000,13\n$end\n";
    // Tasks that do not optimise are switched to "Geometrical optimization", because the scan
    // needs a relaxed optimisation.
    QTest::newRow("a single point becomes an optimisation")
        << "Single Point Energy calculations"
        << "ANCopt" << Choice{2, {1, 2, 3, 4}, -180, 13, 0.5} << "Geometrical optimization"
        << "--opt " << dihedral;
    QTest::newRow("an MD run becomes an optimisation")
        << "MD simulation"
        << "ANCopt" << Choice{2, {1, 2, 3, 4}, -180, 13, 0.5} << "Geometrical optimization"
        << "--opt " << dihedral;
    // A task that already optimises is kept, and the command carries its own flag, "--ohess ".
    QTest::newRow("optimisation and frequencies stay")
        << "Optimization + Frequencies"
        << "ANCopt" << Choice{2, {1, 2, 3, 4}, -180, 13, 0.5} << "Optimization + Frequencies"
        << "--ohess " << dihedral;
    // The form's own block comes first, the scan's after it.
    QTest::newRow("after the engine's block")
        << "Geometrical optimization"
        << "L-ANCopt" << Choice{0, {3, 2}, 2.5, 11, 0} << "Geometrical optimization"
        << "--opt "
        << "$opt\n    engine=lbfgs\n$end\n$constrain\n   force constant=1\n   distance: 3,2,1.5303\n"
           "$scan\n   1: 1.5303,2.5000,11\n$end\n";
}

// Sets task and engine first, clears the input and command, then checks the scan's effect on all
// three.
void TestScanDialog::writesTheBlocks()
{
    QFETCH(QString, task);
    QFETCH(QString, engine);
    QFETCH(Choice, choice);
    QFETCH(QString, expectedTask);
    QFETCH(QString, taskToken);
    QFETCH(QString, input);
    Ui_MainWindow &ui = *m_window->ui;
    ui.comboBox->setCurrentText(task);
    // Fails at once if the text is not one of the combo's items, since setCurrentText would leave
    // the selection unchanged.
    QCOMPARE(ui.comboBox->currentText(), task);
    ui.comboBox_10->setCurrentText(engine);
    QCOMPARE(ui.comboBox_10->currentText(), engine);
    // Both are emptied so the text found afterwards can only come from the engine setting and the
    // scan.
    ui.textEdit_5->clear();
    ui.lineEdit_2->clear();

    QCOMPARE(scan("butane.xyz", choice), QString());
    QCOMPARE(ui.comboBox->currentText(), expectedTask);
    QCOMPARE(ui.textEdit_5->toPlainText(), input);
    // The command reads the input file and runs the optimisation the scan needs.
    const QString command = ui.lineEdit_2->text();
    // taskToken keeps its trailing space, so "--opt " does not also match a longer option starting
    // with "--opt".
    QVERIFY2(command.contains(" --input input.inp " + taskToken), qPrintable(command));
    QVERIFY2(command.contains("butane.xyz"), qPrintable(command));
    // Read back as a finished job's input is.
    QCOMPARE(ScanResults::parse(input).error, QString());
}

// Checks that a second accepted scan replaces the first's blocks rather than adding to them: the
// parsed setup holds only the angle.
void TestScanDialog::secondScanReplacesTheFirst()
{
    Ui_MainWindow &ui = *m_window->ui;
    ui.comboBox->setCurrentText("Geometrical optimization");
    QCOMPARE(scan("butane.xyz", Choice{2, {1, 2, 3, 4}, -180, 13, 0}), QString());
    QCOMPARE(scan("butane.xyz", Choice{1, {1, 2, 3}, 130, 10, 0}), QString());
    const ScanResults::Setup setup = ScanResults::parse(ui.textEdit_5->toPlainText());
    QCOMPARE(setup.error, QString());
    QCOMPARE(int(setup.coordinate.kind), int(RelaxedScan::Kind::Angle));
    // Cancel leaves the form as it was.
    const QString before = ui.textEdit_5->toPlainText();
    // Atom 1 appears twice, so the dialog must keep OK disabled and the scan is cancelled.
    Choice same{2, {1, 2, 3, 1}, 0, 5, 0};
    // Starts true, so a false afterwards proves scan() wrote the flag.
    bool ok = true;
    scan("butane.xyz", same, &ok);
    QVERIFY(!ok);
    QCOMPARE(ui.textEdit_5->toPlainText(), before);
}

// Each row is a choice the dialog refuses, with the exact text its problem label must show.
void TestScanDialog::refused_data()
{
    QTest::addColumn<QString>("structure");
    QTest::addColumn<Choice>("choice");
    QTest::addColumn<QString>("message");
    QTest::newRow("the same atom twice") << "butane.xyz" << Choice{2, {1, 2, 3, 1}, 60, 13, 0}
                                         << "An atom appears twice in the dihedral";
    QTest::newRow("a distance to itself")
        << "butane.xyz" << Choice{0, {5, 5}, 2, 13, 0} << "An atom appears twice in the distance";
    // In butyne, atoms 1, 2 and 3 are collinear, so no dihedral plane exists.
    QTest::newRow("atoms on a line") << "butyne.xyz" << Choice{2, {1, 2, 3, 4}, 60, 13, 0}
                                     << "Atoms 1, 2 and 3 lie on a line: the dihedral is not defined";
    // Water has three atoms: the fourth box stops at 3.
    QTest::newRow("a dihedral of three atoms")
        << "water.xyz" << Choice{2, {1, 2, 3, 4}, 60, 13, 0} << "An atom appears twice in the dihedral";
}

void TestScanDialog::refused()
{
    QFETCH(QString, structure);
    QFETCH(Choice, choice);
    QFETCH(QString, message);
    Ui_MainWindow &ui = *m_window->ui;
    // A marker text, so any write by the dialog on a refused scan would show.
    ui.textEdit_5->setPlainText("untouched");
    bool ok = true;
    QCOMPARE(scan(structure, choice, &ok), message);
    QVERIFY(!ok);
    QCOMPARE(ui.textEdit_5->toPlainText(), QStringLiteral("untouched"));
}

void TestScanDialog::atomsShowTheirElement()
{
    // A molecule built in memory: the dialog is constructed directly, with no window and no file
    // read.
    Molecule water;
    water.symbols = QStringList{"O", "H", "H"};
    water.positions = {{0, 0, 0}, {0.96, 0, 0}, {-0.24, 0.93, 0}};
    ScanDialog dialog(water, "water.xyz");
    // Three atoms: an angle, O-H-H at 37.8° now.
    QCOMPARE(dialog.findChild<QComboBox *>("scanKind")->currentIndex(), 1);
    auto *second = dialog.findChild<QSpinBox *>("scanAtom2");
    // The atom box shows the atom number followed by its element symbol.
    QCOMPARE(second->text(), QStringLiteral("2 H"));
    QCOMPARE(dialog.findChild<QLabel *>("scanCurrent")->text(), QStringLiteral("37.78°"));
    QVERIFY(!dialog.findChild<QSpinBox *>("scanAtom4")->isVisibleTo(&dialog));
    // Typed over: the number counts, the element follows it; no atom beyond the last.
    second->selectAll();
    QTest::keyClicks(second, "1");
    QVERIFY(second->hasAcceptableInput());
    // Commits the typed text to the value without waiting for focus to leave the box.
    second->interpretText();
    QCOMPARE(second->value(), 1);
    QCOMPARE(second->text(), QStringLiteral("1 O"));
    second->selectAll();
    QTest::keyClicks(second, "7");
    // Water has three atoms, so 7 is out of range and not acceptable input.
    QVERIFY(!second->hasAcceptableInput());
}

void TestScanDialog::structureNotScanned_data()
{
    // Each expected text is the message box's title and text joined by "|"; "@" stands for the
    // temporary folder's path.
    QTest::addColumn<QString>("structure"); // empty: none selected
    QTest::addColumn<QString>("seen");
    QTest::newRow("none selected") << ""
                                   << "No structure selected|Please select the structure to scan in the list.";
    QTest::newRow("a MOL file") << "water.mol"
                                << "Structure not read|@/water.mol is no XYZ file: a scan starts from an XYZ structure";
}

void TestScanDialog::structureNotScanned()
{
    QFETCH(QString, structure);
    QFETCH(QString, seen);
    Ui_MainWindow &ui = *m_window->ui;
    if (structure.isEmpty()) {
        // An empty list leaves no structure selected.
        ui.listWidget->clear();
    } else {
        ui.addStructureFiles({m_dir.filePath(structure)});
        // Selects the row just added, taken to be the last.
        ui.listWidget->setCurrentRow(ui.listWidget->count() - 1);
    }
    // Presses Ok on the message box that opens and records what it showed.
    TestSupport::ModalAnswers answers({QMessageBox::Ok});
    ui.actionScan->trigger();
    // replace() edits seen in place before the comparison.
    QCOMPARE(answers.seen, QStringList{seen.replace("@", m_dir.path())});
}

QTEST_MAIN(TestScanDialog)
#include "tst_scandialog.moc"
