// The SLURM backend against a real single-node cluster (tests/helpers/slurm-up;
// needs root): scheduler calls per poll for 1, 100 and 1,000 watched jobs,
// submitting a 1,000-item batch as one array against one sbatch per item,
// and the time from a job's end to its end event.

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <map>
#include <unistd.h>

#include "jobs/cluster/clusterbackend.h"
#include "jobs/cluster/commandrunner.h"
#include "jobs/cluster/slurmdialect.h"
#include "jobs/model/jobsettings.h"
#include "jobs/service/jobtable.h"

namespace {

// Counts the commands by program name on their way to this machine's runner.
class CountingRunner : public CommandRunner
{
public:
    // Counts the call, then passes everything on to the local runner unchanged.
    void start(const QString &program, const QStringList &arguments, int timeoutMs,
               std::function<void(const CommandResult &)> done) override
    {
        ++calls[program];
        m_local.start(program, arguments, timeoutMs, std::move(done));
    }
    CommandResult run(const QString &program, const QStringList &arguments, int timeoutMs) override
    {
        ++calls[program];
        return m_local.run(program, arguments, timeoutMs);
    }
    // operator[] creates a zero entry for a program that was never called, so reading a count is
    // always defined.
    std::map<QString, int> calls;

private:
    LocalCommandRunner m_local;
};

struct Cluster
{
    QTemporaryDir dir{QDir::tempPath() + QStringLiteral("/tessora-bench-slurm-XXXXXX")};
    QTemporaryDir work;
    QString ini;
    bool up = false;

    // Without root nothing is started and up stays false, so ready() skips each benchmark.
    Cluster()
    {
        if (::geteuid() != 0)
            return;
        QProcess p;
        p.start(QStringLiteral(TESSORA_HELPERS "/slurm-up"), {dir.path()});
        // up is true only if the helper finished within 120 s with exit code 0.
        up = p.waitForFinished(120000) && p.exitCode() == 0;
        // Scheduler commands started by this process inherit SLURM_CONF and so reach the
        // throw-away cluster.
        qputenv("SLURM_CONF", dir.filePath(QStringLiteral("slurm.conf")).toLocal8Bit());
        ini = work.filePath(QStringLiteral("settings.ini"));
    }
    ~Cluster()
    {
        // Only a cluster that came up is taken down.
        if (!up)
            return;
        QProcess p;
        p.start(QStringLiteral(TESSORA_HELPERS "/slurm-down"), {dir.path()});
        p.waitForFinished(120000);
    }
    void set(const char *key, const QString &value)
    {
        // Each call opens the ini file and writes one key, for the backends built afterwards.
        QSettings settings(ini, QSettings::IniFormat);
        settings.setValue(QString::fromLatin1(key), value);
    }
    std::vector<Job> jobs(JobTable &table, int n, const QString &tag, const QString &command)
    {
        std::vector<Job> out;
        for (int i = 0; i < n; ++i) {
            Job job;
            job.name = tag;
            // Each job gets its own folder, work/tag/item-i, so tags must differ between rounds.
            job.folder = work.filePath(QStringLiteral("%1/item-%2").arg(tag).arg(i));
            QDir().mkpath(job.folder);
            job.commandLine = command;
            // The table assigns the id before the job is copied into out, so the returned jobs
            // carry their ids.
            job.id = table.add(job);
            out.push_back(job);
        }
        return out;
    }
    void cancelAll()
    {
        QProcess p;
        // Cancels every job owned by root on the cluster, waiting up to 60 s.
        p.start(QStringLiteral("scancel"), {QStringLiteral("--user=root")});
        p.waitForFinished(60000);
    }
};

Cluster &cluster()
{
    // The cluster comes up on first use and is torn down by the static destructor at exit.
    static Cluster c;
    return c;
}

bool ready(benchmark::State &state)
{
    if (!cluster().up) {
        state.SkipWithError("needs root and the SLURM packages (scripts/setup) for a throw-away cluster");
        return false;
    }
    return true;
}

// Held jobs stay PENDING: the poll sees every one of them each time.
void BM_PollWatchedJobs(benchmark::State &state)
{
    if (!ready(state))
        return;
    Cluster &c = cluster();
    // Held jobs stay pending. The one-hour interval keeps timed polls out of the way, so only
    // pollNow() triggers a poll.
    c.set(JobSettings::extraOptionsKey, QStringLiteral("--hold"));
    c.set(JobSettings::pollIntervalKey, QStringLiteral("3600000"));
    CountingRunner runner;
    JobTable table;
    ClusterBackend backend(runner, std::make_unique<SlurmDialect>(), c.ini);
    const int n = int(state.range(0));
    const std::vector<Job> jobs = c.jobs(table, n, QStringLiteral("poll%1").arg(n), QStringLiteral("true"));
    const std::vector<SubmitResult> results = backend.submitMany(jobs);
    // Only the first result is checked before polling.
    if (!results.front().ok) {
        state.SkipWithError(qPrintable(results.front().error));
        return;
    }
    int polls = 0;
    QSignalSpy answered(&backend, &ClusterBackend::polled);
    for (auto _ : state) {
        backend.pollNow();
        // Waits up to 60 s for the polled signal that ends each round.
        answered.wait(60000);
        ++polls;
    }
    state.counters["watched"] = double(backend.watchedCount());
    // With 10 iterations, 10 squeue calls give 1 per poll.
    state.counters["squeue_per_poll"] = double(runner.calls[QStringLiteral("squeue")]) / polls;
    state.counters["other_calls_per_poll"] =
        double(runner.calls[QStringLiteral("scontrol")] + runner.calls[QStringLiteral("sacct")]) / polls;
    c.cancelAll();
    // Clearing --hold leaves later benchmarks with jobs that actually run.
    c.set(JobSettings::extraOptionsKey, QString());
}
BENCHMARK(BM_PollWatchedJobs)->Arg(1)->Arg(100)->Arg(1000)->Iterations(10)->Unit(benchmark::kMillisecond);

// Argument 1 submits the batch as one array through submitMany, and argument 0 calls submit once
// per job. Only the submission is timed.
void BM_SubmitBatch(benchmark::State &state)
{
    if (!ready(state))
        return;
    Cluster &c = cluster();
    c.set(JobSettings::extraOptionsKey, QStringLiteral("--hold"));
    c.set(JobSettings::pollIntervalKey, QStringLiteral("3600000"));
    const bool asArray = state.range(0) == 1;
    const int n = 1000;
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        CountingRunner runner;
        JobTable table;
        ClusterBackend backend(runner, std::make_unique<SlurmDialect>(), c.ini);
        const std::vector<Job> jobs =
            c.jobs(table, n, QStringLiteral("batch%1-%2").arg(asArray).arg(round++), QStringLiteral("true"));
        state.ResumeTiming();
        std::vector<SubmitResult> results;
        if (asArray) {
            results = backend.submitMany(jobs);
        } else {
            for (const Job &job : jobs)
                results.push_back(backend.submit(job));
        }
        // Checking results and cancelling are untimed. The first failure marks the benchmark as
        // skipped.
        state.PauseTiming();
        for (const SubmitResult &r : results) {
            if (!r.ok) {
                state.SkipWithError(qPrintable(r.error));
                break;
            }
        }
        // Holds the count from the last round only.
        state.counters["sbatch_calls"] = runner.calls[QStringLiteral("sbatch")];
        c.cancelAll();
        state.ResumeTiming();
    }
    state.counters["items"] = n;
    c.set(JobSettings::extraOptionsKey, QString());
}
BENCHMARK(BM_SubmitBatch)->Arg(1)->Arg(0)->Iterations(1)->Unit(benchmark::kMillisecond);

// From the moment the job's script ends (its last line writes the time) to
// the end event, at the default poll interval of 2 s.
void BM_EndToEvent(benchmark::State &state)
{
    if (!ready(state))
        return;
    Cluster &c = cluster();
    c.set(JobSettings::pollIntervalKey, QString::number(JobSettings::defaultPollIntervalMs));
    LocalCommandRunner runner;
    JobTable table;
    ClusterBackend backend(runner, std::make_unique<SlurmDialect>(), c.ini);
    // Attaching lets the table follow the backend's state changes, which the wait below polls.
    table.attach(&backend);
    double worst = 0;
    int round = 0;
    for (auto _ : state) {
        const std::vector<Job> jobs = c.jobs(table, 1, QStringLiteral("end%1").arg(round++),
                                             QStringLiteral("sleep 0.$(( $$ % 10 )); date +%s.%N > ended"));
        backend.submit(jobs.front());
        // Polls the table until the job reaches an ended state, for at most 120 s.
        QTest::qWaitFor([&] { return isEnded(table.find(jobs.front().id)->state); }, 120000);
        const double seen = double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
        QFile file(jobs.front().folder + QStringLiteral("/ended"));
        file.open(QIODevice::ReadOnly);
        const double ended = file.readAll().trimmed().toDouble();
        // Both times are epoch seconds on the same machine. For example, ended at 100.25 and seen
        // at 101.90 gives 1.65 s.
        const double latency = seen - ended;
        worst = std::max(worst, latency);
        // With manual time, the reported figure is this latency and not the time spent waiting.
        state.SetIterationTime(latency);
    }
    state.counters["worst_s"] = worst;
    state.counters["poll_interval_s"] = JobSettings::defaultPollIntervalMs / 1000.0;
}
BENCHMARK(BM_EndToEvent)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    // The event loop this provides is what QSignalSpy::wait and QTest::qWaitFor spin while the
    // backend works.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
