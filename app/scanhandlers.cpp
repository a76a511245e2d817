#include "app/mainwindow.h"

#include <QComboBox>
#include <QFileInfo>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QTextEdit>

#include "app/controltable.h"
#include "app/scandialog.h"
#include "app/trmainwindow.h"
#include "jobs/workflows/relaxedscan.h"
#include "setup/commandbuilder.h"

void Ui_MainWindow::showScanDialog()
{
    QListWidgetItem *item = listWidget->currentItem();
    if (!item) {
        QMessageBox::warning(mainWindow, trMainWindow("No structure selected"),
                             trMainWindow("Please select the structure to scan in the list."));
        return;
    }
    QString error;
    const std::optional<Molecule> molecule = RelaxedScan::structure(item->text(), &error);
    if (!molecule) {
        QMessageBox::warning(mainWindow, trMainWindow("Structure not read"), error);
        return;
    }
    ScanDialog dialog(*molecule, QFileInfo(item->text()).fileName(), mainWindow);
    if (dialog.exec() != QDialog::Accepted)
        return;
    const RelaxedScan::Input scan = dialog.input();
    // The command runs the structure scanned, whichever the I/O fields showed.
    on_listWidgetItemClicked(item);
    // xtb scans only while it optimises.
    comboBox->setCurrentText(CommandBuilder::optimisingTask(comboBox->currentText()));
    // The form's own blocks and then the scan's: an earlier scan's blocks are replaced, not added to.
    const CommandTexts texts = CommandBuilder::build(m_controls->read().form, scan.text);
    textEdit_5->setPlainText(texts.inputText);
    lineEdit_2->setText(texts.finalCommand);
    showStatus(trMainWindow("The scan's $constrain and $scan blocks are in the input; RUN JOB runs it"));
}
