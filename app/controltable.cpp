/*
 * Maps each control of the settings form to one field of FormState, either directly or through its
 * embedded CommandForm. read fills a FormState from the controls, and write puts one back,
 * collecting choices a combo box lacks. Rows are visited in table order, which decides when write
 * calls back to place the structure. A bool field always goes with a check box. Every other field
 * is text, and its control must be a combo box, a line edit or a text edit.
 */
#include "app/controltable.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QTextEdit>

#include "ui_mainwindow.h"

namespace {

// Sets a choice by its text; a text the list does not hold is reported, the
// control keeps its choice.
void setChoice(QComboBox *box, const QString &text, QStringList &problems)
{
    // findText matches exactly and case-sensitively by default.
    const int index = box->findText(text);
    if (index < 0) {
        // Gives, for example, "\"3\" is not a choice of comboBox_5".
        problems << QStringLiteral("\"%1\" is not a choice of %2").arg(text, box->objectName());
        return;
    }
    box->setCurrentIndex(index);
}

QString textOf(const QWidget *control)
{
    // Controls other than a combo box or a line edit are taken to be text edits.
    if (const auto *box = qobject_cast<const QComboBox *>(control))
        return box->currentText();
    if (const auto *line = qobject_cast<const QLineEdit *>(control))
        return line->text();
    return qobject_cast<const QTextEdit *>(control)->toPlainText();
}

void setText(QWidget *control, const QString &text, QStringList &problems)
{
    if (auto *box = qobject_cast<QComboBox *>(control))
        setChoice(box, text, problems);
    else if (auto *line = qobject_cast<QLineEdit *>(control))
        line->setText(text);
    else
        qobject_cast<QTextEdit *>(control)->setPlainText(text);
}

// The field of a row in `state`, whichever part of it holds the field.
template <typename Value, typename State> auto &fieldOf(State &state, Value CommandForm::*member)
{
    // Overload resolution on the member pointer's class picks the path: CommandForm members are
    // reached through state.form, and FormState members through state itself.
    return state.form.*member;
}
template <typename Value, typename State> auto &fieldOf(State &state, Value FormState::*member)
{
    return state.*member;
}

} // namespace

// Each row pairs a control with a member pointer and a kind. Rows whose kind is not Setting are
// written only in some cases, as write shows.
ControlTable::ControlTable(const Ui_MainWindowForm &f)
{
    using F = FormState;
    using C = CommandForm;
    const Kind set = Kind::Setting;
    m_rows = {
        // General settings; the job name and the structure go in before the charge.
        {f.comboBox, &C::task, set},
        {f.comboBox_2, &C::method, set},
        {f.checkBox_10, &C::spinPolarized, set},
        {f.lineEdit, &C::jobName, Kind::JobName},
        {f.lineEdit_15, &C::structureName, Kind::FollowsStructure},
        {f.lineEdit_18, &F::structurePath, Kind::FollowsStructure},
        {f.comboBox_5, &C::charge, set},
        {f.comboBox_6, &C::unpairedElectrons, set},
        {f.checkBox, &C::useSolvent, set},
        {f.comboBox_12, &C::solventModel, set},
        {f.comboBox_11, &C::solvent, set},
        {f.lineEdit_6, &C::cpuCount, set},
        // SCC and file generation
        {f.checkBox_4, &F::sccAndFiles, set},
        {f.checkBox_8, &C::gradients, set},
        {f.lineEdit_7, &C::accuracy, set},
        {f.lineEdit_11, &C::iterations, set},
        {f.lineEdit_12, &C::electronicTemperature, set},
        {f.checkBox_20, &C::densityCube, set},
        {f.lineEdit_14, &C::cubeStep, set},
        {f.checkBox_18, &C::molden, set},
        {f.checkBox_19, &C::espAndCosmo, set},
        {f.checkBox_28, &C::spinDensityCube, set},
        // Optimization details
        {f.checkBox_2, &F::optimizationDetails, set},
        {f.comboBox_10, &C::engine, set},
        {f.comboBox_9, &C::level, set},
        {f.lineEdit_4, &C::cycles, set},
        {f.checkBox_7, &C::fix, set},
        {f.comboBox_15, &C::fixType, set},
        {f.checkBox_9, &C::constrain, set},
        {f.comboBox_18, &C::constrainType, set},
        // Properties
        {f.checkBox_3, &F::properties, set},
        {f.checkBox_15, &C::ionizationPotential, set},
        {f.checkBox_16, &C::electronAffinity, set},
        {f.checkBox_13, &C::electrophilicity, set},
        {f.checkBox_17, &C::fukui, set},
        {f.checkBox_14, &C::espCharges, set},
        {f.checkBox_21, &C::dipole, set},
        {f.checkBox_22, &C::mulliken, set},
        {f.checkBox_23, &C::centerOfMass, set},
        {f.checkBox_24, &C::wiberg, set},
        {f.checkBox_25, &C::orbitalLocalization, set},
        {f.checkBox_26, &C::fod, set},
        {f.checkBox_27, &C::spinPopulation, set},
        // MD settings
        {f.comboBox_8, &C::preOptimization, set},
        {f.lineEdit_8, &C::mdTemperature, set},
        {f.lineEdit_9, &C::mdTime, set},
        {f.lineEdit_3, &C::dump, set},
        {f.lineEdit_13, &C::step, set},
        {f.comboBox_7, &C::velocities, set},
        {f.comboBox_3, &C::nvt, set},
        {f.lineEdit_5, &C::hydrogenMass, set},
        {f.comboBox_16, &C::shake, set},
        {f.lineEdit_10, &C::mdAccuracy, set},
        {f.comboBox_4, &C::restart, set},
        {f.checkBox_5, &C::mdConstrain, set},
        {f.comboBox_13, &C::mdConstrainType, set},
        {f.checkBox_6, &C::confine, set},
        {f.comboBox_14, &C::confinement, set},
        // The command and input text, as they stand (the user may have edited both).
        {f.lineEdit_2, &F::finalCommand, Kind::JobText},
        {f.textEdit_5, &F::inputText, Kind::JobText},
    };
}

FormState ControlTable::read() const
{
    FormState state;
    for (const Row &row : m_rows) {
        // The generic lambda is instantiated once for each member-pointer type in the variant. if
        // constexpr keeps only the branch that compiles for that field's type.
        std::visit(
            [&](auto member) {
                auto &value = fieldOf(state, member);
                // A bool field must have a check box as its control, or the cast gives null.
                if constexpr (std::is_same_v<std::decay_t<decltype(value)>, bool>)
                    value = qobject_cast<const QCheckBox *>(row.control)->isChecked();
                else
                    value = textOf(row.control);
            },
            row.field);
    }
    return state;
}

QStringList ControlTable::write(const FormState &state, bool withJob,
                                const std::function<void(QStringList &)> &placeStructure) const
{
    QStringList problems;
    for (const Row &row : m_rows) {
        // FollowsStructure rows are never written. JobName and JobText rows are written only when
        // withJob is set, so with withJob false only Setting rows change.
        if (row.kind == Kind::FollowsStructure || (row.kind != Kind::Setting && !withJob))
            continue;
        std::visit(
            [&](auto member) {
                const auto &value = fieldOf(state, member);
                if constexpr (std::is_same_v<std::decay_t<decltype(value)>, bool>)
                    qobject_cast<QCheckBox *>(row.control)->setChecked(value);
                else
                    setText(row.control, value, problems);
            },
            row.field);
        // Runs right after the job name, before the charge row. Because the JobName row is skipped
        // when withJob is false, the callback runs only with withJob set and a callback given.
        if (row.kind == Kind::JobName && placeStructure)
            placeStructure(problems);
    }
    // An empty list means every value was applied.
    return problems;
}
