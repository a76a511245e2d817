#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QJsonDocument>
#include <QMainWindow>
#include <QScreen>
#include <QSocketNotifier>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include "app/appfont.h"
#include "app/appinfo.h"
#include "app/mainwindow.h"
#include "jobs/model/launchrules.h"
#include "jobs/results/comparison.h"
#include "jobs/results/irbands.h"
#include "jobs/results/jobresults.h"
#include "jobs/results/optlog.h"
#include "jobs/service/conformeroptions.h"
#include "jobs/service/conformersearch.h"
#include "jobs/service/jobservice.h"
#include "jobs/service/workflow.h"
#include "jobs/workflows/scanresults.h"
#include "tools/diagnostics.h"
#include "tools/settingsstore.h"
#include "tools/toolkitoptions.h"

namespace {

void describeOptions(QCommandLineParser &parser)
{
    parser.setApplicationDescription(QStringLiteral("Desktop front end for xtb, semi-empirical quantum chemistry "
                                                    "with the GFN methods."));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addOptions({
        {QStringLiteral("results"), QStringLiteral("Print the results of each job (a job folder or its .out file).")},
        {QStringLiteral("json"), QStringLiteral("With --results: one JSON object per job.")},
        {QStringLiteral("spectrum"), QStringLiteral("Print the broadened IR spectrum of a frequency run as CSV.")},
        {QStringLiteral("fwhm"), QStringLiteral("Band width at half height (default 20)."), QStringLiteral("cm-1"),
         QStringLiteral("20")},
        {QStringLiteral("shape"), QStringLiteral("Band shape: lorentzian (default) or gaussian."),
         QStringLiteral("shape"), QStringLiteral("lorentzian")},
        {QStringLiteral("scale"), QStringLiteral("Scaling factor for the wave numbers (default 1.0)."),
         QStringLiteral("factor"), QStringLiteral("1.0")},
        {QStringLiteral("from"), QStringLiteral("First wave number (default 400)."), QStringLiteral("cm-1"),
         QStringLiteral("400")},
        {QStringLiteral("to"), QStringLiteral("Last wave number, included (default 4000)."), QStringLiteral("cm-1"),
         QStringLiteral("4000")},
        {QStringLiteral("step"), QStringLiteral("Step between wave numbers (default 1)."), QStringLiteral("cm-1"),
         QStringLiteral("1")},
        {QStringLiteral("compare"), QStringLiteral("Rank jobs by energy with Boltzmann populations, as CSV.")},
        {QStringLiteral("temperature"),
         QStringLiteral("With --compare: the temperature; with --conformers: that of G and the populations "
                        "(default 298.15)."),
         QStringLiteral("K"), QStringLiteral("298.15")},
        {QStringLiteral("free-energy"), QStringLiteral("With --compare: rank by the free energy G.")},
        {QStringLiteral("scan"), QStringLiteral("Print a relaxed scan as CSV: coordinate, energy, kcal/mol above "
                                                "the lowest point.")},
        {QStringLiteral("conformers"),
         QStringLiteral("Search the conformers of a structure (XYZ); prints conformers.csv at the end."),
         QStringLiteral("structure")},
        {QStringLiteral("out"), QStringLiteral("With --conformers: the output folder, missing or empty."),
         QStringLiteral("folder")},
        {QStringLiteral("method"),
         QStringLiteral("With --conformers: gfn2 (default), gfn1, gfn0 or gfnff for the optimisations."),
         QStringLiteral("method")},
        {QStringLiteral("sampling"), QStringLiteral("With --conformers: gfn2 (default) or gfnff for the sampling."),
         QStringLiteral("method")},
        {QStringLiteral("chrg"), QStringLiteral("With --conformers: the charge (default 0)."), QStringLiteral("n")},
        {QStringLiteral("uhf"), QStringLiteral("With --conformers: unpaired electrons (default 0)."),
         QStringLiteral("n")},
        {QStringLiteral("alpb"), QStringLiteral("With --conformers: the solvent, ALPB model (water, ch2cl2, ...)."),
         QStringLiteral("solvent")},
        {QStringLiteral("gbsa"), QStringLiteral("With --conformers: the solvent, GBSA model."),
         QStringLiteral("solvent")},
        {QStringLiteral("window"), QStringLiteral("With --conformers: the energy window (default 6)."),
         QStringLiteral("kcal/mol")},
        {QStringLiteral("no-hessian"),
         QStringLiteral("With --conformers: no Hessians; conformers ranked by E instead of G.")},
        {QStringLiteral("runs"),
         QStringLiteral("With --conformers: metadynamics runs (default: from the molecule's size)."),
         QStringLiteral("n")},
        {QStringLiteral("length"),
         QStringLiteral("With --conformers: each run's length (default: from the molecule's size)."),
         QStringLiteral("ps")},
        {QStringLiteral("snapshots"), QStringLiteral("With --conformers: snapshots optimised per run (default 40)."),
         QStringLiteral("n")},
        {QStringLiteral("backend"),
         QStringLiteral("With --conformers: local, slurm or sge (default: that of settings.ini)."),
         QStringLiteral("name")},
    });
    parser.addPositionalArgument(
        QStringLiteral("paths"),
        QStringLiteral("Job folders or .out files, for --results, --spectrum, --compare, --scan."),
        QStringLiteral("[PATH...]"));
}

// The display-free reports write to standard output and complain on
// standard error; each gives 0, or 2 when a path holds no such result or an
// option's value is unusable.
void complain(const QString &text)
{
    std::fprintf(stderr, "%s: %s\n", qPrintable(QCoreApplication::applicationName()), qPrintable(text));
}

void print(const QString &text)
{
    std::fputs(text.toUtf8().constData(), stdout);
}

// A finite number: "inf" and "nan" are refused, as a word is.
bool numberOption(const QCommandLineParser &parser, const char *name, double &value)
{
    bool ok = false;
    const QString text = parser.value(QLatin1String(name));
    value = text.toDouble(&ok);
    if (!ok)
        complain(QStringLiteral("--%1: '%2' is not a number").arg(QLatin1String(name), text));
    else if (!std::isfinite(value))
        complain(QStringLiteral("--%1: '%2' is not a finite number").arg(QLatin1String(name), text));
    return ok && std::isfinite(value);
}

// Each job folder or output named on the command line with its results, in
// order; one that cannot be located is complained of and sets `code` to 2.
void forEachJob(const QCommandLineParser &parser, int &code,
                const std::function<void(const QString &path, const JobResults::Location &job,
                                         const ResultsReader::Results &results)> &use)
{
    for (const QString &path : parser.positionalArguments()) {
        const JobResults::Location job = JobResults::locate(path);
        if (!job.error.isEmpty()) {
            complain(job.error);
            code = 2;
            continue;
        }
        use(path, job, ResultsReader::readResults(job.output));
    }
}

int printResults(const QCommandLineParser &parser)
{
    int code = 0;
    forEachJob(
        parser, code, [&](const QString &, const JobResults::Location &job, const ResultsReader::Results &results) {
            if (parser.isSet(QStringLiteral("json"))) {
                print(QString::fromUtf8(
                          QJsonDocument(JobResults::summaryJson(job.name, results)).toJson(QJsonDocument::Compact)) +
                      QLatin1Char('\n'));
                return;
            }
            // The log's last cycle stands in only where xtb printed no final norm.
            std::optional<double> gnorm;
            if (results.converged && !results.gradientNorm) {
                const OptLog::Log log = OptLog::read(JobResults::optimisationLog(job));
                if (!log.cycles.empty())
                    gnorm = log.cycles.back().gnorm;
            }
            QString text = job.name + QLatin1Char('\n');
            for (const auto &line : JobResults::summaryLines(results, gnorm))
                text += QStringLiteral("  %1: %2\n").arg(line.first, line.second);
            print(text);
        });
    return code;
}

int printSpectrum(const QCommandLineParser &parser)
{
    const QStringList paths = parser.positionalArguments();
    if (paths.size() != 1) {
        complain(QStringLiteral("--spectrum takes one job folder or .out file"));
        return 2;
    }
    Spectrum::Broadening settings;
    const QString shape = parser.value(QStringLiteral("shape")).toLower();
    if (shape == QLatin1String("gaussian")) {
        settings.shape = Spectrum::Shape::Gaussian;
    } else if (shape != QLatin1String("lorentzian")) {
        complain(QStringLiteral("--shape: '%1' is neither lorentzian nor gaussian").arg(shape));
        return 2;
    }
    if (!numberOption(parser, "fwhm", settings.fwhm) || !numberOption(parser, "scale", settings.scale) ||
        !numberOption(parser, "from", settings.from) || !numberOption(parser, "to", settings.to) ||
        !numberOption(parser, "step", settings.step))
        return 2;
    if (const QString problem = Spectrum::check(settings); !problem.isEmpty()) {
        complain(problem);
        return 2;
    }
    const JobResults::Location job = JobResults::locate(paths.first());
    if (!job.error.isEmpty()) {
        complain(job.error);
        return 2;
    }
    const QString file = JobResults::vibrationalSpectrum(job);
    const Spectrum::Modes modes = Spectrum::read(file);
    if (!modes.error.isEmpty() || modes.real.empty()) {
        complain(QStringLiteral("%1: no vibrational spectrum (%2)")
                     .arg(paths.first(), modes.error.isEmpty()
                                             ? QStringLiteral("vibspectrum lists no modes")
                                             : QDir::toNativeSeparators(file) + QStringLiteral(": ") + modes.error));
        return 2;
    }
    print(Spectrum::csv(modes.real, settings));
    return 0;
}

int printScan(const QCommandLineParser &parser)
{
    const QStringList paths = parser.positionalArguments();
    if (paths.size() != 1) {
        complain(QStringLiteral("--scan takes one job folder or .out file"));
        return 2;
    }
    const ScanResults::Scan scan = ScanResults::read(JobResults::locate(paths.first()));
    if (!scan.curve.error.isEmpty()) {
        complain(QStringLiteral("%1: no scan (%2)").arg(paths.first(), scan.curve.error));
        return 2;
    }
    print(ScanResults::csv(scan.curve));
    return 0;
}

int printComparison(const QCommandLineParser &parser)
{
    double temperature = 0;
    if (!numberOption(parser, "temperature", temperature))
        return 2;
    if (!(temperature > 0)) {
        complain(QStringLiteral("--temperature must be above 0 K"));
        return 2;
    }
    const bool byFreeEnergy = parser.isSet(QStringLiteral("free-energy"));
    std::vector<Comparison::Entry> entries;
    QStringList names, folders;
    int code = 0;
    forEachJob(
        parser, code, [&](const QString &path, const JobResults::Location &job, const ResultsReader::Results &results) {
            const bool energy = results.normalEnd && results.totalEnergy;
            if (!energy) {
                complain(QStringLiteral("%1: no energy (%2)")
                             .arg(path, results.normalEnd ? QStringLiteral("the run printed none")
                                                          : ResultsReader::failureReason(results, std::nullopt)));
                code = 2;
            }
            Comparison::Entry entry = Comparison::entry(job.name, results);
            // xtb's G is for the temperatures it was computed at, no other.
            if (energy && byFreeEnergy && !Comparison::freeEnergyAt(entry, temperature)) {
                complain(QStringLiteral("%1: no free energy G at %2 (%3)")
                             .arg(path, Comparison::temperatureText(temperature),
                                  Comparison::missingFreeEnergy(entry, temperature)));
                code = 2;
            }
            entries.push_back(std::move(entry));
            names << job.name;
            folders << job.folder;
        });
    if (entries.empty()) {
        complain(QStringLiteral("--compare needs job folders or .out files"));
        return 2;
    }
    // A ranking that leaves a job out would give the others wrong populations.
    if (code != 0)
        return code;
    // Jobs of the same name are told apart by their folders.
    const QStringList shown = Comparison::distinctNames(names, folders);
    for (std::size_t i = 0; i < entries.size(); ++i)
        entries[i].name = shown[int(i)];
    print(Comparison::csv(Comparison::rank(entries, temperature, byFreeEnergy)));
    return 0;
}

// A file descriptor of this process's own, which the jobs it starts do not inherit.
int ownCopy(int fd)
{
    return ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
}

void writeTo(int fd, const QString &text)
{
    const QByteArray bytes = text.toLocal8Bit();
    for (qint64 at = 0; at < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.constData() + at, std::size_t(bytes.size() - at));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        at += n;
    }
}

// The signal that asked the search to end, written into a pipe the event loop watches.
int interruptPipe[2] = {-1, -1};

void noteInterrupt(int signal)
{
    const char number = char(signal);
    [[maybe_unused]] const ssize_t written = ::write(interruptPipe[1], &number, 1);
}

// A conformer search from the command line, in the working folder's
// settings, recorded in its jobs.sqlite as the window's are. Its jobs and
// their diagnostic lines see neither this terminal nor these pipes: a job
// may outlive the program, and standard output carries conformers.csv alone.
int searchConformers(const QCommandLineParser &parser)
{
    ConformerOptions::Given given;
    given.structure = parser.value(QStringLiteral("conformers"));
    given.folder = parser.value(QStringLiteral("out"));
    given.method = parser.value(QStringLiteral("method"));
    given.sampling = parser.value(QStringLiteral("sampling"));
    given.charge = parser.value(QStringLiteral("chrg"));
    given.unpaired = parser.value(QStringLiteral("uhf"));
    given.alpb = parser.value(QStringLiteral("alpb"));
    given.gbsa = parser.value(QStringLiteral("gbsa"));
    given.window = parser.value(QStringLiteral("window"));
    given.temperature = parser.value(QStringLiteral("temperature"));
    given.runs = parser.value(QStringLiteral("runs"));
    given.length = parser.value(QStringLiteral("length"));
    given.snapshots = parser.value(QStringLiteral("snapshots"));
    given.backend = parser.value(QStringLiteral("backend"));
    given.noHessian = parser.isSet(QStringLiteral("no-hessian"));
    QString error;
    const std::optional<ConformerOptions::Request> request = ConformerOptions::read(given, &error);
    if (!request) {
        complain(error);
        return 2;
    }
    if (!parser.positionalArguments().isEmpty()) {
        complain(QStringLiteral("--conformers takes one structure; '%1' is left over")
                     .arg(parser.positionalArguments().first()));
        return 2;
    }
    const QString ini = QString::fromLatin1(SettingsStore::fileName);
    JobService service(ini);
    service.setScheduler(request->scheduler);
    // A search refused (a structure that cannot be read, a folder that holds
    // files) leaves the working folder as it was.
    std::unique_ptr<Workflow> search = ConformerSearch::create(service, request->settings, &error);
    if (!search) {
        complain(error);
        return 2;
    }
    if (SettingsStore::writeDefaultsIfMissing(ini))
        complain(
            QStringLiteral("Created %1 with the installed xtb and Jmol.").arg(QDir::current().absoluteFilePath(ini)));
    service.recordHistory(QDir::current().absoluteFilePath(QStringLiteral("jobs.sqlite")));

    std::fflush(stdout);
    std::fflush(stderr);
    const int out = ownCopy(STDOUT_FILENO);
    const int err = ownCopy(STDERR_FILENO);
    const int nothing = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO})
        ::dup2(nothing, fd);
    ::close(nothing);
    const QString program = QCoreApplication::applicationName() + QStringLiteral(": ");
    const auto say = [err, &program](const QString &text) { writeTo(err, program + text + QLatin1Char('\n')); };
    // The command lines of the jobs (OMP_NUM_THREADS=1 ...) are no news; their failures are.
    QObject::connect(Diagnostics::sink(), &Diagnostics::Sink::lineWritten, search.get(), [say](const QString &line) {
        if (!line.startsWith(QLatin1String("OMP_NUM_THREADS=")))
            say(line);
    });
    QObject::connect(search.get(), &Workflow::message, search.get(), say);
    QObject::connect(&service, &JobService::message, search.get(), say);
    QObject::connect(search.get(), &Workflow::stepStarted, search.get(), [&](int step, const QString &name) {
        say(QStringLiteral("step %1/%2 %3").arg(step + 1).arg(search->progress().steps).arg(name));
    });
    // The count at the start and end of a step and at each tenth of it in
    // between: a step of hundreds of jobs says so in a dozen lines.
    QString lastCount;
    int lastTenth = -1;
    QObject::connect(search.get(), &Workflow::progressChanged, search.get(), [&] {
        const Workflow::Progress now = search->progress();
        if (now.total == 0)
            return;
        const int tenth = now.done * 10 / now.total;
        if (now.done != 0 && now.done != now.total && tenth == lastTenth && now.total > 10)
            return;
        lastTenth = tenth;
        const QString count = QStringLiteral("%1: %2/%3 done%4")
                                  .arg(now.stepName)
                                  .arg(now.done)
                                  .arg(now.total)
                                  .arg(now.failed ? QStringLiteral(", %1 failed").arg(now.failed) : QString());
        if (count != lastCount)
            say(count);
        lastCount = count;
    });

    // Ctrl-C and SIGTERM end this program between two events, never within
    // a write: the jobs run on, the history says the search runs, and the
    // next start in this folder continues it.
    QEventLoop loop;
    int interrupted = 0;
    if (::pipe2(interruptPipe, O_CLOEXEC) != 0) {
        say(QStringLiteral("cannot watch for Ctrl-C: %1").arg(QString::fromLocal8Bit(std::strerror(errno))));
        return 1;
    }
    QSocketNotifier interrupts(interruptPipe[0], QSocketNotifier::Read);
    QObject::connect(&interrupts, &QSocketNotifier::activated, &loop, [&] {
        char number = 0;
        if (::read(interruptPipe[0], &number, 1) == 1)
            interrupted = number;
        loop.quit();
    });
    struct sigaction action = {};
    action.sa_handler = noteInterrupt;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
    QObject::connect(search.get(), &Workflow::finished, &loop, &QEventLoop::quit);

    search->start();
    if (search->state() == Workflow::State::Running)
        loop.exec();
    if (interrupted) {
        say(QStringLiteral("interrupted; the search's jobs run on, and the next start of Tessora in %1 continues it")
                .arg(QDir::currentPath()));
        return 128 + interrupted;
    }
    service.waitForLocalJobs();
    if (search->state() != Workflow::State::Finished)
        return 1;
    QFile table(LaunchRules::joinPath(search->folder(), QString::fromLatin1(ConformerSearch::tableFileName)));
    if (!table.open(QIODevice::ReadOnly)) {
        say(QStringLiteral("cannot read %1: %2").arg(table.fileName(), table.errorString()));
        return 1;
    }
    writeTo(out, QString::fromUtf8(table.readAll()));
    return 0;
}

// The reports run without a display: -1 when none was asked for.
int runReport(const QStringList &arguments, int argc, char *argv[])
{
    QCommandLineParser parser;
    describeOptions(parser);
    if (!parser.parse(arguments))
        return -1;
    const QStringList reports{QStringLiteral("results"), QStringLiteral("spectrum"), QStringLiteral("compare"),
                              QStringLiteral("scan"), QStringLiteral("conformers")};
    int asked = 0;
    for (const QString &report : reports)
        asked += parser.isSet(report) ? 1 : 0;
    if (asked == 0 || parser.isSet(QStringLiteral("help")) || parser.isSet(QStringLiteral("version")))
        return -1;
    QCoreApplication core(argc, argv);
    if (asked > 1) {
        complain(QStringLiteral("--results, --spectrum, --compare, --scan and --conformers go one at a time"));
        return 2;
    }
    if (parser.isSet(QStringLiteral("conformers")))
        return searchConformers(parser);
    if (parser.positionalArguments().isEmpty()) {
        complain(QStringLiteral("no job folder or .out file given"));
        return 2;
    }
    if (parser.isSet(QStringLiteral("results")))
        return printResults(parser);
    if (parser.isSet(QStringLiteral("spectrum")))
        return printSpectrum(parser);
    if (parser.isSet(QStringLiteral("scan")))
        return printScan(parser);
    return printComparison(parser);
}

} // namespace

int main(int argc, char *argv[])
{
    // The images are registered before the application object exists.
    Q_INIT_RESOURCE(resources);
    QCoreApplication::setApplicationName(QStringLiteral("tessora"));
    QCoreApplication::setApplicationVersion(QString::fromLatin1(AppInfo::version));

    JobService::prepareProcess();
    // Every option is checked, and --help, --version and the reports are
    // answered, without a display, before the window's application object
    // would insist on one. Qt's own options (-platform offscreen, -style
    // fusion, ...) are set aside for it.
    const auto misused = [](const QCommandLineParser &parser) {
        const QString name = QCoreApplication::applicationName();
        std::fprintf(stderr, "%s: %s\nTry '%s --help' for more information.\n", qPrintable(name),
                     qPrintable(parser.errorText()), qPrintable(name));
        return 2;
    };
    {
        QStringList given;
        for (int i = 0; i < argc; ++i)
            given << QString::fromLocal8Bit(argv[i]);
        const QStringList arguments = ToolkitOptions::without(given);
        QCommandLineParser early;
        describeOptions(early);
        if (!early.parse(arguments))
            return misused(early);
        // --help-all lists the window toolkit's options too, so it waits for the second parse.
        if (early.isSet(QStringLiteral("help")) || early.isSet(QStringLiteral("version"))) {
            QCoreApplication core(argc, argv);
            if (early.isSet(QStringLiteral("version")))
                early.showVersion(); // prints and exits
            early.showHelp(0);
        }
        const int reported = runReport(arguments, argc, argv);
        if (reported >= 0) {
            std::fflush(stdout);
            return reported;
        }
        // Without a display, Qt's offscreen platform lists the toolkit's options.
        if (early.isSet(QStringLiteral("help-all")) && qEnvironmentVariableIsEmpty("DISPLAY") &&
            qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
    }

    // The application object takes Qt's own options (-platform, -style, ...)
    // out of the arguments; what is left must be ours.
#if QT_VERSION < QT_VERSION_CHECK(6, 0, 0)
    // At 200 % the window is as large as at 100 % on a normal screen, and
    // its images sharp; Qt 6 does both always.
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
    QCoreApplication::setAttribute(Qt::AA_UseHighDpiPixmaps);
#endif
    QApplication app(argc, argv);
    QCommandLineParser parser;
    describeOptions(parser);
    // What Qt left of its own options (a -display under another platform
    // than xcb) was accepted above and is passed over here too.
    const QStringList left = ToolkitOptions::without(QCoreApplication::arguments());
    if (!parser.parse(left))
        return misused(parser);
    // What is left are the built-in options: process() answers --help-all
    // (listing the toolkit's options too) and exits, or returns.
    parser.process(left);

    QApplication::setFont(applicationFont());
    // Lets the desktop match the window to the menu entry and its icon.
    QGuiApplication::setDesktopFileName(QString::fromLatin1(AppInfo::desktopId));

    // Started from the desktop menu the working directory is the home
    // folder, where a first start finds no settings.ini yet.
    if (SettingsStore::writeDefaultsIfMissing())
        Diagnostics::line(QStringLiteral("Created %1 with the installed xtb and Jmol.")
                              .arg(QDir::current().absoluteFilePath(QString::fromLatin1(SettingsStore::fileName))));
    QMainWindow MainWindow;
    Ui_MainWindow ui;
    ui.setupUi(&MainWindow);
    if (const QScreen *screen = MainWindow.screen())
        ui.fitToScreen(screen->availableGeometry());
    MainWindow.show();
    const int code = app.exec();
    // Jobs outlive the window: the process ends only once every job started here has.
    ui.jobs->waitForLocalJobs();
    return code;
}
