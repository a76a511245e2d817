/*
 * Handles the main window's setup page: loading structures into the list, filling the spin-state
 * controls, keeping check boxes exclusive, enabling controls by task and building the command.
 * Clicking a list item fills the path fields and, when the file reads, the shell type and the
 * unpaired-electron choices; changing the charge refills those choices, and changing the choice
 * relabels the multiplicity. Loading an .xyz file looks for several frames and offers to split
 * them into single structures. get_command_button writes the built input to input.inp in the
 * working directory and shows the command.
 */
#include "app/mainwindow.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QTabWidget>
#include <QTextEdit>
#include <QTextStream>

#include <cstdio>

#include "app/controltable.h"
#include "app/trmainwindow.h"
#include "setup/commandbuilder.h"
#include "setup/ensemblesplitter.h"
#include "setup/interlocks.h"
#include "setup/iopaths.h"
#include "setup/spinstate.h"
#include "setup/structurereader.h"
#include "tools/diagnostics.h"

namespace {

// Returns an empty text on success, otherwise the file's error text.
QString writeTextFile(const QString &path, const QString &text)
{
    QFile file(path);
    // Truncate keeps a shorter text from leaving the tail of an older file behind.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text))
        return file.errorString();
    QTextStream stream(&file);
    stream << text;
    stream.flush();
    // Both the stream status and the file flush are checked, so a write that fails after the open
    // is still reported.
    if (stream.status() != QTextStream::Ok || !file.flush())
        return file.errorString();
    return QString();
}

void refillUnpairedElectrons(QComboBox *selector, const QStringList &choices)
{
    // Clearing names nothing (empty text); adding makes the first choice
    // current, which names the multiplicity.
    selector->clear();
    selector->addItems(choices);
}

} // namespace

int Ui_MainWindow::get_multiplicity(const QString &filePath)
{
    // The value is returned even when reading failed; on_listWidgetItemClicked stops when it gets
    // 0.
    const StructureReader::Multiplicity result = StructureReader::multiplicityOfFile(filePath);
    if (!result.ok()) {
        QMessageBox::warning(nullptr, trMainWindow("Structure not read"),
                             trMainWindow("The structure file %1 could not be read.\n\n%2")
                                 .arg(QDir::toNativeSeparators(filePath), result.error));
    }
    return result.value;
}

void Ui_MainWindow::handleCheckBox2StateChange()
{
    // Only unchecking matters: it also unchecks boxes 7 and 9, which depend on box 2.
    if (checkBox_2->isChecked())
        return;
    checkBox_7->setChecked(false);
    checkBox_9->setChecked(false);
}

void Ui_MainWindow::uncheckCheckBox9()
{
    // Boxes 7 and 9 exclude each other: checking one unchecks the other, while unchecking leaves
    // the other alone.
    if (checkBox_7->isChecked())
        checkBox_9->setChecked(false);
}

void Ui_MainWindow::uncheckCheckBox7()
{
    if (checkBox_9->isChecked())
        checkBox_7->setChecked(false);
}

void Ui_MainWindow::on_comboBox_changed()
{
    tabWidget->setTabEnabled(2, Interlocks::mdPageEnabled(comboBox->currentText()));
}

void Ui_MainWindow::on_comboBox_2_changed()
{
    checkBox_10->setEnabled(Interlocks::spinPolarizationEnabled(comboBox_2->currentText()));
}

void Ui_MainWindow::on_listWidgetItemClicked(QListWidgetItem *item)
{
    if (!item)
        return;
    const StructureFields fields = structureFields(item->text(), lineEdit->text());
    showStructureFields(fields);

    // A file that cannot be read leaves the shell type and the choices as
    // they were; get_multiplicity has told the user why.
    const int multiplicity = get_multiplicity(fields.fullPath);
    if (multiplicity == 0)
        return;
    label_55->setText(trMainWindow(SpinState::shellTypeText(multiplicity)));
    refillUnpairedElectrons(comboBox_6, SpinState::choicesForMultiplicity(multiplicity));
}

void Ui_MainWindow::showStructureFields(const StructureFields &fields)
{
    lineEdit_18->setText(fields.fullPath);
    lineEdit_15->setText(fields.fileName);
    lineEdit_17->setText(fields.folder);
    lineEdit_16->setText(fields.jobFolder);
}

void Ui_MainWindow::updateComboBox5()
{
    // The shell type is read back from the label, so the comparison holds only while both texts
    // pass through trMainWindow as label_55 was set; a charge that is not a number counts as 0.
    const bool closedShell = label_55->text() == trMainWindow(SpinState::closedShellText);
    const int charge = comboBox_5->currentText().toInt();
    refillUnpairedElectrons(comboBox_6, SpinState::choicesForCharge(closedShell, charge));
}

void Ui_MainWindow::updateComboBox6()
{
    // An unknown text, such as the empty one clear() leaves, gives no name and leaves the label as
    // it was.
    if (const char *name = SpinState::multiplicityName(comboBox_6->currentText()))
        label_57->setText(trMainWindow(name));
}

void Ui_MainWindow::remove_selected_structure()
{
    QListWidgetItem *item = listWidget->currentItem();
    if (!item)
        return;
    // takeItem only detaches the item from the list; delete frees it.
    delete listWidget->takeItem(listWidget->row(item));
}

void Ui_MainWindow::load_structure()
{
    // A cancelled dialog gives an empty list, so nothing is added.
    const QStringList files = QFileDialog::getOpenFileNames(
        nullptr, trMainWindow("Select one or more files"), QString(),
        trMainWindow("Molecule files (*.xyz *.mol *.pdb);;XYZ files (*.xyz);;MOL files (*.mol);;PDB files (*.pdb)"),
        nullptr, QFileDialog::DontUseNativeDialog);
    addStructureFiles(files);
}

void Ui_MainWindow::addStructureFiles(const QStringList &files)
{
    for (const QString &file : files) {
        // Files of other types go in unchanged; the check ignores case, so .XYZ files are scanned
        // too.
        if (!file.endsWith(QLatin1String(".xyz"), Qt::CaseInsensitive)) {
            listWidget->addItem(file);
            continue;
        }
        // An ensemble or a trajectory may be run as a batch of its structures.
        const EnsembleSplitter::Scan scan = EnsembleSplitter::scan(file);
        const QString name = QFileInfo(file).fileName();
        // A single frame, or none without an error, loads as it is; text found after the structure
        // is only reported in the status line.
        if (scan.frames < 2 && scan.error.isEmpty()) {
            listWidget->addItem(file);
            if (!scan.trailing.isEmpty())
                showStatus(trMainWindow("%1 was loaded as one structure: %2").arg(name, scan.trailing));
            continue;
        }
        if (!scan.error.isEmpty()) {
            // A file with no frame read is added unchanged; one with some frames and an error is
            // refused as a whole.
            if (scan.frames == 0) {
                listWidget->addItem(file); // not read as an ensemble; xtb will say what it thinks
                continue;
            }
            QMessageBox::warning(nullptr, trMainWindow("Structures not split"),
                                 trMainWindow("%1 holds several structures, but not all are whole: %2.\n\nThe file was "
                                              "not loaded.")
                                     .arg(name, scan.error));
            continue;
        }
        const QString folder = QFileInfo(EnsembleSplitter::folderFor(file)).fileName();
        const auto answer = QMessageBox::question(
            nullptr, trMainWindow("Several structures"),
            trMainWindow("%1 holds %2 structures. Split it into %3 and load each structure on its own?")
                .arg(name)
                .arg(scan.frames)
                .arg(folder),
            QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes);
        // Yes is the default; No loads the whole file as one item.
        if (answer != QMessageBox::Yes) {
            listWidget->addItem(file);
            continue;
        }
        addSplitStructures(file);
    }
}

bool Ui_MainWindow::addSplitStructures(const QString &file)
{
    const QString name = QFileInfo(file).fileName();
    const EnsembleSplitter::Split split = EnsembleSplitter::split(file);
    if (!split.error.isEmpty()) {
        QMessageBox::warning(nullptr, trMainWindow("Structures not split"),
                             trMainWindow("%1 was not split: %2.").arg(name, split.error));
        return false;
    }
    // The split files are added in the order the splitter lists them.
    listWidget->addItems(split.files);
    showStatus(trMainWindow("%1 split into %2 structures in %3")
                   .arg(name)
                   .arg(split.files.size())
                   .arg(QFileInfo(EnsembleSplitter::folderFor(file)).fileName()));
    return true;
}

void Ui_MainWindow::on_task_changed()
{
    checkBox_2->setEnabled(Interlocks::optimizationDetailsEnabled(comboBox->currentText()));
}

void Ui_MainWindow::get_command_button()
{
    // Built from the form alone, without any scan blocks.
    const CommandTexts texts = CommandBuilder::build(m_controls->read().form);
    textEdit_5->setPlainText(texts.inputText);
    if (!texts.inputFileText.isEmpty()) {
        // The token stays in the command even when the file cannot be
        // written: a job writes the editor's text into its own folder.
        const QString error = writeTextFile(QStringLiteral("input.inp"), texts.inputFileText);
        if (!error.isEmpty()) {
            Diagnostics::line(QStringLiteral("Error writing input.inp: ") + error);
        }
    }
    lineEdit_2->setText(texts.finalCommand);
}
