/*
 * Builds the relaxed-scan dialog and its atom-number spin box. AtomBox shows each value as the
 * number followed by that atom's element, and reads back only the leading number. ScanDialog keeps
 * four AtomBoxes and shows as many as the chosen kind needs. Changing the kind resets the end
 * range, the unit, the point count and a suggested end value. Each atom change re-runs update,
 * which asks RelaxedScan for a problem and enables OK only when there is none, and accept builds
 * the input once more and stays open if that reports an error.
 */
#include "app/scandialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

AtomBox::AtomBox(const QStringList &symbols, QWidget *parent)
    : QSpinBox(parent)
    , m_symbols(symbols)
{
    // The upper bound is at least 1, so a structure with no symbols still gets the range 1 to 1
    // rather than an inverted one.
    setRange(1, std::max(1, int(symbols.size())));
}

QString AtomBox::textFromValue(int value) const
{
    // value(value - 1) turns the 1-based atom number into a list index; an index past the list
    // gives an empty string, so the text becomes "5 " with no element.
    return QStringLiteral("%1 %2").arg(value).arg(m_symbols.value(value - 1));
}

int AtomBox::valueFromText(const QString &text) const
{
    // Only the leading digits count, so "2 C" reads as 2; text with no leading digit captures
    // nothing, and toInt gives 0.
    static const QRegularExpression number(QStringLiteral("^\\s*(\\d+)"));
    return number.match(text).captured(1).toInt();
}

QValidator::State AtomBox::validate(QString &text, int &) const
{
    // The number as typed; the element that follows it is the box's own.
    static const QRegularExpression number(QStringLiteral("^\\s*(\\d*)(\\s+\\S*)?\\s*$"));
    const QRegularExpressionMatch m = number.match(text);
    if (!m.hasMatch())
        return QValidator::Invalid;
    // A cleared box, or text like " C", is Intermediate so the user can go on typing.
    if (m.captured(1).isEmpty())
        return QValidator::Intermediate;
    const int value = m.captured(1).toInt();
    // An out-of-range number is Intermediate rather than Invalid, so typing "1" on the way to "12"
    // is not refused; with range 1 to 3, "7" is never committed.
    return value >= minimum() && value <= maximum() ? QValidator::Acceptable : QValidator::Intermediate;
}

ScanDialog::ScanDialog(const Molecule &molecule, const QString &name, QWidget *parent)
    : QDialog(parent)
    , m_molecule(molecule)
    , m_kind(new QComboBox(this))
    , m_current(new QLabel(this))
    , m_end(new QDoubleSpinBox(this))
    , m_points(new QSpinBox(this))
    , m_force(new QDoubleSpinBox(this))
    , m_problem(new QLabel(this))
    , m_buttons(new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this))
{
    setObjectName(QStringLiteral("scanDialog"));
    setWindowTitle(tr("Relaxed scan of %1").arg(name));
    m_kind->setObjectName(QStringLiteral("scanKind"));
    m_kind->addItems({tr("Distance"), tr("Angle"), tr("Dihedral")});
    auto *form = new QFormLayout;
    form->addRow(tr("Coordinate"), m_kind);
    // The boxes start at atoms 1 to 4 so the default coordinate names distinct atoms; setValue
    // clamps, so in a two-atom structure the third and fourth boxes start at 2.
    for (std::size_t i = 0; i < m_atoms.size(); ++i) {
        m_atoms[i] = new AtomBox(molecule.symbols, this);
        m_atoms[i]->setObjectName(QStringLiteral("scanAtom%1").arg(i + 1));
        m_atoms[i]->setValue(int(i) + 1);
        auto *label = new QLabel(tr("Atom %1").arg(i + 1), this);
        m_atomLabels[i] = label;
        form->addRow(label, m_atoms[i]);
        connect(m_atoms[i], qOverload<int>(&QSpinBox::valueChanged), this, &ScanDialog::update);
    }
    m_current->setObjectName(QStringLiteral("scanCurrent"));
    form->addRow(tr("Current value"), m_current);
    m_end->setObjectName(QStringLiteral("scanEnd"));
    m_end->setDecimals(2);
    form->addRow(tr("End value"), m_end);
    m_points->setObjectName(QStringLiteral("scanPoints"));
    m_points->setRange(2, 1000);
    // This count is overwritten by kindChanged at the end of the constructor.
    m_points->setValue(37);
    form->addRow(tr("Points (start and end included)"), m_points);

    auto *advanced = new QGroupBox(tr("Advanced"), this);
    auto *advancedForm = new QFormLayout(advanced);
    m_force->setObjectName(QStringLiteral("scanForce"));
    m_force->setDecimals(3);
    m_force->setRange(0.001, 100);
    // The default comes from a default-built Request, so the dialog and the request share one
    // default.
    m_force->setValue(RelaxedScan::Request().forceConstant);
    m_force->setToolTip(tr("How strongly xtb holds the coordinate at each point (Eh per unit²)"));
    advancedForm->addRow(tr("Force constant"), m_force);

    m_problem->setObjectName(QStringLiteral("scanProblem"));
    m_problem->setWordWrap(true);
    m_problem->setStyleSheet(QStringLiteral("color: #b00000"));
    connect(m_buttons, &QDialogButtonBox::accepted, this, &ScanDialog::accept);
    connect(m_buttons, &QDialogButtonBox::rejected, this, &ScanDialog::reject);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(advanced);
    layout->addWidget(m_problem);
    layout->addWidget(m_buttons);

    // The signal is connected before the index is set, and kindChanged is also called directly,
    // because selecting index 0, already current after addItems, emits nothing.
    connect(m_kind, qOverload<int>(&QComboBox::currentIndexChanged), this, &ScanDialog::kindChanged);
    // The richest kind the structure allows: four or more atoms give a dihedral, three an angle,
    // fewer a distance.
    m_kind->setCurrentIndex(molecule.size() >= 4 ? 2 : molecule.size() == 3 ? 1 : 0);
    kindChanged();
}

RelaxedScan::Kind ScanDialog::kind() const
{
    // The combo index is cast straight to the kind, so the item order Distance, Angle, Dihedral
    // must match the enum's.
    return RelaxedScan::Kind(m_kind->currentIndex());
}

RelaxedScan::Coordinate ScanDialog::coordinate() const
{
    RelaxedScan::Coordinate c{kind(), {}};
    // Only the first atomsOf(kind) boxes count, each turned from a 1-based number into a 0-based
    // index.
    const int count = RelaxedScan::atomsOf(c.kind);
    for (int i = 0; i < count; ++i)
        c.atoms.push_back(m_atoms[std::size_t(i)]->value() - 1);
    return c;
}

RelaxedScan::Request ScanDialog::request() const
{
    return {coordinate(), m_end->value(), m_points->value(), m_force->value()};
}

RelaxedScan::Input ScanDialog::input() const
{
    return RelaxedScan::input(m_molecule, request());
}

void ScanDialog::kindChanged()
{
    const RelaxedScan::Kind k = kind();
    const int count = RelaxedScan::atomsOf(k);
    for (std::size_t i = 0; i < m_atoms.size(); ++i) {
        // Hidden boxes keep their values; coordinate() ignores them.
        m_atoms[i]->setVisible(int(i) < count);
        m_atomLabels[i]->setVisible(int(i) < count);
    }
    // The ranges xtb's constraints take; a dihedral's end may lie a turn away.
    switch (k) {
    case RelaxedScan::Kind::Distance:
        m_end->setRange(0.1, 100);
        m_end->setSuffix(tr(" Å"));
        m_points->setValue(21);
        break;
    case RelaxedScan::Kind::Angle:
        m_end->setRange(1, 179);
        m_end->setSuffix(tr("°"));
        m_points->setValue(21);
        break;
    case RelaxedScan::Kind::Dihedral:
        m_end->setRange(-360, 360);
        m_end->setSuffix(tr("°"));
        m_points->setValue(37);
        break;
    }
    // update runs first so the current value and OK match the new kind even when the coordinate
    // has a problem, in which case the end keeps its old value, clamped to the new range.
    update();
    const RelaxedScan::Coordinate c = coordinate();
    if (RelaxedScan::problem(m_molecule, c).isEmpty()) {
        const double now = RelaxedScan::value(m_molecule, c);
        // A distance stretched by 1 Å, an angle opened by 20°, a dihedral turned once round.
        m_end->setValue(k == RelaxedScan::Kind::Distance ? now + 1 : k == RelaxedScan::Kind::Angle ? now + 20 : now);
    }
}

void ScanDialog::update()
{
    const RelaxedScan::Coordinate c = coordinate();
    const QString why = RelaxedScan::problem(m_molecule, c);
    if (why.isEmpty()) {
        const double now = RelaxedScan::value(m_molecule, c);
        // Distances show three decimals and angles two, so 1.09 shows as "1.090 Å".
        m_current->setText(c.kind == RelaxedScan::Kind::Distance ? tr("%1 Å").arg(now, 0, 'f', 3)
                                                                 : tr("%1°").arg(now, 0, 'f', 2));
    } else {
        m_current->setText(tr("-"));
    }
    m_problem->setText(why);
    m_problem->setVisible(!why.isEmpty());
    m_buttons->button(QDialogButtonBox::Ok)->setEnabled(why.isEmpty());
}

void ScanDialog::accept()
{
    // Building the input can still fail while OK is enabled; the dialog then stays open with that
    // error shown.
    const RelaxedScan::Input made = input();
    if (!made.error.isEmpty()) {
        m_problem->setText(made.error);
        m_problem->setVisible(true);
        return;
    }
    QDialog::accept();
}
