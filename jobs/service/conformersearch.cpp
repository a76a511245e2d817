/*
 * Builds a conformer search as a Workflow of named steps. It optimises the input, runs
 * metadynamics sampling, optimises snapshots taken from the trajectories and sorts them into
 * conformers. With the Hessian option it also computes Hessians, re-optimises saddle points and
 * ranks the conformers by free energy. Each step's job-making lambda shares one Search object and
 * reads what earlier steps left on disk under fixed file names. create checks the input, fixes an
 * absolute output folder and records the settings as JSON through setKind, so rebuild can
 * reconstruct the same workflow from that record after a restart.
 */
#include "jobs/service/conformersearch.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QSaveFile>

#include "jobs/model/launchrules.h"
#include "jobs/results/resultsreader.h"
#include "jobs/workflows/framereader.h"
#include "setup/commandbuilder.h"

namespace ConformerSearch {

namespace {

// Step names, which also name their folders ("1_optimise"). Every step reads
// what it needs from the files of the steps before, under fixed names, so a
// step can be computed again after a restart.
const QString optimiseStep = QStringLiteral("optimise");
const QString samplingStep = QStringLiteral("sampling");
const QString snapshotsStep = QStringLiteral("snapshots");
const QString sortingStep = QStringLiteral("sorting");
const QString hessianStep = QStringLiteral("hessian");
const QString saddlesStep = QStringLiteral("saddles");
// Only added to the workflow when the Hessian option is set; the sorting step then no longer
// writes the final files.
const QString resultsStep = QStringLiteral("results");

// File names xtb leaves in a job's folder: the optimised structure, the structure displaced along
// an imaginary mode, and the metadynamics trajectory.
const QString optimised = QStringLiteral("xtbopt.xyz");
const QString displaced = QStringLiteral("xtbhess.xyz");
const QString trajectory = QStringLiteral("xtb.trj");

// The method, charge, unpaired electrons and solvent of the form, as xtb's arguments.
QString modelArguments(const CommandForm &given, const QString &method)
{
    // A fresh form that copies only the model fields, so the built command carries nothing else
    // from the user's form.
    CommandForm form;
    form.method = method;
    form.spinPolarized = given.spinPolarized;
    // A blank charge or unpaired count becomes "0" rather than an empty argument.
    form.charge = given.charge.trimmed().isEmpty() ? QStringLiteral("0") : given.charge.trimmed();
    form.unpairedElectrons =
        given.unpairedElectrons.trimmed().isEmpty() ? QStringLiteral("0") : given.unpairedElectrons.trimmed();
    form.useSolvent = given.useSolvent;
    form.solventModel = given.solventModel;
    form.solvent = given.solvent;
    const QString command = CommandBuilder::build(form).finalCommand;
    // Keeps the text before the first "> ", dropping the output redirection; if none is found,
    // indexOf gives -1 and left returns the whole command.
    return command.left(command.indexOf(QLatin1String("> "))).trimmed();
}

// The sampling method as the form names it.
QString samplingMethod(MetadynInput::Method method)
{
    // Any method other than GfnFf maps to GFN2-xTB, matching the strings toJson records.
    return method == MetadynInput::Method::GfnFf ? QStringLiteral("GFN-FF") : QStringLiteral("GFN2-xTB");
}

// A result: whole or not at all, and on the disk before it is reported.
bool writeText(const QString &path, const QString &text, QString *error)
{
    // The mkpath result is not checked; a folder that could not be made shows up as the open
    // failing.
    QDir().mkpath(LaunchRules::folderPart(path));
    // QSaveFile writes to a temporary file and renames it on commit, so a reader sees either the
    // old file or the complete new one.
    QSaveFile file(path);
    const QByteArray bytes = text.toUtf8();
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        *error = QStringLiteral("Cannot write %1: %2").arg(path, file.errorString());
        return false;
    }
    return true;
}

// A job's structure, one of hundreds in a step: written plainly, without
// the flush to disk a result gets. A step whose jobs were not all recorded
// computes them again at the next start, and a job that starts from a
// structure lost by a crash of the machine fails with the structure check.
bool writeJobStructure(const QString &path, const QString &text, QString *error)
{
    // Truncate matters when a restarted step rewrites a job structure: a shorter text must not
    // leave the old file's tail behind.
    QDir().mkpath(LaunchRules::folderPart(path));
    QFile file(path);
    const QByteArray bytes = text.toUtf8();
    // flush hands Qt's buffer to the operating system only; it does not force the bytes to disk.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size() || !file.flush()) {
        *error = QStringLiteral("Cannot write %1: %2").arg(path, file.errorString());
        return false;
    }
    return true;
}

// The one frame of an optimised structure, with its energy.
std::optional<FrameReader::Frame> structureIn(const QString &path, QString *error)
{
    // Reads every frame but keeps only the first; its energy is optional and may be absent.
    const FrameReader::Frames read = FrameReader::read(path);
    if (!read.error.isEmpty() || read.frames.empty()) {
        *error = read.error.isEmpty() ? QStringLiteral("%1 holds no structure").arg(path) : read.error;
        return std::nullopt;
    }
    return read.frames.front();
}

// Empty when `file` exists in the job folder, which step checks read as success; otherwise a
// message pointing at the job's output.
QString missing(const WorkflowOutcome &outcome, const QString &file)
{
    return QFileInfo(LaunchRules::joinPath(outcome.folder, file)).isFile()
               ? QString()
               : QStringLiteral("xtb wrote no %1 (see %2)").arg(file, outcome.outputFile);
}

// What every step's functions share: the settings and where the steps' folders are.
struct Search
{
    // Copied in whole from the workflow's settings; `folder` is absolute, as create and rebuild
    // ensure.
    Settings settings;
    QString folder;
    QString model;    // the form's method, charge, spin, solvent
    QString sampling; // the same with the sampling method
    // Step names in workflow order, filled by build after all steps are listed; stepFolder takes
    // its index from here.
    std::vector<QString> steps;
    // Emits the workflow's message signal; set by build only after the workflow exists.
    std::function<void(const QString &)> tell;

    QString stepFolder(const QString &step) const
    {
        // A name not in `steps` would give the index steps.size().
        const auto at = std::find(steps.begin(), steps.end(), step);
        return LaunchRules::joinPath(folder, Workflow::stepFolderName(int(at - steps.begin()), step));
    }
    QString referencePath() const
    {
        // The optimise step's one job is named "optimise", so its folder sits inside the step
        // folder under that name.
        return LaunchRules::joinPath(LaunchRules::joinPath(stepFolder(optimiseStep), optimiseStep), optimised);
    }
    QString sortedPath() const
    {
        // The sorting step's ensemble carries the same file name as the final ensemble but lives
        // in the step folder.
        return LaunchRules::joinPath(stepFolder(sortingStep), QString::fromLatin1(ensembleFileName));
    }
    // Writes `molecule` as <step folder>/<name>/<name>.xyz: the structure of
    // the job `name`, in its job folder already, where the launch finds it
    // and copies nothing.
    std::optional<WorkflowJob> job(const QString &step, const QString &name, const Molecule &molecule,
                                   const QString &arguments, QString *error) const
    {
        // The structure goes into the job's own folder, <step folder>/<name>/<name>.xyz, so the
        // name must be unique within the step.
        WorkflowJob job;
        job.name = name;
        job.structurePath =
            LaunchRules::joinPath(LaunchRules::joinPath(stepFolder(step), name), name + QStringLiteral(".xyz"));
        job.arguments = arguments;
        if (!writeJobStructure(job.structurePath, FrameReader::xyzFrame(molecule, name), error))
            return std::nullopt;
        return job;
    }
    // The final files, ranked by what the result's energies are (E or G).
    bool writeResult(const ConformerSort::Result &result, const ConformerSort::Settings &sort, QString *error) const
    {
        // The ensemble is written first; if it fails, && skips the table and `error` holds the
        // ensemble's message.
        return writeText(LaunchRules::joinPath(folder, QString::fromLatin1(ensembleFileName)),
                         ConformerSort::ensembleXyz(result, sort), error) &&
               writeText(LaunchRules::joinPath(folder, QString::fromLatin1(tableFileName)), ConformerSort::csv(result),
                         error);
    }
    void tellSetApart(const ConformerSort::Result &result, const QStringList &names) const
    {
        // `source` indexes the candidate list, which `names` mirrors entry for entry; value()
        // gives an empty name for an index outside it.
        for (const ConformerSort::SetApart &apart : result.setApart)
            tell(QStringLiteral("%1 set apart: %2").arg(names.value(apart.source), apart.reason));
    }
};

std::vector<WorkflowJob> optimiseJobs(const Search &search)
{
    // The one job reads the user's structure in place; its name fixes the folder that
    // referencePath points to.
    WorkflowJob job;
    job.name = optimiseStep;
    job.structurePath = search.settings.structurePath;
    job.arguments = search.model + QStringLiteral(" --opt");
    return {job};
}

std::vector<WorkflowJob> samplingJobs(const Search &search, QString *error)
{
    // Every metadynamics run starts from the optimised input, not the user's original structure.
    const std::optional<FrameReader::Frame> start = structureIn(search.referencePath(), error);
    if (!start)
        return {};
    std::vector<WorkflowJob> jobs;
    // The run count and lengths come from the plan and the sampling method; each run gets its own
    // input.inp text.
    const std::vector<MetadynInput::Run> runs =
        MetadynInput::runs(start->molecule, search.settings.sampling, search.settings.plan);
    for (std::size_t i = 0; i < runs.size(); ++i) {
        // Jobs are named md_1, md_2, …; snapshot names are built from these.
        std::optional<WorkflowJob> job = search.job(samplingStep, QStringLiteral("md_%1").arg(i + 1), start->molecule,
                                                    search.sampling + QStringLiteral(" --md --input input.inp"), error);
        // One structure that cannot be written abandons the whole step, with `error` saying which.
        if (!job)
            return {};
        job->inputText = MetadynInput::text(runs[i]);
        job->method = samplingMethod(search.settings.sampling);
        jobs.push_back(*job);
    }
    return jobs;
}

QString samplingCheck(const WorkflowOutcome &outcome, const ResultsReader::Results *)
{
    QFile output(outcome.outputFile);
    // An output that cannot be read leaves the judgement to the trajectory.
    const QString failure = output.open(QIODevice::ReadOnly) ? MetadynInput::failure(output) : QString();
    return failure.isEmpty() ? missing(outcome, trajectory) : failure;
}

std::vector<WorkflowJob> snapshotJobs(const Search &search, const std::vector<WorkflowOutcome> &runs, QString *error)
{
    std::vector<WorkflowJob> jobs;
    // At least one snapshot per run is requested, even if the setting is zero or negative.
    const FrameReader::Selection selection{1, std::max(1, search.settings.snapshotsPerRun)};
    for (const WorkflowOutcome &run : runs) {
        // Failed runs are skipped silently, since the workflow already reported them.
        if (!run.ok)
            continue;
        const FrameReader::Frames frames = FrameReader::read(LaunchRules::joinPath(run.folder, trajectory), selection);
        if (!frames.error.isEmpty()) {
            // An unreadable trajectory costs only that run's snapshots; the others still go on.
            search.tell(QStringLiteral("%1: %2").arg(run.name, frames.error));
            continue;
        }
        for (const FrameReader::Frame &frame : frames.frames) {
            // The frame index is 1-based and padded to four digits: run md_2, frame index 4 gives
            // md_2_0005.
            const QString name = QStringLiteral("%1_%2").arg(run.name).arg(frame.index + 1, 4, 10, QLatin1Char('0'));
            std::optional<WorkflowJob> job =
                search.job(snapshotsStep, name, frame.molecule, search.model + QStringLiteral(" --opt"), error);
            if (!job)
                return {};
            jobs.push_back(*job);
        }
    }
    // Only when nothing failed earlier: without this, a sampling that yields no frames would end
    // the step with no jobs and no reason.
    if (jobs.empty() && error->isEmpty())
        *error = QStringLiteral("The sampling gave no snapshots");
    return jobs;
}

// Sorts the optimised snapshots and the optimised input into conformers.
bool sortSnapshots(const Search &search, const std::vector<WorkflowOutcome> &snapshots, QString *error)
{
    // The optimised input always joins as candidate 0, named "optimise", so the search never loses
    // the starting conformer.
    const std::optional<FrameReader::Frame> reference = structureIn(search.referencePath(), error);
    if (!reference)
        return false;
    std::vector<ConformerSort::Candidate> candidates;
    QStringList names;
    // A frame without an energy enters as NaN, leaving the sorter to judge it.
    candidates.push_back({reference->molecule, reference->energy.value_or(qQNaN())});
    names << optimiseStep;
    for (const WorkflowOutcome &snapshot : snapshots) {
        if (!snapshot.ok)
            continue;
        QString why;
        const std::optional<FrameReader::Frame> frame =
            structureIn(LaunchRules::joinPath(snapshot.folder, optimised), &why);
        // A snapshot whose optimised structure is unreadable is reported and left out; the sort
        // still runs on the rest.
        if (!frame) {
            search.tell(QStringLiteral("%1: %2").arg(snapshot.name, why));
            continue;
        }
        candidates.push_back({frame->molecule, frame->energy.value_or(qQNaN())});
        names << snapshot.name;
    }
    ConformerSort::Settings sort = search.settings.sort;
    // This sort ranks by the electronic energy E, whatever the settings say; free energies come
    // only from the Hessian branch.
    sort.freeEnergy = false;
    const ConformerSort::Result result = ConformerSort::sort(reference->molecule, candidates, sort);
    if (!result.error.isEmpty()) {
        *error = result.error;
        return false;
    }
    search.tellSetApart(result, names);
    // The sorted ensemble is always written to the sorting folder, because hessianJobs reads its
    // frames from there.
    if (!writeText(search.sortedPath(), ConformerSort::ensembleXyz(result, sort), error))
        return false;
    // With Hessians on, the final files are left to rankByFreeEnergy; otherwise they are written
    // from this sort.
    return search.settings.hessian || search.writeResult(result, sort, error);
}

QString thermoInput(double temperature)
{
    // E.g. 298.15 gives "$thermo\n    temp=298.15\n$end\n", the xtb input setting the
    // thermochemistry temperature.
    return QStringLiteral("$thermo\n    temp=%1\n$end\n").arg(temperature);
}

std::vector<WorkflowJob> hessianJobs(const Search &search, QString *error)
{
    // Reads the ensemble the sorting step wrote; each of its frames becomes one Hessian job.
    const FrameReader::Frames sorted = FrameReader::read(search.sortedPath());
    if (!sorted.error.isEmpty()) {
        *error = sorted.error;
        return {};
    }
    std::vector<WorkflowJob> jobs;
    for (const FrameReader::Frame &frame : sorted.frames) {
        // Named by the frame's 1-based index, padded to three digits: index 0 gives conf_001.
        std::optional<WorkflowJob> job =
            search.job(hessianStep, QStringLiteral("conf_%1").arg(frame.index + 1, 3, 10, QLatin1Char('0')),
                       frame.molecule, search.model + QStringLiteral(" --ohess tight --input input.inp"), error);
        if (!job)
            return {};
        job->inputText = thermoInput(search.settings.sort.temperature);
        jobs.push_back(*job);
    }
    return jobs;
}

// Why a Hessian job's results cannot be ranked, or empty.
QString hessianProblem(const WorkflowOutcome &outcome, const ResultsReader::Results &results)
{
    // Checked in order: unreadable output, then no total free energy, then no optimised structure.
    if (!results.readable)
        return results.readError;
    if (!results.totalFreeEnergy)
        return QStringLiteral("%1 holds no free energy").arg(outcome.outputFile);
    return missing(outcome, optimised);
}

QString hessianCheck(const WorkflowOutcome &outcome, const ResultsReader::Results *read)
{
    // Without results already read, the check reads the output file itself.
    return hessianProblem(outcome, read ? *read : ResultsReader::readResults(outcome.outputFile));
}

bool isSaddle(const ResultsReader::Results &results)
{
    // An unknown count of imaginary frequencies is taken as no saddle point.
    return results.imaginaryFrequencies.value_or(0) > 0;
}

// Each saddle point once more from the structure xtb displaced along its imaginary mode.
std::vector<WorkflowJob> saddleJobs(const Search &search, const std::vector<WorkflowOutcome> &hessians, QString *error)
{
    std::vector<WorkflowJob> jobs;
    for (const WorkflowOutcome &hessian : hessians) {
        // Reads each Hessian output again; failed jobs and true minima get no re-optimisation.
        if (!hessian.ok || !isSaddle(ResultsReader::readResults(hessian.outputFile)))
            continue;
        QString why;
        const std::optional<FrameReader::Frame> frame =
            structureIn(LaunchRules::joinPath(hessian.folder, displaced), &why);
        if (!frame) {
            search.tell(QStringLiteral("%1 is a saddle point: %2").arg(hessian.name, why));
            continue;
        }
        // Keeps the Hessian job's name, so rankByFreeEnergy finds the re-optimisation in the
        // saddles folder under the same name.
        std::optional<WorkflowJob> job =
            search.job(saddlesStep, hessian.name, frame->molecule,
                       search.model + QStringLiteral(" --ohess tight --input input.inp"), error);
        if (!job)
            return {};
        job->inputText = thermoInput(search.settings.sort.temperature);
        jobs.push_back(*job);
    }
    return jobs;
}

// The conformers ranked by G: each Hessian job's, or its re-optimisation's
// where it was a saddle point; saddle points still are set apart.
bool rankByFreeEnergy(const Search &search, QString *error)
{
    const std::optional<FrameReader::Frame> reference = structureIn(search.referencePath(), error);
    if (!reference)
        return false;
    const QDir hessians(search.stepFolder(hessianStep));
    const QDir saddles(search.stepFolder(saddlesStep));
    std::vector<ConformerSort::Candidate> candidates;
    QStringList names;
    // Sorted by name; the zero-padded conf_ names put the jobs in ensemble order.
    const QStringList jobs = hessians.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString &name : jobs) {
        // The saddles folder entry exists as soon as its structure was written, so a failed
        // re-optimisation drops the conformer rather than falling back to the Hessian result.
        const bool again = saddles.exists(name);
        WorkflowOutcome outcome;
        outcome.name = name;
        outcome.folder = (again ? saddles : hessians).filePath(name);
        outcome.outputFile = LaunchRules::joinPath(outcome.folder, name + QStringLiteral(".out"));
        // Read once for the check, the saddle point and the energy.
        const ResultsReader::Results results = ResultsReader::readResults(outcome.outputFile);
        if (!hessianProblem(outcome, results).isEmpty())
            continue; // named when its job ended
        // A structure that is still a saddle point after re-optimisation is reported here, because
        // it never reaches the sorter.
        if (isSaddle(results)) {
            search.tell(QStringLiteral("%1 set apart: a saddle point%2")
                            .arg(name, again ? QStringLiteral(" after re-optimisation") : QString()));
            continue;
        }
        QString why;
        const std::optional<FrameReader::Frame> frame =
            structureIn(LaunchRules::joinPath(outcome.folder, optimised), &why);
        if (!frame) {
            search.tell(QStringLiteral("%1: %2").arg(name, why));
            continue;
        }
        // Here the candidate's energy is G, not E; hessianProblem has already made sure it is
        // present.
        candidates.push_back({frame->molecule, *results.totalFreeEnergy});
        names << name;
    }
    // A ranking with no candidate at all is a failure of the step, not an empty result.
    if (candidates.empty()) {
        *error = QStringLiteral("No conformer has a free energy");
        return false;
    }
    ConformerSort::Settings sort = search.settings.sort;
    // The same sort settings as before, but now the ranking is by free energy.
    sort.freeEnergy = true;
    const ConformerSort::Result result = ConformerSort::sort(reference->molecule, candidates, sort);
    if (!result.error.isEmpty()) {
        *error = result.error;
        return false;
    }
    search.tellSetApart(result, names);
    return search.writeResult(result, sort, error);
}

} // namespace

QString outputFolder(const Settings &settings)
{
    // A folder given explicitly wins; otherwise it goes beside the structure, named after it with
    // "_confsearch" appended.
    if (!settings.folder.isEmpty())
        return settings.folder;
    return LaunchRules::joinPath(LaunchRules::folderPart(settings.structurePath),
                                 LaunchRules::itemName(settings.structurePath) + QStringLiteral("_confsearch"));
}

namespace {

// The workflow of `settings`, whose folder is absolute: from the start or,
// rebuilt, where a restart found it.
std::unique_ptr<Workflow> build(JobService &service, const Settings &settings, QObject *parent)
{
    const QString folder = settings.folder;
    // Shared through a shared_ptr so every step lambda holds the same Search, which outlives
    // build.
    auto search = std::make_shared<Search>();
    search->settings = settings;
    search->folder = folder;
    // Two argument strings from the same form: one with the form's method for optimisations and
    // Hessians, one with the sampling method for the metadynamics runs.
    search->model = modelArguments(settings.form.form, settings.form.form.method);
    search->sampling = modelArguments(settings.form.form, samplingMethod(settings.sampling));

    using Before = std::vector<WorkflowOutcome>;
    std::vector<Workflow::Step> steps;
    steps.push_back(
        {optimiseStep, [search](const Before &, QString *) { return optimiseJobs(*search); },
         [](const WorkflowOutcome &outcome, const ResultsReader::Results *) { return missing(outcome, optimised); }});
    steps.push_back(
        {samplingStep, [search](const Before &, QString *why) { return samplingJobs(*search, why); }, samplingCheck});
    steps.push_back(
        {snapshotsStep, [search](const Before &runs, QString *why) { return snapshotJobs(*search, runs, why); },
         [](const WorkflowOutcome &outcome, const ResultsReader::Results *) { return missing(outcome, optimised); }});
    // The sorting step creates no jobs; its work is done while its job list is asked for, and it
    // fails only through `why`.
    steps.push_back({sortingStep,
                     [search](const Before &snapshots, QString *why) {
                         sortSnapshots(*search, snapshots, why);
                         return std::vector<WorkflowJob>();
                     },
                     {}});
    if (settings.hessian) {
        steps.push_back(
            {hessianStep, [search](const Before &, QString *why) { return hessianJobs(*search, why); }, hessianCheck});
        Workflow::Step saddles{
            saddlesStep, [search](const Before &hessians, QString *why) { return saddleJobs(*search, hessians, why); },
            hessianCheck};
        // A saddle point that cannot be re-optimised only drops out of the ranking, so this step
        // is marked mayAllFail.
        saddles.mayAllFail = true;
        steps.push_back(saddles);
        steps.push_back({resultsStep,
                         [search](const Before &, QString *why) {
                             rankByFreeEnergy(*search, why);
                             return std::vector<WorkflowJob>();
                         },
                         {}});
    }
    // Filled before any step runs, so stepFolder indices match the order the Workflow numbers its
    // folders in.
    for (const Workflow::Step &step : steps)
        search->steps.push_back(step.name);

    auto workflow = std::make_unique<Workflow>(
        service, QStringLiteral("Conformer search of %1").arg(LaunchRules::fileNamePart(settings.structurePath)),
        folder, settings.form, std::move(steps), parent);
    Workflow *raw = workflow.get();
    // Captures the raw workflow pointer; Search is owned by the workflow's step lambdas, so it
    // cannot outlive the workflow.
    search->tell = [raw](const QString &text) { emit raw->message(text); };
    return workflow;
}

} // namespace

std::optional<MetadynInput::Plan> suggestedPlan(const QString &structurePath, MetadynInput::Method sampling,
                                                QString *error)
{
    // Reads the first frame only, enough to size the runs.
    const FrameReader::Frames read = FrameReader::read(structurePath, {1, 1});
    if (!read.error.isEmpty() || read.frames.empty()) {
        *error = QStringLiteral("%1 cannot be read as an XYZ structure%2")
                     .arg(structurePath, read.error.isEmpty() ? QString() : QStringLiteral(": ") + read.error);
        return std::nullopt;
    }
    const std::vector<MetadynInput::Run> runs = MetadynInput::runs(read.frames.front().molecule, sampling);
    // The plan gives the number of runs and the first run's length, or 0 ps when the molecule
    // yields no runs.
    return MetadynInput::Plan{int(runs.size()), runs.empty() ? 0.0 : runs.front().timePs};
}

std::vector<TableRow> readTable(const QString &path, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        *error = QStringLiteral("Cannot read %1: %2").arg(path, file.errorString());
        return {};
    }
    std::vector<TableRow> rows;
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (int i = 1; i < lines.size(); ++i) {
        // The numbers are the last four fields; the name, quoted where it
        // holds a comma, is the rest.
        const QString line = lines.at(i).trimmed();
        // E.g. "a,b",-10.5,0.00,1,45.2 splits into six fields; the last four are the numbers, and
        // the first two rejoin as "a,b", which loses its quotes to become a,b.
        QStringList fields = line.split(QLatin1Char(','));
        bool ok = fields.size() >= 5;
        TableRow row;
        if (ok) {
            const QStringList numbers = fields.mid(fields.size() - 4);
            bool read[4] = {};
            row.energy = numbers[0].toDouble(&read[0]);
            row.deltaKcal = numbers[1].toDouble(&read[1]);
            row.degeneracy = numbers[2].toInt(&read[2]);
            row.population = numbers[3].toDouble(&read[3]);
            ok = read[0] && read[1] && read[2] && read[3];
            QString name = fields.mid(0, fields.size() - 4).join(QLatin1Char(','));
            if (name.size() >= 2 && name.startsWith(QLatin1Char('"')) && name.endsWith(QLatin1Char('"')))
                name = name.mid(1, name.size() - 2).replace(QStringLiteral("\"\""), QStringLiteral("\""));
            row.name = name;
        }
        // One bad line rejects the whole table with no rows.
        if (!ok) {
            *error = QStringLiteral("%1, line %2 is no conformer: %3").arg(path).arg(i + 1).arg(line);
            return {};
        }
        rows.push_back(row);
    }
    // An empty table still returns its empty list, but `error` is set.
    if (rows.empty())
        *error = QStringLiteral("%1 names no conformer").arg(path);
    return rows;
}

std::unique_ptr<Workflow> create(JobService &service, const Settings &settings, QString *error, QObject *parent)
{
    // Checked in order: the structure path, then that its first frame reads as XYZ, then an empty
    // output folder that can be created.
    QString problem = LaunchRules::structureProblem(settings.structurePath);
    if (problem.isEmpty()) {
        const FrameReader::Frames read = FrameReader::read(settings.structurePath, {1, 1});
        if (!read.error.isEmpty() || read.frames.empty())
            problem =
                QStringLiteral("%1 cannot be read as an XYZ structure%2")
                    .arg(settings.structurePath, read.error.isEmpty() ? QString() : QStringLiteral(": ") + read.error);
    }
    // Made absolute here, so the recorded settings do not depend on the working directory at
    // rebuild time.
    const QString folder = QDir(outputFolder(settings)).absolutePath();
    if (problem.isEmpty() && !QDir(folder).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot))
        problem = QStringLiteral("The output folder %1 holds files already; please choose another").arg(folder);
    if (problem.isEmpty() && !QDir().mkpath(folder))
        problem = QStringLiteral("Cannot create the output folder %1").arg(folder);
    if (!problem.isEmpty()) {
        *error = problem;
        return nullptr;
    }
    // The settings are recorded with the absolute folder, since rebuild refuses a relative one.
    Settings recorded = settings;
    recorded.folder = folder;
    std::unique_ptr<Workflow> workflow = build(service, recorded, parent);
    workflow->setKind(QString::fromLatin1(kind), toJson(recorded));
    return workflow;
}

std::unique_ptr<Workflow> rebuild(JobService &service, const QJsonObject &settings, QString *error)
{
    const Settings read = fromJson(settings);
    // build needs an absolute folder to find every step's files again.
    if (read.folder.isEmpty() || QDir::isRelativePath(read.folder)) {
        *error = QStringLiteral("its settings name no output folder");
        return nullptr;
    }
    std::unique_ptr<Workflow> workflow = build(service, read, nullptr);
    // Keeps the record exactly as it was read rather than re-serialising the parsed settings.
    workflow->setKind(QString::fromLatin1(kind), settings);
    return workflow;
}

namespace {

// The sorting's numbers under their keys in the record.
const std::pair<const char *, double ConformerSort::Settings::*> sortFields[] = {
    {"window_kcal", &ConformerSort::Settings::windowKcal},
    {"same_energy_kcal", &ConformerSort::Settings::sameEnergyKcal},
    {"rotational_fraction", &ConformerSort::Settings::rotationalFraction},
    {"rmsd", &ConformerSort::Settings::rmsd},
    {"mirror_rmsd", &ConformerSort::Settings::mirrorRmsd},
    {"temperature", &ConformerSort::Settings::temperature},
};

} // namespace

QJsonObject toJson(const Settings &settings)
{
    // The sampling method is stored by its form name; fromJson recognises only "GFN-FF" and
    // otherwise keeps the default.
    QJsonObject object{
        {QStringLiteral("form"), FormStateIo::toJson(settings.form)},
        {QStringLiteral("structure"), settings.structurePath},
        {QStringLiteral("folder"), settings.folder},
        {QStringLiteral("sampling"),
         settings.sampling == MetadynInput::Method::GfnFf ? QStringLiteral("GFN-FF") : QStringLiteral("GFN2-xTB")},
        {QStringLiteral("runs"), settings.plan.runs},
        {QStringLiteral("time_ps"), settings.plan.timePs},
        {QStringLiteral("snapshots_per_run"), settings.snapshotsPerRun},
        {QStringLiteral("hessian"), settings.hessian},
    };
    // The sortFields table of member pointers gives toJson and fromJson a single list of keys for
    // the sort numbers.
    for (const auto &[key, member] : sortFields)
        object.insert(QLatin1String(key), settings.sort.*member);
    return object;
}

Settings fromJson(const QJsonObject &object)
{
    // Starts from default Settings, so any key absent from the record keeps its default value.
    Settings settings;
    settings.form = FormStateIo::fromJson(object.value(QStringLiteral("form")).toObject());
    settings.structurePath = object.value(QStringLiteral("structure")).toString();
    settings.folder = object.value(QStringLiteral("folder")).toString();
    if (object.value(QStringLiteral("sampling")).toString() == QLatin1String("GFN-FF"))
        settings.sampling = MetadynInput::Method::GfnFf;
    settings.plan.runs = object.value(QStringLiteral("runs")).toInt(settings.plan.runs);
    settings.plan.timePs = object.value(QStringLiteral("time_ps")).toDouble(settings.plan.timePs);
    settings.snapshotsPerRun = object.value(QStringLiteral("snapshots_per_run")).toInt(settings.snapshotsPerRun);
    settings.hessian = object.value(QStringLiteral("hessian")).toBool(settings.hessian);
    for (const auto &[key, member] : sortFields)
        settings.sort.*member = object.value(QLatin1String(key)).toDouble(settings.sort.*member);
    return settings;
}

} // namespace ConformerSearch
