#include "app/commandform.h"
#include "app/mainwindow.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QLineEdit>
#include <QListWidget>
#include <QTextEdit>

#include "app/trmainwindow.h"
#include "setup/formstate.h"
#include "setup/iopaths.h"

namespace {

// Sets a choice by its text; a text the list does not hold is reported, the
// control keeps its choice.
void setChoice(QComboBox *box, const QString &text, QStringList &problems)
{
    const int index = box->findText(text);
    if (index < 0) {
        problems << QStringLiteral("\"%1\" is not a choice of %2").arg(text, box->objectName());
        return;
    }
    box->setCurrentIndex(index);
}

} // namespace

FormState Ui_MainWindow::readFormState() const
{
    FormState state;
    state.form = readCommandForm(*this);
    state.sccAndFiles = checkBox_4->isChecked();
    state.optimizationDetails = checkBox_2->isChecked();
    state.properties = checkBox_3->isChecked();
    state.structurePath = lineEdit_18->text();
    state.finalCommand = lineEdit_2->text();
    state.inputText = textEdit_5->toPlainText();
    return state;
}

QStringList Ui_MainWindow::writeFormState(const FormState &state, bool withJob, bool *structureSelected)
{
    const CommandForm &f = state.form;
    QStringList problems;
    // In the order the interlocks allow: the task and method decide what is
    // enabled; the section switches clear their options when they go off;
    // the structure and the charge refill the unpaired-electron choices.
    setChoice(comboBox, f.task, problems);
    setChoice(comboBox_2, f.method, problems);
    checkBox_10->setChecked(f.spinPolarized);
    if (withJob) {
        lineEdit->setText(f.jobName);
        const bool selected = selectStructure(state.structurePath, problems);
        if (structureSelected)
            *structureSelected = selected;
    }
    setChoice(comboBox_5, f.charge, problems);
    setChoice(comboBox_6, f.unpairedElectrons, problems);
    checkBox->setChecked(f.useSolvent);
    setChoice(comboBox_12, f.solventModel, problems);
    setChoice(comboBox_11, f.solvent, problems);
    lineEdit_6->setText(f.cpuCount);

    checkBox_4->setChecked(state.sccAndFiles);
    checkBox_8->setChecked(f.gradients);
    lineEdit_7->setText(f.accuracy);
    lineEdit_11->setText(f.iterations);
    lineEdit_12->setText(f.electronicTemperature);
    checkBox_20->setChecked(f.densityCube);
    lineEdit_14->setText(f.cubeStep);
    checkBox_18->setChecked(f.molden);
    checkBox_19->setChecked(f.espAndCosmo);
    checkBox_28->setChecked(f.spinDensityCube);

    checkBox_2->setChecked(state.optimizationDetails);
    setChoice(comboBox_10, f.engine, problems);
    setChoice(comboBox_9, f.level, problems);
    lineEdit_4->setText(f.cycles);
    checkBox_7->setChecked(f.fix);
    setChoice(comboBox_15, f.fixType, problems);
    checkBox_9->setChecked(f.constrain);
    setChoice(comboBox_18, f.constrainType, problems);

    checkBox_3->setChecked(state.properties);
    checkBox_15->setChecked(f.ionizationPotential);
    checkBox_16->setChecked(f.electronAffinity);
    checkBox_13->setChecked(f.electrophilicity);
    checkBox_17->setChecked(f.fukui);
    checkBox_14->setChecked(f.espCharges);
    checkBox_21->setChecked(f.dipole);
    checkBox_22->setChecked(f.mulliken);
    checkBox_23->setChecked(f.centerOfMass);
    checkBox_24->setChecked(f.wiberg);
    checkBox_25->setChecked(f.orbitalLocalization);
    checkBox_26->setChecked(f.fod);
    checkBox_27->setChecked(f.spinPopulation);

    setChoice(comboBox_8, f.preOptimization, problems);
    lineEdit_8->setText(f.mdTemperature);
    lineEdit_9->setText(f.mdTime);
    lineEdit_3->setText(f.dump);
    lineEdit_13->setText(f.step);
    setChoice(comboBox_7, f.velocities, problems);
    setChoice(comboBox_3, f.nvt, problems);
    lineEdit_5->setText(f.hydrogenMass);
    setChoice(comboBox_16, f.shake, problems);
    lineEdit_10->setText(f.mdAccuracy);
    setChoice(comboBox_4, f.restart, problems);
    checkBox_5->setChecked(f.mdConstrain);
    setChoice(comboBox_13, f.mdConstrainType, problems);
    checkBox_6->setChecked(f.confine);
    setChoice(comboBox_14, f.confinement, problems);

    if (withJob) {
        lineEdit_2->setText(state.finalCommand);
        textEdit_5->setPlainText(state.inputText);
    }
    return problems;
}

bool Ui_MainWindow::selectStructure(const QString &path, QStringList &problems)
{
    if (!QFileInfo(path).isFile()) {
        problems << (path.isEmpty() ? QStringLiteral("no structure was recorded")
                                    : QStringLiteral("the structure %1 no longer exists").arg(path));
        // The form names the structure that is missing: a structure still
        // selected from before would read as the restored one, and RUN JOB
        // would run it.
        listWidget->setCurrentItem(nullptr);
        listWidget->clearSelection();
        showStructureFields(structureFields(path, lineEdit->text()));
        return false;
    }
    QListWidgetItem *item = nullptr;
    const QList<QListWidgetItem *> loaded = listWidget->findItems(path, Qt::MatchExactly);
    if (!loaded.isEmpty()) {
        item = loaded.first();
    } else {
        listWidget->addItem(path);
        item = listWidget->item(listWidget->count() - 1);
    }
    listWidget->setCurrentItem(item);
    on_listWidgetItemClicked(item);
    return true;
}
