/*
 * Drives the main window through TestSupport::Window to check how the spin-state widgets react.
 * Clicking a list entry reads the structure file and sets label_55 to the shell type. It also
 * fills comboBox_6 with an even or odd list of choices, makes the first one current, and sets
 * label_57 to the name of the chosen value. Changing the text of comboBox_5 rebuilds that list
 * from label_55 and the new text, but a click takes no account of comboBox_5. Each test builds a
 * fresh window, shows it so real mouse clicks reach the list, and reads widget texts back.
 */
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QtTest>

#include "app/mainwindow.h"
#include "setup/spinstate.h"
#include "testsupport.h"

namespace {

// Choice lists the tests expect in comboBox_6. The even list is what a closed-shell structure or
// multiplicity 1 gives, and the odd list is what an open-shell structure or multiplicity 2 gives,
// as choiceTables checks.
const QStringList kEven = {"0", "2", "4", "6", "8"};
const QStringList kOdd = {"1", "3", "5", "7"};

// Collects the item texts of comboBox_6 in display order, so the whole list can be compared with
// kEven or kOdd in one QCOMPARE.
QStringList choices(const Ui_MainWindow &ui)
{
    QStringList items;
    for (int i = 0; i < ui.comboBox_6->count(); ++i)
        items << ui.comboBox_6->itemText(i);
    return items;
}

// Adds the path to the list and clicks it with the mouse.
void clickStructure(TestSupport::Window &w, const QString &path)
{
    QListWidget *list = w.ui->listWidget;
    list->addItem(path);
    QListWidgetItem *item = list->item(list->count() - 1);
    // The new item goes at the end of the list, so scrolling to it first keeps its visual
    // rectangle inside the viewport; a click aimed outside the viewport would miss the item.
    list->scrollToItem(item);
    // A real mouse click on the item's centre is needed because the window fills its fields on a
    // click, not when the current item changes, as clickFillsFieldsKeysDoNot in the structure list
    // tests shows.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, list->visualItemRect(item).center());
}

void showWindow(TestSupport::Window &w)
{
    // Mouse clicks reach the list viewport only once the window is on screen, so every test here
    // that clicks calls this first.
    w.mainWindow->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.mainWindow.get()));
}

} // namespace

class TestSpinState : public QObject
{
    Q_OBJECT
private slots:
    void choiceTables();
    void click_data();
    void click();
    void charge_data();
    void charge();
    void clickIgnoresTheCharge();
    void chargeChangeResetsTheChoice();
    void eightKeepsTheName();
    void unreadableStructure_data();
    void unreadableStructure();
};

// Checks the static tables without a window. The list depends only on the parity of the
// multiplicity, or, for a charge, on whether the shell is closed and whether the charge is even.
// Example: closed with -3 is closed and odd, giving kOdd; open with -1 swaps the parity and gives
// kEven.
void TestSpinState::choiceTables()
{
    QCOMPARE(SpinState::choicesForMultiplicity(1), kEven);
    QCOMPARE(SpinState::choicesForMultiplicity(2), kOdd);
    QCOMPARE(SpinState::choicesForCharge(true, 0), kEven);
    QCOMPARE(SpinState::choicesForCharge(true, -3), kOdd);
    QCOMPARE(SpinState::choicesForCharge(false, 4), kOdd);
    QCOMPARE(SpinState::choicesForCharge(false, -1), kEven);
    // Values 0 to 7 name the multiplicities in order, so "3" maps to names[3], Quartet. "8", an
    // empty string and "10" give no name.
    const char *names[] = {"Singlet", "Doublet", "Triplet", "Quartet", "Quintet", "Sextet", "Heptet", "Octet"};
    for (int n = 0; n < 8; ++n)
        QCOMPARE(SpinState::multiplicityName(QString::number(n)), names[n]);
    QVERIFY(!SpinState::multiplicityName(QStringLiteral("8")));
    QVERIFY(!SpinState::multiplicityName(QString()));
    QVERIFY(!SpinState::multiplicityName(QStringLiteral("10")));
}

void TestSpinState::click_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("shellType");
    QTest::addColumn<QStringList>("items");
    QTest::addColumn<QString>("multiplicity");

    // Each row names a fixture file. The closed-shell rows must end at the even list with Singlet
    // and the open-shell row at the odd list with Doublet, whichever of the three formats is read.
    QTest::newRow("water") << "water.xyz"
                           << "Closed Shell" << kEven << "Singlet";
    QTest::newRow("methyl radical") << "methyl.xyz"
                                    << "Open Shell" << kOdd << "Doublet";
    QTest::newRow("water MOL") << "water.mol"
                               << "Closed Shell" << kEven << "Singlet";
    QTest::newRow("water PDB") << "water.pdb"
                               << "Closed Shell" << kEven << "Singlet";
}

void TestSpinState::click()
{
    QFETCH(QString, name);
    QFETCH(QString, shellType);
    QFETCH(QStringList, items);
    QFETCH(QString, multiplicity);

    TestSupport::Window w;
    showWindow(w);
    clickStructure(w, TestSupport::fixture(name));
    QCOMPARE(w.ui->label_55->text(), shellType);
    QCOMPARE(choices(*w.ui), items);
    // After a click the first choice is current, so label_57 names "0" (Singlet) or "1" (Doublet).
    QCOMPARE(w.ui->comboBox_6->currentIndex(), 0);
    QCOMPARE(w.ui->label_57->text(), multiplicity);
}

void TestSpinState::charge_data()
{
    QTest::addColumn<QString>("structure"); // empty: no click, the start text "Closed Shell"
    QTest::addColumn<QString>("charge");
    QTest::addColumn<QStringList>("items");
    QTest::addColumn<QString>("multiplicity");

    // Rows combine the shell type of the clicked file with the charge. Water is closed, so the odd
    // charges 1 and -3 give the odd list and -2 gives the even one. Methyl is open, so the parity
    // is swapped: -1 gives even and 4 gives odd.
    QTest::newRow("closed, +1") << "water.xyz"
                                << "1" << kOdd << "Doublet";
    QTest::newRow("closed, -2") << "water.xyz"
                                << "-2" << kEven << "Singlet";
    QTest::newRow("closed, -3") << "water.xyz"
                                << "-3" << kOdd << "Doublet";
    QTest::newRow("open, -1") << "methyl.xyz"
                              << "-1" << kEven << "Singlet";
    QTest::newRow("open, 4") << "methyl.xyz"
                             << "4" << kOdd << "Doublet";
    // With no click, label_55 still shows its start text, which counts as closed, so charge 1
    // gives the odd list just as it would for a closed structure.
    QTest::newRow("nothing clicked yet, 1") << ""
                                            << "1" << kOdd << "Doublet";
}

void TestSpinState::charge()
{
    QFETCH(QString, structure);
    QFETCH(QString, charge);
    QFETCH(QStringList, items);
    QFETCH(QString, multiplicity);

    TestSupport::Window w;
    showWindow(w);
    if (!structure.isEmpty())
        clickStructure(w, TestSupport::fixture(structure));
    // Setting the text of comboBox_5 alone is enough to rebuild the list; no click or key press
    // follows.
    w.ui->comboBox_5->setCurrentText(charge);
    QCOMPARE(choices(*w.ui), items);
    QCOMPARE(w.ui->comboBox_6->currentIndex(), 0);
    QCOMPARE(w.ui->label_57->text(), multiplicity);
}

// The charge 1 is set before the click, yet the click yields the even list a closed shell gets at
// charge 0. Only the later change to 3 applies a charge, and with the closed shell read from water
// that gives the odd list.
void TestSpinState::clickIgnoresTheCharge()
{
    TestSupport::Window w;
    showWindow(w);
    w.ui->comboBox_5->setCurrentText(QStringLiteral("1"));
    clickStructure(w, TestSupport::fixture(QStringLiteral("water.xyz")));
    QCOMPARE(choices(*w.ui), kEven);
    QCOMPARE(w.ui->label_57->text(), QStringLiteral("Singlet"));
    w.ui->comboBox_5->setCurrentText(QStringLiteral("3"));
    QCOMPARE(choices(*w.ui), kOdd);
    QCOMPARE(w.ui->label_57->text(), QStringLiteral("Doublet"));
}

// A choice made by hand does not survive a charge change, even when the parity stays the same.
// From "4" (Quintet), charge 2 rebuilds the even list and returns to "0" and Singlet.
void TestSpinState::chargeChangeResetsTheChoice()
{
    TestSupport::Window w;
    showWindow(w);
    clickStructure(w, TestSupport::fixture(QStringLiteral("water.xyz")));
    w.ui->comboBox_6->setCurrentText(QStringLiteral("4"));
    QCOMPARE(w.ui->label_57->text(), QStringLiteral("Quintet"));
    w.ui->comboBox_5->setCurrentText(QStringLiteral("2"));
    QCOMPARE(choices(*w.ui), kEven);
    QCOMPARE(w.ui->comboBox_6->currentText(), QStringLiteral("0"));
    QCOMPARE(w.ui->label_57->text(), QStringLiteral("Singlet"));
}

// "8" is in the even list but has no name in multiplicityName, so choosing it leaves label_57 at
// the previous name, here Heptet from "6".
void TestSpinState::eightKeepsTheName()
{
    TestSupport::Window w;
    showWindow(w);
    clickStructure(w, TestSupport::fixture(QStringLiteral("water.xyz")));
    w.ui->comboBox_6->setCurrentText(QStringLiteral("6"));
    QCOMPARE(w.ui->label_57->text(), QStringLiteral("Heptet"));
    w.ui->comboBox_6->setCurrentText(QStringLiteral("8"));
    QCOMPARE(w.ui->comboBox_6->currentText(), QStringLiteral("8"));
    QCOMPARE(w.ui->label_57->text(), QStringLiteral("Heptet"));
}

void TestSpinState::unreadableStructure_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content"); // null: the file does not exist
    QTest::addColumn<QString>("reason");

    // The rows cover a rejected extension, a file that is never written, bytes that are not valid
    // UTF-8, and short or gapped XYZ and MOL layouts. reason holds only part of the message and is
    // matched with contains.
    QTest::newRow("unsupported extension")
        << "water.txt" << QByteArray("3\n\nO\nH\nH\n") << "Unsupported file format: .txt";
    QTest::newRow("missing") << "gone.xyz" << QByteArray() << "cannot be opened";
    QTest::newRow("not text") << "binary.xyz" << QByteArray("3\n\xff\xfe\nO\n") << "not UTF-8 text";
    QTest::newRow("XYZ too short") << "short.xyz" << QByteArray("3\n") << "fewer than two lines";
    QTest::newRow("XYZ blank atom line") << "gap.xyz" << QByteArray("3\n\nO\n\nH\nH\n") << "Line 4 is blank";
    QTest::newRow("MOL too short") << "short.mol" << QByteArray("a\nb\n") << "fewer than four lines";
}

// The application keeps running, names the file and the reason in a warning
// box, keeps the I/O fields filled and leaves the spin state as it was.
void TestSpinState::unreadableStructure()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    QFETCH(QString, reason);

    // Each row gets its own fresh temporary folder, so a name such as gone.xyz does not exist
    // there unless the row writes it.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(name);
    // The inner scope closes the QFile, which writes its bytes out before the window reads the
    // path.
    if (!content.isNull()) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }

    TestSupport::Window w;
    showWindow(w);
    // A known open-shell state with choice "3" (Quartet) is set first, so the checks below can
    // tell that a failed read left it untouched.
    clickStructure(w, TestSupport::fixture(QStringLiteral("methyl.xyz")));
    w.ui->comboBox_6->setCurrentText(QStringLiteral("3"));

    QString boxText;
    QString boxTitle;
    bool warning = false;
    bool parentless = false;
    // The handler must be registered before the click that opens the box. It records the box's
    // text, title, icon and parent, then presses Ok so the click can return.
    TestSupport::onNextModal([&](QWidget *modal) {
        if (auto *box = qobject_cast<QMessageBox *>(modal)) {
            boxText = box->text();
            boxTitle = box->windowTitle();
            warning = box->icon() == QMessageBox::Warning;
            parentless = box->parentWidget() == nullptr;
        }
        TestSupport::pressButton(modal, QMessageBox::Ok);
    });
    clickStructure(w, path);

    QVERIFY(warning);
    QVERIFY(parentless);
    QVERIFY(!boxTitle.isEmpty());
    QVERIFY2(boxText.contains(path), qPrintable(boxText));
    QVERIFY2(boxText.contains(reason), qPrintable(boxText));
    // The fields are filled from the path even though the read fails. The folder field is the
    // temporary folder, and the job folder field adds /job_1 to it.
    QCOMPARE(w.ui->lineEdit_18->text(), path);
    QCOMPARE(w.ui->lineEdit_15->text(), name);
    QCOMPARE(w.ui->lineEdit_17->text(), dir.path());
    QCOMPARE(w.ui->lineEdit_16->text(), dir.path() + QStringLiteral("/job_1"));
    QCOMPARE(w.ui->label_55->text(), QStringLiteral("Open Shell"));
    QCOMPARE(choices(*w.ui), kOdd);
    QCOMPARE(w.ui->comboBox_6->currentText(), QStringLiteral("3"));
    QCOMPARE(w.ui->label_57->text(), QStringLiteral("Quartet"));
}

QTEST_MAIN(TestSpinState)
#include "tst_spinstate.moc"
