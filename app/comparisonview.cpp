/*
 * Shows a table of jobs ranked by energy beside a horizontal bar chart of their Boltzmann
 * populations. It has two sources. Finished jobs are read from their output and re-ranked whenever
 * the temperature or the energy choice changes. A ranking made elsewhere is shown unchanged, with
 * a degeneracy column and no controls. build creates every widget for both sources. rank
 * recomputes m_rows from m_entries, and showRows redraws the table and chart from m_rows, which
 * the CSV export also uses.
 */
#include "app/comparisonview.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSplitter>
#include <QTableWidget>
#include <QVBoxLayout>

#include "app/charts.h"

// m_energyName stays empty here, so build lays out the four-column table, m_degeneracy stays empty
// and no degeneracy column is shown.
ComparisonView::ComparisonView(const std::vector<JobResults::Location> &jobs, QWidget *parent)
    : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("comparisonView"));
    setWindowTitle(tr("Compare %1 jobs").arg(jobs.size()));
    setAttribute(Qt::WA_DeleteOnClose);

    // Jobs of the same name (conformers in conf1/opt, conf2/opt) are told
    // apart by their folders, in the table, the chart and the CSV alike.
    QStringList names, folders;
    for (const JobResults::Location &job : jobs) {
        names << job.name;
        folders << job.folder;
    }
    // shown is indexed in step with jobs below, so it must hold one name per job, in the same
    // order.
    const QStringList shown = Comparison::distinctNames(names, folders);
    QStringList leftOut;
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        // G per temperature is in xtb's thermochemistry table, read from the
        // output as the rest; the history keeps only the G xtb totalled.
        const ResultsReader::Results r = ResultsReader::readResults(jobs[i].output);
        const QString &name = shown[int(i)];
        // Only jobs that ended normally and report a total energy can be ranked. Each other job is
        // listed with a reason: "no energy" if it ended normally, otherwise the failure reason
        // read from its output.
        if (r.normalEnd && r.totalEnergy)
            m_entries.push_back(Comparison::entry(name, r));
        else
            leftOut << QStringLiteral("%1 (%2)").arg(name, r.normalEnd ? tr("no energy")
                                                                       : ResultsReader::failureReason(r, {}));
    }

    // build must come first, because the connections and rank use the controls it creates. The
    // final rank fills the table and chart for the first time.
    build(leftOut);
    // Keyboard tracking is off, so a typed temperature re-ranks only when editing ends, not on
    // every keystroke.
    connect(m_temperature, qOverload<double>(&QDoubleSpinBox::valueChanged), this, &ComparisonView::rank);
    connect(m_energy, qOverload<int>(&QComboBox::currentIndexChanged), this, [this](int index) {
        // Records what the user asked for. rank may still show E when G cannot be offered.
        m_wantFreeEnergy = index == 1;
        rank();
    });
    rank();
}

// A non-empty m_energyName makes build use the five-column layout with a degeneracy column.
// m_entries stays empty and rank is never called, so the energies and populations are never
// recomputed.
ComparisonView::ComparisonView(const Ranking &ranking, QWidget *parent)
    : QWidget(parent, Qt::Window)
    , m_rows(ranking.rows)
    , m_degeneracy(ranking.degeneracy)
    , m_energyName(ranking.freeEnergy ? QStringLiteral("G") : QStringLiteral("E"))
{
    setObjectName(QStringLiteral("comparisonView"));
    setWindowTitle(ranking.title);
    setAttribute(Qt::WA_DeleteOnClose);
    // Pads a short degeneracy list with 1, or cuts a long one, so that showRows can index it for
    // every row.
    m_degeneracy.resize(m_rows.size(), 1);
    build({});
    m_choices->hide();
    m_rankedBy->setText(tr("Ranked by %1 (%2); populations at %3, as the search computed them")
                            .arg(ranking.freeEnergy ? tr("free energy G") : tr("total energy E"),
                                 ranking.freeEnergy ? tr("ΔG") : tr("ΔE"),
                                 Comparison::temperatureText(ranking.temperature)));
    m_rankedBy->show();
    showRows();
}

void ComparisonView::build(const QStringList &leftOut)
{
    m_temperature = new QDoubleSpinBox;
    m_temperature->setObjectName(QStringLiteral("comparisonTemperature"));
    // The temperature is limited to 1 to 10000 K.
    m_temperature->setRange(1, 10000);
    m_temperature->setDecimals(2);
    m_temperature->setValue(Comparison::roomTemperature);
    m_temperature->setSuffix(tr(" K"));
    m_temperature->setKeyboardTracking(false);
    m_energy = new QComboBox;
    m_energy->setObjectName(QStringLiteral("comparisonEnergy"));
    m_energy->addItems({tr("Total energy E"), tr("Free energy G")});
    // Why G is not offered at this temperature, beside the choice.
    m_energyNote = new QLabel;
    m_energyNote->setObjectName(QStringLiteral("comparisonEnergyNote"));
    m_energyNote->setWordWrap(true);
    m_notice = new QLabel;
    m_notice->setObjectName(QStringLiteral("comparisonNotice"));
    m_notice->setWordWrap(true);
    // Example: two left-out jobs give "Left out: a (no energy); b (reason)".
    m_notice->setText(leftOut.isEmpty() ? QString() : tr("Left out: %1").arg(leftOut.join(QStringLiteral("; "))));
    m_notice->setVisible(!leftOut.isEmpty());

    m_table = new QTableWidget;
    m_table->setObjectName(QStringLiteral("comparisonTable"));
    if (m_energyName.isEmpty()) {
        m_table->setColumnCount(4);
        m_table->setHorizontalHeaderLabels({tr("Job"), tr("Energy (Eh)"), tr("ΔE (kcal/mol)"), tr("Population (%)")});
    } else {
        m_table->setColumnCount(5);
        m_table->setHorizontalHeaderLabels({tr("Conformer"), tr("%1 (Eh)").arg(m_energyName),
                                            tr("Δ%1 (kcal/mol)").arg(m_energyName), tr("Degeneracy"),
                                            tr("Population (%)")});
    }
    m_table->verticalHeader()->setVisible(false);
    m_table->horizontalHeader()->setStretchLastSection(true);

    auto *chart = new QChart;
    chart->setTitle(tr("Boltzmann populations"));
    chart->legend()->setVisible(false);
    auto *view = new QChartView(chart);
    view->setObjectName(QStringLiteral("comparisonChart"));
    view->setRenderHint(QPainter::Antialiasing);
    view->setMinimumSize(360, 280);
    m_chart = view;

    m_choices = new QWidget;
    auto *choices = new QHBoxLayout(m_choices);
    choices->setContentsMargins(0, 0, 0, 0);
    choices->addWidget(new QLabel(tr("Temperature")));
    choices->addWidget(m_temperature);
    choices->addWidget(new QLabel(tr("Rank by")));
    choices->addWidget(m_energy);
    choices->addWidget(m_energyNote, 1);
    m_rankedBy = new QLabel;
    m_rankedBy->setObjectName(QStringLiteral("comparisonRankedBy"));
    m_rankedBy->hide();
    auto *controls = new QHBoxLayout;
    controls->addWidget(m_choices, 1);
    controls->addWidget(m_rankedBy, 1);
    const std::pair<const char *, QString> exports[] = {{"comparisonExportCSV", QStringLiteral("csv")},
                                                        {"comparisonExportPNG", QStringLiteral("png")},
                                                        {"comparisonExportSVG", QStringLiteral("svg")}};
    for (const auto &[name, kind] : exports) {
        auto *button = new QPushButton(tr("Export %1...").arg(kind.toUpper()));
        button->setObjectName(QString::fromLatin1(name));
        // kind = kind copies the structured binding into the lambda, since a C++17 lambda cannot
        // capture a structured binding directly.
        connect(button, &QPushButton::clicked, this, [this, kind = kind] {
            ChartExport::ask(this, kind, [this, kind](const QString &path) {
                // Any kind other than csv or png is exported as SVG.
                return kind == QLatin1String("csv")   ? exportCsv(path)
                       : kind == QLatin1String("png") ? exportPng(path)
                                                      : exportSvg(path);
            });
        });
        controls->addWidget(button);
    }
    auto *splitter = new QSplitter;
    splitter->addWidget(m_table);
    splitter->addWidget(view);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_notice);
    layout->addLayout(controls);
    layout->addWidget(splitter, 1);
    resize(900, 420);
}

void ComparisonView::rank()
{
    const double temperature = m_temperature->value();
    // G only at a temperature xtb computed it at for every job: a G of
    // another temperature, or a mix with E, would rank unlike quantities.
    const QString problem = Comparison::freeEnergyProblem(m_entries, temperature);
    const bool offered = problem.isEmpty();
    {
        // Without the blocker, setCurrentIndex would emit currentIndexChanged, whose handler would
        // overwrite m_wantFreeEnergy and call rank again. Example: G is chosen at 298.15 K, and at
        // a temperature where G is not offered the box shows E and is disabled. Returning to
        // 298.15 K brings G back, because the choice was kept.
        const QSignalBlocker quiet(m_energy);
        m_energy->setCurrentIndex(offered && m_wantFreeEnergy ? 1 : 0);
    }
    m_energy->setEnabled(offered);
    m_energy->setToolTip(problem);
    m_energyNote->setText(problem);
    m_energyNote->setVisible(!offered);
    // Ranks by G only when the box shows G, which happens only when G is both offered and wanted.
    m_rows = Comparison::rank(m_entries, temperature, m_energy->currentIndex() == 1);
    showRows();
}

void ComparisonView::showRows()
{
    m_table->setRowCount(int(m_rows.size()));
    for (int i = 0; i < int(m_rows.size()); ++i) {
        const Comparison::Row &r = m_rows[std::size_t(i)];
        // Energy is shown with 8 decimals, ΔE with 3 and population with 2, for example
        // "-12.34567890", "0.512" and "42.10".
        QStringList texts{r.name, QString::number(r.energy, 'f', 8), QString::number(r.deltaKcal, 'f', 3),
                          QString::number(r.population, 'f', 2)};
        // Index 3 puts degeneracy between ΔE and population, matching the five-column header.
        if (!m_degeneracy.empty())
            texts.insert(3, QString::number(m_degeneracy[std::size_t(i)]));
        for (int c = 0; c < texts.size(); ++c) {
            auto *item = new QTableWidgetItem(texts[c]);
            item->setFlags(item->flags() & ~Qt::ItemIsEditable);
            // The name column stays left-aligned and the numbers are right-aligned.
            if (c > 0)
                item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            m_table->setItem(i, c, item);
        }
    }
    m_table->resizeColumnsToContents();

    QChart *chart = static_cast<QChartView *>(m_chart)->chart();
    // removeAllSeries also deletes the series, along with the bar set each one owns.
    chart->removeAllSeries();
    // A removed axis is the caller's to delete; the chart lets go of it.
    for (QAbstractAxis *axis : chart->axes()) {
        // axes() returns a list by value, so removing axes while looping over it is allowed.
        chart->removeAxis(axis);
        delete axis;
    }
    // Bars across, names down the side where they have room; the lowest
    // energy on top, as in the table.
    auto *set = new QBarSet(tr("Population"));
    QStringList names;
    // A horizontal bar chart draws its first category at the bottom, so the rows are added in
    // reverse to put the first row at the top.
    for (auto r = m_rows.rbegin(); r != m_rows.rend(); ++r) {
        *set << r->population;
        names << r->name;
    }
    auto *series = new QHorizontalBarSeries;
    series->append(set);
    chart->addSeries(series);
    auto *jobs = new QBarCategoryAxis;
    jobs->append(names);
    auto *population = new QValueAxis;
    // The axis is fixed at 0 to 100 because populations are percentages.
    population->setRange(0, 100);
    population->setTitleText(tr("Population (%)"));
    chart->addAxis(jobs, Qt::AlignLeft);
    chart->addAxis(population, Qt::AlignBottom);
    series->attachAxis(jobs);
    series->attachAxis(population);
}

QString ComparisonView::csv() const
{
    return Comparison::csv(m_rows);
}

QString ComparisonView::exportCsv(const QString &path) const
{
    return ChartExport::text(csv(), path);
}

QString ComparisonView::exportPng(const QString &path)
{
    // PNG and SVG exports capture only the chart view, not the table.
    return ChartExport::png(m_chart, path);
}

QString ComparisonView::exportSvg(const QString &path)
{
    // The window title becomes the SVG's title.
    return ChartExport::svg(m_chart, path, windowTitle());
}
