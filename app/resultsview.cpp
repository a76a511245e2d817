/*
 * ResultsView is a top-level window, deleted on close, that shows one job's results in five tabs:
 * a summary table and charts for optimisation, frequencies, dynamics and a relaxed scan. A
 * one-second timer calls refresh, which compares each result file's size and modification time
 * with the stamp kept for its path and re-reads and redraws only what changed. Each draw method
 * finds its chart's series and axes by position, in the order the constructor adds them, so the
 * two must stay in step. Export buttons go through ChartExport::ask to a PNG, SVG or CSV writer
 * chosen by tab. Jmol buttons go through launchJmol, which either warns or starts a detached
 * viewer.
 */
#include "app/resultsview.h"

#include <QBrush>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSplitter>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "app/charts.h"
#include "tools/regularfile.h"
#include "tools/resultsjmol.h"

namespace {

QChartView *newChartView(const char *name)
{
    auto *chart = new QChart;
    chart->legend()->setAlignment(Qt::AlignTop);
    auto *view = new QChartView(chart);
    view->setObjectName(QString::fromLatin1(name));
    view->setRenderHint(QPainter::Antialiasing);
    view->setMinimumSize(480, 320);
    return view;
}

// The chart takes the axis; series are attached to it afterwards.
QValueAxis *valueAxis(QChart *chart, const QString &title, Qt::Alignment side)
{
    auto *axis = new QValueAxis;
    axis->setTitleText(title);
    chart->addAxis(axis, side);
    return axis;
}

QLineSeries *lineSeries(QChart *chart, const QString &name, QAbstractAxis *x, QAbstractAxis *y)
{
    auto *series = new QLineSeries;
    series->setName(name);
    // The series is added before its axes are attached, as Qt Charts requires.
    chart->addSeries(series);
    series->attachAxis(x);
    series->attachAxis(y);
    return series;
}

// A range that shows every value with a little room, also a single one.
void fit(QAbstractAxis *axis, double low, double high)
{
    // The negated test also covers low == high and NaN. For example 200..200 pads by 2 to
    // 198..202, 0..0 by 1e-6, and 10..30 by 1 to 9..31; nice numbers then round the range outward.
    if (!(high > low)) {
        const double pad = std::max(std::abs(low) * 0.01, 1e-6);
        low -= pad;
        high += pad;
    } else {
        const double pad = (high - low) * 0.05;
        low -= pad;
        high += pad;
    }
    axis->setRange(low, high);
    if (auto *values = qobject_cast<QValueAxis *>(axis))
        values->applyNiceNumbers();
}

QTableWidgetItem *cell(const QString &text)
{
    auto *item = new QTableWidgetItem(text);
    // Summary and mode cells are read-only.
    item->setFlags(item->flags() & ~Qt::ItemIsEditable);
    return item;
}

QDoubleSpinBox *spinBox(const char *name, double low, double high, double value, int decimals, const QString &suffix)
{
    auto *box = new QDoubleSpinBox;
    box->setObjectName(QString::fromLatin1(name));
    box->setRange(low, high);
    box->setDecimals(decimals);
    box->setValue(value);
    box->setSuffix(suffix);
    // valueChanged fires only when editing ends, not on each keystroke, so the spectrum is not
    // redrawn per digit.
    box->setKeyboardTracking(false);
    return box;
}

QString number(double value, int decimals)
{
    return QString::number(value, 'f', decimals);
}

} // namespace

ResultsView::ResultsView(const JobResults::Location &job, std::function<QString()> jmolPath, QWidget *parent)
    : QWidget(parent, Qt::Window)
    , m_job(job)
    , m_jmolPath(std::move(jmolPath))
    , m_tabs(new QTabWidget(this))
    , m_timer(new QTimer(this))
{
    setObjectName(QStringLiteral("resultsView"));
    setWindowTitle(tr("Results: %1").arg(job.name));
    // With Qt::Window the view is its own top-level window despite having a parent; closing it
    // deletes it.
    setAttribute(Qt::WA_DeleteOnClose);
    m_tabs->setObjectName(QStringLiteral("resultsTabs"));

    // Summary.
    auto *summaryTab = new QWidget;
    // Two columns, quantity and value, with both headers hidden.
    m_summary = new QTableWidget(0, 2, summaryTab);
    m_summary->setObjectName(QStringLiteral("resultsSummary"));
    m_summary->horizontalHeader()->setVisible(false);
    m_summary->verticalHeader()->setVisible(false);
    m_summary->horizontalHeader()->setStretchLastSection(true);
    m_homo = new QPushButton(tr("HOMO in Jmol"), summaryTab);
    m_homo->setObjectName(QStringLiteral("resultsHomo"));
    m_lumo = new QPushButton(tr("LUMO in Jmol"), summaryTab);
    m_lumo->setObjectName(QStringLiteral("resultsLumo"));
    connect(m_homo, &QPushButton::clicked, this, [this] { showOrbital(QStringLiteral("HOMO")); });
    connect(m_lumo, &QPushButton::clicked, this, [this] { showOrbital(QStringLiteral("LUMO")); });
    auto *orbitals = new QHBoxLayout;
    orbitals->addWidget(m_homo);
    orbitals->addWidget(m_lumo);
    orbitals->addStretch();
    auto *summaryLayout = new QVBoxLayout(summaryTab);
    summaryLayout->addWidget(m_summary);
    summaryLayout->addLayout(orbitals);
    m_tabs->addTab(summaryTab, tr("Summary"));

    // Optimisation.
    m_optChart = newChartView("optimisationChart");
    {
        // The members are kept as QGraphicsView, so the chart is reached through a cast.
        QChart *chart = static_cast<QChartView *>(m_optChart)->chart();
        chart->setTitle(tr("Optimisation"));
        // Axes go in as cycle (0), energy (1), gradient norm (2), and series as energy (0),
        // gradient norm (1); drawOptimisation reads them by these positions.
        QValueAxis *x = valueAxis(chart, tr("Cycle"), Qt::AlignBottom);
        x->setLabelFormat(QStringLiteral("%d"));
        QValueAxis *energy = valueAxis(chart, tr("E - E(last) (kcal/mol)"), Qt::AlignLeft);
        auto *gnorm = new QLogValueAxis;
        gnorm->setTitleText(tr("Gradient norm (Eh/bohr)"));
        gnorm->setLabelFormat(QStringLiteral("%.0e"));
        chart->addAxis(gnorm, Qt::AlignRight);
        lineSeries(chart, tr("Energy"), x, energy);
        lineSeries(chart, tr("Gradient norm"), x, gnorm);
    }
    auto *animateOpt = new QPushButton(tr("Animate in Jmol"));
    animateOpt->setObjectName(QStringLiteral("optimisationJmol"));
    connect(animateOpt, &QPushButton::clicked, this, &ResultsView::animateOptimisation);
    m_tabs->addTab(chartTab(m_optChart, Optimisation, animateOpt, nullptr), tr("Optimisation"));

    // Frequencies.
    m_spectrumChart = newChartView("spectrumChart");
    {
        QChart *chart = static_cast<QChartView *>(m_spectrumChart)->chart();
        chart->setTitle(tr("IR spectrum"));
        // Axes go in as wave number (0), broadened intensity (1), stick intensity (2), and series
        // as broadened (0), modes (1); drawSpectrum relies on this order.
        QValueAxis *x = valueAxis(chart, tr("Wave number (cm⁻¹)"), Qt::AlignBottom);
        x->setLabelFormat(QStringLiteral("%d"));
        QValueAxis *curve = valueAxis(chart, tr("Intensity (km/mol per cm⁻¹)"), Qt::AlignLeft);
        QValueAxis *sticks = valueAxis(chart, tr("Stick intensity (km/mol)"), Qt::AlignRight);
        lineSeries(chart, tr("Broadened"), x, curve);
        lineSeries(chart, tr("Modes"), x, sticks);
    }
    m_shape = new QComboBox;
    m_shape->setObjectName(QStringLiteral("spectrumShape"));
    m_shape->addItems({tr("Lorentzian"), tr("Gaussian")});
    // FWHM 0.1–1000 (20), scale 0.5–1.5 (1.0, four decimals), range limits 0–10000 (400 and 4000).
    m_fwhm = spinBox("spectrumFwhm", 0.1, 1000, 20, 1, tr(" cm⁻¹"));
    m_scale = spinBox("spectrumScale", 0.5, 1.5, 1.0, 4, QString());
    m_from = spinBox("spectrumFrom", 0, 10000, 400, 0, tr(" cm⁻¹"));
    m_to = spinBox("spectrumTo", 0, 10000, 4000, 0, tr(" cm⁻¹"));
    auto *controls = new QWidget;
    auto *form = new QHBoxLayout(controls);
    form->setContentsMargins(0, 0, 0, 0);
    for (const auto &[label, widget] : std::initializer_list<std::pair<QString, QWidget *>>{{tr("Shape"), m_shape},
                                                                                            {tr("FWHM"), m_fwhm},
                                                                                            {tr("Scale"), m_scale},
                                                                                            {tr("From"), m_from},
                                                                                            {tr("To"), m_to}}) {
        form->addWidget(new QLabel(label));
        form->addWidget(widget);
    }
    auto *showMode = new QPushButton(tr("Mode in Jmol"));
    showMode->setObjectName(QStringLiteral("modeJmol"));
    connect(showMode, &QPushButton::clicked, this, &ResultsView::showSelectedMode);
    form->addWidget(showMode);
    // Any change of shape, width, scale or range redraws both the spectrum and the mode table.
    connect(m_shape, qOverload<int>(&QComboBox::currentIndexChanged), this, &ResultsView::drawSpectrum);
    for (QDoubleSpinBox *box : {m_fwhm, m_scale, m_from, m_to})
        connect(box, qOverload<double>(&QDoubleSpinBox::valueChanged), this, &ResultsView::drawSpectrum);
    // Rows are selected singly and whole, so showSelectedMode can read the first selected cell.
    m_modeTable = new QTableWidget(0, 3);
    m_modeTable->setObjectName(QStringLiteral("modeTable"));
    m_modeTable->setHorizontalHeaderLabels({tr("Mode"), tr("cm⁻¹"), tr("km/mol")});
    m_modeTable->verticalHeader()->setVisible(false);
    m_modeTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_modeTable->setSelectionMode(QAbstractItemView::SingleSelection);
    m_modeTable->setMinimumWidth(220);
    m_modeTable->setMaximumWidth(300);
    // Passing both controls and a side widget puts the table beside the chart and the export
    // buttons on a row of their own.
    m_tabs->addTab(chartTab(m_spectrumChart, Frequencies, controls, m_modeTable), tr("Frequencies"));

    // Molecular dynamics.
    m_mdChart = newChartView("dynamicsChart");
    {
        QChart *chart = static_cast<QChartView *>(m_mdChart)->chart();
        chart->setTitle(tr("Molecular dynamics"));
        QValueAxis *x = valueAxis(chart, tr("Time (ps)"), Qt::AlignBottom);
        // Both energy series share the left axis; temperature has the right one. drawDynamics
        // reads series 0–2 and axes 0–2 in this order.
        QValueAxis *energy = valueAxis(chart, tr("Energy (Eh)"), Qt::AlignLeft);
        QValueAxis *temperature = valueAxis(chart, tr("Temperature (K)"), Qt::AlignRight);
        lineSeries(chart, tr("<Epot>"), x, energy);
        lineSeries(chart, tr("Etot"), x, energy);
        lineSeries(chart, tr("T"), x, temperature);
    }
    auto *animateMd = new QPushButton(tr("Animate in Jmol"));
    animateMd->setObjectName(QStringLiteral("dynamicsJmol"));
    connect(animateMd, &QPushButton::clicked, this, &ResultsView::animateDynamics);
    m_tabs->addTab(chartTab(m_mdChart, Dynamics, animateMd, nullptr), tr("MD"));

    // Relaxed scan.
    m_scanChart = newChartView("scanChart");
    {
        QChart *chart = static_cast<QChartView *>(m_scanChart)->chart();
        chart->setTitle(tr("Relaxed scan"));
        // A single series needs no legend.
        chart->legend()->hide();
        QValueAxis *x = valueAxis(chart, tr("Scanned coordinate"), Qt::AlignBottom);
        QValueAxis *energy = valueAxis(chart, tr("E - E(lowest) (kcal/mol)"), Qt::AlignLeft);
        lineSeries(chart, tr("Energy"), x, energy)->setPointsVisible(true);
    }
    auto *animateScan = new QPushButton(tr("Animate in Jmol"));
    animateScan->setObjectName(QStringLiteral("scanJmol"));
    connect(animateScan, &QPushButton::clicked, this, &ResultsView::animateScan);
    m_tabs->addTab(chartTab(m_scanChart, Scan, animateScan, nullptr), tr("Scan"));

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_tabs);
    resize(900, 560);

    // A stat of each of its files a second: what watching a running job costs.
    m_timer->setInterval(1000);
    connect(m_timer, &QTimer::timeout, this, &ResultsView::refresh);
    m_timer->start();
    // The first refresh runs at once, so data shows without waiting a second.
    refresh();
}

// Builds a page with the chart (or the chart and a side widget in a 3:1 splitter), a row holding
// the controls and a stretch, and three export buttons.
QWidget *ResultsView::chartTab(QGraphicsView *chart, Tab tab, QWidget *controls, QWidget *beside)
{
    auto *page = new QWidget;
    auto *buttons = new QHBoxLayout;
    if (controls)
        buttons->addWidget(controls);
    buttons->addStretch();
    // The spectrum's controls fill a row of their own.
    auto *exports = controls && beside ? new QHBoxLayout : buttons;
    if (exports != buttons)
        exports->addStretch();
    const QString prefix = chart->objectName();
    for (const char *suffix : {"png", "svg", "csv"}) {
        auto *button = new QPushButton(tr("Export %1...").arg(QString::fromLatin1(suffix).toUpper()), page);
        // For example "spectrumChart" gives "spectrumChartExportPNG".
        button->setObjectName(prefix + QStringLiteral("Export") + QString::fromLatin1(suffix).toUpper());
        const QString kind = QString::fromLatin1(suffix);
        // Tab and kind are copied into the lambdas; the inner callback returns the writer's
        // message for the chosen path.
        connect(button, &QPushButton::clicked, this, [this, tab, kind] {
            ChartExport::ask(this, kind, [this, tab, kind](const QString &path) {
                if (kind == QLatin1String("png"))
                    return exportPng(tab, path);
                if (kind == QLatin1String("svg"))
                    return exportSvg(tab, path);
                return exportCsv(tab, path);
            });
        });
        exports->addWidget(button);
    }
    auto *layout = new QVBoxLayout(page);
    if (beside) {
        auto *splitter = new QSplitter(page);
        splitter->addWidget(chart);
        splitter->addWidget(beside);
        splitter->setStretchFactor(0, 3);
        splitter->setStretchFactor(1, 1);
        layout->addWidget(splitter, 1);
    } else {
        layout->addWidget(chart, 1);
    }
    layout->addLayout(buttons);
    if (exports != buttons)
        layout->addLayout(exports);
    return page;
}

QGraphicsView *ResultsView::chartOf(Tab tab) const
{
    switch (tab) {
    case Optimisation:
        return m_optChart;
    case Frequencies:
        return m_spectrumChart;
    case Dynamics:
        return m_mdChart;
    case Scan:
        return m_scanChart;
    // Summary has no chart and lands here, so its PNG and SVG exports report that the tab has no
    // plot.
    default:
        return nullptr;
    }
}

bool ResultsView::changed(const QString &path)
{
    const QFileInfo info(path);
    // A missing file keeps the default stamp, so its disappearance counts as one change and its
    // continued absence as none.
    Stamp now;
    if (info.exists()) {
        now.size = info.size();
        now.modified = info.lastModified();
    }
    auto it = m_stamps.find(path);
    // A path with no stamp yet always counts as changed, so the first refresh reads everything.
    if (it != m_stamps.end() && it->size == now.size && it->modified == now.modified)
        return false;
    // insert replaces an older stamp for the same path.
    m_stamps.insert(path, now);
    return true;
}

void ResultsView::refresh()
{
    // Both are stamped before any branch, so neither is skipped by short-circuiting.
    const bool outputChanged = changed(m_job.output);
    const bool optChanged = changed(JobResults::optimisationLog(m_job));
    if (outputChanged) {
        m_results = ResultsReader::readResults(m_job.output);
        // Only a dynamics run writes a trajectory; other outputs are not read whole.
        if (QFileInfo::exists(JobResults::mdTrajectory(m_job))) {
            m_md = MdTable::read(m_job.output);
            drawDynamics();
        }
    }
    if (optChanged) {
        m_opt = OptLog::read(JobResults::optimisationLog(m_job));
        drawOptimisation();
    }
    if (changed(JobResults::vibrationalSpectrum(m_job))) {
        m_modes = Spectrum::read(JobResults::vibrationalSpectrum(m_job));
        drawSpectrum();
    }
    // When an earlier file changed, short-circuiting skips the molden stamp this tick; its change
    // is seen on a later tick, which only redraws the summary once more.
    if (outputChanged || optChanged || changed(JobResults::moldenInput(m_job)))
        showSummary();
    // Both looked at, so that each keeps its stamp.
    const bool inputChanged = changed(ScanResults::inputFile(m_job));
    if (changed(ScanResults::scanLog(m_job)) || inputChanged) {
        m_scan = ScanResults::read(m_job);
        drawScan();
    }
    // The tab indices are the Tab values, matching the order of addTab; the summary tab is never
    // disabled.
    m_tabs->setTabEnabled(Optimisation, !m_opt.cycles.empty());
    m_tabs->setTabEnabled(Frequencies, !m_modes.real.empty() || !m_modes.imaginary.empty());
    m_tabs->setTabEnabled(Dynamics, !m_md.rows.empty());
    m_tabs->setTabEnabled(Scan, !m_scan.curve.points.empty());
    // An empty error clears the tooltip.
    m_tabs->setTabToolTip(Scan, m_scan.curve.error);
}

void ResultsView::showSummary()
{
    // The last cycle's gradient norm goes into the summary; without cycles there is none.
    const std::optional<double> gnorm =
        m_opt.cycles.empty() ? std::nullopt : std::optional<double>(m_opt.cycles.back().gnorm);
    const auto lines = JobResults::summaryLines(m_results, gnorm);
    // The row count is set first; setItem then takes each item.
    m_summary->setRowCount(lines.size());
    for (int i = 0; i < lines.size(); ++i) {
        m_summary->setItem(i, 0, cell(lines[i].first));
        m_summary->setItem(i, 1, cell(lines[i].second));
    }
    m_summary->resizeColumnToContents(0);
    // The HOMO and LUMO buttons appear only while a molden file exists.
    const bool molden = QFileInfo::exists(JobResults::moldenInput(m_job));
    m_homo->setVisible(molden);
    m_lumo->setVisible(molden);
}

void ResultsView::drawOptimisation()
{
    QChart *chart = static_cast<QChartView *>(m_optChart)->chart();
    const QList<QAbstractSeries *> series = chart->series();
    const std::vector<double> relative = OptLog::relativeKcal(m_opt.cycles);
    std::vector<double> norms;
    norms.reserve(m_opt.cycles.size());
    // The log axis takes no zero; xtb's norms never are.
    for (const OptLog::Cycle &c : m_opt.cycles)
        norms.push_back(std::max(c.gnorm, 1e-12));
    // A long optimisation is drawn with what a chart's width can show.
    constexpr std::size_t columns = 1000;
    QVector<QPointF> energy, gnorm;
    for (const std::size_t i : OptLog::plotIndices(relative, columns))
        energy.append(QPointF(double(i + 1), relative[i]));
    for (const std::size_t i : OptLog::plotIndices(norms, columns))
        gnorm.append(QPointF(double(i + 1), norms[i]));
    // Without cycles the energy axis fits 0..0 as ±1e-6 and the log axis shows 0.5..2.
    double low = 0, high = 0, gLow = 1, gHigh = 1;
    if (!relative.empty()) {
        low = *std::min_element(relative.begin(), relative.end());
        high = *std::max_element(relative.begin(), relative.end());
        gLow = *std::min_element(norms.begin(), norms.end());
        gHigh = *std::max_element(norms.begin(), norms.end());
    }
    static_cast<QLineSeries *>(series[0])->replace(energy);
    static_cast<QLineSeries *>(series[1])->replace(gnorm);
    const QList<QAbstractAxis *> axes = chart->axes();
    // Whole cycles on the axis, about eight labels.
    auto *cycles = static_cast<QValueAxis *>(axes[0]);
    // At least 2, so the range 1..last is never empty. For last = 40, last/8 = 5 and the power of
    // ten is 1; factors 1 and 2 fall short, so 5 is taken and ticks fall every 5 cycles. For last
    // = 2 the result 0.5 is raised to 1 below.
    const double last = double(std::max<std::size_t>(relative.size(), 2));
    double interval = std::pow(10.0, std::floor(std::log10(last / 8)));
    for (const double factor : {1.0, 2.0, 5.0, 10.0}) {
        if (interval * factor >= last / 8) {
            interval *= factor;
            break;
        }
    }
    cycles->setRange(1, last);
    cycles->setTickType(QValueAxis::TicksDynamic);
    cycles->setTickAnchor(0);
    cycles->setTickInterval(std::max(1.0, interval));
    fit(axes[1], low, high);
    // A factor of two either side keeps the log axis off the extremes.
    axes[2]->setRange(gLow / 2, gHigh * 2);
}

Spectrum::Broadening ResultsView::broadening() const
{
    Spectrum::Broadening s;
    // Index 1 is Gaussian; anything else is Lorentzian.
    s.shape = m_shape->currentIndex() == 1 ? Spectrum::Shape::Gaussian : Spectrum::Shape::Lorentzian;
    s.fwhm = m_fwhm->value();
    s.scale = m_scale->value();
    s.from = m_from->value();
    s.to = m_to->value();
    return s;
}

void ResultsView::drawSpectrum()
{
    QChart *chart = static_cast<QChartView *>(m_spectrumChart)->chart();
    const QList<QAbstractSeries *> series = chart->series();
    const Spectrum::Broadening s = broadening();
    const std::vector<double> x = Spectrum::grid(s);
    // Only real modes are broadened and drawn; imaginary ones appear in the table only.
    const std::vector<double> y = Spectrum::broaden(m_modes.real, s);
    QVector<QPointF> curve;
    curve.reserve(int(x.size()));
    double top = 0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        curve.append(QPointF(x[i], y[i]));
        top = std::max(top, y[i]);
    }
    // Sticks as one series: up and down again at each mode.
    QVector<QPointF> sticks;
    double stickTop = 0;
    for (const Spectrum::Mode &m : m_modes.real) {
        // The scale shifts stick positions, not intensities; for example a 1000 cm⁻¹ mode at scale
        // 0.97 is drawn at 970. Sticks outside the range are dropped.
        const double at = m.wavenumber * s.scale;
        if (at < s.from || at > s.to)
            continue;
        // Successive sticks are joined along the zero baseline, which draws as part of the axis.
        sticks << QPointF(at, 0) << QPointF(at, m.intensity) << QPointF(at, 0);
        stickTop = std::max(stickTop, m.intensity);
    }
    static_cast<QLineSeries *>(series[0])->replace(curve);
    static_cast<QLineSeries *>(series[1])->replace(sticks);
    const QList<QAbstractAxis *> axes = chart->axes();
    // When To does not exceed From, the range is made one wide, e.g. From 500 and To 400 give
    // 500..501.
    axes[0]->setRange(s.from, std::max(s.to, s.from + 1));
    // Curve and sticks have their own axes, each 5% above its highest value, or 0..1 when there is
    // none.
    axes[1]->setRange(0, top > 0 ? top * 1.05 : 1);
    axes[2]->setRange(0, stickTop > 0 ? stickTop * 1.05 : 1);
    static_cast<QValueAxis *>(axes[1])->applyNiceNumbers();
    static_cast<QValueAxis *>(axes[2])->applyNiceNumbers();

    // The table: imaginary modes first, in red, then the rest.
    m_modeTable->setRowCount(0);
    auto addRow = [this](const Spectrum::Mode &m, bool imaginary) {
        const int row = m_modeTable->rowCount();
        m_modeTable->insertRow(row);
        const QStringList texts{QString::number(m.number), number(m.wavenumber, 2), number(m.intensity, 2)};
        for (int c = 0; c < texts.size(); ++c) {
            QTableWidgetItem *item = cell(texts[c]);
            if (imaginary)
                item->setForeground(QBrush(Qt::red));
            // Every cell of a row carries the unscaled wave number, so whichever cell is selected
            // gives it.
            item->setData(Qt::UserRole, m.wavenumber);
            m_modeTable->setItem(row, c, item);
        }
    };
    for (const Spectrum::Mode &m : m_modes.imaginary)
        addRow(m, true);
    for (const Spectrum::Mode &m : m_modes.real)
        addRow(m, false);
    m_modeTable->resizeColumnsToContents();
}

void ResultsView::drawDynamics()
{
    QChart *chart = static_cast<QChartView *>(m_mdChart)->chart();
    const QList<QAbstractSeries *> series = chart->series();
    QVector<QPointF> potential, total, temperature;
    // first makes the first energy seed both the low and the high.
    double eLow = 0, eHigh = 0, tHigh = 0, tMax = 0;
    bool first = true;
    for (const MdTable::Row &r : m_md.rows) {
        // Rows without a mean potential are left out of that series but still drawn for total and
        // temperature.
        if (r.meanPotential)
            potential.append(QPointF(r.time, *r.meanPotential));
        total.append(QPointF(r.time, r.total));
        temperature.append(QPointF(r.time, r.temperature));
        // A missing mean potential falls back to the total, so it does not widen the range.
        for (const double e : {r.total, r.meanPotential.value_or(r.total)}) {
            eLow = first ? e : std::min(eLow, e);
            eHigh = first ? e : std::max(eHigh, e);
            first = false;
        }
        tHigh = std::max(tHigh, r.temperature);
        tMax = std::max(tMax, r.time);
    }
    static_cast<QLineSeries *>(series[0])->replace(potential);
    static_cast<QLineSeries *>(series[1])->replace(total);
    static_cast<QLineSeries *>(series[2])->replace(temperature);
    const QList<QAbstractAxis *> axes = chart->axes();
    // Time starts at 0; an empty or zero-length run gets 0..1.
    axes[0]->setRange(0, tMax > 0 ? tMax : 1);
    fit(axes[1], eLow, eHigh);
    // Temperature gets 10% headroom above its highest value.
    axes[2]->setRange(0, tHigh > 0 ? tHigh * 1.1 : 1);
}

void ResultsView::drawScan()
{
    QChart *chart = static_cast<QChartView *>(m_scanChart)->chart();
    QVector<QPointF> points;
    double xLow = 0, xHigh = 0, high = 0;
    for (const RelaxedScan::Point &p : m_scan.curve.points) {
        // points is still empty at the first point, so it seeds both ends of the range.
        xLow = points.isEmpty() ? p.value : std::min(xLow, p.value);
        xHigh = points.isEmpty() ? p.value : std::max(xHigh, p.value);
        high = std::max(high, p.relativeKcal);
        points.append(QPointF(p.value, p.relativeKcal));
    }
    static_cast<QLineSeries *>(chart->series().at(0))->replace(points);
    const QList<QAbstractAxis *> axes = chart->axes();
    axes[0]->setTitleText(m_scan.curve.points.empty() ? tr("Scanned coordinate")
                                                      : ScanResults::axisTitle(m_scan.setup.coordinate));
    auto *x = static_cast<QValueAxis *>(axes[0]);
    // Distances, and angles spanning under 30 (or NaN, through the negated test), get two-decimal
    // labels and a padded fit.
    if (m_scan.setup.coordinate.kind == RelaxedScan::Kind::Distance || !(xHigh - xLow >= 30)) {
        x->setTickType(QValueAxis::TicksFixed);
        x->setLabelFormat(QStringLiteral("%.2f"));
        fit(x, xLow, xHigh);
    } else {
        // Degrees on whole steps of 30° or 60°, from 0: -180, -120, ..., 180.
        const double step = xHigh - xLow > 180 ? 60 : 30;
        x->setLabelFormat(QStringLiteral("%.0f"));
        // A frame a hundredth of a degree past a step does not open one more.
        x->setRange(std::floor(xLow / 30 + 1e-3) * 30, std::ceil(xHigh / 30 - 1e-3) * 30);
        x->setTickType(QValueAxis::TicksDynamic);
        // Anchoring at 0 puts ticks on multiples of the step.
        x->setTickAnchor(0);
        x->setTickInterval(step);
    }
    // Every point lies at or above the lowest.
    axes[1]->setRange(0, high > 0 ? high * 1.05 : 1);
    static_cast<QValueAxis *>(axes[1])->applyNiceNumbers();
}

QString ResultsView::csv(Tab tab) const
{
    QString text;
    switch (tab) {
    case Summary:
        text = QStringLiteral("quantity,value\n");
        // Unlike showSummary, no gradient norm is passed here.
        for (const auto &line : JobResults::summaryLines(m_results))
            text += JobResults::csvField(line.first) + QLatin1Char(',') + JobResults::csvField(line.second) +
                    QLatin1Char('\n');
        break;
    case Optimisation: {
        text = QStringLiteral("cycle,energy,delta_kcal,gnorm\n");
        const std::vector<double> relative = OptLog::relativeKcal(m_opt.cycles);
        // Cycles count from 1; energies get 10 decimals, the difference 6, the gradient norm 10
        // significant digits.
        for (std::size_t i = 0; i < relative.size(); ++i)
            text += QStringLiteral("%1,%2,%3,%4\n")
                        .arg(i + 1)
                        .arg(number(m_opt.cycles[i].energy, 10), number(relative[i], 6),
                             QString::number(m_opt.cycles[i].gnorm, 'g', 10));
        break;
    }
    case Frequencies:
        text = Spectrum::csv(m_modes.real, broadening());
        break;
    case Dynamics:
        text = QStringLiteral("time_ps,mean_epot,ekin,mean_t,t,etot\n");
        for (const MdTable::Row &r : m_md.rows)
            text += QStringList{QString::number(r.time, 'g', 10),
                                r.meanPotential ? number(*r.meanPotential, 6) : QString(),
                                number(r.kinetic, 6),
                                QString::number(r.meanTemperature, 'g', 10),
                                QString::number(r.temperature, 'g', 10),
                                number(r.total, 6)}
                        .join(QLatin1Char(',')) +
                    QLatin1Char('\n');
        break;
    case Scan:
        text = ScanResults::csv(m_scan.curve);
        break;
    }
    return text;
}

QString ResultsView::exportPng(Tab tab, const QString &path)
{
    QGraphicsView *chart = chartOf(tab);
    // The returned text goes back to ChartExport::ask's callback.
    return chart ? ChartExport::png(chart, path) : tr("this tab has no plot");
}

QString ResultsView::exportSvg(Tab tab, const QString &path)
{
    QGraphicsView *chart = chartOf(tab);
    return chart ? ChartExport::svg(chart, path, windowTitle()) : tr("this tab has no plot");
}

QString ResultsView::exportCsv(Tab tab, const QString &path) const
{
    return ChartExport::text(csv(tab), path);
}

void ResultsView::launchJmol(const QString &dataFile, const QString &scriptName, const std::optional<QString> &script)
{
    const auto plan =
        ResultsJmol::plan(dataFile, m_job.folder, scriptName, script, m_jmolPath ? m_jmolPath() : QString());
    std::optional<ViewerLaunch::Warning> warning;
    // The plan holds either a warning to show or a command to start; a failed start also yields a
    // warning.
    if (const auto *w = std::get_if<ViewerLaunch::Warning>(&plan))
        warning = *w;
    else
        warning = ViewerLaunch::startDetached(std::get<ViewerLaunch::Command>(plan));
    if (warning)
        QMessageBox::warning(this, warning->title, warning->text);
}

void ResultsView::animateOptimisation()
{
    const QString log = JobResults::optimisationLog(m_job);
    launchJmol(log, QStringLiteral("jmol-optimisation.spt"), ResultsJmol::trajectoryScript(log));
}

void ResultsView::animateDynamics()
{
    const QString trajectory = JobResults::mdTrajectory(m_job);
    launchJmol(trajectory, QStringLiteral("jmol-dynamics.spt"), ResultsJmol::trajectoryScript(trajectory));
}

void ResultsView::animateScan()
{
    const QString log = ScanResults::scanLog(m_job);
    launchJmol(log, QStringLiteral("jmol-scan.spt"), ResultsJmol::trajectoryScript(log));
}

void ResultsView::showSelectedMode()
{
    const QList<QTableWidgetItem *> selected = m_modeTable->selectedItems();
    if (selected.isEmpty()) {
        QMessageBox::warning(this, tr("No mode selected"), tr("Please select a mode in the table."));
        return;
    }
    // The wave number stored on the selected cell names the mode.
    const double wavenumber = selected.first()->data(Qt::UserRole).toDouble();
    const QString g98 = JobResults::gaussianModes(m_job);
    QFile file(g98);
    if (const QString why = RegularFile::open(file); !why.isEmpty()) {
        // An existing but unreadable file and a missing one get different messages.
        if (QFileInfo::exists(g98))
            QMessageBox::warning(this, tr("File not readable"), QStringLiteral("%1: %2").arg(g98, why));
        else
            QMessageBox::warning(this, tr("File not found"), tr("File not found: ") + g98);
        return;
    }
    const std::optional<int> model = ResultsJmol::modelOfMode(file.readAll(), wavenumber);
    file.close();
    // No result means the file holds no mode at that wave number.
    if (!model) {
        QMessageBox::warning(this, tr("Mode not found"),
                             tr("%1 holds no mode at %2 cm⁻¹.").arg(g98, number(wavenumber, 2)));
        return;
    }
    const auto copy = ResultsJmol::gaussianCopy(g98);
    // Index 1 holds error text, index 0 the copy's path; Jmol is then run on the copy, not on the
    // original file.
    if (copy.index() == 1) {
        QMessageBox::warning(this, tr("Error running Jmol"), std::get<1>(copy));
        return;
    }
    const QString modes = std::get<0>(copy);
    launchJmol(modes, QStringLiteral("jmol-mode.spt"), ResultsJmol::modeScript(modes, *model));
}

void ResultsView::showOrbital(const QString &orbital)
{
    const QString molden = JobResults::moldenInput(m_job);
    launchJmol(molden, QStringLiteral("jmol-orbital.spt"), ResultsJmol::orbitalScript(molden, orbital));
}
