/*
 * Checks the structure list of the main window and the path helper structureFields. The dialog
 * tests register a handler through TestSupport::onNextModal before pressing pushButton. That
 * handler inspects the file dialog, types file names into it and accepts or cancels, and the tests
 * then read the list back. The other tests add entries directly, click or key through them, or
 * press pushButton_4. They then compare lineEdit_15 to lineEdit_18 and label_55 with what
 * structureFields and the clicked file give.
 */
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QPushButton>
#include <QtTest>

#include "app/mainwindow.h"
#include "setup/iopaths.h"
#include "testsupport.h"

namespace {

// The filter string the dialog must offer, compared with its name filters joined by ";;". The
// first filter, which covers all three extensions, must be the active one.
const QString kFilters =
    QStringLiteral("Molecule files (*.xyz *.mol *.pdb);;XYZ files (*.xyz);;MOL files (*.mol);;PDB files (*.pdb)");

// Holds what the handler saw of the dialog, for checks after the click returns. hasParent starts
// true, so a dialog that was never seen cannot pass the check that it has no parent.
struct DialogSeen
{
    QString title;
    QStringList filters;
    QString activeFilter;
    bool nonNative = false;
    bool multiple = false;
    bool hasParent = true;
};

// Answers the next file dialog the way a user would: goes to the fixtures
// folder, types the names and accepts (or cancels when names is empty).
void answerFileDialog(const QStringList &names, DialogSeen *seen)
{
    // names is captured by copy and seen by pointer, so the DialogSeen must outlive the click. Any
    // modal that is not a file dialog is closed without being read.
    TestSupport::onNextModal([names, seen](QWidget *modal) {
        auto *dialog = qobject_cast<QFileDialog *>(modal);
        if (!dialog) {
            modal->close();
            return;
        }
        seen->title = dialog->windowTitle();
        seen->filters = dialog->nameFilters();
        seen->activeFilter = dialog->selectedNameFilter();
        seen->nonNative = dialog->testOption(QFileDialog::DontUseNativeDialog);
        seen->multiple = dialog->fileMode() == QFileDialog::ExistingFiles;
        seen->hasParent = dialog->parentWidget() != nullptr;
        // An empty name list cancels only after the properties are recorded, which lets
        // cancelledDialogChangesNothing still check the title.
        if (names.isEmpty()) {
            dialog->reject();
            return;
        }
        // fixture(QString()) yields the fixtures folder, so the bare names typed below resolve
        // inside it.
        dialog->setDirectory(TestSupport::fixture(QString()));
        // Several names in the file-name edit are each wrapped in double quotes and separated by
        // blanks, as in "methyl.xyz" "water.xyz", which the dialog reads as several files.
        QStringList quoted;
        for (const QString &name : names)
            quoted << QLatin1Char('"') + name + QLatin1Char('"');
        // The edit named fileNameEdit belongs to Qt's widget-based dialog, which the tests require
        // through seen.nonNative.
        dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"))->setText(quoted.join(QLatin1Char(' ')));
        static_cast<QDialog *>(dialog)->accept();
    });
}

QStringList listed(const Ui_MainWindow &ui)
{
    QStringList texts;
    for (int row = 0; row < ui.listWidget->count(); ++row)
        texts << ui.listWidget->item(row)->text();
    return texts;
}

// Clicks the centre of a row without scrolling first, unlike clickStructure in the spin-state
// tests; the lists built here hold at most three entries.
void clickRow(Ui_MainWindow &ui, int row)
{
    QListWidgetItem *item = ui.listWidget->item(row);
    QTest::mouseClick(ui.listWidget->viewport(), Qt::LeftButton, Qt::NoModifier,
                      ui.listWidget->visualItemRect(item).center());
}

} // namespace

class TestStructureList : public QObject
{
    Q_OBJECT
private slots:
    void fields_data();
    void fields();
    void loadThroughTheDialog();
    void cancelledDialogChangesNothing();
    void removeTakesOnlyTheCurrentEntry();
    void removeWithoutCurrentEntry();
    void clickFillsFieldsKeysDoNot();
};

void TestStructureList::fields_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("jobName");
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("jobFolder");

    // Each row gives a path and a job name and expects the split. The folder has no trailing
    // separator, and the job folder joins the folder and the job name with one "/".
    QTest::newRow("ordinary") << "/data/mol/benzene.xyz"
                              << "job_1"
                              << "benzene.xyz"
                              << "/data/mol"
                              << "/data/mol/job_1";
    // At the root the folder is "/" itself, and the job folder adds no second separator, giving
    // /job_1.
    QTest::newRow("root folder") << "/water.xyz"
                                 << "job_1"
                                 << "water.xyz"
                                 << "/"
                                 << "/job_1";
    // An empty job name still gets the separator, so the job folder ends in "/".
    QTest::newRow("empty job name") << "/data/water.xyz"
                                    << ""
                                    << "water.xyz"
                                    << "/data"
                                    << "/data/";
    // The doubled separator is collapsed in the folder, while fullPath keeps the path exactly as
    // given.
    QTest::newRow("doubled separator") << "/data//water.xyz"
                                       << "j"
                                       << "water.xyz"
                                       << "/data"
                                       << "/data/j";
    // A bare file name gives an empty folder, and the job folder is then the job name alone.
    QTest::newRow("no folder") << "water.xyz"
                               << "j"
                               << "water.xyz"
                               << ""
                               << "j";
    // Blanks around and inside the job name are kept, so the job folder is "/d/ a b ".
    QTest::newRow("job name taken unchanged") << "/d/w.xyz"
                                              << " a b "
                                              << "w.xyz"
                                              << "/d"
                                              << "/d/ a b ";
}

void TestStructureList::fields()
{
    QFETCH(QString, path);
    QFETCH(QString, jobName);
    QFETCH(QString, fileName);
    QFETCH(QString, folder);
    QFETCH(QString, jobFolder);

    const StructureFields f = structureFields(path, jobName);
    QCOMPARE(f.fullPath, path);
    QCOMPARE(f.fileName, fileName);
    QCOMPARE(f.folder, folder);
    QCOMPARE(f.jobFolder, jobFolder);
}

void TestStructureList::loadThroughTheDialog()
{
    // The window is never shown here; the button is pressed with click() and the dialog is
    // answered by the handler.
    TestSupport::Window w;
    Ui_MainWindow &ui = *w.ui;
    const QString water = TestSupport::fixture(QStringLiteral("water.xyz"));
    const QString methyl = TestSupport::fixture(QStringLiteral("methyl.xyz"));

    DialogSeen seen;
    // The names are typed in the order methyl, water, and the list must keep that order. Before
    // that, the checks confirm the dialog's title and filters, that it is non-native, that it
    // accepts several existing files, and that it has no parent.
    answerFileDialog({QStringLiteral("methyl.xyz"), QStringLiteral("water.xyz")}, &seen);
    ui.pushButton->click();
    QCOMPARE(seen.title, QStringLiteral("Select one or more files"));
    QCOMPARE(seen.filters.join(QStringLiteral(";;")), kFilters);
    QCOMPARE(seen.activeFilter, seen.filters.value(0));
    QVERIFY(seen.nonNative);
    QVERIFY(seen.multiple);
    QVERIFY(!seen.hasParent);
    QCOMPARE(listed(ui), QStringList({methyl, water}));

    // A file chosen again stands twice; loading selects nothing and fills no field.
    answerFileDialog({QStringLiteral("water.xyz")}, &seen);
    ui.pushButton->click();
    QCOMPARE(listed(ui), QStringList({methyl, water, water}));
    QVERIFY(ui.listWidget->selectedItems().isEmpty());
    QVERIFY(ui.lineEdit_18->text().isEmpty());
    // With nothing clicked, lineEdit_18 stays empty and lineEdit_16 shows the job name alone, as
    // the "no folder" row of fields_data gives for an empty folder.
    QCOMPARE(ui.lineEdit_16->text(), QStringLiteral("job_1"));
}

void TestStructureList::cancelledDialogChangesNothing()
{
    TestSupport::Window w;
    w.ui->listWidget->addItem(QStringLiteral("/data/a.xyz"));
    DialogSeen seen;
    // An empty name list makes the handler cancel, and the entry added beforehand must be the only
    // one afterwards.
    answerFileDialog({}, &seen);
    w.ui->pushButton->click();
    QCOMPARE(seen.title, QStringLiteral("Select one or more files"));
    QCOMPARE(listed(*w.ui), QStringList({QStringLiteral("/data/a.xyz")}));
}

void TestStructureList::removeTakesOnlyTheCurrentEntry()
{
    TestSupport::Window w;
    Ui_MainWindow &ui = *w.ui;
    w.mainWindow->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.mainWindow.get()));
    const QString water = TestSupport::fixture(QStringLiteral("water.xyz"));
    ui.listWidget->addItems({water, water, TestSupport::fixture(QStringLiteral("methyl.xyz"))});

    // Click the second entry (fills the fields), then select all three with
    // the second still current.
    clickRow(ui, 1);
    QCOMPARE(ui.lineEdit_18->text(), water);
    ui.listWidget->item(0)->setSelected(true);
    ui.listWidget->item(2)->setSelected(true);
    QCOMPARE(ui.listWidget->currentRow(), 1);

    ui.pushButton_4->click();
    QCOMPARE(ui.listWidget->count(), 2);
    QCOMPARE(ui.listWidget->item(0)->text(), water);
    QVERIFY(ui.listWidget->item(0)->isSelected());
    QVERIFY(ui.listWidget->item(1)->isSelected());
    QCOMPARE(ui.listWidget->item(1)->text(), TestSupport::fixture(QStringLiteral("methyl.xyz")));

    // The fields and the spin state still describe the removed entry.
    QCOMPARE(ui.lineEdit_18->text(), water);
    QCOMPARE(ui.lineEdit_15->text(), QStringLiteral("water.xyz"));
    // fixture(QString()) ends in a separator that the folder field lacks, hence chopped(1). The
    // job folder is that folder plus /job_1.
    QCOMPARE(ui.lineEdit_17->text(), TestSupport::fixture(QString()).chopped(1));
    QCOMPARE(ui.lineEdit_16->text(), TestSupport::fixture(QStringLiteral("job_1")));
    QCOMPARE(ui.label_55->text(), QStringLiteral("Closed Shell"));
}

// With no current item the remove button does nothing, even though the list is not empty.
void TestStructureList::removeWithoutCurrentEntry()
{
    TestSupport::Window w;
    w.ui->listWidget->addItem(QStringLiteral("/data/a.xyz"));
    w.ui->listWidget->setCurrentItem(nullptr);
    w.ui->pushButton_4->click();
    QCOMPARE(w.ui->listWidget->count(), 1);
}

// Only a mouse click fills the fields. A key press moves the current row but leaves lineEdit_15
// and label_55 at the water values.
void TestStructureList::clickFillsFieldsKeysDoNot()
{
    TestSupport::Window w;
    Ui_MainWindow &ui = *w.ui;
    w.mainWindow->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.mainWindow.get()));
    const QString water = TestSupport::fixture(QStringLiteral("water.xyz"));
    const QString methyl = TestSupport::fixture(QStringLiteral("methyl.xyz"));
    ui.listWidget->addItems({water, methyl});

    clickRow(ui, 0);
    QCOMPARE(ui.lineEdit_15->text(), QStringLiteral("water.xyz"));

    // Arrow keys move the current entry but fill nothing.
    ui.listWidget->setFocus();
    QTest::keyClick(ui.listWidget, Qt::Key_Down);
    QCOMPARE(ui.listWidget->currentRow(), 1);
    QCOMPARE(ui.lineEdit_15->text(), QStringLiteral("water.xyz"));
    QCOMPARE(ui.label_55->text(), QStringLiteral("Closed Shell"));

    // A job name changed later shows up only with the next click, also on
    // an entry that is already selected.
    ui.lineEdit->setText(QStringLiteral("run2"));
    QCOMPARE(ui.lineEdit_16->text(), TestSupport::fixture(QStringLiteral("job_1")));
    clickRow(ui, 1);
    ui.lineEdit_15->clear();
    clickRow(ui, 1);
    QCOMPARE(ui.lineEdit_15->text(), QStringLiteral("methyl.xyz"));
    QCOMPARE(ui.lineEdit_18->text(), methyl);
    QCOMPARE(ui.lineEdit_16->text(), TestSupport::fixture(QStringLiteral("run2")));
    QCOMPARE(ui.label_55->text(), QStringLiteral("Open Shell"));
}

QTEST_MAIN(TestStructureList)
#include "tst_structurelist.moc"
