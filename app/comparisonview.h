#pragma once

#include <QWidget>

#include <vector>

#include "jobs/results/comparison.h"
#include "jobs/results/jobresults.h"

class QComboBox;
class QDoubleSpinBox;
class QGraphicsView;
class QLabel;
class QTableWidget;

// Several finished jobs ranked by energy (E or, when every job has it at the
// chosen temperature, G) with their Boltzmann populations at that
// temperature: a table and a bar chart, exportable as CSV, PNG and SVG.
class ComparisonView : public QWidget
{
    Q_OBJECT
public:
    explicit ComparisonView(const std::vector<JobResults::Location> &jobs, QWidget *parent = nullptr);

    // A ranking made elsewhere (a conformer search's), shown as it is: its
    // energies and populations stay those it was computed with.
    struct Ranking
    {
        QString title;
        bool freeEnergy = false; // the energies are G
        double temperature = Comparison::roomTemperature;
        std::vector<Comparison::Row> rows;
        std::vector<int> degeneracy; // per row
    };
    explicit ComparisonView(const Ranking &ranking, QWidget *parent = nullptr);

    const std::vector<Comparison::Row> &rows() const { return m_rows; }
    // name,energy,delta_kcal,population, as `tessora --compare` prints it.
    QString csv() const;
    QString exportCsv(const QString &path) const;
    QString exportPng(const QString &path);
    QString exportSvg(const QString &path);

private:
    void build(const QStringList &leftOut);
    void rank();
    void showRows();

    std::vector<Comparison::Entry> m_entries;
    std::vector<Comparison::Row> m_rows;
    std::vector<int> m_degeneracy; // per row of a ranking shown as it is; empty otherwise
    QString m_energyName;          // "E" or "G" in the headers of such a ranking
    QWidget *m_choices;            // temperature and energy, for rankings made here
    QLabel *m_rankedBy;            // what a ranking made elsewhere is ranked by
    QDoubleSpinBox *m_temperature;
    QComboBox *m_energy;
    QLabel *m_energyNote;          // why G is not offered at this temperature
    bool m_wantFreeEnergy = false; // the user's choice, kept while G is not offered
    QLabel *m_notice;
    QTableWidget *m_table;
    QGraphicsView *m_chart;
};
