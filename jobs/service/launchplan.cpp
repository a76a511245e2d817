/*
 * Turns a caller's request, plus one reading of the settings, into a LaunchRequest: the job's
 * fields, its command line, the lines shown as diagnostics, and the form text recorded with it.
 * fromForm() fills in what every kind of launch takes from the form. The three builders differ in
 * the folder and output name they choose and in how the command line is put together.
 */
#include "jobs/service/launchplan.h"

#include "jobs/model/launchrules.h"
#include "setup/commandbuilder.h"
#include "setup/shellquote.h"

namespace LaunchPlan {

namespace {

// What a single job and a batch item both take from the form and the settings.
LaunchRequest fromForm(const CommandForm &form, const LaunchSettings &settings)
{
    LaunchRequest request;
    request.settings = settings;
    request.job.task = form.task;
    request.job.method = form.method;
    // A CPU field that is not a number gives 0.
    request.job.cpus = form.cpuCount.trimmed().toInt();
    // The method must match this name exactly for gfn0 to be set.
    request.gfn0 = form.method == QLatin1String("GFN0-xTB");
    return request;
}

} // namespace

LaunchRequest singleJob(const JobRequest &request, const LaunchSettings &settings)
{
    LaunchRequest launch = fromForm(request.form.form, settings);
    launch.job.name = request.name;
    launch.job.structurePath = request.structurePath;
    launch.job.folder = LaunchRules::jobFolderPath(request.structurePath, request.name);
    launch.job.outputFile = request.name + QStringLiteral(".out");
    // A single job runs the command field exactly as the user left it, edited or not, placed after
    // the xtb path from the settings.
    launch.job.commandLine = LaunchRules::commandLine(settings.backendXtbPath, request.form.finalCommand);
    launch.commandLines << launch.job.commandLine;
    launch.inputText = request.form.inputText;
    launch.job.form = FormStateIo::toText(request.form);
    return launch;
}

LaunchRequest batchItem(const JobRequest &request, const LaunchSettings &settings)
{
    const QString &path = request.structurePath;
    // With no name given, the item takes the one LaunchRules::itemName derives from its structure
    // path.
    const QString name = request.name.isEmpty() ? LaunchRules::itemName(path) : request.name;
    CommandForm form = request.form.form;
    // The command from the unchanged form is kept only for the diagnostic line. Clearing the
    // structure name and setting the item's name makes the rebuilt command name no structure and
    // use this item's name.
    const QString shown = CommandBuilder::build(form).finalCommand.trimmed();
    form.structureName.clear();
    form.jobName = name;
    const CommandTexts item = CommandBuilder::build(form);

    LaunchRequest launch = fromForm(form, settings);
    launch.job.name = name;
    launch.job.structurePath = path;
    launch.job.folder = LaunchRules::itemFolderPath(path, name);
    launch.job.outputFile = LaunchRules::itemOutputName(path, name);
    launch.job.batchItem = true;
    // The structure goes right after the executable, as its quoted file name, followed by the
    // rebuilt options.
    launch.job.commandLine = LaunchRules::executable(settings.backendXtbPath) + QLatin1Char(' ') +
                             shellQuote(LaunchRules::fileNamePart(path)) + QLatin1Char(' ') +
                             item.finalCommand.trimmed();
    launch.commandLines << QStringLiteral("Oroginal command:  ") + shown
                        << QStringLiteral("modified command:  ") + launch.job.commandLine;
    launch.inputText = item.inputText;
    // The form is recorded as if this item alone had been set up: its own structure name and path,
    // and a command rebuilt from them. Reopening the record therefore shows what this item ran.
    FormState state = request.form;
    state.form = form;
    state.form.structureName = LaunchRules::fileNamePart(path);
    state.structurePath = path;
    state.finalCommand = CommandBuilder::build(state.form).finalCommand;
    state.inputText = item.inputText;
    launch.job.form = FormStateIo::toText(state);
    return launch;
}

LaunchRequest stepJob(const StepJobRequest &request, const LaunchSettings &settings)
{
    LaunchRequest launch = fromForm(request.form.form, settings);
    // One CPU, which matches the single thread the command line sets below.
    launch.job.cpus = 1;
    launch.job.task = request.task;
    // An empty method keeps the form's.
    if (!request.method.isEmpty())
        launch.job.method = request.method;
    launch.job.name = request.name;
    launch.job.structurePath = request.structurePath;
    launch.job.folder = request.folder;
    launch.job.outputFile = request.name + QStringLiteral(".out");
    launch.job.batchItem = true;
    // Example: name "c1" and arguments "--opt" give the two thread settings, the executable, the
    // quoted structure file name, "--opt", and then a redirect to the quoted "c1.out".
    launch.job.commandLine = QStringLiteral("OMP_NUM_THREADS=1 MKL_NUM_THREADS=1 ") +
                             LaunchRules::executable(settings.backendXtbPath) + QLatin1Char(' ') +
                             shellQuote(LaunchRules::fileNamePart(request.structurePath)) + QLatin1Char(' ') +
                             request.arguments.trimmed() + QStringLiteral(" > ") + shellQuote(launch.job.outputFile);
    launch.commandLines << launch.job.commandLine;
    launch.inputText = request.inputText;
    launch.job.form = FormStateIo::toText(request.form);
    return launch;
}

} // namespace LaunchPlan
