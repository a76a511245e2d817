/*
 * Tests the load-settings step on the real main window. applySettings applies widget values given
 * as objectName=value strings, pushButton_2 is clicked, and the resulting input editor text,
 * command line and input.inp are compared with the expected ones. Every test shares one temporary
 * working directory, and init removes input.inp, whether it is a file or a folder, before each
 * row. The rows cover the defaults, many options at once, solvent name mapping, shell quoting of
 * names, repeated loads, and a working directory where input.inp cannot be written.
 */
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QtTest>

#include "app/mainwindow.h"
#include "formcontrols.h"
#include "testsupport.h"

namespace {

// A missing or unreadable file gives an empty array, which differs from every non-empty expected
// content.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

// The editor holds this block with its final newline; input.inp holds it trimmed, without that
// newline.
const QString kMdDefaults = QStringLiteral("$md\n    temp=298.15\n    time=1000\n    dump=1000\n    step=2\n"
                                           "    velo=false\n    nvt=true\n    hmass=4\n    shake=2\n    sccacc=2.0\n"
                                           "    restart=false\n$end\n");

} // namespace

// Load settings on the real window, run in a temporary working directory.
class TestLoadSettings : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();
    void loadSettings_data();
    void loadSettings();
    void blocksOffKeepsTheOldFile();
    void editsAreReplacedAndRunsRepeat();
    void unwritableInputFile();

private:
    QTemporaryDir m_dir;
    QString m_startDir;
};

void TestLoadSettings::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_startDir = QDir::currentPath();
    QVERIFY(QDir::setCurrent(m_dir.path()));
}

void TestLoadSettings::init()
{
    // A load can leave input.inp as a file, and unwritableInputFile leaves it as a folder, so both
    // removals are attempted; each one does nothing when the path is absent.
    QFile::remove(QStringLiteral("input.inp"));
    QDir(QStringLiteral("input.inp")).removeRecursively();
}

void TestLoadSettings::cleanupTestCase()
{
    QDir::setCurrent(m_startDir);
}

void TestLoadSettings::loadSettings_data()
{
    QTest::addColumn<QStringList>("settings");
    QTest::addColumn<QString>("editor");
    QTest::addColumn<QByteArray>("file"); // null: no input.inp
    QTest::addColumn<QString>("command");

    // With only a structure name, the editor stays empty, no input.inp is written, and the command
    // has no --input.
    QTest::newRow("defaults") << QStringList{"lineEdit_15=water.xyz"} << "" << QByteArray()
                              << " --gfn 2 water.xyz > job_1.out";
    QTest::newRow("nothing selected") << QStringList{} << "" << QByteArray() << " --gfn 2 > job_1.out";
    // Setting everything at once fixes the option order: method flags, structure, charge and
    // unpaired electrons, solvent, accuracy, output switches, input, task with its level and
    // cycles, the redirect, and last --parallel. FIRE appears in the editor as engine=inertial.
    QTest::newRow("GFN1 spin-polarised optimisation with frequencies")
        << QStringList{"comboBox_2=GFN1-xTB",
                       "checkBox_10=1",
                       "lineEdit_15=ion.mol",
                       "comboBox_5=-1",
                       "comboBox_6=1",
                       "checkBox=1",
                       "comboBox_12=Analytical Linearized Poisson-Boltzmann (ALPB)",
                       "comboBox_11=Water",
                       "checkBox_4=1",
                       "lineEdit_7=0.2",
                       "checkBox_8=1",
                       "checkBox_18=1",
                       "checkBox_3=1",
                       "checkBox_21=1",
                       "comboBox=Optimization + Frequencies",
                       "checkBox_2=1",
                       "comboBox_9=tight",
                       "lineEdit_4=500",
                       "comboBox_10=FIRE",
                       "lineEdit_6=4",
                       "lineEdit=run7"}
        << "$opt\n    engine=inertial\n$end\n"
        << QByteArray("$opt\n    engine=inertial\n$end")
        << " --gfn 1 --spinpol --tblite ion.mol --chrg -1 --uhf 1 --alpb Water --acc 0.2 --grad --dipole --molden "
           "--input input.inp --ohess tight --cycles 500 > run7.out --parallel 4";
    QTest::newRow("MD with defaults") << QStringList{"comboBox=MD simulation", "lineEdit_15=pep.pdb", "lineEdit=md1"}
                                      << kMdDefaults << kMdDefaults.trimmed().toUtf8()
                                      << " --gfn 2 pep.pdb --input input.inp --md > md1.out";
    // The display name with subscript digits becomes the keyword ch2cl2.
    QTest::newRow("solvent with subscripts")
        << QStringList{"lineEdit_15=water.xyz", "checkBox=1", QStringLiteral("comboBox_11=CH\u2082Cl\u2082")} << ""
        << QByteArray() << " --gfn 2 water.xyz --alpb ch2cl2 > job_1.out";
    // GBSA switches the flag to --gbsa, and "Octanol (wet)" becomes woctanol.
    QTest::newRow("wet octanol with GBSA")
        << QStringList{"lineEdit_15=water.xyz", "checkBox=1", "comboBox_12=Generalized Born with SASA model (GBSA)",
                       "comboBox_11=Octanol (wet)"}
        << "" << QByteArray() << " --gfn 2 water.xyz --gbsa woctanol > job_1.out";
    // The level text extreeme is written as --opt extreme.
    QTest::newRow("level extreeme") << QStringList{"lineEdit_15=water.xyz", "comboBox=Geometrical optimization",
                                                   "checkBox_2=1", "comboBox_9=extreeme"}
                                    << "" << QByteArray() << " --gfn 2 water.xyz --opt extreme > job_1.out";
    // Names containing shell syntax are single-quoted, so the substitution and the semicolon stay
    // part of one word each.
    QTest::newRow("names reach the shell as one word")
        << QStringList{"lineEdit_15=$(touch INJECTED).xyz", "lineEdit=a;b"} << "" << QByteArray()
        << " --gfn 2 '$(touch INJECTED).xyz' > 'a;b.out'";
    // An empty cube step is still written as step= with no value, and the file is produced.
    QTest::newRow("density cube with an empty step")
        << QStringList{"lineEdit_15=water.xyz", "checkBox_4=1", "checkBox_20=1", "lineEdit_14="}
        << "$write\n    density=true\n$cube\n    step=\n$end\n"
        << QByteArray("$write\n    density=true\n$cube\n    step=\n$end")
        << " --gfn 2 water.xyz --input input.inp > job_1.out";
}

void TestLoadSettings::loadSettings()
{
    QFETCH(QStringList, settings);
    QFETCH(QString, editor);
    QFETCH(QByteArray, file);
    QFETCH(QString, command);

    TestSupport::Window w;
    // applySettings returns an empty string on success and a description otherwise, which QVERIFY2
    // prints.
    const QString problem = applySettings(w.mainWindow.get(), settings);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    w.ui->pushButton_2->click();
    QCOMPARE(w.ui->textEdit_5->toPlainText(), editor);
    QCOMPARE(w.ui->lineEdit_2->text(), command);
    // A null expected file means input.inp must not exist. An empty but non-null QByteArray would
    // still require the file.
    QCOMPARE(QFile::exists(QStringLiteral("input.inp")), !file.isNull());
    if (!file.isNull())
        QCOMPARE(readFile(QStringLiteral("input.inp")), file);
}

void TestLoadSettings::blocksOffKeepsTheOldFile()
{
    TestSupport::Window w;
    Ui_MainWindow &ui = *w.ui;
    QVERIFY(applySettings(w.mainWindow.get(), {"lineEdit_15=water.xyz", "checkBox_4=1", "checkBox_19=1"}).isEmpty());
    ui.pushButton_2->click();
    QCOMPARE(ui.lineEdit_2->text(), QStringLiteral(" --gfn 2 water.xyz --input input.inp > job_1.out"));
    const QByteArray written = readFile(QStringLiteral("input.inp"));
    // The editor's text is saved without its trailing newline, with esp listed before density.
    QCOMPARE(written, QByteArray("$write\n    esp=true\n    density=true\n$end"));

    // With no block left, the editor is emptied and --input dropped, but the input.inp from the
    // previous load is neither deleted nor rewritten.
    ui.checkBox_19->setChecked(false);
    ui.pushButton_2->click();
    QCOMPARE(ui.textEdit_5->toPlainText(), QString());
    QCOMPARE(ui.lineEdit_2->text(), QStringLiteral(" --gfn 2 water.xyz > job_1.out"));
    QCOMPARE(readFile(QStringLiteral("input.inp")), written);
}

void TestLoadSettings::editsAreReplacedAndRunsRepeat()
{
    TestSupport::Window w;
    Ui_MainWindow &ui = *w.ui;
    QVERIFY(applySettings(w.mainWindow.get(), {"lineEdit_15=water.xyz", "comboBox=MD simulation"}).isEmpty());
    ui.pushButton_2->click();
    const QString editor = ui.textEdit_5->toPlainText();
    const QString command = ui.lineEdit_2->text();

    // Both outputs are overwritten by hand and the file is removed, so the second load must
    // regenerate all three from the form rather than keep the edits.
    ui.textEdit_5->setPlainText(QStringLiteral("edited"));
    ui.lineEdit_2->setText(QStringLiteral("edited"));
    QFile::remove(QStringLiteral("input.inp"));
    ui.pushButton_2->click();
    QCOMPARE(ui.textEdit_5->toPlainText(), editor);
    QCOMPARE(ui.lineEdit_2->text(), command);
    QCOMPARE(readFile(QStringLiteral("input.inp")), kMdDefaults.trimmed().toUtf8());
}

// A working directory where input.inp cannot be written must not end the
// application; the editor and the command are still filled, with the input
// token, because a job writes the editor's text into its own folder.
void TestLoadSettings::unwritableInputFile()
{
    // A folder named input.inp keeps the path occupied, so the file cannot be opened for writing.
    QVERIFY(QDir().mkdir(QStringLiteral("input.inp")));
    TestSupport::Window w;
    Ui_MainWindow &ui = *w.ui;
    QVERIFY(applySettings(w.mainWindow.get(), {"lineEdit_15=water.xyz", "checkBox_4=1", "checkBox_28=1"}).isEmpty());
    ui.pushButton_2->click();
    // "spin density" comes from checkBox_28, which becomes editable once checkBox_4 is checked.
    QCOMPARE(ui.textEdit_5->toPlainText(), QStringLiteral("$write\n    spin density=true\n$end\n"));
    QCOMPARE(ui.lineEdit_2->text(), QStringLiteral(" --gfn 2 water.xyz --input input.inp > job_1.out"));
    // The folder is left in place rather than replaced.
    QVERIFY(QFileInfo(QStringLiteral("input.inp")).isDir());
}

QTEST_MAIN(TestLoadSettings)
#include "tst_loadsettings.moc"
