/*
 * Runs workflows through a real JobService on this computer, with xtb taken from /usr/bin and a
 * temporary settings.ini that sets no limit on parallel jobs. The slow tests run a whole butane
 * search and check its steps, its job command lines and the conformers it finds. They compare a
 * methoxyethanol search against a 27-point torsion grid built as a hand-made Workflow, stop a
 * search during sampling, and show that a failing job in a two-step workflow is reported and left
 * out. The fast tests cover ConformerSearch::readTable, Workflow::progressText and the inputs
 * ConformerSearch::create refuses. initTestCase must run first, because every other test reads
 * m_ini or m_butane from the shared temporary directory m_work.
 */
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include "jobs/jobtestsupport.h"
#include "jobs/results/comparison.h"
#include "jobs/service/conformersearch.h"
#include "jobs/service/jobservice.h"
#include "jobs/service/jobtable.h"
#include "jobs/service/workflow.h"
#include "jobs/workflows/bonding.h"
#include "jobs/workflows/geometry.h"
#include "jobs/workflows/workflowtestsupport.h"

using namespace JobTest;

// Workflows through the real job service on this computer, with real xtb.
class TestConformerSearch : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void findsButaneConformers();
    void findsEveryConformerOfTheTorsionGrid();
    void stopDuringSamplingEndsEveryJob();
    void failedJobIsNamedAndTheOthersGoOn();
    void refusesWhatCannotBeSearched_data();
    void refusesWhatCannotBeSearched();
    void readsTheRanking_data();
    void readsTheRanking();
    void progressInWords_data();
    void progressInWords();

private:
    ConformerSearch::Settings butaneSearch(const QString &folder) const;
    static bool waitForEnd(Workflow &workflow);

    // Lives as long as the test object and holds settings.ini, the molecule copies and the job
    // folders of every test.
    QTemporaryDir m_work;
    QString m_ini;
    QString m_butane;
};

void TestConformerSearch::initTestCase()
{
    // Lets QSignalSpy and queued connections carry Workflow::State arguments.
    qRegisterMetaType<Workflow::State>();
    QVERIFY(m_work.isValid());
    m_ini = m_work.filePath(QStringLiteral("settings.ini"));
    QSettings settings(m_ini, QSettings::IniFormat);
    settings.setValue(QStringLiteral("xtb_path"), QStringLiteral("/usr/bin"));
    settings.setValue(QStringLiteral("max_parallel_jobs"), QStringLiteral("0"));
    // Written to disk before any JobService is built from m_ini, since each test reads the file
    // anew.
    settings.sync();
    m_butane = m_work.filePath(QStringLiteral("mols/butane.xyz"));
    // The fixture is copied, so nothing the searches write touches the original.
    writeFile(m_butane, readFile(WorkflowTest::workflowFixture(QStringLiteral("butane.xyz"))));
}

// GFN-FF throughout and short sampling, so that a whole search takes seconds.
ConformerSearch::Settings TestConformerSearch::butaneSearch(const QString &folder) const
{
    ConformerSearch::Settings settings;
    settings.structurePath = m_butane;
    settings.folder = m_work.filePath(folder);
    settings.form.form.method = QStringLiteral("GFN-FF");
    settings.sampling = MetadynInput::Method::GfnFf;
    // A small plan and few snapshots keep both the number of jobs and the run time small, and the
    // job-count checks below rely on this.
    settings.plan = {3, 5};
    settings.snapshotsPerRun = 12;
    return settings;
}

bool TestConformerSearch::waitForEnd(Workflow &workflow)
{
    // A workflow that has already ended, or never ran, returns at once; spying on it would wait
    // for a finished signal that has already gone.
    if (workflow.state() != Workflow::State::Running)
        return true;
    QSignalSpy ended(&workflow, &Workflow::finished);
    // Waits at most 600000 ms, that is ten minutes, and returns false on a timeout, which fails
    // the caller's QVERIFY.
    return ended.wait(600000);
}

void TestConformerSearch::findsButaneConformers()
{
    JobService service(m_ini);
    QString error;
    std::unique_ptr<Workflow> search = ConformerSearch::create(service, butaneSearch(QStringLiteral("all")), &error);
    QVERIFY2(search, qPrintable(error));
    QStringList messages;
    connect(search.get(), &Workflow::message, this, [&messages](const QString &text) { messages << text; });
    QStringList steps;
    connect(search.get(), &Workflow::stepStarted, this, [&steps](int, const QString &name) { steps << name; });
    // Never more jobs of the workflow at once than this computer has cores
    // (max_parallel_jobs is 0: no limit for single jobs).
    int mostRunning = 0;
    // On each job change, counts the jobs of this workflow that are Running; an id the service no
    // longer finds counts as zero.
    connect(&service, &JobService::jobChanged, this, [&] {
        int running = 0;
        for (JobId id : search->runningJobs()) {
            const Job *job = service.find(id);
            // The bool adds 0 or 1.
            running += job && job->state == JobState::Running;
        }
        mostRunning = std::max(mostRunning, running);
    });

    search->start();
    QVERIFY(waitForEnd(*search));
    QVERIFY2(search->state() == Workflow::State::Finished, qPrintable(search->error() + messages.join('\n')));
    // All seven steps must start, in this order.
    QCOMPARE(steps, (QStringList{"optimise", "sampling", "snapshots", "sorting", "hessian", "saddles", "results"}));
    QVERIFY(mostRunning >= 1);
    QVERIFY(mostRunning <= Workflow::localLimit(0));

    // Each job on one thread, in a folder of its own under its step's.
    int jobs = 0;
    // The service is new, so every job in its table belongs to this search.
    for (JobId id : service.table().ids()) {
        const Job &job = *service.find(id);
        ++jobs;
        QVERIFY2(job.commandLine.startsWith("OMP_NUM_THREADS=1 MKL_NUM_THREADS=1 "), qPrintable(job.commandLine));
        QVERIFY(!job.commandLine.contains("--parallel"));
        QVERIFY(job.commandLine.contains("--gfnff"));
        QVERIFY2(job.folder.startsWith(search->folder() + '/'), qPrintable(job.folder));
        // The history shows the search's jobs together, each with its step and the method it ran.
        QVERIFY2(job.task.startsWith("Conformer search: "), qPrintable(job.task));
        QCOMPARE(job.method, QStringLiteral("GFN-FF"));
    }
    // At least seven jobs across all the steps.
    QVERIFY(jobs > 3 + 3);

    // Anti first, then the gauche pair: one chiral conformer and its mirror image.
    const QString folder = search->folder();
    // Printed so that a failed comparison can be read against the file.
    qInfo().noquote() << readFile(folder + "/conformers.csv");
    const QString problem = WorkflowTest::butaneConformersProblem(folder);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    // Ranked by G: the Hessians ran.
    QVERIFY(QString::fromUtf8(readFile(folder + "/conformers.xyz")).contains(" dG: "));
}

namespace {

// The optimised structures of each job's folder, with their energies, as the
// sort takes them.
std::vector<ConformerSort::Candidate> optimisedIn(const std::vector<WorkflowOutcome> &outcomes)
{
    // Takes the first frame of each job's xtbopt.xyz. at(0) throws if the file holds no frame, and
    // a frame without an energy gets NaN.
    std::vector<ConformerSort::Candidate> candidates;
    for (const WorkflowOutcome &outcome : outcomes) {
        const FrameReader::Frame frame = WorkflowTest::framesOf(outcome.folder + "/xtbopt.xyz").at(0);
        candidates.push_back({frame.molecule, frame.energy.value_or(qQNaN())});
    }
    return candidates;
}

} // namespace

// The search against a systematic grid on 2-methoxyethanol (three rotors and
// an O-H...O hydrogen bond): every staggered combination of the C-O, C-C and
// O-H torsions optimised with GFN-FF and sorted by the same rules. Every grid
// conformer within 3 kcal/mol of the grid's lowest must be among the search's.
void TestConformerSearch::findsEveryConformerOfTheTorsionGrid()
{
    const QString structure = m_work.filePath(QStringLiteral("mols/methoxyethanol.xyz"));
    writeFile(structure, readFile(WorkflowTest::workflowFixture(QStringLiteral("methoxyethanol.xyz"))));
    const Molecule start = WorkflowTest::moleculeOf(structure);
    const Bonding::Graph graph = Bonding::bonds(start);
    // Zero-based atom indices of the three dihedrals, set to the staggered angles in degrees.
    const std::array<std::array<int, 4>, 3> torsions{{{0, 1, 2, 3}, {1, 2, 3, 4}, {2, 3, 4, 12}}};
    const double staggered[] = {60, 180, 300};

    JobService service(m_ini);
    const QString gridFolder = m_work.filePath(QStringLiteral("grid"));
    std::vector<Workflow::Step> steps;
    steps.push_back(
        {"grid",
         [&](const std::vector<WorkflowOutcome> &, QString *error) {
             std::vector<WorkflowJob> jobs;
             // 27 = 3^3 grid points, one for each combination of the three angles.
             for (int k = 0; k < 27; ++k) {
                 std::optional<Molecule> point = start;
                 QString name = QStringLiteral("grid");
                 // k is read in base 3, one digit per torsion. For k = 5: 5 % 3 = 2 gives 300 for
                 // the first torsion, 5 / 3 = 1 gives 180 for the second, and 1 / 3 = 0 gives 60
                 // for the third, so the name is grid_300_180_60. The loop stops as soon as
                 // withDihedral gives no molecule.
                 for (std::size_t t = 0, code = std::size_t(k); t < torsions.size() && point; ++t, code /= 3) {
                     point = Geometry::withDihedral(*point, graph.neighbours, torsions[t], staggered[code % 3]);
                     name += QStringLiteral("_%1").arg(staggered[code % 3]);
                 }
                 // A dihedral that cannot be set fails the whole step: the error names the point
                 // as far as it was built, and the step returns no jobs.
                 if (!point) {
                     *error = QStringLiteral("no grid point ") + name;
                     return std::vector<WorkflowJob>();
                 }
                 const QString path = gridFolder + "/" + name + ".xyz";
                 writeFile(path, FrameReader::xyzFrame(*point, name).toUtf8());
                 jobs.push_back({name, path, QStringLiteral("--gfnff --opt"), {}, {}});
             }
             return jobs;
         },
         [](const WorkflowOutcome &outcome, const ResultsReader::Results *) {
             // An empty string accepts the job; when xtbopt.xyz is missing, the job's output file
             // is returned instead.
             return QFileInfo::exists(outcome.folder + "/xtbopt.xyz") ? QString() : outcome.outputFile;
         }});
    Workflow grid(service, QStringLiteral("torsion grid"), gridFolder, {}, std::move(steps));
    QElapsedTimer clock;
    clock.start();
    grid.start();
    QVERIFY(waitForEnd(grid));
    QCOMPARE(grid.state(), Workflow::State::Finished);
    QCOMPARE(int(grid.outcomes().size()), 27);
    // The unoptimised start structure is the sort's reference for every candidate.
    const ConformerSort::Result gridSorted = ConformerSort::sort(start, optimisedIn(grid.outcomes()));
    QVERIFY2(gridSorted.error.isEmpty(), qPrintable(gridSorted.error));
    QStringList apart;
    for (const ConformerSort::SetApart &item : gridSorted.setApart)
        apart << grid.outcomes()[std::size_t(item.source)].name + ": " + item.reason;
    // Every grid optimisation must be kept by the sort, so no point can be set apart.
    QVERIFY2(apart.isEmpty(), qPrintable(apart.join('\n')));
    // The hydrogen bond decides the lowest: the hydroxyl's H (13) near the ether O (2).
    const Molecule &lowest = gridSorted.conformers.front().molecule;
    QVERIFY(Geometry::distance(lowest.positions[12], lowest.positions[1]) < 2.5);
    // restart also resets the clock, so the elapsed time printed later covers only the search.
    qInfo("grid: %d optimisations, %d conformers, %lld ms", int(grid.outcomes().size()),
          int(gridSorted.conformers.size()), clock.restart());

    ConformerSearch::Settings settings;
    settings.structurePath = structure;
    settings.folder = m_work.filePath(QStringLiteral("methoxyethanol_search"));
    settings.form.form.method = QStringLiteral("GFN-FF");
    settings.sampling = MetadynInput::Method::GfnFf;
    settings.plan = {4, 10};
    settings.snapshotsPerRun = 20;
    // Energies of the same --opt level as the grid's: G would compare another quantity.
    settings.hessian = false;
    QString error;
    std::unique_ptr<Workflow> search = ConformerSearch::create(service, settings, &error);
    QVERIFY2(search, qPrintable(error));
    search->start();
    QVERIFY(waitForEnd(*search));
    QVERIFY2(search->state() == Workflow::State::Finished, qPrintable(search->error()));
    std::vector<ConformerSort::Candidate> found;
    for (const FrameReader::Frame &frame : WorkflowTest::framesOf(search->folder() + "/conformers.xyz"))
        found.push_back({frame.molecule, frame.energy.value_or(qQNaN())});
    QVERIFY(!found.empty());
    qInfo("search: %d conformers, %lld ms", int(found.size()), clock.elapsed());

    // Both lists sorted together by the sort's own rule: a grid conformer the
    // search found shares its conformer with one of the search's. The search
    // may find more (minima a staggered start does not lead to).
    std::vector<ConformerSort::Candidate> both;
    for (const ConformerSort::Conformer &conformer : gridSorted.conformers)
        both.push_back({conformer.molecule, conformer.energy});
    // The grid's conformers take indices 0 to gridCount - 1 and the search's come after them, so
    // each index in a merged conformer's copies shows where it came from.
    both.insert(both.end(), found.begin(), found.end());
    const int gridCount = int(gridSorted.conformers.size());
    const ConformerSort::Result merged = ConformerSort::sort(start, both);
    const double gridLowest = gridSorted.conformers.front().energy;
    QStringList missed;
    QString table;
    for (const ConformerSort::Conformer &conformer : merged.conformers) {
        const auto &copies = conformer.copies;
        const bool fromGrid = std::any_of(copies.begin(), copies.end(), [&](int i) { return i < gridCount; });
        const bool fromSearch = std::any_of(copies.begin(), copies.end(), [&](int i) { return i >= gridCount; });
        // Hartree differences converted to kcal/mol; for example, 0.001 hartree above the grid's
        // lowest is about 0.63 kcal/mol.
        const double aboveGrid = (conformer.energy - gridLowest) * Comparison::kcalPerHartree;
        table += QStringLiteral("\n%1 %2 kcal/mol:%3%4")
                     .arg(conformer.name)
                     .arg(aboveGrid, 0, 'f', 3)
                     .arg(fromGrid ? " grid" : "", fromSearch ? " search" : "");
        // A grid conformer counts as missed only if no copy of it came from the search and it lies
        // at most 3 kcal/mol above the grid's lowest.
        if (fromGrid && !fromSearch && aboveGrid <= 3.0)
            missed << conformer.name;
    }
    QVERIFY2(missed.isEmpty(), qPrintable("not found by the search: " + missed.join(", ") + table));
    // The grid's lowest is the hydrogen-bonded gauche structure; a search
    // below it by more than the sort's energy threshold would mean a minimum
    // the grid cannot reach, or another bonding the sort let through.
    const double belowGrid = (gridLowest - found.front().energy) * Comparison::kcalPerHartree;
    QVERIFY2(belowGrid < ConformerSort::Settings().sameEnergyKcal, qPrintable(QString::number(belowGrid) + table));
}

void TestConformerSearch::stopDuringSamplingEndsEveryJob()
{
    JobService service(m_ini);
    ConformerSearch::Settings settings = butaneSearch(QStringLiteral("stopped"));
    // GFN2 sampling takes tens of seconds: the stop comes long before its end.
    settings.sampling = MetadynInput::Method::Gfn2;
    // Longer sampling runs make sure the jobs are still running when the stop comes.
    settings.plan = {3, 50};
    QString error;
    std::unique_ptr<Workflow> search = ConformerSearch::create(service, settings, &error);
    QVERIFY2(search, qPrintable(error));
    std::vector<JobId> sampling;
    connect(search.get(), &Workflow::progressChanged, this, [&] {
        // Step indices start at zero, so step 1 is the sampling. The empty check stops only once,
        // at the first progress report that shows sampling jobs running.
        if (search->progress().step == 1 && sampling.empty() && !search->runningJobs().empty()) {
            sampling = search->runningJobs();
            search->stop();
        }
    });
    QSignalSpy stepStarts(search.get(), &Workflow::stepStarted);

    search->start();
    QVERIFY(waitForEnd(*search));
    QCOMPARE(search->state(), Workflow::State::Stopped);
    QVERIFY(!sampling.empty());
    for (JobId id : sampling)
        QCOMPARE(service.find(id)->state, JobState::Stopped);
    // Only the optimisation and the sampling ever started.
    QCOMPARE(stepStarts.count(), 2);
    // Only the optimisation and the sampling runs that had their turn ever went.
    QVERIFY(int(sampling.size()) <= Workflow::localLimit(0));
    // The one optimisation job plus the sampling jobs that were running at the stop.
    QCOMPARE(service.table().size(), 1 + sampling.size());
    // Step folders are numbered from 1, so the third step's folder must not have been made.
    QVERIFY(!QFileInfo::exists(search->folder() + "/3_snapshots"));
    // Nothing starts later either.
    QTest::qWait(200);
    QCOMPARE(service.table().size(), 1 + sampling.size());
}

void TestConformerSearch::failedJobIsNamedAndTheOthersGoOn()
{
    JobService service(m_ini);
    const QString inputs = m_work.filePath(QStringLiteral("inputs"));
    writeFile(inputs + "/water.xyz", water);
    writeFile(inputs + "/ammonia.xyz", ammonia);
    // The second atom line has only two coordinates, so this job is the one expected to fail.
    writeFile(inputs + "/broken.xyz", "3\n\nO 0.0 0.0 0.0\nH 0.0 0.757\nH 0.0 -0.757 0.587\n");

    using Before = std::vector<WorkflowOutcome>;
    std::vector<Workflow::Step> steps;
    steps.push_back({"optimise",
                     [&](const Before &, QString *) {
                         std::vector<WorkflowJob> jobs;
                         for (const char *name : {"water", "broken", "ammonia"})
                             jobs.push_back({name, inputs + '/' + name + ".xyz", "--gfnff --opt", {}, {}});
                         return jobs;
                     },
                     {}});
    Before handedOn;
    steps.push_back({"again",
                     [&](const Before &before, QString *) {
                         // Keeps the first step's outcomes so the test can inspect them after the
                         // run.
                         handedOn = before;
                         std::vector<WorkflowJob> jobs;
                         for (const WorkflowOutcome &outcome : before) {
                             // Only outcomes marked ok go on, so the broken molecule gets no
                             // second job.
                             if (outcome.ok)
                                 jobs.push_back({outcome.name, outcome.folder + "/xtbopt.xyz", "--gfnff", {}, {}});
                         }
                         return jobs;
                     },
                     {}});
    Workflow workflow(service, "two steps", m_work.filePath("twosteps"), {}, std::move(steps));
    QStringList messages;
    connect(&workflow, &Workflow::message, this, [&messages](const QString &text) { messages << text; });
    workflow.start();
    QVERIFY(waitForEnd(workflow));

    QCOMPARE(workflow.state(), Workflow::State::Finished);
    QCOMPARE(int(handedOn.size()), 3);
    QVERIFY(handedOn[0].ok);
    QVERIFY(!handedOn[1].ok);
    QVERIFY(!handedOn[1].reason.isEmpty());
    QVERIFY(handedOn[2].ok);
    // The failure is reported in exactly one message.
    QCOMPARE(messages.size(), 1);
    QVERIFY2(messages[0].contains("job broken failed"), qPrintable(messages[0]));
    QCOMPARE(int(workflow.outcomes().size()), 2);
    for (const WorkflowOutcome &outcome : workflow.outcomes())
        QVERIFY2(outcome.ok, qPrintable(outcome.reason));
    // Jobs are placed under a numbered step folder, in a subfolder named after the job.
    QVERIFY(QFileInfo::exists(workflow.folder() + "/2_again/ammonia/ammonia.out"));
}

void TestConformerSearch::readsTheRanking_data()
{
    QTest::addColumn<QByteArray>("csv"); // empty: no file
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QList<int>>("degeneracy");
    QTest::addColumn<QString>("error");
    const QByteArray header = "name,energy,delta_kcal,degeneracy,population\n";
    QTest::newRow("as the search writes it")
        << header + "conf_001,-13.1,0.0000,1,57.1400\nconf_002,-13.09,0.5810,2,42.8600\n"
        << QStringList{"conf_001", "conf_002"} << QList<int>{1, 2} << QString();
    // Standard CSV quoting: the comma sits inside quotes, and a doubled quote stands for one
    // quote.
    QTest::newRow("a name with a comma, quoted") << header + "\"a,\"\"b\"\"\",-1.5,0.0,1,100.0\n"
                                                 << QStringList{"a,\"b\""} << QList<int>{1} << QString();
    QTest::newRow("a line that is no row") << header + "conf_001,-13.1,0.0000,1,57.14\nconf_002,-13.09,x,2,42.86\n"
                                           << QStringList() << QList<int>() << "line 3 is no conformer";
    QTest::newRow("too few fields") << header + "conf_001,-13.1,1\n"
                                    << QStringList() << QList<int>() << "line 2 is no conformer";
    QTest::newRow("no conformer") << header << QStringList() << QList<int>() << "names no conformer";
    QTest::newRow("no file") << QByteArray() << QStringList() << QList<int>() << "Cannot read";
}

void TestConformerSearch::readsTheRanking()
{
    QFETCH(QByteArray, csv);
    QFETCH(QStringList, names);
    QFETCH(QList<int>, degeneracy);
    QFETCH(QString, error);
    // Each row writes to a file named after its data tag; the "no file" row writes nothing, so
    // readTable meets a path that does not exist.
    const QString path = m_work.filePath(QStringLiteral("ranking/%1.csv").arg(QTest::currentDataTag()));
    if (!csv.isEmpty())
        writeFile(path, csv);
    QString why;
    const std::vector<ConformerSearch::TableRow> rows = ConformerSearch::readTable(path, &why);
    QStringList read;
    QList<int> degeneracies;
    for (const ConformerSearch::TableRow &row : rows) {
        read << row.name;
        degeneracies << row.degeneracy;
    }
    QCOMPARE(read, names);
    QCOMPARE(degeneracies, degeneracy);
    // When an error is expected, why must contain it; otherwise why must stay empty.
    QVERIFY2(error.isEmpty() ? why.isEmpty() : why.contains(error), qPrintable(why));
    // Only the first row yields two names, and the file's 0.5810 must read back as 0.581.
    if (names.size() == 2) {
        QCOMPARE(rows[1].energy, -13.09);
        QCOMPARE(rows[1].deltaKcal, 0.581);
        QCOMPARE(rows[1].population, 42.86);
    }
}

void TestConformerSearch::progressInWords_data()
{
    QTest::addColumn<int>("done");
    QTest::addColumn<int>("failed");
    QTest::addColumn<int>("total");
    QTest::addColumn<qint64>("elapsedMs");
    QTest::addColumn<qint64>("remainingMs"); // -1: not known
    QTest::addColumn<QString>("text");
    QTest::newRow("nothing ended yet") << 0 << 0 << 3 << qint64(5400) << qint64(-1)
                                       << "step 2/7 sampling: 0/3 jobs, 0:05 elapsed";
    QTest::newRow("pace known") << 1 << 0 << 3 << qint64(65000) << qint64(130000)
                                << "step 2/7 sampling: 1/3 jobs, 1:05 elapsed, about 2:10 left";
    // 3723000 ms is 3723 s, which shows as 1:02:03 once it passes an hour.
    QTest::newRow("a failed job") << 2 << 1 << 3 << qint64(3723000) << qint64(0)
                                  << "step 2/7 sampling: 2/3 jobs (1 failed), 1:02:03 elapsed, about 0:00 left";
    // 59999 ms shows as 0:59, so part seconds are dropped, and a total of zero leaves out the job
    // count.
    QTest::newRow("a step without jobs") << 0 << 0 << 0 << qint64(59999) << qint64(-1)
                                         << "step 2/7 sampling, 0:59 elapsed";
}

void TestConformerSearch::progressInWords()
{
    QFETCH(int, done);
    QFETCH(int, failed);
    QFETCH(int, total);
    QFETCH(qint64, elapsedMs);
    QFETCH(qint64, remainingMs);
    QFETCH(QString, text);
    Workflow::Progress progress;
    // Zero-based, so it shows as step 2/7.
    progress.step = 1;
    progress.steps = 7;
    progress.stepName = QStringLiteral("sampling");
    progress.done = done;
    progress.failed = failed;
    progress.total = total;
    progress.elapsedMs = elapsedMs;
    // Left unset when unknown, which drops the "left" part of the text.
    if (remainingMs >= 0)
        progress.remainingStepMs = remainingMs;
    QCOMPARE(Workflow::progressText(progress), text);
}

void TestConformerSearch::refusesWhatCannotBeSearched_data()
{
    QTest::addColumn<QByteArray>("structure");
    QTest::addColumn<bool>("folderInUse");
    QTest::addColumn<QString>("says");
    QTest::newRow("not xyz") << QByteArray("this is no structure\n") << false << "cannot be read";
    // Two coordinates on the first atom line.
    QTest::newRow("cut atom line") << QByteArray("2\n\nH 0 0\nH 0 0 0.74\n") << false << "cannot be read";
    QTest::newRow("folder holds files") << QByteArray(hydrogen) << true << "holds files already";
}

void TestConformerSearch::refusesWhatCannotBeSearched()
{
    QFETCH(QByteArray, structure);
    QFETCH(bool, folderInUse);
    QFETCH(QString, says);
    QTemporaryDir dir;
    writeFile(dir.filePath("mol.xyz"), structure);
    if (folderInUse)
        writeFile(dir.filePath("mol_confsearch/notes.txt"), "mine");
    JobService service(m_ini);
    ConformerSearch::Settings settings;
    // No folder is given, so the search would use mol_confsearch next to the structure, which the
    // third row has already filled.
    settings.structurePath = dir.filePath("mol.xyz");
    QString error;
    QVERIFY(!ConformerSearch::create(service, settings, &error));
    QVERIFY2(error.contains(says), qPrintable(error));
    // A refusal must leave the structure file as it was and queue no job.
    QCOMPARE(readFile(dir.filePath("mol.xyz")), structure);
    QCOMPARE(service.table().size(), std::size_t(0));
}

// Creates a QCoreApplication, whose event loop the signals and the xtb processes need.
QTEST_GUILESS_MAIN(TestConformerSearch)
#include "tst_conformersearch.moc"
