#pragma once

#include <QDialog>
#include <QSpinBox>

#include <array>

#include "jobs/workflows/relaxedscan.h"

class QComboBox;
class QDialogButtonBox;
class QDoubleSpinBox;
class QLabel;

// An atom number as the user counts it, with its element beside it ("2 C").
class AtomBox : public QSpinBox
{
    Q_OBJECT
public:
    AtomBox(const QStringList &symbols, QWidget *parent = nullptr);

protected:
    QString textFromValue(int value) const override;
    int valueFromText(const QString &text) const override;
    QValidator::State validate(QString &text, int &pos) const override;

private:
    QStringList m_symbols;
};

// Jobs > Scan...: a distance, angle or dihedral of the selected structure
// scanned from its current value to an end value in N points, with the
// force constant that holds it. OK is refused, with the reason shown, while
// the coordinate does not fit the structure.
class ScanDialog : public QDialog
{
    Q_OBJECT
public:
    ScanDialog(const Molecule &molecule, const QString &name, QWidget *parent = nullptr);

    RelaxedScan::Request request() const;
    // The $constrain and $scan blocks of the request, or its error.
    RelaxedScan::Input input() const;

    void accept() override;

private:
    RelaxedScan::Kind kind() const;
    RelaxedScan::Coordinate coordinate() const;
    // Shows the atoms the kind needs, its unit and a fitting end value.
    void kindChanged();
    // The current value, or why there is none, and whether OK may be pressed.
    void update();

    Molecule m_molecule;
    QComboBox *m_kind;
    std::array<AtomBox *, 4> m_atoms{};
    std::array<QWidget *, 4> m_atomLabels{};
    QLabel *m_current;
    QDoubleSpinBox *m_end;
    QSpinBox *m_points;
    QDoubleSpinBox *m_force;
    QLabel *m_problem;
    QDialogButtonBox *m_buttons;
};
