#pragma once

#include <QDialog>

#include "jobs/service/conformersearch.h"

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QSpinBox;

// The settings of a conformer search of one structure. The runs and their
// length start as the search would choose them for the molecule's size;
// method, charge, spin and solvent are the form's and not asked here.
class ConformerDialog : public QDialog
{
    Q_OBJECT
public:
    explicit ConformerDialog(const QString &structurePath, QWidget *parent = nullptr);

    // The search these controls describe, with the form's model.
    ConformerSearch::Settings settings(const FormState &form) const;

private:
    void suggestPlan();

    QString m_structurePath;
    QComboBox *m_sampling;
    QSpinBox *m_runs;
    QDoubleSpinBox *m_length;
    QLabel *m_planNote;
    QSpinBox *m_snapshots;
    QCheckBox *m_hessian;
    QDoubleSpinBox *m_window;
    QDoubleSpinBox *m_temperature;
    QLineEdit *m_folder;
};
