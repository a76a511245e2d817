/*
 * Drives the results, comparison and history windows against real xtb output for water.
 * initTestCase runs xtb six times in folders under a temporary working directory, records each run
 * in the window's own job table as added, running and then finished, and runs a butane dihedral
 * scan, so every later test reads files that were written once. Small helpers read back what the
 * views show: summary values by label, a chart series' points, and history rows selected by job
 * name. The tests cover summaries and tabs, Boltzmann populations at chosen temperatures, PNG, SVG
 * and CSV exports, spectrum shaping, a growing optimisation log, the running list's menu, the scan
 * chart, and the scripts written for Jmol.
 */
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QMainWindow>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QSet>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>

#include "app/charts.h"
#include "app/comparisonview.h"
#include "app/historywindow.h"
#include "app/mainwindow.h"
#include "app/resultsview.h"
#include "jobs/service/jobtable.h"
#include "jobs/workflows/workflowtestsupport.h"
#include "testsupport.h"

namespace {

// Runs xtb through sh so its standard output lands in job.out in the folder; returns false if it
// does not end within 300 s or does not exit normally.
bool runXtb(const QString &folder, const QString &arguments)
{
    QProcess shell;
    shell.setWorkingDirectory(folder);
    shell.setStandardErrorFile(QProcess::nullDevice());
    shell.start("/bin/sh", {"-c", "/usr/bin/xtb " + arguments + " > job.out"});
    return shell.waitForFinished(300000) && shell.exitStatus() == QProcess::NormalExit;
}

// Builds a state change with only id and state set, which moves a table entry without any backend
// behind it.
JobEvent jobEvent(JobId id, JobState state)
{
    JobEvent e;
    e.id = id;
    e.state = state;
    return e;
}

// Looks the label up in the first column of the results summary table and returns the second
// column. A missing table or label gives "<no label>", so a failed QCOMPARE names what was absent.
QString summaryValue(ResultsView *view, const QString &label)
{
    auto *table = view->findChild<QTableWidget *>("resultsSummary");
    for (int row = 0; table && row < table->rowCount(); ++row) {
        if (table->item(row, 0)->text() == label)
            return table->item(row, 1)->text();
    }
    return QStringLiteral("<no %1>").arg(label);
}

// Assumes the named chart view exists and that the series at that index is a QLineSeries.
QList<QPointF> points(ResultsView *view, const char *chart, int series)
{
    auto *chartView = view->findChild<QChartView *>(chart);
    return static_cast<QLineSeries *>(chartView->chart()->series().at(series))->points();
}

// Appends rather than truncates, so repeated calls grow a file the way a running program grows its
// log. A failing QVERIFY only returns from this helper; the caller carries on.
void writeText(const QString &path, const QByteArray &text)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Append));
    file.write(text);
}

} // namespace

// The results and comparison views through the real windows, on the files
// the real xtb wrote for water.
class TestResultsView : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void fromHistory();
    void comparisonWithoutG();
    void comparisonAtTemperatures();
    void comparisonOfSameNames();
    void exports_data();
    void exports();
    void spectrumControls();
    void liveOptimisation();
    void optimisationOutOfCycles();
    void fromRunningEntry();
    void scanTab();
    void jmolButtons_data();
    void jmolButtons();

private:
    JobResults::Location location(const QString &name) const;
    QTableView *historyTable();
    void selectHistoryRows(const QStringList &names);

    // Holds every run and is the working directory for the whole test case.
    QTemporaryDir m_dir;
    QString m_startDir;
    std::unique_ptr<TestSupport::Window> m_window;
    // Entries added through it show up in the history window.
    JobTable *m_table = nullptr; // the window's own, recorded in its history
    // Job ids keyed by the folder path given in initTestCase, for example "conf1/opt".
    QHash<QString, JobId> m_ids;
};

void TestResultsView::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // Kept so that cleanupTestCase can return to it.
    m_startDir = QDir::currentPath();
    QDir::setCurrent(m_dir.path());
    m_window = std::make_unique<TestSupport::Window>();
    m_table = &m_window->ui->jobs->table();
    // Pairs of folder path and xtb arguments. The job name is the last path segment, so three jobs
    // are named opt.
    const QList<QPair<QString, QString>> runs{{"ohess", "water.xyz --ohess"},
                                              {"hess", "water.xyz --hess"},
                                              {"opt", "water.xyz --opt"},
                                              {"md", "water.xyz --input input.inp --md"},
                                              // Conformers' folders: two more jobs named opt.
                                              {"conf1/opt", "water.xyz --opt"},
                                              {"conf2/opt", "water.xyz"}};
    for (const auto &[path, arguments] : runs) {
        const QString folder = m_dir.filePath(path);
        const QString name = QFileInfo(folder).fileName();
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(QFile::copy(TestSupport::fixture("water.xyz"), folder + "/water.xyz"));
        // Only the md run gets an input file, which sets the length, step and dump interval of the
        // dynamics.
        if (name == "md")
            writeText(folder + "/input.inp", "$md\n    time=0.3\n    step=1.0\n    dump=10.0\n$end\n");
        Job job;
        job.name = name;
        job.structurePath = folder + "/water.xyz";
        job.folder = folder;
        job.outputFile = folder + "/job.out";
        job.commandLine = "/usr/bin/xtb " + arguments + " > job.out";
        // Every job is recorded with the same task and method, whatever its arguments.
        job.task = "Frequency calculation";
        job.method = "GFN2-xTB";
        job.backend = "local";
        const JobId id = m_table->add(job);
        // Marked running before xtb starts and finished after it, the order of states a live job
        // passes through.
        m_table->apply(jobEvent(id, JobState::Running));
        QVERIFY(runXtb(folder, arguments));
        m_table->apply(jobEvent(id, JobState::Finished));
        m_ids.insert(path, id);
    }
    // An empty string means the scan ran without error.
    QCOMPARE(WorkflowTest::runButaneScan(m_dir.filePath("scan")), QString());
}

void TestResultsView::cleanupTestCase()
{
    m_window.reset();
    m_table = nullptr;
    QDir::setCurrent(m_startDir);
}

JobResults::Location TestResultsView::location(const QString &name) const
{
    // Name, folder and job.out under the temporary folder; the last member is left default.
    return {name, m_dir.filePath(name), m_dir.filePath(name + "/job.out"), {}};
}

QTableView *TestResultsView::historyTable()
{
    // The history is opened through its action on each call; this returns null if no history
    // window is found.
    m_window->ui->actionJob_history->trigger();
    auto *window = m_window->mainWindow->findChild<HistoryWindow *>("historyWindow");
    return window ? window->table() : nullptr;
}

// Replaces the selection with every row whose Name column is one of the names, selecting whole
// rows. One name can match several rows, as it does for the three opt jobs.
void TestResultsView::selectHistoryRows(const QStringList &names)
{
    QTableView *table = historyTable();
    QVERIFY(table);
    table->clearSelection();
    QAbstractItemModel *model = table->model();
    for (int row = 0; row < model->rowCount(); ++row) {
        for (int c = 0; c < model->columnCount(); ++c) {
            if (model->headerData(c, Qt::Horizontal).toString() == "Name" &&
                names.contains(model->index(row, c).data().toString()))
                table->selectionModel()->select(model->index(row, 0),
                                                QItemSelectionModel::Select | QItemSelectionModel::Rows);
        }
    }
}

void TestResultsView::fromHistory()
{
    selectHistoryRows({"ohess"});
    auto *window = m_window->mainWindow->findChild<HistoryWindow *>("historyWindow");
    auto *results = window->findChild<QPushButton *>("historyResults");
    auto *compare = window->findChild<QPushButton *>("historyCompare");
    // One row selected: Results is on and Compare is off.
    QVERIFY(results->isEnabled());
    QVERIFY(!compare->isEnabled());
    results->click();
    auto *view = window->findChild<ResultsView *>("resultsView");
    QVERIFY(view);
    QVERIFY(QTest::qWaitForWindowExposed(view));

    // The summary: what an optimisation and a Hessian give, with units.
    const ResultsReader::Results r = ResultsReader::readResults(m_dir.filePath("ohess/job.out"));
    // Energies are shown with 8 decimals and their unit.
    QCOMPARE(summaryValue(view, "Total energy"), QString::number(*r.totalEnergy, 'f', 8) + " Eh");
    QVERIFY(summaryValue(view, "HOMO-LUMO gap").endsWith(" eV"));
    QCOMPARE(summaryValue(view, "Optimisation"), QStringLiteral("converged"));
    QCOMPARE(summaryValue(view, "Cycles"), QString::number(*r.iterations));
    QVERIFY(summaryValue(view, "Final gradient norm").endsWith(" Eh/bohr"));
    QCOMPARE(summaryValue(view, "Imaginary modes"), QStringLiteral("0"));
    QCOMPARE(summaryValue(view, "Free energy G"), QString::number(*r.totalFreeEnergy, 'f', 8) + " Eh");
    // The temperature xtb computed G at.
    QCOMPARE(summaryValue(view, "G temperatures"), QStringLiteral("298.15 K"));
    // Water's orbitals were not written (no --molden): no orbital buttons.
    QVERIFY(!view->findChild<QPushButton *>("resultsHomo")->isVisible());

    QTabWidget *tabs = view->tabs();
    QVERIFY(tabs->isTabEnabled(ResultsView::Optimisation));
    QVERIFY(tabs->isTabEnabled(ResultsView::Frequencies));
    QVERIFY(!tabs->isTabEnabled(ResultsView::Dynamics));
    const QList<QPointF> energy = points(view, "optimisationChart", 0);
    // One point per cycle, with the last at (iterations, 0): the curve is each cycle's energy
    // above the final one, so the first point lies above zero.
    QCOMPARE(energy.size(), *r.iterations);
    QCOMPARE(energy.last(), QPointF(*r.iterations, 0));
    QVERIFY(energy.first().y() > 0);
    QCOMPARE(points(view, "spectrumChart", 0).size(), 3601);
    // Sticks are drawn as three points each (zero, peak, zero), so three modes give 9 points.
    QCOMPARE(points(view, "spectrumChart", 1).size(), 9); // three sticks
    QCOMPARE(view->findChild<QTableWidget *>("modeTable")->rowCount(), 3);
    view->close();

    // Two jobs: the comparison, lower energy first.
    selectHistoryRows({"ohess", "hess"});
    // Two rows selected swap the buttons: Compare is on and Results is off.
    QVERIFY(!results->isEnabled());
    QVERIFY(compare->isEnabled());
    compare->click();
    auto *comparison = window->findChild<ComparisonView *>("comparisonView");
    QVERIFY(comparison);
    auto *table = comparison->findChild<QTableWidget *>("comparisonTable");
    QCOMPARE(table->rowCount(), 2);
    QCOMPARE(table->item(0, 0)->text(), QStringLiteral("ohess"));
    // The lowest row is the reference, so its difference reads 0.000.
    QCOMPARE(table->item(0, 2)->text(), QStringLiteral("0.000"));
    const double delta = comparison->rows().at(1).deltaKcal;
    // Two-state Boltzmann ratio w = exp(-ΔE/RT) at 298.15 K, giving the upper row 100·w/(1+w)
    // percent with two decimals; a ΔE of 0 would give w = 1 and 50.00.
    const double w = std::exp(-delta / (Comparison::gasConstant * 298.15));
    QCOMPARE(table->item(1, 3)->text(), QString::number(100 * w / (1 + w), 'f', 2));
    // Hotter: the higher one gains; G, computed at 298.15 K, is not offered.
    const double before = comparison->rows().at(1).population;
    auto *temperature = comparison->findChild<QDoubleSpinBox *>("comparisonTemperature");
    // At 2000 K the exponent shrinks, w moves toward 1 and the upper row's share grows.
    temperature->setValue(2000);
    QVERIFY(comparison->rows().at(1).population > before);
    auto *energyChoice = comparison->findChild<QComboBox *>("comparisonEnergy");
    QVERIFY(!energyChoice->isEnabled());
    const QString note = comparison->findChild<QLabel *>("comparisonEnergyNote")->text();
    const QString head = "No G at 2000.00 K for: ";
    QVERIFY2(note.startsWith(head), qPrintable(note));
    // The rest of the note is a "; "-joined list whose order is not fixed, hence the comparison as
    // sets.
    const QStringList lacking = note.mid(head.size()).split("; ");
    QCOMPARE(QSet<QString>(lacking.begin(), lacking.end()),
             (QSet<QString>{"ohess (G only at 298.15 K)", "hess (G only at 298.15 K)"}));
    // By G at its temperature: the values are G.
    temperature->setValue(298.15);
    QVERIFY(energyChoice->isEnabled());
    // Index 1 chooses G, so row 0's energy becomes ohess's free energy read from its output.
    energyChoice->setCurrentIndex(1);
    QCOMPARE(comparison->rows().at(0).energy,
             *ResultsReader::readResults(m_dir.filePath("ohess/job.out")).totalFreeEnergy);
    auto *bars = qobject_cast<QHorizontalBarSeries *>(
        comparison->findChild<QChartView *>("comparisonChart")->chart()->series().at(0));
    QVERIFY(bars);
    // Lowest energy on top: the bars run from the last row up.
    QCOMPARE(bars->barSets().at(0)->at(0), comparison->rows().at(1).population);
    QCOMPARE(bars->barSets().at(0)->at(1), comparison->rows().at(0).population);

    const QString csvPath = m_dir.filePath("comparison.csv");
    // An empty string means the export succeeded.
    QCOMPARE(comparison->exportCsv(csvPath), QString());
    QFile csv(csvPath);
    QVERIFY(csv.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(csv.readAll()).split('\n', Qt::SkipEmptyParts);
    // A header line plus one line per row, lower energy first.
    QCOMPARE(lines.size(), 3);
    QCOMPARE(lines[0], QStringLiteral("name,energy,delta_kcal,population"));
    QVERIFY(lines[1].startsWith("ohess,"));
    comparison->close();
}

void TestResultsView::comparisonWithoutG()
{
    // With a run that has no G the choice of G is off; one without an energy is left out.
    ComparisonView comparison({location("ohess"), location("opt"), location("md")});
    QVERIFY(!comparison.findChild<QComboBox *>("comparisonEnergy")->isEnabled());
    // Three locations give two rows because md has no energy, and the notice says so.
    QCOMPARE(comparison.rows().size(), std::size_t(2));
    QVERIFY(comparison.findChild<QLabel *>("comparisonNotice")->text().contains("md (no energy)"));
}

// The real output at 298.15 and 350 K (the fixture) beside a run at 298.15
// K only: G is offered at the temperature both have, and at another the
// reason shows beside the choice.
void TestResultsView::comparisonAtTemperatures()
{
    const JobResults::Location thermo = JobResults::locate(TestSupport::fixture("water_thermo"));
    QVERIFY(thermo.error.isEmpty());
    const ResultsReader::Results t = ResultsReader::readResults(thermo.output);
    const ResultsReader::Results o = ResultsReader::readResults(m_dir.filePath("ohess/job.out"));
    // Its summary names both temperatures, xtb's G at the last.
    {
        ResultsView view(thermo, {});
        QCOMPARE(summaryValue(&view, "Free energy G"), QStringLiteral("-5.07181312 Eh"));
        QCOMPARE(summaryValue(&view, "G temperatures"), QStringLiteral("298.15 K, 350.00 K (G above at 350.00 K)"));
    }
    ComparisonView comparison({location("ohess"), thermo});
    comparison.show();
    QVERIFY(QTest::qWaitForWindowExposed(&comparison));
    auto *temperature = comparison.findChild<QDoubleSpinBox *>("comparisonTemperature");
    auto *energyChoice = comparison.findChild<QComboBox *>("comparisonEnergy");
    auto *note = comparison.findChild<QLabel *>("comparisonEnergyNote");
    // The energy of the row with that name, or NaN if no row has it, so that any comparison with
    // it fails.
    auto energyOf = [&](const QString &name) {
        for (const Comparison::Row &r : comparison.rows())
            if (r.name == name)
                return r.energy;
        return qQNaN();
    };

    QCOMPARE(temperature->value(), 298.15);
    QVERIFY(energyChoice->isEnabled());
    QVERIFY(!note->isVisible());
    energyChoice->setCurrentIndex(1);
    // G of 298.15 K from xtb's table, not its G of 350 K.
    QCOMPARE(energyOf("water_thermo"), *t.totalEnergy + 0.250710E-02);
    QCOMPARE(energyOf("ohess"), *o.totalFreeEnergy);

    // 350 K: one job lacks it; E ranks, and the note says why.
    temperature->setValue(350);
    QVERIFY(!energyChoice->isEnabled());
    // While disabled, the choice falls back to E at index 0; the chosen G comes back at 298.15 K
    // below.
    QCOMPARE(energyChoice->currentIndex(), 0);
    QVERIFY(note->isVisible());
    QCOMPARE(note->text(), QStringLiteral("No G at 350.00 K for: ohess (G only at 298.15 K)"));
    QCOMPARE(energyOf("water_thermo"), *t.totalEnergy);
    QCOMPARE(energyOf("ohess"), *o.totalEnergy);
    // A header and both rows, each ending in a newline, make three newlines.
    QCOMPARE(comparison.csv().count('\n'), 3);

    // Back at 298.15 K: G again, as chosen.
    temperature->setValue(298.15);
    QVERIFY(energyChoice->isEnabled());
    QCOMPARE(energyChoice->currentIndex(), 1);
    QVERIFY(!note->isVisible());
    QCOMPARE(energyOf("water_thermo"), *t.totalEnergy + 0.250710E-02);

    // With a copy of itself (of the same name, told apart by the folder):
    // by G at either of its temperatures, and at no other.
    const QString copy = m_dir.filePath("copy/water_thermo");
    QVERIFY(QDir().mkpath(copy));
    QVERIFY(QFile::copy(thermo.output, copy + "/water_thermo.out"));
    // Two runs with the same name are told apart by their parent folder's name as a prefix.
    ComparisonView twice({thermo, JobResults::locate(copy)});
    auto *twiceTemperature = twice.findChild<QDoubleSpinBox *>("comparisonTemperature");
    auto *twiceChoice = twice.findChild<QComboBox *>("comparisonEnergy");
    twiceTemperature->setValue(350);
    QVERIFY(twiceChoice->isEnabled());
    twiceChoice->setCurrentIndex(1);
    QCOMPARE(twice.rows().size(), std::size_t(2));
    QCOMPARE(twice.rows().at(0).name, QStringLiteral("fixtures/water_thermo"));
    QCOMPARE(twice.rows().at(1).name, QStringLiteral("copy/water_thermo"));
    QCOMPARE(twice.rows().at(0).energy, *t.totalFreeEnergy);
    // Identical outputs have equal energies, so each gets 50 %.
    QCOMPARE(twice.rows().at(1).population, 50.0);
    twiceTemperature->setValue(400);
    QVERIFY(!twiceChoice->isEnabled());
    QCOMPARE(twice.findChild<QLabel *>("comparisonEnergyNote")->text(),
             QStringLiteral("No G at 400.00 K for: fixtures/water_thermo (G only at 298.15 K, 350.00 K); "
                            "copy/water_thermo (G only at 298.15 K, 350.00 K)"));
}

// Three jobs named opt (conformers in conf1/opt, conf2/opt, and opt) from the
// history: three bars with three labels, in the chart, the table, the CSV
// and the exported picture.
void TestResultsView::comparisonOfSameNames()
{
    // One name matches three history rows, the two conformer runs and the top-level opt.
    selectHistoryRows({"opt"});
    auto *window = m_window->mainWindow->findChild<HistoryWindow *>("historyWindow");
    QVERIFY(window);
    auto *compare = window->findChild<QPushButton *>("historyCompare");
    QVERIFY(compare->isEnabled());
    // The comparison closed before is gone first.
    QTRY_VERIFY(window->findChildren<ComparisonView *>().isEmpty());
    compare->click();
    auto *comparison = window->findChild<ComparisonView *>("comparisonView");
    QVERIFY(comparison);
    QVERIFY(QTest::qWaitForWindowExposed(comparison));

    // The top-level opt is prefixed with the temporary folder's own name, as that folder is its
    // parent.
    const QString plain = QDir(m_dir.path()).dirName() + "/opt";
    const QSet<QString> expected{plain, "conf1/opt", "conf2/opt"};
    auto *table = comparison->findChild<QTableWidget *>("comparisonTable");
    QCOMPARE(table->rowCount(), 3);
    QStringList tableNames;
    for (int row = 0; row < 3; ++row)
        tableNames << table->item(row, 0)->text();
    QCOMPARE(QSet<QString>(tableNames.begin(), tableNames.end()), expected);
    // The unoptimised start is the highest.
    QCOMPARE(tableNames.last(), QStringLiteral("conf2/opt"));

    QChart *chart = comparison->findChild<QChartView *>("comparisonChart")->chart();
    auto *bars = qobject_cast<QHorizontalBarSeries *>(chart->series().at(0));
    QVERIFY(bars);
    // All bars belong to one set, one value per job.
    QCOMPARE(bars->count(), 1); // one set of bars
    QCOMPARE(bars->barSets().at(0)->count(), 3);
    const QList<QAbstractAxis *> axes = chart->axes(Qt::Vertical);
    QCOMPARE(axes.size(), 1);
    auto *names = qobject_cast<QBarCategoryAxis *>(axes.first());
    QVERIFY(names);
    // One label per bar, bottom up: the lowest energy on top.
    QStringList bottomUp = tableNames;
    // The category axis lists its labels from bottom to top, so it holds the table order reversed.
    std::reverse(bottomUp.begin(), bottomUp.end());
    QCOMPARE(names->categories(), bottomUp);
    QCOMPARE(names->count(), 3);

    const QStringList csv = comparison->csv().split('\n', Qt::SkipEmptyParts);
    // A header plus three rows, in the same order as the table.
    QCOMPARE(csv.size(), 4);
    for (int row = 0; row < 3; ++row)
        QVERIFY(csv[row + 1].startsWith(tableNames[row] + ","));

    const QString png = m_dir.filePath("same-names.png");
    QCOMPARE(comparison->exportPng(png), QString());
    QVERIFY(!QImage(png).isNull());
    // When TESSORA_KEEP_CHART is set, the picture is copied to that path so it can be looked at by
    // hand.
    if (const QByteArray keep = qgetenv("TESSORA_KEEP_CHART"); !keep.isEmpty())
        QFile::copy(png, QString::fromLocal8Bit(keep));
    const QString svg = m_dir.filePath("same-names.svg");
    QCOMPARE(comparison->exportSvg(svg), QString());
    QFile svgFile(svg);
    QVERIFY(svgFile.open(QIODevice::ReadOnly));
    const QByteArray svgText = svgFile.readAll();
    // (The temporary folder's long name is cut short on the axis.)
    for (const char *name : {"conf1/opt", "conf2/opt"})
        QVERIFY2(svgText.contains(name), name);
    comparison->close();
}

void TestResultsView::exports_data()
{
    QTest::addColumn<QString>("job");
    QTest::addColumn<int>("tab");
    QTest::addColumn<QString>("header");
    QTest::addColumn<int>("lines"); // -1: at least 2

    QTest::newRow("optimisation") << "ohess" << int(ResultsView::Optimisation) << "cycle,energy,delta_kcal,gnorm" << -1;
    // 3602 lines: the header plus the 3601 curve points seen in fromHistory.
    QTest::newRow("spectrum") << "ohess" << int(ResultsView::Frequencies) << "wavenumber,intensity" << 3602;
    QTest::newRow("dynamics") << "md" << int(ResultsView::Dynamics) << "time_ps,mean_epot,ekin,mean_t,t,etot" << -1;
    // The header plus 13 scan frames.
    QTest::newRow("scan") << "scan" << int(ResultsView::Scan) << "coordinate,energy,delta_kcal" << 14;
}

void TestResultsView::exports()
{
    QFETCH(QString, job);
    QFETCH(int, tab);
    QFETCH(QString, header);
    QFETCH(int, lines);

    ResultsView view(location(job), {});
    view.tabs()->setCurrentIndex(tab);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    const auto which = ResultsView::Tab(tab);
    // Job name and tab number keep each data row's files apart.
    const QString base = m_dir.filePath(job + QString::number(tab));

    QCOMPARE(view.exportPng(which, base + ".png"), QString());
    const QImage image(base + ".png");
    QVERIFY(!image.isNull());
    QVERIFY(image.width() >= 480 && image.height() >= 320);

    QCOMPARE(view.exportSvg(which, base + ".svg"), QString());
    QFile svg(base + ".svg");
    QVERIFY(svg.open(QIODevice::ReadOnly));
    const QByteArray svgText = svg.readAll();
    QVERIFY(svgText.contains("<svg"));
    QVERIFY(svgText.contains("<title>Results: " + job.toUtf8() + "</title>"));

    QCOMPARE(view.exportCsv(which, base + ".csv"), QString());
    QFile csv(base + ".csv");
    QVERIFY(csv.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(csv.readAll());
    // The file holds exactly what csv() returns for that tab.
    QCOMPARE(text, view.csv(which));
    const QStringList rows = text.split('\n', Qt::SkipEmptyParts);
    QCOMPARE(rows.first(), header);
    // Otherwise the header plus at least two data lines.
    if (lines >= 0)
        QCOMPARE(rows.size(), lines);
    else
        QVERIFY(rows.size() >= 3);
    // A folder that cannot be written: the reason, and no file.
    QVERIFY(!view.exportCsv(which, m_dir.filePath("nosuchfolder/x.csv")).isEmpty());
}

void TestResultsView::spectrumControls()
{
    // A hand-made spectrum with an imaginary mode, beside no output at all.
    const QString folder = m_dir.filePath("imaginary");
    QVERIFY(QDir().mkpath(folder));
    // Mode 1, at zero wavenumber, is left out, which leaves the imaginary -250 mode and the 1500
    // band in the table.
    writeText(folder + "/vibspectrum", "$vibrational spectrum\n"
                                       "     1                      -0.00         0.00000        -       - \n"
                                       "     2        a           -250.00        10.00000       YES     YES\n"
                                       "     3        a           1500.00       100.00000       YES     YES\n"
                                       "$end\n");
    ResultsView view(location("imaginary"), {});
    auto *modes = view.findChild<QTableWidget *>("modeTable");
    QCOMPARE(modes->rowCount(), 2);
    QCOMPARE(modes->item(0, 1)->text(), QStringLiteral("-250.00"));
    // Imaginary modes are drawn in red and the others are not.
    QCOMPARE(modes->item(0, 1)->foreground().color(), QColor(Qt::red));
    QVERIFY(modes->item(1, 1)->foreground().color() != QColor(Qt::red));
    QCOMPARE(summaryValue(&view, "State"), QStringLiteral("lost"));

    // Gaussian, 10 cm-1, scaled by 0.9: the one band peaks at 1350 with
    // the height that gives it an area of 100 km/mol; nothing at -250.
    view.findChild<QComboBox *>("spectrumShape")->setCurrentIndex(1);
    view.findChild<QDoubleSpinBox *>("spectrumFwhm")->setValue(10);
    view.findChild<QDoubleSpinBox *>("spectrumScale")->setValue(0.9);
    view.findChild<QDoubleSpinBox *>("spectrumFrom")->setValue(0);
    const QList<QPointF> curve = points(&view, "spectrumChart", 0);
    QCOMPARE(curve.size(), 4001);
    const QPointF peak =
        *std::max_element(curve.begin(), curve.end(), [](const QPointF &a, const QPointF &b) { return a.y() < b.y(); });
    QCOMPARE(peak.x(), 1350.0);
    // FWHM = 2σ√(2 ln 2), so 10 cm-1 gives σ ≈ 4.2466; the peak height is area/(σ√(2π)) ≈
    // 100/10.645 ≈ 9.394.
    const double sigma = 10 / (2 * std::sqrt(2 * std::log(2.0)));
    QVERIFY(std::abs(peak.y() - 100 / (sigma * std::sqrt(2 * M_PI))) < 1e-9);
    // A plain sum of y equals the area only when the points are 1 cm-1 apart, which this check
    // relies on.
    double area = 0;
    for (const QPointF &p : curve)
        area += p.y();
    QVERIFY(std::abs(area - 100) < 1e-6);
    // The stick lies at the scaled 1500 · 0.9 = 1350 and rises to the intensity of 100; the
    // imaginary mode gets no stick.
    QCOMPARE(points(&view, "spectrumChart", 1), (QList<QPointF>{{1350, 0}, {1350, 100}, {1350, 0}}));
}

void TestResultsView::liveOptimisation()
{
    // An optimisation still running: its log grows, the curve follows.
    const QString folder = m_dir.filePath("running");
    QVERIFY(QDir().mkpath(folder));
    // A one-atom frame as found in xtbopt.log; %1 is filled with each cycle's energy.
    const QByteArray frame = "1\n energy: %1 gnorm: 0.01 xtb: 6.5.1\nH 0 0 0\n";
    writeText(folder + "/xtbopt.log", QByteArray(frame).replace("%1", "-1.00"));
    ResultsView view(location("running"), {});
    QCOMPARE(points(&view, "optimisationChart", 0).size(), 1);
    writeText(folder + "/xtbopt.log", QByteArray(frame).replace("%1", "-1.01"));
    // The open view notices the appended frame within 5 s without being reopened.
    QTRY_COMPARE_WITH_TIMEOUT(points(&view, "optimisationChart", 0).size(), 2, 5000);
    const QList<QPointF> energy = points(&view, "optimisationChart", 0);
    // The first cycle lies 0.01 Eh above the last; at 627.509474 kcal/mol per Eh that is about
    // 6.275.
    QVERIFY(std::abs(energy.first().y() - 0.01 * 627.509474) < 1e-9);
    QCOMPARE(energy.last().y(), 0.0);
}

// xtb's final gradient norm, not the last cycle's of the log (a real
// output of `xtb mol.xyz --opt --cycles 3`).
void TestResultsView::optimisationOutOfCycles()
{
    ResultsView view(JobResults::locate(TestSupport::fixture("opt_not_converged")), {});
    QCOMPARE(summaryValue(&view, "Optimisation"), QStringLiteral("not converged"));
    QCOMPARE(summaryValue(&view, "Cycles"), QStringLiteral("3"));
    QCOMPARE(summaryValue(&view, "Total energy"), QStringLiteral("-11.39186452 Eh"));
    QCOMPARE(summaryValue(&view, "Final gradient norm"), QStringLiteral("0.000915 Eh/bohr"));
    // The log's cycles are drawn as they are.
    QCOMPARE(points(&view, "optimisationChart", 1).size(), 3);
    QCOMPARE(points(&view, "optimisationChart", 1).last().y(), 0.009223491940);
}

void TestResultsView::fromRunningEntry()
{
    // The running-jobs list's menu opens the job's results.
    QListWidget *list = m_window->ui->listWidget_2;
    // Copies md's record into a new table entry and puts that entry's id on the list item.
    Job job = *m_table->find(m_ids.value("md"));
    const JobId id = m_window->ui->jobs->table().add(job);
    auto *entry = new QListWidgetItem("md");
    entry->setData(Qt::UserRole, id);
    list->addItem(entry);
    m_window->mainWindow->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window->mainWindow.get()));
    bool triggered = false;
    // Queued before the request because the menu runs its own event loop. The zero-delay timer
    // fires inside that loop, triggers the results action and closes the menu, so the emit below
    // returns.
    QTimer::singleShot(0, [&] {
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        if (!menu)
            return;
        for (QAction *action : menu->actions()) {
            if (action->objectName() == "entryResults") {
                triggered = true;
                action->trigger();
            }
        }
        menu->close();
    });
    emit list->customContextMenuRequested(list->visualItemRect(entry).center());
    QVERIFY(triggered);
    ResultsView *view = nullptr;
    // Results views are top-level windows; the one wanted is found by the job name it shows.
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *v = qobject_cast<ResultsView *>(w); v && v->job().name == "md")
            view = v;
    QVERIFY(view);
    QVERIFY(view->tabs()->isTabEnabled(ResultsView::Dynamics));
    const MdTable::Table table = MdTable::read(m_dir.filePath("md/job.out"));
    // Series 1 has one point per MD table row, and series 2 ends at the last row's time and
    // temperature.
    QCOMPARE(points(view, "dynamicsChart", 1).size(), int(table.rows.size()));
    QCOMPARE(points(view, "dynamicsChart", 2).last(), QPointF(table.rows.back().time, table.rows.back().temperature));
    view->close();
    // takeItem removes the entry from the list, which no longer owns it, so it is deleted here.
    delete list->takeItem(list->row(entry));
}

void TestResultsView::scanTab()
{
    // The real scan of butane's dihedral: the curve of its frames, as --scan gives it.
    ResultsView view(JobResults::locate(m_dir.filePath("scan")), {});
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QTabWidget *tabs = view.tabs();
    QCOMPARE(tabs->tabText(ResultsView::Scan), QStringLiteral("Scan"));
    QVERIFY(tabs->isTabEnabled(ResultsView::Scan));
    auto *chart = view.findChild<QChartView *>("scanChart")->chart();
    QCOMPARE(chart->axes(Qt::Horizontal).at(0)->titleText(), QStringLiteral("Dihedral 1-2-3-4 (°)"));
    QCOMPARE(chart->axes(Qt::Vertical).at(0)->titleText(), QStringLiteral("E - E(lowest) (kcal/mol)"));
    // A whole turn on steps of 60°, though the last frame lies a little past -180°.
    auto *x = static_cast<QValueAxis *>(chart->axes(Qt::Horizontal).at(0));
    QCOMPARE(x->min(), -180.0);
    QCOMPARE(x->max(), 180.0);
    QCOMPARE(x->tickInterval(), 60.0);
    // Energies are relative to the lowest, so the vertical axis starts at 0.
    QCOMPARE(static_cast<QValueAxis *>(chart->axes(Qt::Vertical).at(0))->min(), 0.0);
    const QList<QPointF> drawn = points(&view, "scanChart", 0);
    QStringList rows = view.csv(ResultsView::Scan).split('\n', Qt::SkipEmptyParts);
    // The CSV header is dropped so that rows line up with the drawn points.
    rows.removeFirst();
    QCOMPARE(drawn.size(), rows.size());
    std::vector<std::array<double, 3>> read;
    for (int i = 0; i < rows.size(); ++i) {
        // Triples of drawn angle, energy from the CSV's second column and drawn relative energy,
        // which are checked against the scan log below.
        read.push_back({drawn[i].x(), rows[i].section(',', 1, 1).toDouble(), drawn[i].y()});
        QVERIFY(std::abs(drawn[i].x() - rows[i].section(',', 0, 0).toDouble()) < 1e-4);
        QVERIFY(std::abs(drawn[i].y() - rows[i].section(',', 2, 2).toDouble()) < 1e-6);
    }
    const QString problem = WorkflowTest::butaneScanProblem(read, m_dir.filePath("scan/xtbscan.log"));
    QVERIFY2(problem.isEmpty(), qPrintable(problem));

    // A job without a scan: the tab is off and says why.
    ResultsView other(location("ohess"), {});
    QVERIFY(!other.tabs()->isTabEnabled(ResultsView::Scan));
    QCOMPARE(other.tabs()->tabToolTip(ResultsView::Scan),
             m_dir.filePath("ohess/input.inp") + ": no detailed input, so no scan");
    QVERIFY(points(&other, "scanChart", 0).isEmpty());
}

void TestResultsView::jmolButtons_data()
{
    QTest::addColumn<QString>("job");
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("script");
    QTest::addColumn<QString>("expected"); // "@" stands for the job folder

    // Each row gives the job folder, the button's object name, the script written into that folder
    // and its expected text.
    QTest::newRow("optimisation") << "ohess"
                                  << "optimisationJmol"
                                  << "jmol-optimisation.spt"
                                  << "load TRAJECTORY '@/xtbopt.log'\nanimation mode loop\nanimation on\n";
    QTest::newRow("dynamics") << "md"
                              << "dynamicsJmol"
                              << "jmol-dynamics.spt"
                              << "load TRAJECTORY '@/xtb.trj'\nanimation mode loop\nanimation on\n";
    QTest::newRow("scan") << "scan"
                          << "scanJmol"
                          << "jmol-scan.spt"
                          << "load TRAJECTORY '@/xtbscan.log'\nanimation mode loop\nanimation on\n";
    // With row 1 of the mode table selected, the script loads model 3.
    QTest::newRow("second mode") << "ohess"
                                 << "modeJmol"
                                 << "jmol-mode.spt"
                                 << "load '@/g98-jmol.out'\nmodel 3\nvibration on\n";
}

void TestResultsView::jmolButtons()
{
    QFETCH(QString, job);
    QFETCH(QString, button);
    QFETCH(QString, script);
    QFETCH(QString, expected);

    // A stand-in that answers to the name "java" from a folder put first on
    // PATH writes down its arguments instead of starting Jmol.
    QTemporaryDir bin;
    // A link named java to the helper program, found first because its folder is put at the front
    // of PATH.
    QVERIFY(QFile::link(TESSORA_TEST_HELPERS "/standin-java", bin.filePath("java")));
    const QString log = bin.filePath("arguments.txt");
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", QFile::encodeName(bin.path()) + ':' + path);
    qputenv("TESSORA_STANDIN_JAVA_LOG", QFile::encodeName(log));
    const QString jar = TestSupport::fixture("water.xyz"); // any existing file stands for the archive

    // The second argument supplies the archive path handed to java after -jar.
    ResultsView view(location(job), [jar] { return jar; });
    if (button == "modeJmol")
        view.findChild<QTableWidget *>("modeTable")->selectRow(1);
    view.findChild<QPushButton *>(button)->click();
    // The helper writes its log only when it is started, which can take up to 30 s.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(log), 30000);
    qputenv("PATH", path);
    QFile file(log);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The log ends in a newline, which leaves an empty last element.
    QStringList lines = QString::fromUtf8(file.readAll()).split('\n');
    QCOMPARE(lines.takeLast(), QString());
    lines.takeFirst(); // the working directory
    const QString folder = m_dir.filePath(job);
    // The arguments are -jar with the archive, then -s with the script written into the job's
    // folder.
    QCOMPARE(lines, (QStringList{"-jar", jar, "-s", folder + "/" + script}));
    QFile written(folder + "/" + script);
    QVERIFY(written.open(QIODevice::ReadOnly));
    // replace changes expected itself, putting the job folder where each "@" was.
    QCOMPARE(QString::fromUtf8(written.readAll()), expected.replace("@", folder));
}

QTEST_MAIN(TestResultsView)
#include "tst_resultsview.moc"
