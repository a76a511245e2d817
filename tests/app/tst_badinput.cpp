// Bad input through the real window: structure files that are empty, binary,
// huge, truncated, in another encoding, or no files at all; names full of
// shell characters; a working directory where "input.inp" and "settings.ini"
// cannot be written; odd xtb paths; a full-path field typed by hand. Every
// row states what the user sees, and the window keeps working.
//
// We run as root, so a file without read or write permission cannot be made:
// a folder standing where the file should be, a named pipe, a device and a
// dangling link stand for files that cannot be read or written.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#if QT_VERSION < QT_VERSION_CHECK(6, 0, 0)
#include <QTextCodec>
#endif
#include <QTextEdit>
#include <QTimer>
#include <QtTest>

#include <sys/stat.h>

#include "app/mainwindow.h"
#include "jobs/jobtestsupport.h"
#include "jobs/local/localbackend.h"
#include "jobs/local/processhandle.h"
#include "testsupport.h"
#include "tools/settingsstore.h"
#include "workdirguard.h"

using namespace JobTest;

namespace {

// Answers every modal dialog that comes up while it lives: message boxes
// with OK (or their escape button), and records them as "title|text".
class Modals
{
public:
    // A zero-interval timer fires on every pass of any event loop, including the one a message box
    // runs inside exec(), so the box is answered while the code that opened it is still blocked.
    Modals()
    {
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box || !box->isVisible())
                return;
            // Recorded before clicking, so a box is counted even if neither button below exists.
            seen << box->windowTitle() + QLatin1Char('|') + box->text();
            // OK comes first; a box without one is closed through its escape button.
            if (QAbstractButton *ok = box->button(QMessageBox::Ok))
                ok->click();
            else if (QAbstractButton *escape = box->escapeButton())
                escape->click();
        });
        m_timer.start(0);
    }
    // One "title|text" entry per box, in the order they appeared.
    QStringList seen;

private:
    QTimer m_timer;
};

// The combo's item texts in order, so a whole list of choices can be compared at once.
QStringList items(const QComboBox *box)
{
    QStringList texts;
    for (int i = 0; i < box->count(); ++i)
        texts << box->itemText(i);
    return texts;
}

// Every entry below the folder, hidden and system ones included, sorted so two snapshots compare
// equal whatever order the iterator walks in; an unchanged tree shows that an action wrote
// nothing.
QStringList tree(const QString &folder)
{
    QStringList entries;
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        entries << it.next();
    entries.sort();
    return entries;
}

// %1 is the file's full path, %2 the reason; the "|" joins title and text the same way Modals
// records them.
const QString notRead = QStringLiteral("Structure not read|The structure file %1 could not be read.\n\n%2");
// The choices the multiplicity combo offers after an open-shell structure such as methyl.
const QStringList oddChoices{"1", "3", "5", "7"};
// Four atoms after an empty comment line; the rows below expect it to read as Open Shell.
const QByteArray methyl = "4\n\nC 0 0 0\nH 1.08 0 0\nH -0.54 0.935 0\nH -0.54 -0.935 0\n";

} // namespace

class TestBadInput : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void structureFiles_data();
    void structureFiles();
    void structureDeletedAfterLoading();
    void shellCharactersInStructurePaths_data();
    void shellCharactersInStructurePaths();
    void inputFileCannotBeWritten();
    void settingsFileCannotBeWritten();
    void xtbPath_data();
    void xtbPath();
    void fullPathTypedByHand_data();
    void fullPathTypedByHand();

private:
    QString path(const QString &relative) const { return m_dir->filePath(relative); }
    void click(const QString &fullPath);
    void select(const QString &fullPath);
    void waitForJobs();

    // A fresh folder for each test function, deleted in cleanup.
    std::unique_ptr<QTemporaryDir> m_dir;
    // Makes the temporary folder the working directory, so relative names such as "input.inp",
    // "settings.ini" and "canary" land inside it.
    std::unique_ptr<WorkDirGuard> m_cwd;
    std::unique_ptr<TestSupport::Window> m_window;
    // Borrowed from m_window; set back to null when the window goes.
    Ui_MainWindow *ui = nullptr;
};

void TestBadInput::initTestCase()
{
    // The readers decode in the locale's encoding; the rows expect a UTF-8
    // desktop, whatever locale the test runs under (Qt 6 always takes one).
#if QT_VERSION < QT_VERSION_CHECK(6, 0, 0)
    QTextCodec::setCodecForLocale(QTextCodec::codecForName("UTF-8"));
#endif
}

// settings.ini is written before the window is built, so it is already in place whenever the
// window first reads it.
void TestBadInput::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_cwd = std::make_unique<WorkDirGuard>();
    QVERIFY(m_cwd->enter(m_dir->path()));
    writeFile(path("settings.ini"), "[General]\nxtb_path=/usr/bin\n");
    m_window = std::make_unique<TestSupport::Window>();
    ui = m_window->ui.get();
    // Shown so the list has a laid-out viewport that mouse clicks can land on.
    m_window->mainWindow->show();
}

// The window goes before the working directory is restored and the folder deleted, so no job still
// points into a folder that is being removed.
void TestBadInput::cleanup()
{
    waitForJobs();
    m_window.reset();
    ui = nullptr;
    m_cwd.reset();
    m_dir.reset();
}

void TestBadInput::waitForJobs()
{
    // ui is null when init stopped before the window was built.
    if (ui)
        ui->jobs->waitForLocalJobs();
    // Delivers events that finishing jobs left in the queue before the window is torn down.
    QCoreApplication::processEvents();
}

// A mouse click on the loaded entry with this text (added when missing).
void TestBadInput::click(const QString &fullPath)
{
    // An exact match, so a path that only contains another path is not taken for it.
    const QList<QListWidgetItem *> found = ui->listWidget->findItems(fullPath, Qt::MatchExactly);
    QListWidgetItem *item = found.isEmpty() ? nullptr : found.first();
    if (!item) {
        // Lets a test click a path the window never listed, such as a file made only for this row.
        ui->listWidget->addItem(fullPath);
        item = ui->listWidget->item(ui->listWidget->count() - 1);
    }
    // Scrolled into view so the item's rectangle lies inside the viewport the click goes to.
    ui->listWidget->scrollToItem(item);
    QTest::mouseClick(ui->listWidget->viewport(), Qt::LeftButton, Qt::NoModifier,
                      ui->listWidget->visualItemRect(item).center());
}

// Fills the three path fields directly: no structure is read and no dialog can come up.
void TestBadInput::select(const QString &fullPath)
{
    ui->lineEdit_18->setText(fullPath);
    ui->lineEdit_15->setText(QFileInfo(fullPath).fileName());
    ui->lineEdit_17->setText(QFileInfo(fullPath).path());
}

// Each row makes one object under mols/ and states the shell label and the warning the user then
// sees.
void TestBadInput::structureFiles_data()
{
    QTest::addColumn<QString>("name");     // under mols/
    QTest::addColumn<QString>("kind");     // file, folder, fifo, link (to `bytes` as a path)
    QTest::addColumn<QByteArray>("bytes"); // the file's content, or the link's target
    QTest::addColumn<QString>("shell");    // the shell type shown after the click
    QTest::addColumn<QString>("reason");   // the warning's reason; empty: no warning; trailing "*": prefix

    const QString notUtf8 = QStringLiteral("The file is not UTF-8 text.");
    const QString twoLines = QStringLiteral("The file has fewer than two lines: an XYZ file starts with the atom "
                                            "count and a comment line.");
    const QString fourLines = QStringLiteral("The file has fewer than four lines: a MOL file starts with three "
                                             "header lines and a counts line.");
    const QString notRegular = QStringLiteral("The file cannot be opened: it is not a regular file.");
    // All 256 values, among them bytes that can never be valid UTF-8, such as a lone 0x80.
    QByteArray everyByte;
    for (int b = 0; b < 256; ++b)
        everyByte += char(b);
    // 32 × 1024 × 1024 = 33,554,432 bytes with no line end, far longer than any buffer a reader
    // would fill in one read.
    const QByteArray hugeLine(32 * 1024 * 1024, 'x');
    // A PDB ATOM record keeps its element symbol in fixed columns near the end of the line.
    const QByteArray oxygen = "ATOM      1  O   HOH A   1       0.000   0.000   0.000  1.00  0.00           O\n";
    const QByteArray hydrogen = "ATOM      2  H1  HOH A   1       0.757   0.586   0.000  1.00  0.00           H\n";

    QTest::newRow("empty xyz") << "empty.xyz"
                               << "file" << QByteArray() << "Open Shell" << twoLines;
    QTest::newRow("empty mol") << "empty.mol"
                               << "file" << QByteArray() << "Open Shell" << fourLines;
    // No atoms give a sum of 0, which is even, hence Closed Shell with no warning.
    QTest::newRow("empty pdb: no atoms, an even sum") << "empty.pdb"
                                                      << "file" << QByteArray() << "Closed Shell"
                                                      << "";
    QTest::newRow("every byte value, xyz") << "binary.xyz"
                                           << "file" << everyByte << "Open Shell" << notUtf8;
    QTest::newRow("every byte value, pdb") << "binary.pdb"
                                           << "file" << everyByte << "Open Shell" << notUtf8;
    // The length is given because the bytes begin with NUL, where a plain C string would end.
    QTest::newRow("control bytes that are valid UTF-8 count nothing")
        << "control.xyz"
        << "file" << QByteArray("\0\x01\x02\n\x03\n\x04 \x05\n\x7f\n", 12) << "Closed Shell"
        << "";
    QTest::newRow("32 MB comment line") << "huge.xyz"
                                        << "file"
                                        << "3\n" + hugeLine + "\nO 0 0 0\nH 1 0 0\nH 0 1 0\n"
                                        << "Closed Shell"
                                        << "";
    QTest::newRow("32 MB without a line end") << "oneline.xyz"
                                              << "file" << hugeLine << "Open Shell" << twoLines;
    QTest::newRow("mol cut after two lines") << "cut.mol"
                                             << "file" << QByteArray("water\n  tessora\n") << "Open Shell" << fourLines;
    // 0xC3 begins a two-byte sequence and the file ends before its second byte, so the decoder
    // still waits for data at the end.
    QTest::newRow("xyz cut inside a UTF-8 sequence")
        << "cut.xyz"
        << "file" << QByteArray("3\ncomment \xc3") << "Open Shell" << notUtf8;
    // left(60) cuts the hydrogen line before its element column, so only the oxygen line counts,
    // and the row expects that sum to be even.
    QTest::newRow("pdb atom line cut before the element: counts 0")
        << "cut.pdb"
        << "file" << oxygen + hydrogen.left(60) << "Closed Shell"
        << "";
    // 0xE9 followed by 't' is no valid UTF-8 sequence.
    QTest::newRow("Latin-1 comment") << "latin1.xyz"
                                     << "file" << QByteArray("4\nM\xe9thyl\nC 0 0 0\nH 1 0 0\nH 0 1 0\nH 0 0 1\n")
                                     << "Open Shell" << notUtf8;
    // Explicit length because of the NUL bytes; 0xFF and 0xFE never occur in UTF-8.
    QTest::newRow("UTF-16 with byte-order mark")
        << "utf16.xyz"
        << "file" << QByteArray("\xff\xfe\x33\0\n\0\n\0H\0\n\0", 12) << "Open Shell" << notUtf8;
    QTest::newRow("unsupported extension") << "water.txt"
                                           << "file" << water << "Open Shell"
                                           << "Unsupported file format: .txt";
    // Only a prefix is checked, since the rest of the reason is the system's error text.
    QTest::newRow("folder chosen as structure") << "folder.xyz"
                                                << "folder" << QByteArray() << "Open Shell"
                                                << "The file cannot be opened: *";
    // The reader must refuse this before opening it for reading, because opening a pipe that has
    // no writer would wait.
    QTest::newRow("named pipe without a writer") << "pipe.xyz"
                                                 << "fifo" << QByteArray() << "Open Shell" << notRegular;
    // A link to a device that never ends; it is refused as not a regular file rather than read.
    QTest::newRow("endless device") << "zero.xyz"
                                    << "link" << QByteArray("/dev/zero") << "Open Shell" << notRegular;
    QTest::newRow("dangling link") << "gone.xyz"
                                   << "link" << QByteArray("/nonexistent/tessora.xyz") << "Open Shell"
                                   << "The file cannot be opened: No such file or directory";
    // Opening succeeds but reading fails, so the reason comes from the read step.
    QTest::newRow("read refused by the kernel") << "mem.xyz"
                                                << "link" << QByteArray("/proc/self/mem") << "Open Shell"
                                                << "The file cannot be read: *";
}

void TestBadInput::structureFiles()
{
    QFETCH(QString, name);
    QFETCH(QString, kind);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, shell);
    QFETCH(QString, reason);

    QDir().mkpath(path("mols"));
    const QString file = path("mols/" + name);
    if (kind == "file")
        writeFile(file, bytes);
    else if (kind == "folder")
        QVERIFY(QDir().mkpath(file));
    else if (kind == "fifo")
        QCOMPARE(::mkfifo(QFile::encodeName(file).constData(), 0600), 0);
    else
        QVERIFY(QFile::link(QString::fromUtf8(bytes), file));

    // An open-shell structure first, so that a failed reading shows in
    // what it leaves alone.
    writeFile(path("mols/methyl.xyz"), methyl);
    {
        // Scoped so that this watcher stops before the one for the row's own click starts.
        Modals modals;
        click(path("mols/methyl.xyz"));
        QCOMPARE(modals.seen, QStringList());
    }
    QCOMPARE(ui->label_55->text(), QStringLiteral("Open Shell"));
    // A choice other than the default, so a failed reading that reset the combo would show.
    ui->comboBox_6->setCurrentText(QStringLiteral("3"));
    // The job name, which shows up again as the "/run" at the end of the folder field checked
    // below.
    ui->lineEdit->setText(QStringLiteral("run"));

    Modals modals;
    click(file);
    // Lets a warning that was queued rather than shown at once appear while modals is still
    // watching.
    QCoreApplication::processEvents();
    if (reason.isEmpty()) {
        QCOMPARE(modals.seen, QStringList());
    } else {
        QCOMPARE(modals.seen.size(), 1);
        const QString expected = notRead.arg(file, reason);
        // notRead ends with the reason, so a reason ending in "*" makes the whole expected string
        // end in "*"; chopped(1) drops it for a prefix match.
        if (expected.endsWith('*'))
            QVERIFY2(modals.seen.at(0).startsWith(expected.chopped(1)), qPrintable(modals.seen.at(0)));
        else
            QCOMPARE(modals.seen.at(0), expected);
        // The choices stay as they were, the chosen number with them.
        QCOMPARE(items(ui->comboBox_6), oddChoices);
        QCOMPARE(ui->comboBox_6->currentText(), QStringLiteral("3"));
        QCOMPARE(ui->label_57->text(), QStringLiteral("Quartet"));
    }
    // For failed rows the label still shows methyl's Open Shell; only readable rows change it.
    QCOMPARE(ui->label_55->text(), shell);
    // The path fields follow the click even when the reading fails.
    QCOMPARE(ui->lineEdit_18->text(), file);
    QCOMPARE(ui->lineEdit_15->text(), name);
    QCOMPARE(ui->lineEdit_17->text(), path("mols"));
    QCOMPARE(ui->lineEdit_16->text(), path("mols") + "/run");

    // The window still works: the next click reads the next file.
    Modals after;
    click(path("mols/methyl.xyz"));
    QCOMPARE(after.seen, QStringList());
    QCOMPARE(ui->lineEdit_15->text(), QStringLiteral("methyl.xyz"));
    QCOMPARE(items(ui->comboBox_6), oddChoices);
}

void TestBadInput::structureDeletedAfterLoading()
{
    const QString file = path("mols/methyl.xyz");
    writeFile(file, methyl);
    // A Jmol.jar that exists, so the viewer button below fails on the missing structure and not on
    // the jar.
    writeFile(path("settings.ini"), "[General]\nxtb_path=/usr/bin\njmol_path=" + path("Jmol.jar").toUtf8() + "\n");
    writeFile(path("Jmol.jar"), "not really");
    click(file);
    QCOMPARE(ui->label_55->text(), QStringLiteral("Open Shell"));
    // The buttons below act on the selected list entry.
    ui->listWidget->item(0)->setSelected(true);
    QVERIFY(QFile::remove(file));

    Modals modals;
    click(file);
    QCoreApplication::processEvents();
    // Reading again after the deletion gives the same message as a dangling link.
    QCOMPARE(modals.seen, QStringList{notRead.arg(file, "The file cannot be opened: No such file or directory")});
    QCOMPARE(ui->label_55->text(), QStringLiteral("Open Shell"));
    QCOMPARE(ui->lineEdit_18->text(), file);

    // The viewer button checks for the structure before anything else and reports it missing.
    ui->pushButton_6->click();
    QCOMPARE(modals.seen.last(), "File not found|File not found: " + file);

    // Snapshot taken before Run, to show that the refused run wrote nothing.
    const QStringList before = tree(m_dir->path());
    StdoutCapture out;
    ui->pushButton_3->click();
    QCOMPARE(out.lines(), QStringList{"Error: structure file not found: " + file});
    QCOMPARE(tree(m_dir->path()), before);
    // Neither the job list nor the process table gains an entry.
    QCOMPARE(ui->listWidget_2->count(), 0);
    QCOMPARE(ui->process_ids.size(), std::size_t(0));
}

// Each folder or file name would run "touch canary" if a shell read it as a command.
void TestBadInput::shellCharactersInStructurePaths_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("name");
    QTest::newRow("blanks") << "my molecules"
                            << "my water.xyz";
    QTest::newRow("quotes") << "it's \"here\""
                            << "wa'ter\".xyz";
    QTest::newRow("semicolon") << "a;b"
                               << "x;touch canary;.xyz";
    QTest::newRow("command substitution") << "$(touch canary)"
                                          << "$(touch canary).xyz";
    QTest::newRow("backticks") << "`touch canary`"
                               << "`touch canary`.xyz";
    QTest::newRow("line break") << "two\nlines"
                                << "wa\nter.xyz";
}

void TestBadInput::shellCharactersInStructurePaths()
{
    QFETCH(QString, folder);
    QFETCH(QString, name);
    const QString file = path(folder + "/" + name);
    // The folder does not exist beforehand; the check below confirms the file was created under
    // the odd name.
    writeFile(file, water);
    QVERIFY(QFileInfo(file).isFile());

    Modals modals;
    click(file);
    QCOMPARE(modals.seen, QStringList());
    QCOMPARE(ui->label_55->text(), QStringLiteral("Closed Shell"));
    QCOMPARE(ui->lineEdit_18->text(), file);
    QCOMPARE(ui->lineEdit_15->text(), name);
    QCOMPARE(ui->lineEdit_17->text(), path(folder));
    // With no job name typed, the folder field ends in the default "job_1".
    QCOMPARE(ui->lineEdit_16->text(), path(folder) + "/job_1");
    // The working directory is the temporary folder, so a command that ran would have left
    // "canary" there.
    QVERIFY(!QFileInfo::exists(path("canary")));
}

void TestBadInput::inputFileCannotBeWritten()
{
    // A folder stands where Load settings writes "input.inp".
    QVERIFY(QDir().mkpath(path("input.inp")));
    writeFile(path("mols/water.xyz"), water);
    click(path("mols/water.xyz"));
    // Both boxes are set so that Load settings builds the $fix block and the --input argument
    // checked below.
    ui->checkBox_2->setChecked(true);
    ui->checkBox_7->setChecked(true);

    StdoutCapture out;
    ui->pushButton_2->click();
    const QStringList lines = out.lines();
    QCOMPARE(lines.size(), 1);
    // Only the prefix is fixed; the rest is the system's error text.
    QVERIFY2(lines.at(0).startsWith("Error writing input.inp: "), qPrintable(lines.at(0)));
    QVERIFY(QFileInfo(path("input.inp")).isDir());
    // The job writes the editor's text into its own folder, so the texts are
    // still built in full.
    QCOMPARE(ui->textEdit_5->toPlainText(), QStringLiteral("$fix\n    atoms: \n$end\n"));
    QCOMPARE(ui->lineEdit_2->text(), QStringLiteral(" --gfn 2 water.xyz --input input.inp > job_1.out"));
}

void TestBadInput::settingsFileCannotBeWritten()
{
    // A folder stands where the settings file should be.
    QFile::remove(path("settings.ini"));
    QVERIFY(QDir().mkpath(path("settings.ini")));
    // Writing the settings fails while a folder stands where the file should be.
    QVERIFY(!SettingsStore::write(QString::fromLatin1(SettingsStore::xtbPathKey), QStringLiteral("/usr/bin")));

    // Answers the folder dialog that the action opens, choosing /usr/bin.
    TestSupport::onNextModal([](QWidget *w) {
        if (auto *dialog = qobject_cast<QFileDialog *>(w)) {
            dialog->setDirectory(QStringLiteral("/usr"));
            dialog->selectFile(QStringLiteral("/usr/bin"));
            static_cast<QDialog *>(dialog)->accept();
        }
    });
    ui->actionDefine_xtb_path->trigger();
    // The choice could not be saved: the folder is untouched and the key still reads as empty.
    QVERIFY(QFileInfo(path("settings.ini")).isDir());
    QCOMPARE(SettingsStore::read(QString::fromLatin1(SettingsStore::xtbPathKey)), QString());

    writeFile(path("mols/water.xyz"), water);
    select(path("mols/water.xyz"));
    ui->lineEdit_2->setText(QStringLiteral(" --gfn 2 water.xyz > job_1.out"));
    StdoutCapture out;
    ui->pushButton_3->click();
    QCOMPARE(out.lines(), QStringList{"Error: xtb_path is not set in settings.ini"});
    QCOMPARE(ui->listWidget_2->count(), 0);

    Modals modals;
    // Without readable settings no Jmol path is known, so the viewer button reports that before it
    // looks for the structure.
    ui->listWidget->addItem(path("mols/water.xyz"));
    ui->listWidget->item(0)->setSelected(true);
    ui->pushButton_6->click();
    QCOMPARE(modals.seen, QStringList{"Jmol.jar not found|Path to Jmol.jar is not defined or incorrect."});
}

void TestBadInput::xtbPath_data()
{
    // %1 is replaced by the temporary folder before the file is written.
    QTest::addColumn<QByteArray>("settings"); // %1: the temporary folder
    QTest::addColumn<QString>("line");        // the diagnostic line; %1: the temporary folder
    QTest::addColumn<bool>("started");
    QTest::addColumn<bool>("calculated"); // the output file holds xtb's report; else it is empty

    QTest::newRow("key missing") << QByteArray("[General]\njmol_path=/j/Jmol.jar\n")
                                 << "Error: xtb_path is not set in settings.ini" << false << false;
    QTest::newRow("empty") << QByteArray("[General]\nxtb_path=\n") << "Error: xtb_path is not set in settings.ini"
                           << false << false;
    // The shell cannot run xtb under these paths: it says so on the standard
    // error that the job shares with the application, and the job ends.
    QTest::newRow("a file") << QByteArray("[General]\nxtb_path=/usr/bin/xtb\n")
                            << "/usr/bin/xtb/xtb --gfn 2 water.xyz > job_1.out" << true << false;
    QTest::newRow("a missing folder") << QByteArray("[General]\nxtb_path=/nonexistent/xtb-6\n")
                                      << "/nonexistent/xtb-6/xtb --gfn 2 water.xyz > job_1.out" << true << false;
    // The blank makes the path single-quoted in the command; "my tools/xtb" is a link to the real
    // xtb made by the test, so this row actually calculates.
    QTest::newRow("a folder with blanks") << QByteArray("[General]\nxtb_path=%1/my tools\n")
                                          << "'%1/my tools/xtb' --gfn 2 water.xyz > job_1.out" << true << true;
}

void TestBadInput::xtbPath()
{
    QFETCH(QByteArray, settings);
    QFETCH(QString, line);
    QFETCH(bool, started);
    QFETCH(bool, calculated);
    QVERIFY(QDir().mkpath(path("my tools")));
    // The link exists in every row, but only the last row's settings point to it.
    QVERIFY(QFile::link(QStringLiteral("/usr/bin/xtb"), path("my tools/xtb")));
    writeFile(path("settings.ini"), QString::fromUtf8(settings).replace("%1", m_dir->path()).toUtf8());
    writeFile(path("mols/water.xyz"), water);
    select(path("mols/water.xyz"));
    ui->lineEdit_2->setText(QStringLiteral(" --gfn 2 water.xyz > job_1.out"));

    StdoutCapture out;
    ui->pushButton_3->click();
    QCOMPARE(out.lines(), QStringList{line.arg(m_dir->path())});
    // A row that starts a job lists it once right after the click.
    QCOMPARE(ui->process_ids.contains(QStringLiteral("job_1")), started);
    QCOMPARE(ui->listWidget_2->count(), started ? 1 : 0);
    // Waits up to 60 seconds for the job to leave the list, long enough for a real calculation.
    QTRY_COMPARE_WITH_TIMEOUT(ui->listWidget_2->count(), 0, 60000);
    waitForJobs();
    const QString output = path("mols/job_1/job_1.out");
    QCOMPARE(QFileInfo::exists(output), started);
    if (started)
        QCOMPARE(readFile(output).contains("* finished run on"), calculated);
    if (started && !calculated)
        QCOMPARE(QFileInfo(output).size(), 0);
}

void TestBadInput::fullPathTypedByHand_data()
{
    QTest::addColumn<QString>("fullPath"); // %1: the temporary folder
    QTest::addColumn<QString>("line");
    QTest::newRow("empty") << ""
                           << "Error: no structure selected: the full path to the structure is empty";
    // The blanks come back unchanged in the message, after the colon and its space.
    QTest::newRow("blanks") << "   "
                            << "Error: structure file not found:    ";
    QTest::newRow("a word") << "nonsense"
                            << "Error: structure file not found: nonsense";
    QTest::newRow("the root") << "/"
                              << "Error: structure file not found: /";
    // A folder counts as not found just as a missing path does.
    QTest::newRow("a folder") << "%1/mols"
                              << "Error: structure file not found: %1/mols";
    QTest::newRow("a line break") << "%1/mols/wa\nter.xyz"
                                  << "Error: structure file not found: %1/mols/wa\nter.xyz";
    QTest::newRow("shell words") << "$(touch canary); `touch canary`"
                                 << "Error: structure file not found: $(touch canary); `touch canary`";
}

void TestBadInput::fullPathTypedByHand()
{
    QFETCH(QString, fullPath);
    QFETCH(QString, line);
    writeFile(path("mols/water.xyz"), water);
    fullPath.replace("%1", m_dir->path());
    line.replace("%1", m_dir->path());
    ui->lineEdit_18->setText(fullPath);
    ui->lineEdit_15->setText(QStringLiteral("water.xyz"));
    ui->lineEdit_2->setText(QStringLiteral(" --gfn 2 water.xyz > job_1.out"));
    // The disk readout follows the field twice a second.
    QTest::qWait(600);

    const QStringList before = tree(m_dir->path());
    // Run must not leave the process in another working directory.
    const QString cwd = QDir::currentPath();
    StdoutCapture out;
    Modals modals;
    ui->pushButton_3->click();
    const QString text = out.lines().join('\n');
    QCOMPARE(text, line);
    QCOMPARE(modals.seen, QStringList());
    QCOMPARE(QDir::currentPath(), cwd);
    // Every refused path leaves the folder as it was: no job folder, no output, no canary.
    QCOMPARE(tree(m_dir->path()), before);
    QCOMPARE(ui->listWidget_2->count(), 0);
    // The typed text stays in the field as the user entered it.
    QCOMPARE(ui->lineEdit_18->text(), fullPath);
}

QTEST_MAIN(TestBadInput)
#include "tst_badinput.moc"
