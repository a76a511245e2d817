#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <variant>
#include <vector>

#include "setup/formstate.h"

class QWidget;
class Ui_MainWindowForm;

// The one map from the form's controls to the fields of FormState. Reading
// and writing both go through it; its rows are in the order writing must
// follow for the interlocks: the task and method decide what is enabled;
// the section switches clear their options when they go off; the structure
// and the charge refill the unpaired-electron choices.
class ControlTable
{
public:
    explicit ControlTable(const Ui_MainWindowForm &form);

    // The whole form as a value: settings, switches, structure, the command
    // field and input text as they stand.
    FormState read() const;

    // Sets the controls from `state`, in the table's order. The settings
    // always; with `withJob` also the job name, then `placeStructure` (right
    // after the name, before the charge), and the command and input text.
    // Returns what could not be set.
    QStringList write(const FormState &state, bool withJob,
                      const std::function<void(QStringList &problems)> &placeStructure = {}) const;

private:
    // What a row does at a write: a setting always; the job's own fields only
    // with the job; fields that follow from the structure never.
    enum class Kind { Setting, JobName, FollowsStructure, JobText };
    using Field = std::variant<QString CommandForm::*, bool CommandForm::*, QString FormState::*, bool FormState::*>;
    struct Row
    {
        QWidget *control;
        Field field;
        Kind kind;
    };
    std::vector<Row> m_rows;
};
