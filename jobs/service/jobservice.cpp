/*
 * Builds the job machinery of a session and serves as its entry point: a job table, a history
 * store, a local backend limited by the configured number of parallel jobs, and Slurm and SGE
 * backends reached either locally or through ssh. Each launch reads the settings afresh and goes
 * to the backend they name, or to the local one when that name is unknown. Recording starts only
 * with recordHistory, and the take-up of earlier jobs, followed by the continuation of unfinished
 * workflows rebuilt by their registered kind, depends on it. The destructor orders teardown so
 * that workflows go first and backends go before the runners they reference.
 */
#include "jobs/service/jobservice.h"

#include <QJsonDocument>
#include <QJsonObject>

#include "jobs/cluster/clusterbackend.h"
#include "jobs/cluster/commandrunner.h"
#include "jobs/cluster/sgedialect.h"
#include "jobs/cluster/slurmdialect.h"
#include "jobs/cluster/sshrunner.h"
#include "jobs/history/historystore.h"
#include "jobs/local/limitedbackend.h"
#include "jobs/local/localbackend.h"
#include "jobs/local/localprocess.h"
#include "jobs/model/jobsettings.h"
#include "jobs/model/launchrules.h"
#include "jobs/results/tailreader.h"
#include "jobs/service/backendnames.h"
#include "jobs/service/conformersearch.h"
#include "jobs/service/historyrecorder.h"
#include "jobs/service/jobtable.h"
#include "jobs/service/takeup.h"
#include "jobs/service/workflow.h"

namespace {

// The account qstat lists jobs of on a remote cluster: the part before "@"
// of the destination; for an alias of ~/.ssh/config none, and the poll asks
// the cluster's shell (asking ahead would block the window on ssh).
std::function<QString()> remoteUser(SshCommandRunner &ssh)
{
    // The runner is captured by reference; it is held in m_runners and, by the destructor's order,
    // outlives the backends that use it. For example, "user@cluster" gives "user", and an alias
    // without "@" gives an empty string.
    return [&ssh] {
        const QString destination = ssh.destination();
        return destination.contains(QLatin1Char('@')) ? destination.section(QLatin1Char('@'), 0, 0) : QString();
    };
}

} // namespace

JobService::JobService(const QString &iniPath, QObject *parent)
    : QObject(parent)
    , m_table(std::make_unique<JobTable>())
    , m_history(std::make_unique<HistoryStore>())
    , m_iniPath(iniPath)
{
    connect(m_table.get(), &JobTable::jobAdded, this, &JobService::jobAdded);
    connect(m_table.get(), &JobTable::jobChanged, this, &JobService::jobChanged);
    connect(m_table.get(), &JobTable::jobEnded, this, &JobService::jobEnded);

    auto processes = std::make_shared<LocalBackend>(localProcessStarter());
    m_runners.push_back(processes);
    // The lambda reads maxParallelJobs from the settings file each time it is called, rather than
    // once here.
    addBackend(
        std::make_unique<LimitedBackend>(*processes, [iniPath] { return JobSettings::maxParallelJobs(iniPath); }));
    auto commands = std::make_shared<LocalCommandRunner>();
    m_runners.push_back(commands);
    // Each scheduler on either way of reaching it: its commands run here, or
    // through ssh to the host its own settings section names.
    addBackend(std::make_unique<ClusterBackend>(*commands, std::make_unique<SlurmDialect>(), iniPath));
    addBackend(std::make_unique<ClusterBackend>(*commands, std::make_unique<SgeDialect>(), iniPath));
    // The host is read from the cluster's settings section each time the runner needs it.
    auto slurmSsh = std::make_shared<SshCommandRunner>(
        [iniPath] { return JobSettings::cluster(QString::fromLatin1(JobSettings::slurmName), iniPath).host; });
    m_runners.push_back(slurmSsh);
    addBackend(std::make_unique<ClusterBackend>(*slurmSsh, std::make_unique<SlurmDialect>(), iniPath));
    auto sgeSsh = std::make_shared<SshCommandRunner>(
        [iniPath] { return JobSettings::cluster(QString::fromLatin1(JobSettings::sgeName), iniPath).host; });
    m_runners.push_back(sgeSsh);
    addBackend(std::make_unique<ClusterBackend>(*sgeSsh, std::make_unique<SgeDialect>(remoteUser(*sgeSsh)), iniPath));
    addWorkflowKind(QString::fromLatin1(ConformerSearch::kind), ConformerSearch::rebuild);
}

JobService::~JobService()
{
    // Workflows watch the table and the backends: they go first, their
    // records as they stand, to be continued at the next start.
    m_workflows.clear();
    // The backends go before the runners and processes they use.
    m_backends.clear();
}

bool JobService::addBackend(std::unique_ptr<JobBackend> backend)
{
    const QString name = backend->name();
    // A second backend with a name already taken is refused and destroyed with its unique_ptr, so
    // the first one registered under that name stays.
    if (m_backends.count(name))
        return false;
    JobBackend *added = backend.get();
    m_backends.emplace(name, std::move(backend));
    m_table->attach(added);
    // Empty cancel-failure lines are not passed on as messages.
    connect(added, &JobBackend::cancelFailed, this, [this](JobId, const QString &line) {
        if (!line.isEmpty())
            emit message(line);
    });
    // Queued: a cluster's outage may be noticed while a caller still waits
    // for its answer.
    if (auto *cluster = qobject_cast<ClusterBackend *>(added)) {
        connect(cluster, &ClusterBackend::clusterNotAnswering, this, &JobService::clusterNotAnswering,
                Qt::QueuedConnection);
        connect(cluster, &ClusterBackend::clusterAnswering, this, &JobService::clusterAnswering, Qt::QueuedConnection);
    }
    return true;
}

JobBackend *JobService::backend(const QString &name) const
{
    const auto it = m_backends.find(name);
    return it == m_backends.end() ? nullptr : it->second.get();
}

QStringList JobService::backendNames() const
{
    QStringList names;
    for (const auto &entry : m_backends)
        names << entry.first;
    return names;
}

const Job *JobService::find(JobId id) const
{
    return m_table->find(id);
}

void JobService::setFolderQuestion(std::function<bool(const QString &)> mayUseFolder)
{
    m_mayUseFolder = std::move(mayUseFolder);
}

JobBackend &JobService::launchTarget(const QString &name) const
{
    JobBackend *target = backend(name);
    // An unknown name falls back to the local backend, which the constructor always registers.
    return target ? *target : *backend(QString::fromLatin1(BackendNames::local));
}

bool JobService::isScheduler(const QString &backend)
{
    // Every name other than local counts as a scheduler, the ssh variants included.
    return backend != QLatin1String(BackendNames::local);
}

namespace {

// While a scheduler takes a submission the caller waits for its answer, and says so.
class Submitting
{
public:
    // Only scheduler launches signal. The destructor's submitting(false) follows the constructor's
    // true on every path out of the scope.
    Submitting(JobService &service, bool scheduler)
        : m_service(scheduler ? &service : nullptr)
    {
        if (m_service)
            emit m_service->submitting(true);
    }
    ~Submitting()
    {
        if (m_service)
            emit m_service->submitting(false);
    }
    Submitting(const Submitting &) = delete;
    Submitting &operator=(const Submitting &) = delete;

private:
    JobService *m_service;
};

} // namespace

JobService::Launched JobService::launch(const JobRequest &request)
{
    // The settings are read at each launch, so edits to settings.ini take effect on the next
    // launch.
    const LaunchSettings settings = LaunchSettings::read(m_iniPath, m_scheduler);
    LaunchRequest prepared = LaunchPlan::singleJob(request, settings);
    prepared.mayUseFolder = m_mayUseFolder;
    const bool scheduler = isScheduler(settings.backend);
    JobLauncher launcher(*m_table, launchTarget(settings.backend));
    Launched launched;
    {
        const Submitting waiting(*this, scheduler);
        launched.id = launcher.launch(std::move(prepared));
    }
    launched.refusal = launcher.submitError();
    // Only a scheduler's refusal is flagged for the user; a local refusal leaves refusalForUser
    // false even when its text is set.
    launched.refusalForUser = scheduler && !launched.refusal.isEmpty();
    return launched;
}

// The settings and the target backend are fixed for the whole batch, so all its items go to one
// backend.
JobService::Batch::Batch(JobService &service, LaunchSettings settings)
    : m_service(service)
    , m_settings(std::move(settings))
    , m_scheduler(isScheduler(m_settings.backend))
    , m_launcher(*service.m_table, service.launchTarget(m_settings.backend))
{
}

JobId JobService::Batch::add(const JobRequest &item)
{
    LaunchRequest prepared = LaunchPlan::batchItem(item, m_settings);
    prepared.mayUseFolder = m_service.m_mayUseFolder;
    // On a scheduler the item waits for the others, to go with them as one job array.
    return m_launcher.add(std::move(prepared));
}

JobId JobService::Batch::addStepJob(const StepJobRequest &item)
{
    // Step jobs get no folder question. Their mayUseFolder stays empty, so an existing folder is
    // simply used.
    LaunchRequest prepared = LaunchPlan::stepJob(item, m_settings);
    return m_launcher.add(std::move(prepared));
}

bool JobService::Batch::goesWhole() const
{
    return m_launcher.backend().takesBatchesWhole();
}

std::vector<JobId> JobService::Batch::finish()
{
    const Submitting waiting(m_service, m_scheduler);
    return m_launcher.finish();
}

std::unique_ptr<JobService::Batch> JobService::startBatch(const QString &scheduler)
{
    return std::unique_ptr<Batch>(
        new Batch(*this, LaunchSettings::read(m_iniPath, scheduler.isEmpty() ? m_scheduler : scheduler)));
}

QString JobService::schedulerForNewJobs() const
{
    return LaunchSettings::chosenScheduler(m_iniPath, m_scheduler);
}

JobBackend *JobService::backendOf(const Job &job) const
{
    JobBackend *found = backend(job.backend);
    return found ? found : backend(QString::fromLatin1(BackendNames::local));
}

void JobService::stop(JobId id)
{
    const Job *job = m_table->find(id);
    // An unknown job, or one that has ended, is ignored, so stopping a job twice does nothing
    // more.
    if (!job || isEnded(job->state))
        return;
    backendOf(*job)->cancel(id);
}

void JobService::stop(const std::vector<JobId> &ids)
{
    for (JobId id : ids)
        stop(id);
}

bool JobService::outputIsRemote(JobId id) const
{
    const Job *job = m_table->find(id);
    return job && backendOf(*job)->outputIsRemote(id);
}

void JobService::readOutputTail(JobId id, qint64 remoteBytes, std::function<void(const TailReader::Result &tail)> done)
{
    const Job *job = m_table->find(id);
    if (!job) {
        // An unknown job is answered at once with a failure and no text.
        done({false, QString(), QStringLiteral("no job %1").arg(id)});
        return;
    }
    JobBackend *where = backendOf(*job);
    // Local output is read directly from the file. Remote output is fetched, and an error from the
    // fetch becomes a failed result with empty text.
    if (!where->outputIsRemote(id)) {
        done(TailReader::readTail(job->outputFile));
        return;
    }
    where->fetchOutputTail(id, remoteBytes, [done = std::move(done)](const QByteArray &bytes, const QString &error) {
        done({error.isEmpty(), error.isEmpty() ? TailReader::tailOfBytes(bytes) : QString(), error});
    });
}

void JobService::recordHistory(const QString &path)
{
    // The recorder is made once; later calls only pass the new path to the store.
    m_history->openLater(path);
    if (m_recorder)
        return;
    m_recorder = std::make_unique<HistoryRecorder>(*m_history, *m_table);
    connect(m_recorder.get(), &HistoryRecorder::jobOutcome, this, &JobService::jobOutcome);
}

std::optional<JobId> JobService::sessionId(qint64 recordKey) const
{
    return m_recorder ? m_recorder->sessionId(recordKey) : std::nullopt;
}

std::optional<qint64> JobService::recordKey(JobId id) const
{
    return m_recorder ? m_recorder->keyOf(id) : std::nullopt;
}

int JobService::takeUp(const std::function<bool(int)> &startWaiting)
{
    std::vector<JobBackend *> backends;
    for (const auto &entry : m_backends)
        backends.push_back(entry.second.get());
    // Without a recorder nothing is taken up, and workflows are not continued.
    if (!m_recorder)
        return 0;
    const int count = TakeUp::run(*m_recorder, backends, startWaiting);
    continueWorkflows();
    return count;
}

bool JobService::addWorkflowKind(const QString &kind, WorkflowFactory factory)
{
    // A kind registered already is refused, and the first factory stays.
    return m_workflowKinds.emplace(kind, std::move(factory)).second;
}

std::vector<Workflow *> JobService::continuedWorkflows() const
{
    std::vector<Workflow *> workflows;
    for (const std::unique_ptr<Workflow> &workflow : m_workflows)
        workflows.push_back(workflow.get());
    return workflows;
}

// After the take-up, so that the jobs of their current steps are in the
// table again, running or judged.
int JobService::continueWorkflows()
{
    int continued = 0;
    for (WorkflowRow &row : m_history->unfinishedWorkflowsHere()) {
        // Continued once per service, however often the take-up runs.
        if (std::any_of(m_workflows.begin(), m_workflows.end(),
                        [&row](const std::unique_ptr<Workflow> &w) { return w->recordKey() == row.key; }))
            continue;
        QString error;
        std::unique_ptr<Workflow> workflow;
        const auto kind = m_workflowKinds.find(row.kind);
        QJsonParseError parse{};
        const QJsonDocument settings = QJsonDocument::fromJson(row.settings.toUtf8(), &parse);
        // Three causes end a rebuild before it starts: an unknown kind, unparsable JSON, or valid
        // JSON that is not an object. For example, "[]" parses with NoError but gives "no JSON
        // object".
        if (kind == m_workflowKinds.end())
            error = QStringLiteral("its kind \"%1\" is unknown").arg(row.kind);
        else if (!settings.isObject())
            error = QStringLiteral("its settings cannot be read (%1)")
                        .arg(parse.error == QJsonParseError::NoError ? QStringLiteral("no JSON object")
                                                                     : parse.errorString());
        else
            workflow = kind->second(*this, settings.object(), &error);
        // A rebuild that fails marks the record Failed with its reason, writes that to the history
        // and reports it as a message.
        if (!workflow) {
            row.state = Workflow::stateName(Workflow::State::Failed);
            row.error = QStringLiteral("%1 cannot be continued: %2").arg(row.name, error);
            m_history->updateWorkflow(row);
            emit message(row.error);
            continue;
        }
        Workflow *continuing = workflow.get();
        // Messages are connected and workflowContinued is emitted before resume, so listeners hear
        // whatever the workflow says while it resumes.
        connect(continuing, &Workflow::message, this, &JobService::message);
        m_workflows.push_back(std::move(workflow));
        emit workflowContinued(continuing);
        continuing->resume(row);
        ++continued;
    }
    return continued;
}

void JobService::takeUpWhenChecked(std::function<bool(int)> startWaiting, std::function<void(int)> done)
{
    // The take-up waits until the store's check has completed; `done`, when given, receives the
    // number of jobs taken up.
    m_history->checkAhead([this, startWaiting = std::move(startWaiting), done = std::move(done)] {
        const int count = takeUp(startWaiting);
        if (done)
            done(count);
    });
}

void JobService::waitForLocalJobs()
{
    // Every registered backend is asked to wait, not only the local one.
    for (const auto &entry : m_backends)
        entry.second->waitForJobs();
}

void JobService::prepareProcess()
{
    raiseOpenFileLimit();
}

void JobService::askCluster(const QString &scheduler, const QString &host, QObject *context,
                            std::function<void(bool answered, const QString &text)> done)
{
    // A runner of its own per question, gone with its answer.
    CommandRunner *runner = nullptr;
    QObject *owner = nullptr;
    // A blank host asks through a local runner; otherwise an ssh runner asks the trimmed host.
    // Both runners are parented to `context`.
    if (host.trimmed().isEmpty()) {
        auto *local = new LocalCommandRunner(context);
        runner = local;
        owner = local;
    } else {
        auto *ssh = new SshCommandRunner([host] { return host.trimmed(); }, context);
        runner = ssh;
        owner = ssh;
    }
    const bool sge = scheduler == QLatin1String(JobSettings::sgeName);
    // SGE is asked with "qstat -g c" and Slurm with sinfo and a format string, each with a timeout
    // of 30000 ms.
    const QString program = sge ? QStringLiteral("qstat") : QStringLiteral("sinfo");
    const QStringList arguments =
        sge ? QStringList{QStringLiteral("-g"), QStringLiteral("c")}
            : QStringList{QStringLiteral("-h"), QStringLiteral("-o"), QStringLiteral("%P %a %l %D %T")};
    runner->start(program, arguments, 30000, [owner, program, done = std::move(done)](const CommandResult &result) {
        if (result.ok())
            done(true, QString::fromLocal8Bit(result.out).trimmed());
        else
            done(false, result.errorText(program));
        // The runner deletes itself once its answer is delivered, so each question leaves nothing
        // behind.
        owner->deleteLater();
    });
}
