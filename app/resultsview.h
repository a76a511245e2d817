#pragma once

#include <QDateTime>
#include <QHash>
#include <QWidget>

#include <functional>
#include <optional>

#include "jobs/results/irbands.h"
#include "jobs/results/jobresults.h"
#include "jobs/results/mdtable.h"
#include "jobs/results/optlog.h"
#include "jobs/workflows/scanresults.h"

class QComboBox;
class QDoubleSpinBox;
class QGraphicsView;
class QLabel;
class QPushButton;
class QTabWidget;
class QTableWidget;
class QTimer;

// One job's results drawn from the files xtb writes: the summary, the
// optimisation curve, the IR spectrum, the MD run and the relaxed scan, each plot exportable as
// PNG, SVG and CSV. While the job runs the view re-reads a file once it has
// changed, looking once a second.
class ResultsView : public QWidget
{
    Q_OBJECT
public:
    enum Tab { Summary, Optimisation, Frequencies, Dynamics, Scan };

    ResultsView(const JobResults::Location &job, std::function<QString()> jmolPath, QWidget *parent = nullptr);

    QTabWidget *tabs() const { return m_tabs; }
    const JobResults::Location &job() const { return m_job; }

    // Re-reads what changed since the last look and redraws it.
    void refresh();

    // The plot of a tab as a file; each gives why it failed, or an empty text.
    QString exportPng(Tab tab, const QString &path);
    QString exportSvg(Tab tab, const QString &path);
    QString exportCsv(Tab tab, const QString &path) const;
    // A tab's data as CSV, as exportCsv writes it.
    QString csv(Tab tab) const;

    // The broadening the Frequencies tab's controls give.
    Spectrum::Broadening broadening() const;

    // Jmol: the optimisation, MD and scan trajectories, the mode selected in
    // the table, HOMO and LUMO; each shows its warning when it cannot start.
    void animateOptimisation();
    void animateDynamics();
    void animateScan();
    void showSelectedMode();
    void showOrbital(const QString &orbital);

private:
    struct Stamp
    {
        qint64 size = -1;
        QDateTime modified;
    };
    // Whether the file differs from the last look (and remembers this one).
    bool changed(const QString &path);
    QWidget *chartTab(QGraphicsView *chart, Tab tab, QWidget *controls, QWidget *beside);
    QGraphicsView *chartOf(Tab tab) const;
    void showSummary();
    void drawOptimisation();
    void drawSpectrum();
    void drawDynamics();
    void drawScan();
    void launchJmol(const QString &dataFile, const QString &scriptName, const std::optional<QString> &script);

    JobResults::Location m_job;
    std::function<QString()> m_jmolPath;
    QHash<QString, Stamp> m_stamps;
    ResultsReader::Results m_results;
    OptLog::Log m_opt;
    Spectrum::Modes m_modes;
    MdTable::Table m_md;
    ScanResults::Scan m_scan;

    QTabWidget *m_tabs;
    QTableWidget *m_summary;
    QPushButton *m_homo;
    QPushButton *m_lumo;
    QGraphicsView *m_optChart;
    QGraphicsView *m_spectrumChart;
    QGraphicsView *m_mdChart;
    QGraphicsView *m_scanChart;
    QComboBox *m_shape;
    QDoubleSpinBox *m_fwhm;
    QDoubleSpinBox *m_scale;
    QDoubleSpinBox *m_from;
    QDoubleSpinBox *m_to;
    QTableWidget *m_modeTable;
    QTimer *m_timer;
};
