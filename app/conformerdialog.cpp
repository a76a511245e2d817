/*
 * Collects the settings of one conformer search of a structure and turns them into
 * ConformerSearch::Settings. The constructor builds the form with defaults taken from
 * default-constructed search and sort settings and a suggested output folder. suggestPlan then
 * fills the runs and their length from the molecule's size for the chosen method, and runs again
 * whenever the method changes. settings reads the controls only when called, so it returns
 * whatever the user left in them, together with the form state the caller passes.
 */
#include "app/conformerdialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

ConformerDialog::ConformerDialog(const QString &structurePath, QWidget *parent)
    : QDialog(parent)
    , m_structurePath(structurePath)
{
    setObjectName(QStringLiteral("conformerDialog"));
    setWindowTitle(tr("Conformer search"));

    m_sampling = new QComboBox;
    m_sampling->setObjectName(QStringLiteral("conformerSampling"));
    m_sampling->addItem(tr("GFN2-xTB"));
    // Index 1 means GFN-FF in both suggestPlan and settings, and any other index means GFN2, so
    // the item order must stay as it is.
    m_sampling->addItem(tr("GFN-FF (10–25x faster)"));
    m_runs = new QSpinBox;
    m_runs->setObjectName(QStringLiteral("conformerRuns"));
    // Runs are limited to 1 to 100 and the run length to 0.1 to 10000 ps; setValue clamps a
    // suggested plan into these ranges.
    m_runs->setRange(1, 100);
    m_length = new QDoubleSpinBox;
    m_length->setObjectName(QStringLiteral("conformerLength"));
    m_length->setRange(0.1, 10000);
    m_length->setDecimals(1);
    m_length->setSuffix(tr(" ps"));
    m_planNote = new QLabel;
    m_planNote->setObjectName(QStringLiteral("conformerPlanNote"));
    m_planNote->setWordWrap(true);
    m_snapshots = new QSpinBox;
    m_snapshots->setObjectName(QStringLiteral("conformerSnapshots"));
    m_snapshots->setRange(1, 10000);
    // The snapshot, Hessian, window and temperature defaults come from default-constructed
    // settings. Runs and length get no default here because suggestPlan sets them.
    m_snapshots->setValue(ConformerSearch::Settings().snapshotsPerRun);
    m_hessian = new QCheckBox(tr("Tight optimisation and Hessian of each conformer"));
    m_hessian->setObjectName(QStringLiteral("conformerHessian"));
    m_hessian->setChecked(ConformerSearch::Settings().hessian);
    m_hessian->setToolTip(tr("Ranks the conformers by the free energy G; without it, by the total energy E"));
    m_window = new QDoubleSpinBox;
    m_window->setObjectName(QStringLiteral("conformerWindow"));
    m_window->setRange(0.1, 1000);
    m_window->setDecimals(2);
    m_window->setValue(ConformerSort::Settings().windowKcal);
    m_window->setSuffix(tr(" kcal/mol"));
    m_temperature = new QDoubleSpinBox;
    m_temperature->setObjectName(QStringLiteral("conformerTemperature"));
    m_temperature->setRange(1, 10000);
    m_temperature->setDecimals(2);
    m_temperature->setValue(ConformerSort::Settings().temperature);
    m_temperature->setSuffix(tr(" K"));
    m_folder = new QLineEdit;
    m_folder->setObjectName(QStringLiteral("conformerFolder"));
    // The folder is suggested from settings that hold only the structure path.
    ConformerSearch::Settings start;
    start.structurePath = structurePath;
    // The folder is shown with native separators; settings converts it back and trims it.
    m_folder->setText(QDir::toNativeSeparators(ConformerSearch::outputFolder(start)));
    m_folder->setMinimumWidth(360);
    auto *browse = new QPushButton(tr("Browse..."));
    connect(browse, &QPushButton::clicked, this, [this] {
        // The folder dialog opens at the current text. A cancel returns an empty string, which
        // keeps that text.
        const QString chosen = QFileDialog::getExistingDirectory(this, tr("Output folder"), m_folder->text(),
                                                                 QFileDialog::DontUseNativeDialog);
        if (!chosen.isEmpty())
            m_folder->setText(QDir::toNativeSeparators(chosen));
    });
    auto *folder = new QHBoxLayout;
    folder->addWidget(m_folder, 1);
    folder->addWidget(browse);

    auto *form = new QFormLayout;
    form->addRow(tr("Structure"), new QLabel(QDir::toNativeSeparators(structurePath)));
    form->addRow(tr("Sampling method"), m_sampling);
    form->addRow(tr("Metadynamics runs"), m_runs);
    form->addRow(tr("Length of each run"), m_length);
    // The empty label puts the plan note under the length, with no caption of its own.
    form->addRow(QString(), m_planNote);
    form->addRow(tr("Snapshots per run"), m_snapshots);
    form->addRow(QString(), m_hessian);
    form->addRow(tr("Energy window"), m_window);
    form->addRow(tr("Temperature"), m_temperature);
    form->addRow(tr("Output folder"), folder);
    auto *note = new QLabel(tr("Method, charge, unpaired electrons and solvent are those of the form."));
    note->setWordWrap(true);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    buttons->button(QDialogButtonBox::Ok)->setText(tr("Start search"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(note);
    layout->addWidget(buttons);

    // The size of the molecule chooses the plan for either method; a change
    // of method chooses anew.
    connect(m_sampling, qOverload<int>(&QComboBox::currentIndexChanged), this, [this] { suggestPlan(); });
    // The lambda ignores the new index, because suggestPlan reads the box itself.
    suggestPlan();
}

void ConformerDialog::suggestPlan()
{
    const auto method = m_sampling->currentIndex() == 1 ? MetadynInput::Method::GfnFf : MetadynInput::Method::Gfn2;
    QString error;
    // When no plan can be suggested, the error text goes into the note.
    const std::optional<MetadynInput::Plan> plan = ConformerSearch::suggestedPlan(m_structurePath, method, &error);
    // On failure the spin boxes keep their values; on the first call these are the range minimums,
    // 1 run of 0.1 ps.
    if (plan) {
        m_runs->setValue(plan->runs);
        m_length->setValue(plan->timePs);
    }
    m_planNote->setText(plan ? tr("Chosen for the size of the molecule; both may be changed.") : error);
}

ConformerSearch::Settings ConformerDialog::settings(const FormState &form) const
{
    ConformerSearch::Settings settings;
    settings.form = form;
    settings.structurePath = m_structurePath;
    // Surrounding spaces in the typed folder are dropped.
    settings.folder = QDir::fromNativeSeparators(m_folder->text().trimmed());
    settings.sampling = m_sampling->currentIndex() == 1 ? MetadynInput::Method::GfnFf : MetadynInput::Method::Gfn2;
    // The plan is taken from the current spin box values, whether suggested or edited.
    settings.plan = {m_runs->value(), m_length->value()};
    settings.snapshotsPerRun = m_snapshots->value();
    settings.hessian = m_hessian->isChecked();
    settings.sort.windowKcal = m_window->value();
    settings.sort.temperature = m_temperature->value();
    return settings;
}
